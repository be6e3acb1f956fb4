// The stand-in's locked memory (AIL_mem_alloc_lock / AIL_mem_free_lock) keeps
// account of its blocks, so that tests can see what a filter allocates and
// whether it gives everything back.
#pragma once

#include <cstddef>

namespace sndsys::memory {

// Blocks handed out and not yet freed.
std::size_t LiveBlocks();

// The size asked for by the most recent allocation that succeeded.
std::size_t LastBlockSize();

// The next `count` allocations return null.
void FailNextAllocations(int count);

} // namespace sndsys::memory
