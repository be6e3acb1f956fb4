// The stand-in's digital driver: a driver record with its 32-bit mix buffer,
// voices that are summed into it once per period, the driver's own 8- or
// 16-bit output, and the pipeline filters opened on it, whose post-mix hooks
// run after every period. There is no sound device: the output goes to an
// observer, and the mixer runs as fast as it can or at the pace of the
// sample rate.
#pragma once

#include "FilterLibrary.h"

#include "soundtap/SoundSystemAbi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace sndsys {

struct DriverConfig {
    std::int32_t rate = 44100;
    int bits = 16;           // 8 or 16
    int channels = 2;        // 1 or 2
    int periodFrames = 1024; // frames mixed per period
    bool realtime = false;   // pace the periods by the sample rate
    // Further bits AIL_digital_configuration reports in the format, beside
    // those of `bits` and `channels`; the mixer does not look at them.
    std::int32_t extraFormatBits = 0;
};

// An empty text when the configuration can be opened, else why not.
std::string CheckConfig(const DriverConfig& config);

// Scale of the mix buffer: one step of a 16-bit sample.
inline constexpr int kMixShift = 11;

class Voice {
public:
    virtual ~Voice() = default;
    // Adds the next `frames` frames to `mix` (interleaved, `channels` values
    // a frame, 2^kMixShift to one 16-bit step). False once it has finished;
    // the driver then drops it.
    virtual bool Mix(std::int32_t* mix, int frames, int channels) = 0;
};

// Where a PCM voice gets its samples; called on the mixing thread only.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual int Channels() const = 0; // 1 or 2
    // Up to `frames` frames of interleaved 16-bit samples; fewer at the end.
    virtual std::size_t Read(std::int16_t* samples, std::size_t frames) = 0;
};

// Plays a PCM source at unit gain: a mono source goes to both channels of a
// stereo driver, a stereo source is averaged on a mono driver.
class PcmVoice : public Voice {
public:
    explicit PcmVoice(std::shared_ptr<PcmSource> source) : source_(std::move(source)) {}
    bool Mix(std::int32_t* mix, int frames, int channels) override;

private:
    std::shared_ptr<PcmSource> source_;
    std::vector<std::int16_t> scratch_;
};

class DigitalDriver {
public:
    // Opens a driver, and on it every pipeline filter registered with the
    // broker that accepts it.
    static std::unique_ptr<DigitalDriver> Open(const DriverConfig& config, std::string* error);
    // Stops the mixer and closes the filters.
    ~DigitalDriver();
    DigitalDriver(const DigitalDriver&) = delete;
    DigitalDriver& operator=(const DigitalDriver&) = delete;

    HDIGDRIVER Handle() const { return record_.get(); }
    const DriverConfig& Config() const { return config_; }
    std::size_t FilterCount() const { return filters_.size(); }

    // Starts a voice with the next period.
    void Play(std::shared_ptr<Voice> voice);

    // Called on the mixing thread with each period's output, after the
    // filters. Set it while the mixer is stopped.
    void SetOutputObserver(std::function<void(std::span<const unsigned char>)> observer);

    // Mixes one period on the calling thread; false while the mixer runs.
    bool MixOnce();
    // Runs the periods on a thread of the driver's own until Stop.
    void Start();
    void Stop();

    std::uint64_t Periods() const { return periods_.load(std::memory_order_acquire); }

    // The mix buffer and the output of the last period; read them while the
    // mixer is stopped.
    std::span<const std::int32_t> MixBuffer() const { return mix_; }
    std::span<const unsigned char> Output() const { return output_; }

private:
    struct OpenFilter {
        PipelineFilter filter;
        HDRIVERSTATE state;
    };
    struct RecordDeleter {
        void operator()(SndDigitalDriver* record) const;
    };

    explicit DigitalDriver(const DriverConfig& config);
    void MixPeriod();
    void Run();

    DriverConfig config_;
    std::unique_ptr<SndDigitalDriver, RecordDeleter> record_;
    std::vector<std::int32_t> mix_;
    std::vector<unsigned char> output_;
    std::vector<OpenFilter> filters_;

    std::mutex voicesMutex_;
    std::vector<std::shared_ptr<Voice>> pending_; // guarded by voicesMutex_
    std::vector<std::shared_ptr<Voice>> voices_;  // mixing thread only

    std::function<void(std::span<const unsigned char>)> observer_;
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<bool> stop_{false};
    std::thread mixer_;
};

} // namespace sndsys
