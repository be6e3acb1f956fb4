// A fixture for the tests of the per-thread caches of system strings and
// string bodies: the cache is on, and starts empty, during the test whatever
// the environment says (sanitizer runs turn it off); the test must leave the
// switch, the failure hooks and the number of live system strings as it
// found them.
#pragma once

#include <gtest/gtest.h>

#include "qelplat/bstr.h"
#include "qelplat/memory.h"

namespace qeltest {

class SysStringCacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        wasOn_ = win::testing::SysStringCacheEnabled();
        // Off and on again: the test starts with the thread's caches empty.
        win::testing::SetSysStringCache(false);
        win::testing::SetSysStringCache(true);
        live_ = win::testing::LiveSysStrings();
    }
    void TearDown() override {
        win::testing::FailSysAllocations(0);
        win::testing::FailLibraryAllocations(0, false);
        win::testing::SetSysStringCache(wasOn_);
        EXPECT_EQ(win::testing::LiveSysStrings(), live_) << "system strings leaked";
    }

    // Live system strings when the test began.
    long live_ = 0;

private:
    bool wasOn_ = true;
};

} // namespace qeltest
