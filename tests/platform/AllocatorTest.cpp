// The task allocator and the library allocator, with their failure hooks.
#include <gtest/gtest.h>

#include <new>

#include "qelplat/memory.h"

using namespace win;

TEST(Allocators, TaskAllocatorCountsAndFails) {
    const long live = win::testing::LiveTaskAllocations();
    void* p = CoTaskMemAlloc(16);
    ASSERT_NE(p, nullptr);
    p = CoTaskMemRealloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(win::testing::LiveTaskAllocations(), live + 1);
    win::testing::FailTaskAllocations(1);
    EXPECT_EQ(CoTaskMemRealloc(p, 128), nullptr); // the old block stays valid
    CoTaskMemFree(p);
    EXPECT_EQ(win::testing::LiveTaskAllocations(), live);
}

TEST(Allocators, LibraryAllocationThrowsOrReturnsNothing) {
    win::testing::FailLibraryAllocations(1, false);
    EXPECT_THROW(LibraryAlloc(8), std::bad_alloc);
    // The second argument chooses between throwing and returning null. The count of 1 is used up
    // by the next call, so the one after it succeeds.
    win::testing::FailLibraryAllocations(1, true);
    EXPECT_EQ(LibraryAlloc(8), nullptr);
    void* p = LibraryAlloc(8);
    EXPECT_NE(p, nullptr);
    LibraryFree(p);
}
