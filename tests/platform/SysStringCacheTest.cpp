// The per-thread caches of system strings and small library blocks: the
// switch, blocks going back to the class they were made in, and the live
// count and failure hooks staying exact while blocks come from the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qelplat/bstr.h"
#include "qelplat/memory.h"
#include "SysStringCacheFixture.h"

namespace {

using SysStringCacheTest = qeltest::SysStringCacheFixture;

// Shortens a system string in place, as the string editing members do.
void ShortenInPlace(win::BSTR text, std::uint32_t length) {
    text[length] = 0;
    const std::uint32_t bytes = length * 2u;
    std::memcpy(reinterpret_cast<unsigned char*>(text) - sizeof bytes, &bytes, sizeof bytes);
}

bool AllFilled(win::BSTR text, unsigned int length, unsigned short c) {
    for (unsigned int i = 0; i < length; ++i)
        if (text[i] != c) return false;
    return text[length] == 0;
}

TEST_F(SysStringCacheTest, FreedStringIsHandedOutAgainForItsSizeClass) {
    struct Case {
        unsigned int freed, next;
    };
    // 20 to 27 characters share one class of blocks; a longer string's
    // block is kept whole for one of at least half its size.
    for (const Case c : {Case{20, 27}, Case{5000, 4000}}) {
        SCOPED_TRACE(c.freed);
        win::BSTR first = win::SysAllocStringLen(nullptr, c.freed);
        win::SysFreeString(first);
        win::BSTR again = win::SysAllocStringLen(nullptr, c.next);
        EXPECT_EQ(again, first);
        EXPECT_EQ(win::SysStringLen(again), c.next);
        EXPECT_EQ(again[c.next], 0);
        EXPECT_GE(win::SysStringRoomBytes(again) / 2u, std::max(c.freed, c.next));
        win::SysFreeString(again);
    }
}

// A secret held in a system string is gone once the string is freed: the
// block handed out again holds none of it.
TEST_F(SysStringCacheTest, AFreedStringKeepsNoText) {
    const win::OLECHAR secret[] = {'P', 'w', '-', 'o', 'f', '-', 'a', 'n', 'n', 0};
    win::BSTR first = win::SysAllocString(secret);
    win::SysFreeString(first);
    win::BSTR again = win::SysAllocStringLen(nullptr, 9);
    ASSERT_EQ(again, first) << "the cache hands out the same block";
    EXPECT_TRUE(AllFilled(again, 9, 0));
    win::SysFreeString(again);
}

// Shortened in place (as a trim does), the string still holds its older
// characters after the terminator: they go too.
TEST_F(SysStringCacheTest, AFreedShortenedStringKeepsNoTextAfterItsEnd) {
    const win::OLECHAR secret[] = {'P', 'w', '-', 'o', 'f', '-', 'a', 'n', 'n', 0};
    win::BSTR first = win::SysAllocString(secret);
    ShortenInPlace(first, 2);
    win::SysFreeString(first);
    win::BSTR again = win::SysAllocStringLen(nullptr, 9);
    ASSERT_EQ(again, first) << "the cache hands out the same block";
    EXPECT_TRUE(AllFilled(again, 9, 0));
    win::SysFreeString(again);
}

// Every length the cache keeps, each wiped whole (odd byte counts too).
TEST_F(SysStringCacheTest, AFreedStringOfAnyCachedLengthKeepsNoText) {
    for (unsigned int bytes = 1; bytes <= 246; ++bytes) {
        SCOPED_TRACE(bytes);
        win::BSTR first = win::SysAllocStringByteLen(nullptr, bytes);
        std::memset(first, 0x5A, bytes);
        win::SysFreeString(first);
        win::BSTR again = win::SysAllocStringByteLen(nullptr, bytes);
        ASSERT_EQ(again, first) << "the cache hands out the same block";
        const auto* at = reinterpret_cast<const unsigned char*>(again);
        for (unsigned int i = 0; i < bytes; ++i) ASSERT_EQ(at[i], 0) << "at " << i;
        win::SysFreeString(again);
    }
}

// Blocks above the size classes are kept whole for the next string of
// about their size: the freed text may stay in the block, but a string made
// without text gets zeros over all its characters, and one made with text
// shows only its own, whatever the sizes before.
TEST_F(SysStringCacheTest, AKeptBlockShowsNoOlderTextInTheNextString) {
    struct Case {
        unsigned int freed, next; // lengths in characters
    };
    const Case cases[] = {{200, 200}, {1000, 1000}, {1000, 700}, {20000, 20000}, {20000, 12000}, {100000, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freed << " then " << c.next);
        win::BSTR first = win::SysAllocStringLen(nullptr, c.freed);
        for (unsigned int i = 0; i < c.freed; ++i) first[i] = 'S';
        win::SysFreeString(first);
        win::BSTR unset = win::SysAllocStringLen(nullptr, c.next);
        ASSERT_NE(unset, nullptr);
        EXPECT_TRUE(AllFilled(unset, c.next, 0));
        win::SysFreeString(unset);
        const std::vector<unsigned short> text(c.next, 'n');
        win::BSTR given = win::SysAllocStringLen(text.data(), c.next);
        EXPECT_TRUE(AllFilled(given, c.next, 'n'));
        win::SysFreeString(given);
        win::BSTR bytes = win::SysAllocStringByteLen(nullptr, c.next * 2u);
        EXPECT_TRUE(AllFilled(bytes, c.next, 0));
        win::SysFreeString(bytes);
    }
    EXPECT_EQ(win::testing::LiveSysStrings(), live_);
}

TEST_F(SysStringCacheTest, ShortenedStringGoesBackToTheClassItWasMadeIn) {
    // Every length from the empty string to beyond the cached sizes: the
    // block is shortened to one character, freed, and must then still hold
    // a string of its first length whole (AddressSanitizer sees any overrun).
    for (unsigned int length = 0; length <= 140; ++length) {
        SCOPED_TRACE(length);
        win::BSTR text = win::SysAllocStringLen(nullptr, length);
        if (length > 0) ShortenInPlace(text, 1);
        win::SysFreeString(text);
        win::BSTR small = win::SysAllocStringLen(nullptr, 1);
        win::BSTR whole = win::SysAllocStringLen(nullptr, length);
        for (unsigned int i = 0; i < length; ++i) whole[i] = u'w';
        small[0] = u's';
        EXPECT_TRUE(AllFilled(whole, length, u'w'));
        EXPECT_TRUE(AllFilled(small, 1, u's'));
        win::SysFreeString(small);
        win::SysFreeString(whole);
    }
}

TEST_F(SysStringCacheTest, LiveCountCountsCachedStringsExactly) {
    const long before = win::testing::LiveSysStrings();
    win::BSTR strings[20];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) strings[i] = win::SysAllocStringLen(nullptr, 10);
        EXPECT_EQ(win::testing::LiveSysStrings(), before + 20);
        for (int i = 0; i < 20; ++i) win::SysFreeString(strings[i]);
        EXPECT_EQ(win::testing::LiveSysStrings(), before);
    }
}

TEST_F(SysStringCacheTest, PlannedFailuresFailEvenWithCachedStrings) {
    win::SysFreeString(win::SysAllocStringLen(nullptr, 8)); // one block in the cache
    const long before = win::testing::LiveSysStrings();
    win::testing::FailSysAllocations(2, 1);
    win::BSTR skipped = win::SysAllocStringLen(nullptr, 8);
    EXPECT_NE(skipped, nullptr);
    EXPECT_EQ(win::SysAllocStringLen(nullptr, 8), nullptr);
    EXPECT_EQ(win::SysAllocString(reinterpret_cast<const unsigned short*>(u"abc")), nullptr);
    win::BSTR after = win::SysAllocStringLen(nullptr, 8);
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(win::testing::LiveSysStrings(), before + 2);
    win::SysFreeString(skipped);
    win::SysFreeString(after);
}

TEST_F(SysStringCacheTest, SwitchTurnsTheCacheOffAndOn) {
    win::testing::SetSysStringCache(false);
    EXPECT_FALSE(win::testing::SysStringCacheEnabled());
    // Strings still come and go, counted, straight from the heap.
    const long before = win::testing::LiveSysStrings();
    win::BSTR text = win::SysAllocStringLen(nullptr, 30);
    EXPECT_EQ(win::testing::LiveSysStrings(), before + 1);
    win::SysFreeString(text);
    EXPECT_EQ(win::testing::LiveSysStrings(), before);
    win::testing::SetSysStringCache(true);
    EXPECT_TRUE(win::testing::SysStringCacheEnabled());
}

TEST_F(SysStringCacheTest, BlocksCachedBeforeTheSwitchWentOffAreStillSound) {
    win::BSTR kept = win::SysAllocStringLen(nullptr, 5);
    win::SysFreeString(kept);
    void* block = win::LibraryAlloc(16);
    win::LibraryFree(block, 16);
    win::testing::SetSysStringCache(false);
    // Made while the cache is off, freed after it is on again.
    win::BSTR text = win::SysAllocStringLen(nullptr, 5);
    void* small = win::LibraryAlloc(12);
    win::testing::SetSysStringCache(true);
    win::SysFreeString(text);
    win::LibraryFree(small, 12);
    win::BSTR reused = win::SysAllocStringLen(nullptr, 6);
    for (int i = 0; i < 6; ++i) reused[i] = u'x';
    EXPECT_TRUE(AllFilled(reused, 6, u'x'));
    win::SysFreeString(reused);
    auto* bytes = static_cast<unsigned char*>(win::LibraryAlloc(16));
    std::memset(bytes, 0xAB, 16);
    win::LibraryFree(bytes, 16);
}

TEST_F(SysStringCacheTest, LibraryAllocationReusesFreedBlocksOfItsSize) {
    void* first = win::LibraryAlloc(16);
    win::LibraryFree(first, 16);
    void* again = win::LibraryAlloc(16);
    EXPECT_EQ(again, first);
    win::LibraryFree(again, 16);
    // An unsized free and a large block never enter the cache.
    void* large = win::LibraryAlloc(1000);
    win::LibraryFree(large, 1000);
    win::LibraryFree(win::LibraryAlloc(16));
}

TEST_F(SysStringCacheTest, PlannedLibraryFailuresFailEvenWithCachedBlocks) {
    win::LibraryFree(win::LibraryAlloc(16), 16); // one block in the cache
    win::testing::FailLibraryAllocations(1, false);
    EXPECT_THROW(win::LibraryAlloc(16), std::bad_alloc);
    win::testing::FailLibraryAllocations(1, true);
    EXPECT_EQ(win::LibraryAlloc(16), nullptr);
    void* block = win::LibraryAlloc(16);
    EXPECT_NE(block, nullptr);
    win::LibraryFree(block, 16);
}

// The switch in the environment is read once, when the process first
// allocates: each case runs in a fresh process of this program.
TEST(SysStringCacheSwitch, EnvironmentDecidesAtStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* value; // null: not set
        bool on;
    } kCases[] = {{nullptr, true}, {"1", false}, {"yes", false}, {"0", true}, {"", true}};
    const char* saved = std::getenv("OANOCACHE");
    const std::string savedValue = saved ? saved : "";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value)
            ::setenv("OANOCACHE", c.value, 1);
        else
            ::unsetenv("OANOCACHE");
        EXPECT_EXIT(std::exit(win::testing::SysStringCacheEnabled() ? 10 : 20),
                    ::testing::ExitedWithCode(c.on ? 10 : 20), "");
    }
    if (saved)
        ::setenv("OANOCACHE", savedValue.c_str(), 1);
    else
        ::unsetenv("OANOCACHE");
}

TEST(SysStringCacheSwitch, SetOaNoCacheTurnsTheCacheOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            win::SetOaNoCache();
            std::exit(win::testing::SysStringCacheEnabled() ? 10 : 20);
        },
        ::testing::ExitedWithCode(20), "");
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer still sees a freed system string being read, in the
// cache (poisoned) and without it (freed to the heap).
TEST(SysStringCacheSanitizer, ReadingAFreedStringIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool cacheOn : {true, false}) {
        SCOPED_TRACE(cacheOn ? "cache on" : "cache off");
        EXPECT_DEATH(
            {
                win::testing::SetSysStringCache(cacheOn);
                win::BSTR text = win::SysAllocStringLen(nullptr, 4);
                win::SysFreeString(text);
                volatile unsigned short c = text[1];
                (void)c;
            },
            cacheOn ? "use-after-poison" : "heap-use-after-free");
    }
}
#endif

} // namespace
