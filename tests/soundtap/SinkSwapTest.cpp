// The capture sink is exchanged from the host's thread while the mixer runs
// on its own: once the exchange has returned, the removed sink is never
// called again, and what the mixing thread did to it is visible to the host.
#include "FilterHarness.h"

#include <atomic>
#include <thread>

namespace soundtap::test {
namespace {

// Counts the calls it gets after it was removed. Its byte count is plain
// data, written on the mixing thread and read by the host after the
// exchange: the capture lock must order the two.
class SwapSink : public CaptureSink, public CaptureBuffer {
public:
    bool AcquireBuffer(CaptureBuffer** holder) override {
        Note();
        acquired.fetch_add(1, std::memory_order_relaxed);
        *holder = this;
        return true;
    }
    void SubmitBuffer(CaptureBuffer** holder) override {
        Note();
        bytes += length_;
        *holder = nullptr;
    }
    void Release() override { Note(); }
    unsigned char* GetData() override {
        Note();
        return data_;
    }
    int GetCapacity() override {
        Note();
        return sizeof data_;
    }
    void SetLength(int bytes) override {
        Note();
        length_ = bytes;
    }

    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};
    std::atomic<int> acquired{0};
    long long bytes = 0;

private:
    void Note() {
        if (removed.load()) callsAfterRemoval.fetch_add(1);
    }

    unsigned char data_[64];
    int length_ = 0;
};

using SinkSwapTest = FilterTest;

TEST_F(SinkSwapTest, RemovedSinkIsNeverCalledAfterTheExchangeReturns) {
    sndsys::DriverConfig config;
    config.bits = 16;
    config.channels = 2;
    config.periodFrames = 2048; // each pass asks for 128 buffers
    sndsys::DigitalDriver& driver = OpenDriver(config);
    driver.Play(std::make_shared<PatternVoice>([](int, std::size_t i) { return static_cast<std::int32_t>(i << 13); }));

    constexpr int kSinks = 300;
    std::vector<std::unique_ptr<SwapSink>> sinks;
    for (int i = 0; i < kSinks; ++i) sinks.push_back(std::make_unique<SwapSink>());

    driver.Start();
    CaptureSink* previous = nullptr;
    for (int i = 0; i <= kSinks; ++i) {
        CaptureSink* next = i < kSinks ? sinks[static_cast<std::size_t>(i)].get() : nullptr;
        CaptureSink* before = nullptr;
        ASSERT_TRUE(Filter().Set("Callback", next, &before));
        ASSERT_EQ(before, previous);
        if (i > 0) {
            SwapSink& old = *sinks[static_cast<std::size_t>(i - 1)];
            old.removed.store(true);
            EXPECT_GT(old.bytes, 0) << "sink " << i - 1;
        }
        previous = next;
        // Let the mixer use the new sink before it is exchanged again.
        if (next)
            while (sinks[static_cast<std::size_t>(i)]->acquired.load(std::memory_order_relaxed) == 0)
                std::this_thread::yield();
    }
    // A few passes more with no sink at all.
    const std::uint64_t periods = driver.Periods();
    while (driver.Periods() < periods + 3) std::this_thread::yield();
    driver.Stop();

    for (int i = 0; i < kSinks; ++i)
        EXPECT_EQ(sinks[static_cast<std::size_t>(i)]->callsAfterRemoval.load(), 0) << "sink " << i;
}

} // namespace
} // namespace soundtap::test
