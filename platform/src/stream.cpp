#include "qelplat/stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace win {
namespace {

std::atomic<long> g_liveStreams{0};

// Largest size a memory stream may reach (as global memory, 32-bit sizes).
constexpr ULONGLONG kMaxStreamSize = 0xFFFFFFFFull;

// The bytes shared by a stream and its clones.
struct SharedBytes {
    std::mutex lock;
    std::vector<unsigned char> bytes;
};

// How one planned fault plays out for a call.
class FaultPlan {
public:
    // Copies the fault, so the caller's struct need not outlive the call. Null disarms; arming
    // again restarts both counters.
    void Arm(const testing::StreamFault* fault) {
        m_armed = fault != nullptr;
        if (fault) m_fault = *fault;
    }
    // True when this call is faulty; `count` is then cut to the fault's
    // byte limit.
    bool Next(ULONG& count) {
        if (!m_armed) return false;
        if (m_fault.skip > 0) {
            --m_fault.skip;
            return false;
        }
        // With skip 2 and count 1, two calls pass untouched, the third is faulty and later ones
        // pass again. A negative count is not decremented, so that fault stays on.
        if (m_fault.count == 0) return false;
        if (m_fault.count > 0) --m_fault.count;
        count = std::min(count, m_fault.maxBytes);
        return true;
    }
    HRESULT Result() const { return m_fault.result; }

private:
    bool m_armed = false;
    testing::StreamFault m_fault;
};

class MemoryStream final : public IStream {
public:
    // The reference count starts at 1, so whoever creates the stream already owns a reference and
    // must not add one.
    explicit MemoryStream(std::shared_ptr<SharedBytes> bytes, ULONGLONG position = 0)
        : m_bytes(std::move(bytes)), m_position(position) {
        g_liveStreams.fetch_add(1, std::memory_order_relaxed);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // --- IUnknown ---
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override {
        // fetch_sub returns the old value, hence the extra - 1. The result is kept in a local
        // because the members are gone after the delete.
        ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

    // --- ISequentialStream ---
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer) return STG_E_INVALIDPOINTER;
        // Consulted after the pointer check, so a call rejected for a null buffer uses up neither
        // skip nor count.
        bool faulty = m_readFault.Next(count);
        ULONG done = 0;
        {
            std::lock_guard<std::mutex> guard(m_bytes->lock);
            const ULONGLONG size = m_bytes->bytes.size();
            if (m_position < size) {
                // With 10 bytes, position 8 and a count of 5, this gives 2. At or past the end
                // nothing is copied and the call still succeeds, so callers detect the end by the
                // byte count.
                done = static_cast<ULONG>(std::min<ULONGLONG>(count, size - m_position));
                std::memcpy(buffer, m_bytes->bytes.data() + m_position, done);
                m_position += done;
            }
        }
        if (read) *read = done;
        // A faulty read has still delivered its bytes and moved the position; the failure code
        // comes on top of them.
        return faulty ? m_readFault.Result() : S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        if (written) *written = 0;
        if (!buffer) return STG_E_INVALIDPOINTER;
        bool faulty = m_writeFault.Next(count);
        // An empty write, whether asked for or cut to zero by a fault, does not grow the stream
        // even when the position lies past the end.
        if (count > 0) {
            std::lock_guard<std::mutex> guard(m_bytes->lock);
            const ULONGLONG end = m_position + count;
            if (end > kMaxStreamSize) return STG_E_MEDIUMFULL;
            // Writing past the end fills the gap with zeros: size 4, position 10 and count 2 give
            // size 12 with bytes 4 to 9 zero. If growing fails, the position stays where it was.
            if (end > m_bytes->bytes.size() && !Resize(end)) return E_OUTOFMEMORY;
            std::memcpy(m_bytes->bytes.data() + m_position, buffer, count);
            m_position = end;
        }
        if (written) *written = count;
        return faulty ? m_writeFault.Result() : S_OK;
    }

    // --- IStream ---
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(m_position);
                break;
            case STREAM_SEEK_END: {
                std::lock_guard<std::mutex> guard(m_bytes->lock);
                base = static_cast<LONGLONG>(m_bytes->bytes.size());
                break;
            }
            default:
                return STG_E_INVALIDFUNCTION;
        }
        // Offsets stay far below the 64-bit range, so the sum cannot
        // overflow unless `move` itself is extreme.
        if ((move.QuadPart > 0 && base > INT64_MAX - move.QuadPart) || base + move.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(base + move.QuadPart);
        if (newPosition) newPosition->QuadPart = m_position;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override {
        // Positions are not adjusted when the stream shrinks, neither here nor in clones.
        if (newSize.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
        std::lock_guard<std::mutex> guard(m_bytes->lock);
        return Resize(newSize.QuadPart) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (read) read->QuadPart = 0;
        if (written) written->QuadPart = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        ULONGLONG totalRead = 0, totalWritten = 0;
        unsigned char chunk[4096];
        HRESULT hr = S_OK;
        while (totalRead < count.QuadPart) {
            ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, count.QuadPart - totalRead));
            ULONG got = 0;
            hr = Read(chunk, want, &got);
            totalRead += got;
            if (got > 0) {
                ULONG put = 0;
                HRESULT wr = target->Write(chunk, got, &put);
                totalWritten += put;
                if (FAILED(wr)) {
                    hr = wr;
                    break;
                }
                if (put < got) {
                    hr = STG_E_MEDIUMFULL;
                    break;
                }
            }
            if (FAILED(hr) || got < want) break;
        }
        if (read) read->QuadPart = totalRead;
        if (written) written->QuadPart = totalWritten;
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* statistics, DWORD statFlag) override {
        if (!statistics) return STG_E_INVALIDPOINTER;
        if (statFlag != STATFLAG_DEFAULT && statFlag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
        // Zeroing leaves the name pointer null under both flags, so the caller has no name to
        // free.
        std::memset(statistics, 0, sizeof *statistics);
        statistics->type = STGTY_STREAM;
        std::lock_guard<std::mutex> guard(m_bytes->lock);
        statistics->cbSize.QuadPart = m_bytes->bytes.size();
        return S_OK;
    }

    // The clone starts at the current position and then moves on its own, but sees every later
    // change to the bytes. Armed faults are not carried over.
    HRESULT Clone(IStream** clone) override {
        if (!clone) return STG_E_INVALIDPOINTER;
        *clone = new (std::nothrow) MemoryStream(m_bytes, m_position);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

    // --- test hooks ---
    void ArmRead(const testing::StreamFault* fault) { m_readFault.Arm(fault); }
    void ArmWrite(const testing::StreamFault* fault) { m_writeFault.Arm(fault); }

private:
    // Private, so that a stream can be destroyed only through Release.
    ~MemoryStream() { g_liveStreams.fetch_sub(1, std::memory_order_relaxed); }

    // Caller holds the lock. New bytes are zero.
    bool Resize(ULONGLONG size) {
        try {
            m_bytes->bytes.resize(static_cast<std::size_t>(size));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    static constexpr HRESULT STG_E_INVALIDFLAG = MakeHResult(0x800300FFu);

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<SharedBytes> m_bytes;
    ULONGLONG m_position;
    FaultPlan m_readFault;
    FaultPlan m_writeFault;
};

MemoryStream* AsMemoryStream(IStream* stream) {
    // Only streams of this file are MemoryStream objects; ask through the
    // C++ type, not the interface, so that foreign streams are refused.
    return stream ? dynamic_cast<MemoryStream*>(stream) : nullptr;
}

} // namespace

HRESULT CreateMemoryStream(IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    try {
        *stream = new MemoryStream(std::make_shared<SharedBytes>());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

namespace testing {
// Returns false for a null or foreign stream; a null fault disarms.
bool SetStreamReadFault(IStream* stream, const StreamFault* fault) {
    MemoryStream* memory = AsMemoryStream(stream);
    if (memory) memory->ArmRead(fault);
    return memory != nullptr;
}
bool SetStreamWriteFault(IStream* stream, const StreamFault* fault) {
    MemoryStream* memory = AsMemoryStream(stream);
    if (memory) memory->ArmWrite(fault);
    return memory != nullptr;
}
long LiveMemoryStreams() { return g_liveStreams.load(); }
} // namespace testing

} // namespace win
