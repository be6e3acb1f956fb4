// The filter's capture lock: mutual exclusion between threads, and a waiter
// that spins on reads of the lock word while the lock is held.
#include "filter/SpinThenBlockLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace soundtap {
namespace {

// A lock word that counts the writes made to it (every read-modify-write,
// successful or not) and the times a thread went to sleep on it.
class CountingWord {
public:
    explicit constexpr CountingWord(std::uint32_t value) noexcept : value_(value) {}

    std::uint32_t load(std::memory_order order) const noexcept { return value_.load(order); }
    bool compare_exchange_strong(std::uint32_t& expected, std::uint32_t desired, std::memory_order success,
                                 std::memory_order failure) noexcept {
        writes.fetch_add(1);
        return value_.compare_exchange_strong(expected, desired, success, failure);
    }
    std::uint32_t exchange(std::uint32_t desired, std::memory_order order) noexcept {
        writes.fetch_add(1);
        return value_.exchange(desired, order);
    }
    void wait(std::uint32_t old, std::memory_order order) const noexcept {
        sleeps.fetch_add(1);
        sleeps.notify_all();
        value_.wait(old, order);
    }
    void notify_one() noexcept { value_.notify_one(); }

    mutable std::atomic<int> writes{0};
    mutable std::atomic<int> sleeps{0};

private:
    std::atomic<std::uint32_t> value_;
};

TEST(CaptureLock, WaiterSpinsOnReadsAndWritesOnlyToTakeOrToSleep) {
    for (int spins : {1, 100, 4000}) {
        SCOPED_TRACE(spins);
        BasicSpinThenBlockLock<CountingWord> lock(spins);
        lock.lock();
        const CountingWord& word = lock.LockWord();
        const int writesBefore = word.writes.load();
        std::thread waiter([&] {
            lock.lock();
            lock.unlock();
        });
        // Once the waiter sleeps, it has spun all it will spin.
        while (word.sleeps.load() == 0) word.sleeps.wait(0);
        const int writesWhileHeld = word.writes.load() - writesBefore;
        lock.unlock();
        waiter.join();
        // One try on arrival, one write to say it sleeps.
        EXPECT_LE(writesWhileHeld, 2);
    }
}

TEST(CaptureLock, ExcludesOtherThreads) {
    SpinThenBlockLock lock(4000);
    long long counter = 0; // plain data: only the lock orders the threads
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

} // namespace
} // namespace soundtap
