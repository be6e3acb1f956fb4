#include "qelplat/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blockcache.h"
#include "failplan.h"

namespace win {
namespace {

detail::FailPlan g_failPlan;

// Layout: [uint32 block size][uint32 byte count][bytes ...][two zero bytes];
// the string points at the first byte after the count. The block size
// stays as allocated when a string is shortened in place (a new byte count
// and terminator), so the block always goes back to the right size class.
constexpr std::size_t kHeader = 2 * sizeof(std::uint32_t);

constexpr std::uint32_t kMaxBytes = 0x7FFFFFF0u;

// `roomBytes` (>= byteCount) is what the block can hold before the terminator.
[[gnu::always_inline]] inline BSTR AllocBytes(std::uint32_t byteCount, std::uint32_t roomBytes) {
    if (g_failPlan.Next()) return nullptr;
    if (byteCount > kMaxBytes) return nullptr;
    if (roomBytes > kMaxBytes) roomBytes = kMaxBytes;
    std::size_t total = kHeader + std::size_t(roomBytes) + sizeof(WCHAR);
    detail::ThreadLists* lists = detail::Lists();
    void* block = nullptr;
    if (lists && detail::CachesEnabled()) {
        if (std::size_t cached = detail::CachedSize(detail::BlockHeap::C, total)) {
            total = cached;
            block = detail::TakeCachedBlock(*lists, detail::BlockHeap::C, cached);
        }
    }
    if (!block) block = std::malloc(total);
    if (!block) return nullptr;
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(total), byteCount};
    std::memcpy(block, header, kHeader);
    unsigned char* text = static_cast<unsigned char*>(block) + kHeader;
    text[byteCount] = 0;
    text[byteCount + 1] = 0;
    detail::CountSysStrings(lists, +1);
    return reinterpret_cast<BSTR>(text);
}

unsigned char* BlockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kHeader; }

std::uint32_t BlockSize(BSTR text) {
    std::uint32_t size;
    std::memcpy(&size, BlockOf(text), sizeof size);
    return size;
}

} // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > 0x3FFFFFF0u) return nullptr;
    BSTR s = AllocBytes(length * 2u, length * 2u);
    if (s && text && length) std::memcpy(s, text, std::size_t(length) * 2u);
    return s;
}

BSTR SysAllocStringLenWithRoom(const OLECHAR* text, UINT length, UINT capacity) {
    if (length > 0x3FFFFFF0u) return nullptr;
    if (capacity < length) capacity = length;
    if (capacity > 0x3FFFFFF0u) capacity = 0x3FFFFFF0u;
    BSTR s = AllocBytes(length * 2u, capacity * 2u);
    if (s && text && length) std::memcpy(s, text, std::size_t(length) * 2u);
    return s;
}

OLECHAR* SysStringExtendInPlace(BSTR text, UINT extra) {
    const std::uint32_t bytes = SysStringByteLen(text);
    const std::size_t wanted = kHeader + std::size_t(bytes) + std::size_t(extra) * 2u + sizeof(WCHAR);
    if (wanted > BlockSize(text) || wanted - kHeader - sizeof(WCHAR) > kMaxBytes) return nullptr;
    const auto grown = static_cast<std::uint32_t>(bytes + extra * 2u);
    std::memcpy(reinterpret_cast<unsigned char*>(text) - sizeof grown, &grown, sizeof grown);
    text[grown / 2u] = 0;
    return text + bytes / 2u;
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteCount) {
    BSTR s = AllocBytes(byteCount, byteCount);
    if (s && bytes && byteCount) std::memcpy(s, bytes, byteCount);
    return s;
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (!text) return;
    detail::ThreadLists* lists = detail::Lists();
    detail::CountSysStrings(lists, -1);
    unsigned char* block = BlockOf(text);
    const std::uint32_t size = BlockSize(text);
    // A freed string keeps no text (a password, say) for the next owner of
    // its block, cached or not.
    explicit_bzero(text, SysStringByteLen(text));
    if (!lists || detail::CachedSize(detail::BlockHeap::C, size) != size ||
        !detail::KeepCachedBlock(*lists, detail::BlockHeap::C, block, size))
        std::free(block);
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<unsigned char*>(text) - sizeof n, sizeof n);
    return n;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2u; }

void SetOaNoCache() { detail::SetCachesEnabled(false); }

namespace testing {
void SetSysStringCache(bool on) { detail::SetCachesEnabled(on); }
bool SysStringCacheEnabled() { return detail::CachesEnabled(); }
void FailSysAllocations(int count, int skip) { g_failPlan.Set(count, skip); }
long LiveSysStrings() { return detail::LiveSysStringCount(); }
} // namespace testing

UINT SysStringTextLen(BSTR text) {
    if (!text) return 0;
#if defined(__SSE2__)
    constexpr unsigned int kStep = 8;
    // Two bits for every zero character among the eight at `at`.
    auto zerosAt = [text](unsigned int at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())));
    };
    auto indexOf = [](unsigned int zeros) { return static_cast<unsigned int>(__builtin_ctz(zeros)) / 2; };
#else
    constexpr unsigned int kStep = 4;
    // The high bit of every zero character among the four at `at` (and
    // perhaps of later ones: only the lowest counts).
    auto zerosAt = [text](unsigned int at) {
        std::uint64_t units;
        std::memcpy(&units, text + at, sizeof units);
        return (units - 0x0001000100010001u) & ~units & 0x8000800080008000u;
    };
    auto indexOf = [](std::uint64_t zeros) { return static_cast<unsigned int>(__builtin_ctzll(zeros)) / 16; };
#endif
    const unsigned int length = SysStringLen(text);
    if (length < kStep) {
        unsigned int n = 0;
        while (n < length && text[n]) ++n;
        return n;
    }
    unsigned int n = 0;
    for (; n + kStep <= length; n += kStep)
        if (auto zeros = zerosAt(n)) return n + indexOf(zeros);
    // The last characters up to the terminator (overlapping those seen).
    const unsigned int last = length + 1 - kStep;
    auto zeros = zerosAt(last);
    return zeros ? last + indexOf(zeros) : length;
}

} // namespace win
