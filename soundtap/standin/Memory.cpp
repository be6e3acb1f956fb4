#include "Memory.h"

#include "soundtap/SoundSystemAbi.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace sndsys::memory {
namespace {

struct Accounts {
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> blocks;
    std::size_t lastSize = 0;
    int failures = 0;
};

Accounts& TheAccounts() {
    static Accounts accounts;
    return accounts;
}

} // namespace

std::size_t LiveBlocks() {
    Accounts& a = TheAccounts();
    std::lock_guard guard(a.mutex);
    return a.blocks.size();
}

std::size_t LastBlockSize() {
    Accounts& a = TheAccounts();
    std::lock_guard guard(a.mutex);
    return a.lastSize;
}

void FailNextAllocations(int count) {
    Accounts& a = TheAccounts();
    std::lock_guard guard(a.mutex);
    // Replaces any count still outstanding; zero ends the failures.
    a.failures = count;
}

} // namespace sndsys::memory

using sndsys::memory::TheAccounts;

extern "C" {

void* SNDSYS_CALL AIL_mem_alloc_lock(std::size_t bytes) {
    auto& a = TheAccounts();
    std::lock_guard guard(a.mutex);
    if (a.failures > 0) {
        --a.failures;
        return nullptr;
    }
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) return nullptr;
    a.blocks.emplace(block, bytes);
    a.lastSize = bytes;
    return block;
}

void SNDSYS_CALL AIL_mem_free_lock(void* block) {
    if (!block) return;
    auto& a = TheAccounts();
    std::lock_guard guard(a.mutex);
    if (a.blocks.erase(block) == 0) {
        // Freeing what was never handed out (or twice) would corrupt the heap.
        std::fprintf(stderr, "AIL_mem_free_lock: %p is not a block of locked memory\n", block);
        std::abort();
    }
    std::free(block);
}

} // extern "C"
