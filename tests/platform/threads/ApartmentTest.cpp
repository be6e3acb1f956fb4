// A thread's apartment queue: calls posted from other threads run on the
// apartment's own thread when it pumps, in the order posted; a wait ends
// at the first call, or when woken.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qelplat/apartment.h"

namespace {

TEST(Apartment, PostedCallsRunOnTheirThreadInOrder) {
    const win::DWORD self = win::GetCurrentThreadId();
    std::vector<int> ran;
    std::vector<std::thread::id> on;
    std::thread poster([&] {
        EXPECT_NE(win::GetCurrentThreadId(), self);
        for (int i = 0; i < 100; ++i) {
            win::PostApartmentCall(self, [&ran, &on, i] {
                ran.push_back(i);
                on.push_back(std::this_thread::get_id());
            });
        }
    });
    poster.join();
    EXPECT_TRUE(ran.empty()); // nothing runs before the pump
    EXPECT_EQ(win::PumpApartment(0), 100u);
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    for (const std::thread::id& id : on) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(win::PumpApartment(0), 0u);
}

TEST(Apartment, AWaitEndsAtTheFirstCallOrWhenWoken) {
    const win::DWORD self = win::GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::thread poster([&] { win::PostApartmentCall(self, [&] { done = true; }); });
    while (!done) win::PumpApartment(win::INFINITE);
    poster.join();
    std::thread waker([&] { win::WakeApartment(self); });
    EXPECT_EQ(win::PumpApartment(win::INFINITE), 0u); // woken, nothing ran
    waker.join();
}

} // namespace
