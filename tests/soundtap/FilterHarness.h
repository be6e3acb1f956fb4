// What the SoundTap tests share: the built filter loaded through the
// stand-in sound system, capture sinks that record what they are given, a
// voice that puts chosen values into the mix buffer, and the conversion the
// filter is expected to perform, written out sample by sample.
#pragma once

#include "soundtap/CaptureSink.h"
#include "standin/DigitalDriver.h"
#include "standin/FilterLibrary.h"
#include "standin/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace soundtap::test {

using Bytes = std::vector<unsigned char>;

// The output bytes of mix values: 16-bit signed little-endian or 8-bit
// unsigned, clamped.
inline Bytes ExpectedSamples(const std::vector<std::int32_t>& values, int bits) {
    Bytes out;
    for (std::int64_t v : values) {
        if (bits == 16) {
            const std::int64_t s = std::clamp<std::int64_t>(v / 2048 - (v % 2048 < 0 ? 1 : 0), -32768, 32767);
            out.push_back(static_cast<unsigned char>(s & 0xFF));
            out.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
        } else {
            const std::int64_t s = std::clamp<std::int64_t>(v / 524288 - (v % 524288 < 0 ? 1 : 0), -128, 127);
            out.push_back(static_cast<unsigned char>(s + 128));
        }
    }
    return out;
}

class RecordingBuffer : public CaptureBuffer {
public:
    explicit RecordingBuffer(int capacity) : data_(static_cast<std::size_t>(capacity), 0xCD) {}
    void Release() override { released = true; }
    unsigned char* GetData() override { return data_.data(); }
    int GetCapacity() override { return static_cast<int>(data_.size()); }
    void SetLength(int bytes) override { length = bytes; }

    Bytes Written() const { return Bytes(data_.begin(), data_.begin() + std::max(length, 0)); }

    int length = -1;
    bool released = false;

private:
    Bytes data_;
};

// Hands out fresh buffers of one capacity and keeps every buffer it was
// given back. `grants` limits how many requests it meets (-1: all); with
// `storeWhenRefusing` it stores a buffer even when it refuses one.
class RecordingSink : public CaptureSink {
public:
    explicit RecordingSink(int capacity) : capacity_(capacity) {}

    bool AcquireBuffer(CaptureBuffer** holder) override {
        ++acquireCalls;
        const bool grant = grants != 0;
        if (grants > 0) --grants;
        if (grant || storeWhenRefusing)
            *holder = buffers.emplace_back(std::make_unique<RecordingBuffer>(capacity_)).get();
        return grant;
    }

    void SubmitBuffer(CaptureBuffer** holder) override {
        submitted.push_back(static_cast<RecordingBuffer*>(*holder));
        *holder = nullptr;
    }

    std::vector<int> Lengths() const {
        std::vector<int> lengths;
        for (const RecordingBuffer* b : submitted) lengths.push_back(b->length);
        return lengths;
    }

    Bytes Captured() const {
        Bytes all;
        for (const RecordingBuffer* b : submitted) {
            const Bytes part = b->Written();
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    int Calls() const { return acquireCalls + static_cast<int>(submitted.size()); }

    int grants = -1;
    bool storeWhenRefusing = false;
    int acquireCalls = 0;
    std::vector<std::unique_ptr<RecordingBuffer>> buffers;
    std::vector<RecordingBuffer*> submitted;

private:
    int capacity_;
};

// Puts values(period, index) into the mix buffer, for ever.
class PatternVoice : public sndsys::Voice {
public:
    explicit PatternVoice(std::function<std::int32_t(int period, std::size_t index)> values)
        : values_(std::move(values)) {}

    bool Mix(std::int32_t* mix, int frames, int channels) override {
        const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
        for (std::size_t i = 0; i < count; ++i) mix[i] = values_(period_, i);
        ++period_;
        return true;
    }

private:
    std::function<std::int32_t(int, std::size_t)> values_;
    int period_ = 0;
};

// Every test starts with the built filter loaded, as the sound system loads
// it, and ends with it unloaded and all its locked memory given back.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        library_ = sndsys::FilterLibrary::Load(SOUNDTAP_FILTER_PATH, &why);
        ASSERT_TRUE(library_) << why;
        ASSERT_EQ(library_->Filters().size(), 1u);
    }

    void TearDown() override {
        if (library_) Filter().Set(attribute::Callback, nullptr);
        drivers_.clear();
        library_.reset();
        EXPECT_EQ(sndsys::memory::LiveBlocks(), 0u);
    }

    const sndsys::PipelineFilter& Filter() const { return library_->Filters().front(); }

    sndsys::DigitalDriver& OpenDriver(const sndsys::DriverConfig& config) {
        std::string why;
        auto driver = sndsys::DigitalDriver::Open(config, &why);
        EXPECT_TRUE(driver) << why;
        if (!driver) throw std::runtime_error(why);
        EXPECT_EQ(driver->FilterCount(), 1u);
        return *drivers_.emplace_back(std::move(driver));
    }

    // A mono driver whose every period holds `values`.
    sndsys::DigitalDriver& DriverPlaying(const std::vector<std::int32_t>& values, int bits, int channels = 1) {
        sndsys::DriverConfig config;
        config.bits = bits;
        config.channels = channels;
        config.periodFrames = static_cast<int>(values.size()) / channels;
        sndsys::DigitalDriver& driver = OpenDriver(config);
        driver.Play(std::make_shared<PatternVoice>([values](int, std::size_t i) { return values[i]; }));
        return driver;
    }

    void Install(CaptureSink* sink) { ASSERT_TRUE(Filter().Set(attribute::Callback, sink)); }

    std::unique_ptr<sndsys::FilterLibrary> library_;
    std::vector<std::unique_ptr<sndsys::DigitalDriver>> drivers_;
};

} // namespace soundtap::test
