#include "qelplat/memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "blockcache.h"
#include "failplan.h"

namespace win {
namespace {
detail::FailPlan g_taskPlan;
detail::FailPlan g_libraryPlan;
std::atomic<bool> g_libraryReturnsNull{false};
std::atomic<long> g_taskLive{0};
} // namespace

void* CoTaskMemAlloc(std::size_t size) {
    if (g_taskPlan.Next()) return nullptr;
    // A request for zero bytes still gets a block of its own, so null only ever means failure.
    void* p = std::malloc(size ? size : 1);
    if (p) g_taskLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* CoTaskMemRealloc(void* block, std::size_t size) {
    if (!block) return CoTaskMemAlloc(size);
    if (size == 0) {
        CoTaskMemFree(block);
        return nullptr;
    }
    // A planned failure leaves the old block valid and still owned by the caller, as a failed
    // realloc does.
    if (g_taskPlan.Next()) return nullptr;
    return std::realloc(block, size);
}

void CoTaskMemFree(void* block) {
    if (!block) return;
    g_taskLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void* LibraryAlloc(std::size_t size) {
    if (g_libraryPlan.Next()) {
        if (g_libraryReturnsNull.load()) return nullptr;
        throw std::bad_alloc();
    }
    // Small blocks are always made in the sizes of the cache's classes, so
    // that any of them can join the cache when it is freed with its size
    // (the cache turned on later may then keep them).
    if (std::size_t cached = detail::CachedSize(detail::BlockHeap::Operator, size)) {
        if (detail::ThreadLists* lists = detail::Lists(); lists && detail::CachesEnabled())
            if (void* block = detail::TakeCachedBlock(*lists, detail::BlockHeap::Operator, cached)) return block;
        size = cached;
    }
    return ::operator new(size);
}

void LibraryFree(void* block) noexcept { ::operator delete(block); }

void LibraryFree(void* block, std::size_t size) noexcept {
    if (!block) return;
    std::size_t cached = detail::CachedSize(detail::BlockHeap::Operator, size);
    detail::ThreadLists* lists = cached ? detail::Lists() : nullptr;
    if (!lists || !detail::KeepCachedBlock(*lists, detail::BlockHeap::Operator, block, cached))
        ::operator delete(block);
}

namespace testing {
void FailTaskAllocations(int count, int skip) { g_taskPlan.Set(count, skip); }
void FailLibraryAllocations(int count, bool returnNull, int skip) {
    // The mode is stored before the plan is armed.
    g_libraryReturnsNull.store(returnNull);
    g_libraryPlan.Set(count, skip);
}
long LiveTaskAllocations() { return g_taskLive.load(); }
} // namespace testing

} // namespace win
