// The capture sink under a running mixer: a sink deleted as soon as the
// exchange that removed it has returned is never touched again (the address
// sanitizer sees any use of it), and drivers opened and closed meanwhile do
// not change how the running driver's passes are converted.
#include "FilterHarness.h"

#include <atomic>
#include <thread>

namespace soundtap::test {
namespace {

// A sink with one buffer of its own, inside the sink, so that any use after
// the sink was deleted touches freed memory. Every pass it is given is
// compared with the bytes it should hold.
class CheckingSink : public CaptureSink, public CaptureBuffer {
public:
    explicit CheckingSink(const Bytes& expected) : expected_(expected) {}

    bool AcquireBuffer(CaptureBuffer** holder) override {
        *holder = this;
        return true;
    }
    void SubmitBuffer(CaptureBuffer** holder) override {
        if (!std::equal(expected_.begin(), expected_.end(), data_, data_ + length_) ||
            length_ != static_cast<int>(expected_.size()))
            mismatches.fetch_add(1, std::memory_order_relaxed);
        passes.fetch_add(1, std::memory_order_release);
        *holder = nullptr;
    }
    void Release() override {}
    unsigned char* GetData() override { return data_; }
    int GetCapacity() override { return sizeof data_; }
    void SetLength(int bytes) override { length_ = bytes; }

    // Waits until the mixer has handed this sink a pass.
    void AwaitPass() const {
        while (passes.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    }

    std::atomic<int> passes{0};
    std::atomic<int> mismatches{0};

private:
    const Bytes& expected_;
    int length_ = 0;
    unsigned char data_[256];
};

constexpr int kFrames = 64; // one pass: 256 bytes at 16-bit stereo

std::vector<std::int32_t> Pattern() {
    std::vector<std::int32_t> values;
    for (int i = 0; i < kFrames * 2; ++i) values.push_back((i - kFrames) << 20);
    return values;
}

using SinkExchangeTest = FilterTest;

TEST_F(SinkExchangeTest, SinkDeletedRightAfterTheExchangeIsNeverUsedAgain) {
    const std::vector<std::int32_t> values = Pattern();
    const Bytes expected = ExpectedSamples(values, 16);
    sndsys::DigitalDriver& driver = DriverPlaying(values, 16, 2);
    driver.Start();
    std::unique_ptr<CheckingSink> current;
    for (int i = 0; i < 200; ++i) {
        auto next = std::make_unique<CheckingSink>(expected);
        CaptureSink* before = nullptr;
        ASSERT_TRUE(Filter().Set("Callback", static_cast<CaptureSink*>(next.get()), &before));
        ASSERT_EQ(before, current.get());
        if (current) {
            EXPECT_EQ(current->mismatches.load(), 0) << "sink " << i - 1;
        }
        current = std::move(next); // deletes the sink just removed
        current->AwaitPass();
    }
    ASSERT_TRUE(Filter().Set("Callback", nullptr));
    EXPECT_EQ(current->mismatches.load(), 0);
    current.reset();
    // Passes go on with no sink and must not reach the deleted ones.
    const std::uint64_t periods = driver.Periods();
    while (driver.Periods() < periods + 3) std::this_thread::yield();
    driver.Stop();
}

TEST_F(SinkExchangeTest, OpeningOtherDriversWhilePassesRunKeepsTheRunningFormat) {
    const std::vector<std::int32_t> values = Pattern();
    const Bytes expected = ExpectedSamples(values, 16);
    sndsys::DigitalDriver& driver = DriverPlaying(values, 16, 2);
    CheckingSink sink(expected);
    Install(&sink);
    driver.Start();
    for (int i = 0; i < 100; ++i) {
        const int before = sink.passes.load(std::memory_order_acquire);
        std::string why;
        auto other = sndsys::DigitalDriver::Open({.rate = 8000, .bits = 8, .channels = 1}, &why);
        ASSERT_TRUE(other) << why;
        ASSERT_EQ(other->FilterCount(), 1u);
        // Let the running driver mix with the other one open.
        while (sink.passes.load(std::memory_order_acquire) < before + 2) std::this_thread::yield();
    }
    driver.Stop();
    Install(nullptr);
    EXPECT_GT(sink.passes.load(), 0);
    EXPECT_EQ(sink.mismatches.load(), 0) << "of " << sink.passes.load() << " passes";
}

} // namespace
} // namespace soundtap::test
