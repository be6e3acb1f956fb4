/*
 * Holds the rarer steps behind the per-thread caches: deciding whether they are on, making a
 * thread's lists and emptying them. The lists are chained under g_threadsLock so that live strings
 * can be summed, while a thread works on its own blocks without that lock.
 */
#include "blockcache.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace win::detail {

[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadLists* t_lists = nullptr;
std::atomic<int> g_cachesEnabled{-1};

namespace {

// Every thread's lists, for summing the live counts; the counts of ended
// threads (and of threads without lists) are kept in g_otherLive.
std::mutex g_threadsLock;
ThreadLists* g_threads = nullptr;
std::atomic<long> g_otherLive{0};

void Release(BlockHeap heap, void* block) {
    if (heap == BlockHeap::C)
        std::free(block);
    else
        ::operator delete(block);
}

void DrainList(BlockHeap heap, FreeList& list) {
    while (void* block = list.head) {
        list.head = NextFreeBlock(block);
        Release(heap, block);
    }
    list.count = 0;
}

// Hands the thread's blocks back to the heap when the thread ends, and
// keeps its count of live system strings.
struct ThreadEnd {
    ~ThreadEnd() {
        ThreadLists* lists = t_lists;
        // Set before draining, so that a later free on this ending thread makes no new lists.
        t_lists = kGoneLists;
        if (!lists || lists == kGoneLists) return;
        Drain(*lists);
        {
            // The count is folded in and the lists unlinked under one lock, so a sum taken
            // meanwhile counts this thread exactly once.
            std::lock_guard<std::mutex> lock(g_threadsLock);
            g_otherLive.fetch_add(lists->live.load(std::memory_order_relaxed));
            (lists->prev ? lists->prev->next : g_threads) = lists->next;
            if (lists->next) lists->next->prev = lists->prev;
        }
        delete lists;
    }
};

} // namespace

bool ReadCacheSwitch() noexcept {
    const char* env = std::getenv("OANOCACHE");
    int decided = env && *env && std::strcmp(env, "0") != 0 ? 0 : 1;
    // Only -1 is replaced: if another thread or SetCachesEnabled decided first, expected receives
    // that value and it wins.
    int expected = -1;
    if (!g_cachesEnabled.compare_exchange_strong(expected, decided)) decided = expected;
    return decided != 0;
}

void SetCachesEnabled(bool on) noexcept {
    g_cachesEnabled.store(on ? 1 : 0);
    // Other threads' lists are not touched here: each drains its own when it next tries to keep a
    // freed block.
    if (ThreadLists* lists = t_lists; lists && lists != kGoneLists && !on) Drain(*lists);
}

ThreadLists* MakeLists() noexcept {
    if (t_lists == kGoneLists) return nullptr;
    // Built on the first pass so that its destructor runs at thread end. If the allocation below
    // fails, t_lists stays null and the next call tries again.
    static thread_local ThreadEnd end;
    (void)&end;
    auto* lists = new (std::nothrow) ThreadLists{};
    if (!lists) return nullptr;
    std::lock_guard<std::mutex> lock(g_threadsLock);
    lists->next = g_threads;
    if (g_threads) g_threads->prev = lists;
    g_threads = lists;
    t_lists = lists;
    return lists;
}

void WipeAndFree(void* block, std::size_t size) noexcept {
    explicit_bzero(block, size);
    std::free(block);
}

void Drain(ThreadLists& lists) noexcept {
    for (FreeList& list : lists.c) DrainList(BlockHeap::C, list);
    for (FreeList& list : lists.op) DrainList(BlockHeap::Operator, list);
    for (KeptBlock& kept : lists.kept) {
        if (!kept.block) continue;
        // Kept blocks are poisoned while they rest, so this must come before the wipe writes to
        // them.
        UnpoisonBlock(kept.block, kept.size);
        WipeAndFree(kept.block, kept.size);
        kept = KeptBlock{};
    }
    // The kernel hands out only zeroed pages: an unmapped block needs no wipe.
    if (lists.mapping) munmap(lists.mapping, lists.mappingSize);
    lists.mapping = nullptr;
    lists.mappingSize = 0;
    lists.holding = false;
}

void CountOtherSysStrings(long change) noexcept { g_otherLive.fetch_add(change, std::memory_order_relaxed); }

// One thread's count may be negative: a string made on A and freed on B leaves +1 and -1, which
// sum to 0.
long LiveSysStringCount() noexcept {
    std::lock_guard<std::mutex> lock(g_threadsLock);
    long live = g_otherLive.load();
    for (ThreadLists* lists = g_threads; lists; lists = lists->next)
        live += lists->live.load(std::memory_order_relaxed);
    return live;
}

} // namespace win::detail
