// The per-thread caches under several threads: strings freed on another
// thread than they were made on, threads that end with blocks in their
// cache, and the switch thrown while other threads allocate. Run under
// ThreadSanitizer too (label tsan); AddressSanitizer's leak check sees
// blocks a thread's end failed to hand back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "qelplat/bstr.h"
#include "qelplat/memory.h"
#include "SysStringCacheFixture.h"

namespace {

using SysStringCacheThreadTest = qeltest::SysStringCacheFixture;

constexpr int kStrings = 64;

std::vector<win::BSTR> MakeStrings(unsigned int length) {
    std::vector<win::BSTR> strings;
    for (int i = 0; i < kStrings; ++i) {
        strings.push_back(win::SysAllocStringLen(nullptr, length));
        for (unsigned int c = 0; c < length; ++c) strings.back()[c] = static_cast<unsigned short>('a' + i % 26);
    }
    return strings;
}

void FreeStrings(const std::vector<win::BSTR>& strings) {
    for (win::BSTR text : strings) win::SysFreeString(text);
}

TEST_F(SysStringCacheThreadTest, StringsFreedOnAnotherThreadAreCountedAndReused) {
    std::vector<win::BSTR> made;
    std::thread maker([&] { made = MakeStrings(12); });
    maker.join();
    EXPECT_EQ(win::testing::LiveSysStrings(), live_ + kStrings);

    // The freeing thread keeps some of them and hands them out itself.
    std::set<win::BSTR> reusedFromMaker;
    std::thread freer([&] {
        FreeStrings(made);
        std::vector<win::BSTR> again = MakeStrings(12);
        for (win::BSTR text : again)
            if (std::find(made.begin(), made.end(), text) != made.end()) reusedFromMaker.insert(text);
        FreeStrings(again);
    });
    freer.join();
    EXPECT_FALSE(reusedFromMaker.empty());
    EXPECT_EQ(win::testing::LiveSysStrings(), live_);
}

TEST_F(SysStringCacheThreadTest, BlocksOfEndedThreadsGoBackAndTheirCountsStay) {
    // Each thread ends with full caches and some strings still alive, which
    // the main thread frees afterwards.
    std::vector<std::vector<win::BSTR>> survivors(8);
    std::vector<std::thread> threads;
    for (auto& kept : survivors)
        threads.emplace_back([&kept] {
            for (unsigned int length = 0; length < 130; length += 7) FreeStrings(MakeStrings(length));
            for (int i = 0; i < 10; ++i) win::LibraryFree(win::LibraryAlloc(16), 16);
            kept = MakeStrings(3);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(win::testing::LiveSysStrings(), live_ + 8 * kStrings);
    for (const auto& kept : survivors) FreeStrings(kept);
    EXPECT_EQ(win::testing::LiveSysStrings(), live_);
}

TEST_F(SysStringCacheThreadTest, SwitchThrownWhileThreadsAllocate) {
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop, &rounds, t] {
            for (; !stop.load(); ++rounds) {
                auto strings = MakeStrings(static_cast<unsigned int>(5 + t * 9));
                // Every string still holds what its thread wrote.
                for (int i = 0; i < kStrings; ++i)
                    ASSERT_EQ(strings[static_cast<std::size_t>(i)][0], static_cast<unsigned short>('a' + i % 26));
                FreeStrings(strings);
            }
        });
    for (int flip = 0; flip < 200 || rounds.load() < 400; ++flip) win::testing::SetSysStringCache(flip % 2 == 1);
    stop.store(true);
    for (std::thread& t : threads) t.join();
}

} // namespace
