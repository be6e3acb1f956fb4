// Byte streams of the component object model: ISequentialStream (Read,
// Write) and IStream (seek pointer, size, copy, transactions, locks,
// statistics, clones), and a stream kept in memory.
//
// Slot order: QueryInterface, AddRef, Release (IUnknown), Read, Write
// (ISequentialStream), Seek, SetSize, CopyTo, Commit, Revert, LockRegion,
// UnlockRegion, Stat, Clone (IStream).
#pragma once

#include "com.h"
#include "guid.h"
#include "time.h"
#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// 64-bit offsets and sizes (the platform's LARGE_INTEGER / ULARGE_INTEGER).
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// Result codes of the structured storage family.
constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHResult(0x80030008u);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070u);
constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHResult(0x80030057u);

// Origins of Seek.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// Flags of Stat.
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

// Storage element types.
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

// Flags of Commit.
constexpr DWORD STGC_DEFAULT = 0;

struct STATSTG {
    LPOLESTR pwcsName;     // task allocator; null with STATFLAG_NONAME or no name
    DWORD type;            // STGTY_*
    ULARGE_INTEGER cbSize; // size in bytes
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// {0C733A30-2A1C-11CE-ADE5-00AA0044773A}
constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3A}};
// {0000000C-0000-0000-C000-000000000046}
constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class ISequentialStream : public IUnknown {
public:
    // Reads up to `count` bytes from the seek pointer and advances it.
    // `read` (may be null) receives the number read; fewer than asked is
    // not an error (S_OK with a short count at the end of the data).
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    // Writes `count` bytes at the seek pointer, growing the stream.
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    // Copies `count` bytes from this stream's seek pointer to `target`'s.
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD commitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* statistics, DWORD statFlag) = 0;
    // A new stream over the same bytes with its own seek pointer.
    virtual HRESULT Clone(IStream** clone) = 0;

protected:
    ~IStream() = default;
};

// A new, empty stream kept in memory (as a stream on global memory that is
// released with its last reference): reads short at the end, writes grow
// it, seeking past the end is allowed (the gap reads as zeros once written
// over), locking is not supported (STG_E_INVALIDFUNCTION), Commit and
// Revert do nothing. Clones share the bytes. *stream holds one reference.
HRESULT CreateMemoryStream(IStream** stream);

namespace testing {
// A planned fault of a memory stream's Read or Write: `skip` calls behave
// normally, then `count` calls (-1: every further call) transfer at most
// `maxBytes` bytes and return `result`.
struct StreamFault {
    int skip = 0;
    int count = -1;
    ULONG maxBytes = 0;
    HRESULT result = E_FAIL;
};
// Arm or clear (null fault) the fault of one memory stream made by
// CreateMemoryStream (its clones are not affected). False for any other
// stream.
bool SetStreamReadFault(IStream* stream, const StreamFault* fault);
bool SetStreamWriteFault(IStream* stream, const StreamFault* fault);
// Memory streams alive in this process.
long LiveMemoryStreams();
} // namespace testing

} // namespace win

QEL_PLATFORM_API_END
