// A lock that spins a while before it puts the waiting thread to sleep: the
// mixing thread holds it only for one short pass, so a waiter usually gets it
// without a trip through the kernel.
//
// While it spins, a waiter only reads the lock word, and tries to take it
// only when it looks free: a write on every attempt would pull the word's
// cache line away from the holder again and again.
#pragma once

#include <atomic>
#include <cstdint>

namespace soundtap {

// `Word` is the lock word: std::atomic<std::uint32_t>, or a type with the
// same members (load, compare_exchange_strong, exchange, wait, notify_one).
template <class Word = std::atomic<std::uint32_t>>
class BasicSpinThenBlockLock {
public:
    explicit constexpr BasicSpinThenBlockLock(int spinCount) noexcept : spinCount_(spinCount) {}
    BasicSpinThenBlockLock(const BasicSpinThenBlockLock&) = delete;
    BasicSpinThenBlockLock& operator=(const BasicSpinThenBlockLock&) = delete;

    void lock() noexcept {
        if (try_lock()) return;
        for (int i = 0; i < spinCount_; ++i) {
            Pause();
            if (word_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
        }
        // Sleep until the holder lets go; kSleepers tells it to wake one.
        while (word_.exchange(kSleepers, std::memory_order_acquire) != kFree)
            word_.wait(kSleepers, std::memory_order_relaxed);
    }

    bool try_lock() noexcept {
        std::uint32_t expected = kFree;
        return word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock() noexcept {
        if (word_.exchange(kFree, std::memory_order_release) == kSleepers) word_.notify_one();
    }

    const Word& LockWord() const noexcept { return word_; }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kSleepers = 2; // held, and a thread may sleep on it

    static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    Word word_{kFree};
    const int spinCount_;
};

using SpinThenBlockLock = BasicSpinThenBlockLock<>;

} // namespace soundtap
