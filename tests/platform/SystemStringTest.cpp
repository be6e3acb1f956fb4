// System strings: their layout, allocation from nothing or bytes, the
// failure hook and reallocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "WideText.h"
#include "qelplat/bstr.h"
#include "qelplat/memory.h"

using namespace win;
using qeltest::U;
using qeltest::W;

namespace {

// Reads the four bytes directly in front of the first character, where the byte count lies. The
// pointer must be non-null and come from one of the allocation functions.
std::uint32_t PrefixOf(BSTR b) {
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
    return n;
}

} // namespace

TEST(SystemString, LayoutHasByteCountBeforeAndZeroAfter) {
    const long live = win::testing::LiveSysStrings();
    // The length is passed because the text has a zero inside: a search for the terminator would
    // stop after 2 characters. Five units of 2 bytes give the prefix of 10.
    BSTR b = SysAllocStringLen(W(u"ab\0cd"), 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrefixOf(b), 10u);
    EXPECT_EQ(b[5], 0);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(U(b, 5), std::u16string(u"ab\0cd", 5));
    // Counted against the value at the start, so strings still alive from elsewhere don't matter.
    EXPECT_EQ(win::testing::LiveSysStrings(), live + 1);
    SysFreeString(b);
    EXPECT_EQ(win::testing::LiveSysStrings(), live);
}

TEST(SystemString, NullSourceLeavesCharactersUnsetButTerminates) {
    BSTR b = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(SystemString, ByteLengthAllocationKeepsOddCounts) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(SysStringLen(b), 1u);
    // Five bytes are compared: the 3 given and two zero bytes as terminator. The odd byte counts
    // in the byte length but not in the character length, 3 / 2 = 1.
    EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
    SysFreeString(b);
}

TEST(SystemString, FailureHookFailsPlannedCallsOnly) {
    // One call succeeds, the next two fail, and the fourth succeeds again without a reset.
    win::testing::FailSysAllocations(2, 1);
    BSTR first = SysAllocString(W(u"x"));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(SysAllocString(W(u"y")), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0), nullptr);
    BSTR after = SysAllocString(W(u"z"));
    EXPECT_NE(after, nullptr);
    SysFreeString(first);
    SysFreeString(after);
}

TEST(SystemString, ReallocKeepsOldValueOnFailure) {
    BSTR b = SysAllocString(W(u"old"));
    // Plans one failure, which the first reallocation uses up.
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(SysReAllocStringLen(&b, W(u"new"), 3), FALSE);
    EXPECT_EQ(U(b, SysStringLen(b)), u"old");
    EXPECT_EQ(SysReAllocStringLen(&b, W(u"newer"), 5), TRUE);
    EXPECT_EQ(U(b, SysStringLen(b)), u"newer");
    SysFreeString(b);
}
