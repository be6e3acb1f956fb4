#include "qelplat/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <immintrin.h>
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
// Its top bit marks a block that is a mapping of its own (below).
constexpr std::size_t kHeader = 2 * sizeof(std::uint32_t);

constexpr std::uint32_t kMaxBytes = 0x7FFFFFF0u;
constexpr std::uint32_t kMappedBit = 0x80000000u;

// Large blocks are mappings of their own rather than heap blocks: a string
// that keeps growing is lengthened by moving its pages (no copy, and no
// copy of the text left behind), and a freed one goes back to the system,
// which hands out only zeroed pages. Each thread keeps its largest freed
// mapping (up to kMaxKeptMapping) for its next large string, so that a
// loop building one long text takes no page faults, as the C heap keeps
// its top. Off while the caches are off and under AddressSanitizer, which
// then sees every block.
constexpr std::size_t kMapFrom = std::size_t(64) << 10;
constexpr std::size_t kMaxMapping = 0x7FFFF000u;
// The largest mapping a thread keeps (larger ones go back at once).
constexpr std::size_t kMaxKeptMapping = std::size_t(8) << 20;

#ifdef QEL_CACHE_POISONS
bool MappingsOn() { return false; }
#else
bool MappingsOn() { return detail::CachesEnabled(); }
#endif

std::size_t PageRounded(std::size_t size) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) & ~(page - 1);
}

// A mapping of at least `size` bytes (its size written to `size`), or
// null; `kept` tells the thread's kept one (which may hold older text).
void* TakeMapping(detail::ThreadLists* lists, std::size_t& size, bool& kept) {
    if (lists && lists->mapping && lists->mappingSize >= size) {
        void* block = lists->mapping;
        size = lists->mappingSize;
        lists->mapping = nullptr;
        lists->mappingSize = 0;
        kept = true;
        return block;
    }
    size = PageRounded(size);
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// Copies the `bytes` of a short text without a call (two overlapping
// moves of the widest size that fits), a long one with memcpy.
[[gnu::always_inline]] inline void CopyText(void* dest, const void* source, std::size_t bytes) {
    auto* to = static_cast<unsigned char*>(dest);
    const auto* from = static_cast<const unsigned char*>(source);
    auto pair = [to, from, bytes](auto unit) {
        decltype(unit) head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + bytes - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + bytes - sizeof tail, &tail, sizeof tail);
    };
    struct Sixteen {
        std::uint64_t low, high;
    };
    if (bytes > 32)
        std::memcpy(to, from, bytes);
    else if (bytes >= 16)
        pair(Sixteen{});
    else if (bytes >= 8)
        pair(std::uint64_t{});
    else if (bytes >= 4)
        pair(std::uint32_t{});
    else if (bytes >= 2)
        pair(std::uint16_t{});
    else if (bytes)
        *to = *from;
}

// Zero stores the compiler must keep: the empty asm says the memory is read.
template <class Unit>
[[gnu::always_inline]] inline void ZeroPair(unsigned char* at, std::size_t bytes) {
    const Unit zero{};
    std::memcpy(at, &zero, sizeof zero);
    std::memcpy(at + bytes - sizeof zero, &zero, sizeof zero);
    __asm__ __volatile__("" : : "r"(at) : "memory");
}

// Wipes the `bytes` at `text` for good: the short texts of the cached
// blocks without a call into the C library, others with explicit_bzero.
[[gnu::always_inline]] inline void Wipe(void* text, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(text);
    if (bytes > 256) {
        explicit_bzero(at, bytes);
    } else if (bytes >= 16) {
#if defined(__SSE2__) && defined(__x86_64__)
        // 32 bytes a step, the last 16 overlapping: the barrier after them
        // keeps every store.
        const __m128i zero = _mm_setzero_si128();
        std::size_t i = 0;
        for (; i + 32 <= bytes; i += 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i + 16), zero);
        }
        if (i + 16 <= bytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + bytes - 16), zero);
        __asm__ __volatile__("" : : "r"(at) : "memory");
#else
        explicit_bzero(at, bytes);
#endif
    } else if (bytes >= 8) {
        ZeroPair<std::uint64_t>(at, bytes);
    } else if (bytes >= 4) {
        ZeroPair<std::uint32_t>(at, bytes);
    } else if (bytes >= 2) {
        ZeroPair<std::uint16_t>(at, bytes);
    } else if (bytes) {
        ZeroPair<unsigned char>(at, bytes);
    }
}

// What the caller puts into a new string's characters.
enum class Fill { Text, Nothing };

// `roomBytes` (>= byteCount) is what the block can hold before the
// terminator. A block kept whole after its string was freed may still hold
// that string's text: a string the caller leaves unset is zeroed over its
// characters, and one given text covers them with it.
[[gnu::always_inline]] inline BSTR AllocBytes(std::uint32_t byteCount, std::uint32_t roomBytes, Fill fill) {
    if (g_failPlan.Next()) return nullptr;
    if (byteCount > kMaxBytes) return nullptr;
    if (roomBytes > kMaxBytes) roomBytes = kMaxBytes;
    std::size_t total = kHeader + std::size_t(roomBytes) + sizeof(WCHAR);
    detail::ThreadLists* lists = detail::Lists();
    void* block = nullptr;
    std::uint32_t mapped = 0;
    bool kept = false;
    if (total >= kMapFrom) {
        if (PageRounded(total) <= kMaxMapping && MappingsOn()) {
            block = TakeMapping(lists, total, kept);
            if (!block) return nullptr;
            mapped = kMappedBit;
        }
    } else if (lists && detail::CachesEnabled()) {
        if (std::size_t cached = detail::CachedSize(detail::BlockHeap::C, total)) {
            total = cached;
            block = detail::TakeCachedBlock(*lists, detail::BlockHeap::C, cached);
        } else {
            block = detail::TakeKeptBlock(*lists, total);
            kept = block != nullptr;
        }
    }
    if (!block) block = std::malloc(total);
    if (!block) return nullptr;
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(total) | mapped, byteCount};
    std::memcpy(block, header, kHeader);
    unsigned char* text = static_cast<unsigned char*>(block) + kHeader;
    if (kept && fill == Fill::Nothing) std::memset(text, 0, byteCount);
    text[byteCount] = 0;
    text[byteCount + 1] = 0;
    detail::CountSysStrings(lists, +1);
    return reinterpret_cast<BSTR>(text);
}

unsigned char* BlockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kHeader; }

std::uint32_t BlockWord(BSTR text) {
    std::uint32_t word;
    std::memcpy(&word, BlockOf(text), sizeof word);
    return word;
}

std::uint32_t BlockSize(BSTR text) { return BlockWord(text) & ~kMappedBit; }

bool IsMapped(BSTR text) { return (BlockWord(text) & kMappedBit) != 0; }

// Keeps the freed mapping `block` as the thread's next large block when it
// is larger than the one kept (up to kMaxKeptMapping), and unmaps the
// other (unmapped pages come back zeroed). The kept one is handed out as
// AllocBytes says.
void ReleaseMapping(detail::ThreadLists* lists, void* block, std::size_t size) {
    if (lists && detail::CachesEnabled() && size > lists->mappingSize && size <= kMaxKeptMapping) {
        void* const kept = lists->mapping;
        const std::size_t keptSize = lists->mappingSize;
        lists->mapping = block;
        lists->mappingSize = size;
        lists->holding = true;
        block = kept;
        size = keptSize;
    }
    if (block) munmap(block, size);
}

#if defined(__SSE2__) && defined(__x86_64__)
// The first index, a multiple of 32 characters, from which a block of 32
// (or the rest of the `length` characters) may hold a zero: 64 bytes a step.
[[gnu::always_inline]] inline unsigned int SkipZeroFree(const WCHAR* text, unsigned int length) {
    unsigned int n = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; n + 32 <= length; n += 32) {
        const __m128i* units = reinterpret_cast<const __m128i*>(text + n);
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(units), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(units + 1), zero);
        const __m128i c = _mm_cmpeq_epi16(_mm_loadu_si128(units + 2), zero);
        const __m128i d = _mm_cmpeq_epi16(_mm_loadu_si128(units + 3), zero);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) break;
    }
    return n;
}

// CopyToZeroAvx2 (below) for `length` (at least 8) characters without a
// call: 16 bytes a step, the last ones overlapping.
[[gnu::always_inline]] inline unsigned int CopyToZeroSse2(WCHAR* dest, const WCHAR* source, unsigned int length) {
    const __m128i zero = _mm_setzero_si128();
    auto step = [&](unsigned int at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + at), units);
        return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
    };
    unsigned int n = 0;
    for (; n + 8 <= length; n += 8)
        if (unsigned int zeros = step(n)) return n + static_cast<unsigned int>(__builtin_ctz(zeros)) / 2;
    if (n == length) return n;
    const unsigned int last = length - 8;
    const unsigned int zeros = step(last);
    return zeros ? last + static_cast<unsigned int>(__builtin_ctz(zeros)) / 2 : length;
}

// SysStringTextLen of `length` (at least 16) characters with AVX2: 128
// bytes a step, then 16 characters a step.
// Two bits for every zero character among the sixteen at `text`.
[[gnu::target("avx2")]] inline unsigned int ZerosOf16(const WCHAR* text) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    return static_cast<unsigned int>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(units, _mm256_setzero_si256())));
}

[[gnu::target("avx2")]] unsigned int TextLenAvx2(const WCHAR* text, unsigned int length) {
    const __m256i zero = _mm256_setzero_si256();
    unsigned int n = 0;
    for (; n + 64 <= length; n += 64) {
        const __m256i* units = reinterpret_cast<const __m256i*>(text + n);
        const __m256i a = _mm256_cmpeq_epi16(_mm256_loadu_si256(units), zero);
        const __m256i b = _mm256_cmpeq_epi16(_mm256_loadu_si256(units + 1), zero);
        const __m256i c = _mm256_cmpeq_epi16(_mm256_loadu_si256(units + 2), zero);
        const __m256i d = _mm256_cmpeq_epi16(_mm256_loadu_si256(units + 3), zero);
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)))) break;
    }
    for (; n + 16 <= length; n += 16)
        if (unsigned int zeros = ZerosOf16(text + n)) return n + static_cast<unsigned int>(__builtin_ctz(zeros)) / 2;
    const unsigned int last = length + 1 - 16;
    const unsigned int zeros = ZerosOf16(text + last);
    return zeros ? last + static_cast<unsigned int>(__builtin_ctz(zeros)) / 2 : length;
}

bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// Copies the `length` (at least 16) characters of `source` to `dest` in
// one pass that stops at the first zero among them: the characters before
// it (characters after it may have been copied too).
[[gnu::target("avx2")]] unsigned int CopyToZeroAvx2(WCHAR* dest, const WCHAR* source, unsigned int length) {
    const __m256i zero = _mm256_setzero_si256();
    unsigned int n = 0;
    // 128 bytes a step while there are: one test for four vectors.
    for (; n + 64 <= length; n += 64) {
        const auto* from = reinterpret_cast<const __m256i*>(source + n);
        auto* to = reinterpret_cast<__m256i*>(dest + n);
        const __m256i a = _mm256_loadu_si256(from), b = _mm256_loadu_si256(from + 1);
        const __m256i c = _mm256_loadu_si256(from + 2), d = _mm256_loadu_si256(from + 3);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
        _mm256_storeu_si256(to + 2, c);
        _mm256_storeu_si256(to + 3, d);
        const __m256i zeros =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)),
                            _mm256_or_si256(_mm256_cmpeq_epi16(c, zero), _mm256_cmpeq_epi16(d, zero)));
        if (_mm256_movemask_epi8(zeros)) break;
    }
    for (; n + 32 <= length; n += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + n));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + n + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + n), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + n + 16), b);
        const __m256i zeros = _mm256_or_si256(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero));
        if (_mm256_movemask_epi8(zeros)) break;
    }
    for (; n + 16 <= length; n += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + n));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + n), a);
        if (unsigned int zeros = static_cast<unsigned int>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, zero))))
            return n + static_cast<unsigned int>(__builtin_ctz(zeros)) / 2;
    }
    if (n == length) return n;
    // The last sixteen (overlapping those copied).
    const unsigned int last = length - 16;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + last));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + last), a);
    const unsigned int zeros = static_cast<unsigned int>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, zero)));
    return zeros ? last + static_cast<unsigned int>(__builtin_ctz(zeros)) / 2 : length;
}
#endif

} // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > 0x3FFFFFF0u) return nullptr;
    BSTR s = AllocBytes(length * 2u, length * 2u, text ? Fill::Text : Fill::Nothing);
    if (s && text) CopyText(s, text, std::size_t(length) * 2u);
    return s;
}

BSTR SysAllocStringLenWithRoom(const OLECHAR* text, UINT length, UINT capacity) {
    if (length > 0x3FFFFFF0u) return nullptr;
    if (capacity < length) capacity = length;
    if (capacity > 0x3FFFFFF0u) capacity = 0x3FFFFFF0u;
    BSTR s = AllocBytes(length * 2u, capacity * 2u, text ? Fill::Text : Fill::Nothing);
    if (s && text && length) std::memcpy(s, text, std::size_t(length) * 2u);
    return s;
}

BSTR SysReAllocStringRoom(BSTR text, UINT capacity) {
    const std::uint32_t bytes = SysStringByteLen(text);
    if (capacity > 0x3FFFFFF0u) capacity = 0x3FFFFFF0u;
    if (capacity < bytes / 2u) capacity = bytes / 2u;
    const std::size_t wanted = kHeader + std::size_t(capacity) * 2u + sizeof(WCHAR);
    if (wanted <= BlockSize(text)) return text;
    if (IsMapped(text) && PageRounded(wanted) <= kMaxMapping) {
        if (g_failPlan.Next()) return nullptr;
        const std::size_t size = PageRounded(wanted);
        void* moved = mremap(BlockOf(text), BlockSize(text), size, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        const std::uint32_t word = static_cast<std::uint32_t>(size) | kMappedBit;
        std::memcpy(moved, &word, sizeof word);
        return reinterpret_cast<BSTR>(static_cast<unsigned char*>(moved) + kHeader);
    }
    BSTR fresh = AllocBytes(bytes, capacity * 2u, Fill::Text);
    if (!fresh) return nullptr;
    std::memcpy(fresh, text, bytes);
    SysFreeString(text);
    return fresh;
}

BSTR SysAllocStringText(BSTR source) {
    if (!source) return nullptr;
    const UINT length = SysStringLen(source);
    BSTR fresh = AllocBytes(length * 2u, length * 2u, Fill::Text);
    if (!fresh) return nullptr;
    UINT copied;
#if defined(__SSE2__) && defined(__x86_64__)
    if (length >= 64 && HasAvx2()) {
        copied = CopyToZeroAvx2(fresh, source, length);
    } else if (length >= 8) {
        copied = CopyToZeroSse2(fresh, source, length);
    } else
#endif
    {
        copied = SysStringTextLen(source);
        CopyText(fresh, source, std::size_t(copied) * 2u);
    }
    if (copied < length) {
        // Shortened in place: the block keeps its size.
        const std::uint32_t bytes = copied * 2u;
        std::memcpy(reinterpret_cast<unsigned char*>(fresh) - sizeof bytes, &bytes, sizeof bytes);
        fresh[copied] = 0;
    }
    return fresh;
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
    BSTR s = AllocBytes(byteCount, byteCount, bytes ? Fill::Text : Fill::Nothing);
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
    if (IsMapped(text)) {
        ReleaseMapping(lists, block, size);
        return;
    }
    // Blocks above the size classes stay whole in the thread's keep, and
    // are wiped when they go back to the heap (AllocBytes, KeepBlock).
    if (lists && size < kMapFrom && detail::CachedSize(detail::BlockHeap::C, size) == 0 &&
        detail::KeepBlock(*lists, block, size))
        return;
    // A freed short string (where passwords live) keeps no text for the
    // next owner of its block, cached or not; so does any block that goes
    // back to the heap. The whole block: a string shortened in place still
    // holds its older characters after the terminator.
    Wipe(text, size > kHeader ? size - kHeader : 0);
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
bool LargeSysStringsMapped() { return MappingsOn(); }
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
#if defined(__SSE2__) && defined(__x86_64__)
    if (length >= 64 && HasAvx2()) return TextLenAvx2(text, length);
    n = SkipZeroFree(text, length);
#endif
    for (; n + kStep <= length; n += kStep)
        if (auto zeros = zerosAt(n)) return n + indexOf(zeros);
    // The last characters up to the terminator (overlapping those seen).
    const unsigned int last = length + 1 - kStep;
    auto zeros = zerosAt(last);
    return zeros ? last + indexOf(zeros) : length;
}

} // namespace win
