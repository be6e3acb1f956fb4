// Generated test signals, as the source of a voice.
#pragma once

#include "standin/DigitalDriver.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace soundtap::record {

enum class SignalKind { Sine, Square, Noise, Silence };

std::optional<SignalKind> ParseSignalKind(std::string_view name);

// `frames` frames of a signal at `amplitude` (0..1 of full scale), the same
// value in every channel. The same parameters always give the same samples.
class SignalGenerator : public sndsys::PcmSource {
public:
    SignalGenerator(SignalKind kind, double frequency, double amplitude, std::int32_t rate, int channels,
                    std::uint64_t frames);

    std::uint64_t Frames() const { return frames_; }
    int Channels() const override { return channels_; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;

private:
    std::int16_t Next();

    SignalKind kind_;
    double frequency_;
    double peak_;
    std::int32_t rate_;
    int channels_;
    std::uint64_t frames_;
    std::uint64_t position_ = 0;
    std::uint64_t noise_ = 0x9E3779B97F4A7C15ull;
};

} // namespace soundtap::record
