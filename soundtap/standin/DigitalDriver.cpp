#include "DigitalDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>

// The driver record. Its first bytes are the layout that filters read; what
// follows is the stand-in's own.
struct SndDigitalDriver {
    alignas(std::int32_t*) unsigned char record[sndsys::driver_record::kSize];
    std::int32_t rate;
    std::int32_t format;
};

namespace sndsys {
namespace {

// Stereo at this limit needs 4194304 * 2 * 4 = 33554432 bytes, which still fits the 32-bit byte
// count in the record.
constexpr int kMaxPeriodFrames = 1 << 22;

// The records of the open drivers, so that a stale handle is recognised.
struct LiveDrivers {
    std::mutex mutex;
    std::set<const SndDigitalDriver*> records;
};

LiveDrivers& TheLiveDrivers() {
    static LiveDrivers live;
    return live;
}

// The sum is formed in 64 bits and clamped, so loud voices saturate instead of wrapping:
// 2000000000 + 500000000 becomes 2147483647.
void AddSaturated(std::int32_t& target, std::int64_t value) {
    const std::int64_t sum = target + value;
    target = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}

// The driver's own conversion of the mix buffer to what it plays.
void RenderOutput(std::span<const std::int32_t> mix, int bits, unsigned char* out) {
    if (bits == 16) {
        for (std::int32_t value : mix) {
            // A mix value of 2048000 gives 2048000 >> 11 = 1000, stored low byte first as E8 03.
            const int sample = std::clamp(value >> kMixShift, -32768, 32767);
            *out++ = static_cast<unsigned char>(sample & 0xFF);
            *out++ = static_cast<unsigned char>((sample >> 8) & 0xFF);
        }
    } else {
        // Eight-bit output is unsigned with silence at 128: 2048000 >> 19 = 3 is stored as 131.
        for (std::int32_t value : mix)
            *out++ = static_cast<unsigned char>(std::clamp(value >> (kMixShift + 8), -128, 127) + 128);
    }
}

} // namespace

std::string CheckConfig(const DriverConfig& config) {
    if (config.rate < 1000 || config.rate > 384000) return "the sample rate must be between 1000 and 384000 Hz";
    if (config.bits != 8 && config.bits != 16) return "the driver plays 8- or 16-bit samples";
    if (config.channels != 1 && config.channels != 2) return "the driver plays one or two channels";
    if (config.periodFrames < 1 || config.periodFrames > kMaxPeriodFrames)
        return "the period must be between 1 and " + std::to_string(kMaxPeriodFrames) + " frames";
    return {};
}

bool PcmVoice::Mix(std::int32_t* mix, int frames, int channels) {
    const int sourceChannels = source_->Channels();
    scratch_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(sourceChannels));
    // The frames of a short read are still mixed. A source that ends exactly on a period boundary
    // is dropped one period later, when it delivers nothing.
    const std::size_t got = source_->Read(scratch_.data(), static_cast<std::size_t>(frames));
    constexpr std::int64_t unit = std::int64_t{1} << kMixShift;
    for (std::size_t f = 0; f < got; ++f) {
        const std::int16_t* in = &scratch_[f * static_cast<std::size_t>(sourceChannels)];
        std::int32_t* out = mix + f * static_cast<std::size_t>(channels);
        if (sourceChannels == 2 && channels == 1) {
            // Multiplying before halving keeps the half step: 1000 and 501 give 1501 * 2048 / 2 =
            // 1537024, or 750.5 steps.
            AddSaturated(out[0], (std::int64_t{in[0]} + in[1]) * unit / 2);
        } else {
            for (int c = 0; c < channels; ++c)
                AddSaturated(out[c], std::int64_t{in[sourceChannels == 1 ? 0 : c]} * unit);
        }
    }
    return got == static_cast<std::size_t>(frames);
}

// The record leaves the set before it is freed, so a lookup holding the mutex cannot find freed
// memory.
void DigitalDriver::RecordDeleter::operator()(SndDigitalDriver* record) const {
    LiveDrivers& live = TheLiveDrivers();
    {
        std::lock_guard guard(live.mutex);
        live.records.erase(record);
    }
    delete record;
}

DigitalDriver::DigitalDriver(const DriverConfig& config)
    : config_(config),
      record_(new SndDigitalDriver{}),
      mix_(static_cast<std::size_t>(config.periodFrames) * static_cast<std::size_t>(config.channels)),
      output_(mix_.size() * static_cast<std::size_t>(config.bits / 8)) {
    record_->rate = config.rate;
    record_->format = (config.bits == 16 ? digital_format::Bits16 : 0) |
                      (config.channels == 2 ? digital_format::Stereo : 0) | config.extraFormatBits;
    std::int32_t* buffer = mix_.data();
    const auto bytes = static_cast<std::int32_t>(mix_.size() * sizeof(std::int32_t));
    std::memcpy(record_->record + driver_record::kMixBuffer, &buffer, sizeof buffer);
    std::memcpy(record_->record + driver_record::kMixBufferBytes, &bytes, sizeof bytes);
    LiveDrivers& live = TheLiveDrivers();
    std::lock_guard guard(live.mutex);
    live.records.insert(record_.get());
}

std::unique_ptr<DigitalDriver> DigitalDriver::Open(const DriverConfig& config, std::string* error) {
    if (std::string why = CheckConfig(config); !why.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    std::unique_ptr<DigitalDriver> driver(new DigitalDriver(config));
    for (HPROVIDER provider : ProvidersWithInterface(kPipelineFilterInterface)) {
        auto filter = PipelineFilter::Resolve(provider, nullptr);
        if (!filter) continue;
        // A filter that cannot serve this driver is left out of it.
        if (HDRIVERSTATE state = filter->Functions().openDriver(driver->Handle()))
            driver->filters_.push_back({std::move(*filter), state});
    }
    return driver;
}

DigitalDriver::~DigitalDriver() {
    Stop();
    for (const OpenFilter& f : filters_) f.filter.Functions().closeDriver(f.state);
}

void DigitalDriver::Play(std::shared_ptr<Voice> voice) {
    std::lock_guard guard(voicesMutex_);
    pending_.push_back(std::move(voice));
}

void DigitalDriver::SetOutputObserver(std::function<void(std::span<const unsigned char>)> observer) {
    observer_ = std::move(observer);
}

bool DigitalDriver::MixOnce() {
    if (mixer_.joinable()) return false;
    MixPeriod();
    return true;
}

void DigitalDriver::Start() {
    if (mixer_.joinable()) return;
    stop_.store(false, std::memory_order_relaxed);
    mixer_ = std::thread([this] { Run(); });
}

void DigitalDriver::Stop() {
    if (!mixer_.joinable()) return;
    stop_.store(true, std::memory_order_relaxed);
    mixer_.join();
}

void DigitalDriver::Run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(config_.periodFrames) / config_.rate));
    auto next = Clock::now();
    while (!stop_.load(std::memory_order_relaxed)) {
        MixPeriod();
        if (config_.realtime) {
            // Advancing from the previous deadline rather than from now keeps delays from adding
            // up; 1024 frames at 44100 Hz are about 23.2 ms.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
}

void DigitalDriver::MixPeriod() {
    std::fill(mix_.begin(), mix_.end(), 0);
    for (const OpenFilter& f : filters_) f.filter.Functions().premix(f.state);
    {
        std::lock_guard guard(voicesMutex_);
        std::move(pending_.begin(), pending_.end(), std::back_inserter(voices_));
        pending_.clear();
    }
    std::erase_if(voices_, [this](const std::shared_ptr<Voice>& voice) {
        return !voice->Mix(mix_.data(), config_.periodFrames, config_.channels);
    });
    RenderOutput(mix_, config_.bits, output_.data());
    for (const OpenFilter& f : filters_) f.filter.Functions().postmix(f.state, output_.data());
    if (observer_) observer_(output_);
    periods_.fetch_add(1, std::memory_order_release);
}

} // namespace sndsys

extern "C" void SNDSYS_CALL AIL_digital_configuration(sndsys::HDIGDRIVER driver, std::int32_t* rate,
                                                      std::int32_t* format, char* description) {
    std::int32_t r = 0;
    std::int32_t f = 0;
    {
        auto& live = sndsys::TheLiveDrivers();
        std::lock_guard guard(live.mutex);
        if (live.records.count(driver)) {
            r = driver->rate;
            f = driver->format;
        }
    }
    if (rate) *rate = r;
    if (format) *format = f;
    if (description) std::strcpy(description, r ? "stand-in digital driver" : "");
}
