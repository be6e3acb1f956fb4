// The last error of the calling thread.
#include <gtest/gtest.h>

#include <thread>

#include "qelplat/lasterror.h"

using namespace win;

TEST(LastError, IsPerThread) {
    SetLastError(42);
    DWORD other = 1;
    std::thread([&] {
        other = GetLastError();
        SetLastError(7);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}
