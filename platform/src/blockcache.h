// Per-thread caches of freed blocks in size classes of 16 bytes, behind the
// system-string allocator and the library's own allocation: most strings
// and string bodies are small and short-lived, and a block taken from the
// thread's own list costs no lock and no trip through the C heap.
//
// Each thread keeps its own lists, so there is nothing to synchronise; a
// block freed on another thread than it was allocated on simply joins the
// freeing thread's list. A thread's lists go back to the heap when the
// thread ends; frees after that go straight to the heap.
//
// The caches are on unless the environment variable OANOCACHE is set (to
// anything but "0") when the process first allocates, or SetOaNoCache()
// was called: then every block goes straight to and from the heap, which is
// what leak checkers and AddressSanitizer want to see. Blocks resting in a
// cache are poisoned for AddressSanitizer.
//
// The thread's lists also hold its count of live system strings, so that
// counting costs no locked instruction either.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_CACHE_POISONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEL_CACHE_POISONS 1
#endif
#ifdef QEL_CACHE_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace win::detail {

// Internal to the platform library: reached by direct calls.
#pragma GCC visibility push(hidden)

constexpr std::size_t kCacheGrain = 16;
// Blocks kept per size class and thread.
constexpr unsigned kCacheDepth = 8;

// The two heaps a cached block can come from; each has its own lists.
enum class BlockHeap { C, Operator };

// The cached block size for a request of `size` bytes, or 0 when blocks of
// that size are not cached by `heap`.
inline std::size_t CachedSize(BlockHeap heap, std::size_t size) noexcept {
    const std::size_t largest = heap == BlockHeap::C ? 256 : 64;
    return size - 1 < largest ? (size + kCacheGrain - 1) & ~(kCacheGrain - 1) : 0;
}

struct FreeList {
    void* head;
    unsigned count;
};

// Freed system-string blocks above the size classes and below the
// mappings, kept whole (text and all) for the thread's next strings of
// about their size: a block is wiped when it goes back to the heap, and a
// string handed one gets its own text or zeros over all its characters.
constexpr unsigned kKeptBlocks = 8;
struct KeptBlock {
    void* block;
    std::size_t size;
};

// One thread's lists and its count of live system strings, made at its
// first allocation. The thread reaches them through one pointer in the
// static TLS block (eight bytes, so that the platform library can still be
// loaded late with dlopen), which costs no call per allocation.
struct ThreadLists {
    FreeList c[256 / kCacheGrain];
    FreeList op[64 / kCacheGrain];
    KeptBlock kept[kKeptBlocks];
    // The slot the next kept block replaces when all are taken.
    unsigned keptNext;
    // The last freed large system string's mapping, kept for the next one.
    void* mapping;
    std::size_t mappingSize;
    // Written by its thread alone (no locked instruction); read by
    // LiveSysStringCount on any thread.
    std::atomic<long> live;
    // Some list may hold blocks (cleared when they are handed back).
    bool holding;
    ThreadLists* prev;
    ThreadLists* next;
};

// Null: the thread has no lists yet; kGoneLists: the thread is ending and
// its lists were handed back.
inline ThreadLists* const kGoneLists = reinterpret_cast<ThreadLists*>(alignof(ThreadLists));
[[gnu::tls_model("initial-exec")]] extern constinit thread_local ThreadLists* t_lists;
// -1 until the environment was read, then 1 (caches on) or 0.
extern std::atomic<int> g_cachesEnabled;

bool ReadCacheSwitch() noexcept;
ThreadLists* MakeLists() noexcept;
void Drain(ThreadLists& lists) noexcept;
void CountOtherSysStrings(long change) noexcept;

// Blocks resting in a cache are unaddressable for AddressSanitizer.
inline void PoisonBlock([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) noexcept {
#ifdef QEL_CACHE_POISONS
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

inline void UnpoisonBlock([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) noexcept {
#ifdef QEL_CACHE_POISONS
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

// Whether the caches are on (the switch above).
inline bool CachesEnabled() noexcept {
    int enabled = g_cachesEnabled.load(std::memory_order_relaxed);
    return enabled < 0 ? ReadCacheSwitch() : enabled != 0;
}
void SetCachesEnabled(bool on) noexcept;

// The calling thread's lists, made on first use; null while the thread
// ends (or when they cannot be made).
inline ThreadLists* Lists() noexcept {
    ThreadLists* lists = t_lists;
    if (__builtin_expect(reinterpret_cast<std::uintptr_t>(lists) > reinterpret_cast<std::uintptr_t>(kGoneLists), 1))
        return lists;
    return lists ? nullptr : MakeLists();
}

inline FreeList& ListOf(ThreadLists& lists, BlockHeap heap, std::size_t size) noexcept {
    std::size_t index = size / kCacheGrain - 1;
    return heap == BlockHeap::C ? lists.c[index] : lists.op[index];
}

// The link to the next free block is kept in the block's first bytes.
inline void* NextFreeBlock(void* block) noexcept {
    UnpoisonBlock(block, sizeof(void*));
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

// A cached block of exactly `size` bytes (a value CachedSize gave), or null.
// Only while the caches are on.
inline void* TakeCachedBlock(ThreadLists& lists, BlockHeap heap, std::size_t size) noexcept {
    FreeList& list = ListOf(lists, heap, size);
    void* block = list.head;
    if (!block) return nullptr;
    list.head = NextFreeBlock(block);
    --list.count;
    UnpoisonBlock(block, size);
    return block;
}

// Keeps the block of exactly `size` bytes (a value CachedSize gave); false
// when it must go back to the heap instead.
inline bool KeepCachedBlock(ThreadLists& lists, BlockHeap heap, void* block, std::size_t size) noexcept {
    if (!CachesEnabled()) {
        // Blocks kept before the caches were turned off go back now.
        if (lists.holding) Drain(lists);
        return false;
    }
    FreeList& list = ListOf(lists, heap, size);
    if (list.count >= kCacheDepth) return false;
    std::memcpy(block, &list.head, sizeof list.head);
    list.head = block;
    ++list.count;
    lists.holding = true;
    PoisonBlock(block, size);
    return true;
}

// A kept block of at least `size` bytes and at most twice that (its size
// written to `size`), or null. Only while the caches are on.
inline void* TakeKeptBlock(ThreadLists& lists, std::size_t& size) noexcept {
    KeptBlock* best = nullptr;
    for (KeptBlock& kept : lists.kept)
        if (kept.block && kept.size >= size && kept.size / 2 <= size && (!best || kept.size < best->size)) best = &kept;
    if (!best) return nullptr;
    void* block = best->block;
    size = best->size;
    best->block = nullptr;
    UnpoisonBlock(block, size);
    return block;
}

// Wipes a block that leaves the caches for the heap: a freed string's text
// never reaches another owner of its memory.
void WipeAndFree(void* block, std::size_t size) noexcept;

// Keeps the freed block of `size` bytes (not wiped), handing the block it
// replaces back to the heap; false when the caches are off.
inline bool KeepBlock(ThreadLists& lists, void* block, std::size_t size) noexcept {
    if (!CachesEnabled()) {
        if (lists.holding) Drain(lists);
        return false;
    }
    KeptBlock* slot = nullptr;
    for (KeptBlock& kept : lists.kept)
        if (!kept.block) slot = &kept;
    if (!slot) {
        slot = &lists.kept[lists.keptNext];
        lists.keptNext = (lists.keptNext + 1) % kKeptBlocks;
        UnpoisonBlock(slot->block, slot->size);
        WipeAndFree(slot->block, slot->size);
    }
    *slot = KeptBlock{block, size};
    lists.holding = true;
    PoisonBlock(block, size);
    return true;
}

// Counts system strings made (+1) and released (-1) on the calling thread
// (`lists` its lists or null).
inline void CountSysStrings(ThreadLists* lists, long change) noexcept {
    if (lists)
        lists->live.store(lists->live.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
    else
        CountOtherSysStrings(change);
}

// The process-wide number of live system strings, exact whenever no other
// thread is allocating at that moment.
long LiveSysStringCount() noexcept;

#pragma GCC visibility pop

} // namespace win::detail
