// A lock that spins a while before it puts the waiting thread to sleep: the
// mixing thread holds it only for one short pass, so a waiter usually gets it
// without a trip through the kernel.
#pragma once

#include <mutex>

namespace soundtap {

class SpinThenBlockLock {
public:
    explicit constexpr SpinThenBlockLock(int spinCount) noexcept : spinCount_(spinCount) {}
    SpinThenBlockLock(const SpinThenBlockLock&) = delete;
    SpinThenBlockLock& operator=(const SpinThenBlockLock&) = delete;

    void lock() {
        for (int i = 0; i < spinCount_; ++i) {
            if (mutex_.try_lock())
                return;
            Pause();
        }
        mutex_.lock();
    }

    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::mutex mutex_;
    const int spinCount_;
};

} // namespace soundtap
