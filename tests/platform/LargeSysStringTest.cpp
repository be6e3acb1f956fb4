// Large system strings (mappings of their own): growing one keeps its text
// and count wherever its pages go, a freed one leaves no text for the next
// large string, failures leave the string as it was, and the live count
// stays exact throughout.
#include <gtest/gtest.h>

#include <cstdint>

#include "qelplat/bstr.h"
#include "SysStringCacheFixture.h"

namespace {

using LargeSysStringTest = qeltest::SysStringCacheFixture;

// Far beyond the sizes of the heap's blocks.
constexpr unsigned int kLarge = 100000;

void Fill(win::BSTR text, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i) text[i] = static_cast<unsigned short>('a' + i % 26);
}

bool HoldsFill(win::BSTR text, unsigned int length) {
    if (win::SysStringLen(text) != length || text[length] != 0) return false;
    for (unsigned int i = 0; i < length; ++i)
        if (text[i] != static_cast<unsigned short>('a' + i % 26)) return false;
    return true;
}

// From a short string to a long one and on: the characters stay, and every
// step leaves room for at least what was asked.
TEST_F(LargeSysStringTest, GrowingKeepsTheTextThroughEverySize) {
    for (bool cacheOn : {true, false}) {
        SCOPED_TRACE(cacheOn);
        win::testing::SetSysStringCache(cacheOn);
        win::BSTR text = win::SysAllocStringLen(nullptr, 40);
        Fill(text, 40);
        for (unsigned int room : {1000u, kLarge, 4 * kLarge, 16 * kLarge}) {
            text = win::SysReAllocStringRoom(text, room);
            ASSERT_NE(text, nullptr);
            EXPECT_GE(win::SysStringRoomBytes(text) / 2u, room);
            EXPECT_TRUE(HoldsFill(text, 40));
            EXPECT_EQ(win::testing::LiveSysStrings(), live_ + 1);
        }
        // Room already there: the same string.
        EXPECT_EQ(win::SysReAllocStringRoom(text, 100), text);
        win::SysFreeString(text);
    }
}

// The freed mapping is kept for the next large string: its text must not
// be. (A heap block's text is the heap's business: an unset string's
// characters are undefined.)
TEST_F(LargeSysStringTest, AFreedLargeStringLeavesNoTextForTheNext) {
    if (!win::testing::LargeSysStringsMapped()) GTEST_SKIP() << "large strings are heap blocks in this build";
    win::BSTR first = win::SysAllocStringLen(nullptr, kLarge);
    Fill(first, kLarge);
    win::SysFreeString(first);
    win::BSTR again = win::SysAllocStringLen(nullptr, kLarge);
    ASSERT_NE(again, nullptr);
    unsigned int left = 0;
    while (left < kLarge && again[left] == 0) ++left;
    EXPECT_EQ(left, kLarge) << "text left at " << left;
    win::SysFreeString(again);
}

TEST_F(LargeSysStringTest, AFailedGrowthLeavesTheStringAsItWas) {
    for (unsigned int start : {40u, kLarge}) {
        SCOPED_TRACE(start);
        win::BSTR text = win::SysAllocStringLen(nullptr, start);
        Fill(text, start);
        win::testing::FailSysAllocations(1);
        EXPECT_EQ(win::SysReAllocStringRoom(text, 8 * kLarge), nullptr);
        EXPECT_TRUE(HoldsFill(text, start));
        win::SysFreeString(text);
    }
}

// A mapping kept for the next large string goes when the caches are turned
// off, and strings made before or after the switch are all released soundly.
TEST_F(LargeSysStringTest, StringsMadeAcrossTheSwitchAreReleasedSoundly) {
    win::BSTR mapped = win::SysAllocStringLen(nullptr, kLarge);
    win::BSTR kept = win::SysAllocStringLen(nullptr, 2 * kLarge);
    win::SysFreeString(kept);
    win::testing::SetSysStringCache(false);
    win::BSTR fromHeap = win::SysAllocStringLen(nullptr, kLarge);
    Fill(fromHeap, kLarge);
    win::testing::SetSysStringCache(true);
    fromHeap = win::SysReAllocStringRoom(fromHeap, 2 * kLarge);
    EXPECT_TRUE(HoldsFill(fromHeap, kLarge));
    win::SysFreeString(mapped);
    win::SysFreeString(fromHeap);
}

} // namespace
