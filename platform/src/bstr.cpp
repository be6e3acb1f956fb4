#include "qelplat/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "failplan.h"

namespace win {
namespace {

detail::FailPlan g_failPlan;
std::atomic<long> g_live{0};

// Layout: [uint32 byte count][bytes ...][two zero bytes]; the string points
// at the first byte after the count.
BSTR AllocBytes(std::uint32_t byteCount) {
    if (g_failPlan.Next()) return nullptr;
    const std::size_t total = sizeof(std::uint32_t) + std::size_t(byteCount) + sizeof(WCHAR);
    if (byteCount > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block) return nullptr;
    std::memcpy(block, &byteCount, sizeof byteCount);
    unsigned char* text = block + sizeof(std::uint32_t);
    text[byteCount] = 0;
    text[byteCount + 1] = 0;
    g_live.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<BSTR>(text);
}

unsigned char* BlockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t); }

} // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > 0x3FFFFFF0u) return nullptr;
    BSTR s = AllocBytes(length * 2u);
    if (s && text && length) std::memmove(s, text, std::size_t(length) * 2u);
    return s;
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteCount) {
    BSTR s = AllocBytes(byteCount);
    if (s && bytes && byteCount) std::memmove(s, bytes, byteCount);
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
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t n;
    std::memcpy(&n, BlockOf(text), sizeof n);
    return n;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2u; }

namespace testing {
void FailSysAllocations(int count, int skip) { g_failPlan.Set(count, skip); }
long LiveSysStrings() { return g_live.load(); }
} // namespace testing

} // namespace win
