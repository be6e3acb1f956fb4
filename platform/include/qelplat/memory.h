// Allocators of the platform: the COM task allocator and the allocation the
// library uses for its own objects. Both carry a failure hook for tests.
#pragma once

#include <cstddef>
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

#include "export.h"

namespace win {

void* CoTaskMemAlloc(std::size_t size);
void* CoTaskMemRealloc(void* block, std::size_t size);
void CoTaskMemFree(void* block);

// The library's throwing allocation: throws std::bad_alloc on failure,
// unless a test installed the "returns nothing" mode, in which case it
// returns nullptr for the planned number of calls. Blocks of up to 64
// bytes come from the calling thread's cache when it holds one.
void* LibraryAlloc(std::size_t size);
void LibraryFree(void* block) noexcept;
// The same for a block of `size` bytes (the size it was allocated with):
// small blocks are kept for the thread's next allocations of their size
// (see SetOaNoCache in bstr.h for the switch that turns this off).
QEL_PLATFORM_API void LibraryFree(void* block, std::size_t size) noexcept;

namespace testing {
// The next `count` task-allocator calls (alloc and realloc) fail, after
// `skip` calls that succeed. Count 0 clears the hook.
void FailTaskAllocations(int count, int skip = 0);
// The next `count` library allocations fail (after `skip`); with
// `returnNull` they return nullptr, else they throw std::bad_alloc.
void FailLibraryAllocations(int count, bool returnNull, int skip = 0);
// Live blocks of the task allocator.
long LiveTaskAllocations();
} // namespace testing

} // namespace win

QEL_PLATFORM_API_END
