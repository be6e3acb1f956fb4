// A lock that spins a while before it puts the waiting thread to sleep: the
// mixing thread holds it only for one short pass, so a waiter usually gets it
// without a trip through the kernel.
#pragma once

#include <atomic>

namespace soundtap {

class SpinThenBlockLock {
public:
    explicit constexpr SpinThenBlockLock(int spinCount) noexcept : spinCount_(spinCount) {}
    SpinThenBlockLock(const SpinThenBlockLock&) = delete;
    SpinThenBlockLock& operator=(const SpinThenBlockLock&) = delete;

    void lock() noexcept {
        for (int i = 0; i < spinCount_; ++i) {
            if (try_lock())
                return;
            Pause();
        }
        // Mark the lock as wanted; whoever holds it wakes one sleeper when it
        // lets go.
        while (state_.exchange(kHeldWanted, std::memory_order_acquire) != kFree)
            state_.wait(kHeldWanted, std::memory_order_relaxed);
    }

    bool try_lock() noexcept {
        int expected = kFree;
        return state_.load(std::memory_order_relaxed) == kFree &&
               state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock() noexcept {
        if (state_.exchange(kFree, std::memory_order_release) == kHeldWanted)
            state_.notify_one();
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kHeldWanted = 2; // held, and a thread may be asleep on it

    static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<int> state_{kFree};
    const int spinCount_;
};

} // namespace soundtap
