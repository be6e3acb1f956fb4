/*
 * Turns a signal's parameters into 16-bit samples, one frame at a time, from a running frame
 * position. Read limits the request to the frames left, takes one value per frame from Next,
 * copies it into every channel and moves the position on. Next does not advance the position
 * itself, so the two steps belong together.
 */
#include "Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace soundtap::record {

std::optional<SignalKind> ParseSignalKind(std::string_view name) {
    if (name == "sine") return SignalKind::Sine;
    if (name == "square") return SignalKind::Square;
    if (name == "noise") return SignalKind::Noise;
    if (name == "silence") return SignalKind::Silence;
    return std::nullopt;
}

SignalGenerator::SignalGenerator(SignalKind kind, double frequency, double amplitude, std::int32_t rate, int channels,
                                 std::uint64_t frames)
    : kind_(kind),
      frequency_(frequency),
      peak_(std::clamp(amplitude, 0.0, 1.0) * 32767.0),
      rate_(rate),
      channels_(channels),
      frames_(frames) {}

std::int16_t SignalGenerator::Next() {
    // The phase as a fraction of a cycle, computed afresh for every frame so
    // that long signals do not drift.
    const double cycle = std::fmod(frequency_ * static_cast<double>(position_), static_cast<double>(rate_)) / rate_;
    double value = 0;
    switch (kind_) {
        case SignalKind::Sine:
            value = peak_ * std::sin(2 * std::numbers::pi * cycle);
            break;
        case SignalKind::Square:
            value = cycle < 0.5 ? peak_ : -peak_;
            break;
        case SignalKind::Noise:
            noise_ ^= noise_ << 13;
            noise_ ^= noise_ >> 7;
            noise_ ^= noise_ << 17;
            // The top 53 bits fit a double exactly and give a fraction in [0, 1), which is
            // stretched to [-1, 1): 0.25 becomes -0.5 times the peak.
            value = peak_ * (static_cast<double>(noise_ >> 11) / static_cast<double>(1ull << 53) * 2 - 1);
            break;
        case SignalKind::Silence:
            break;
    }
    return static_cast<std::int16_t>(std::lround(value));
}

std::size_t SignalGenerator::Read(std::int16_t* samples, std::size_t frames) {
    // position_ never passes frames_, so the subtraction cannot wrap; at the end it yields 0
    // frames.
    frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_ - position_));
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t value = Next();
        std::fill_n(samples + f * static_cast<std::size_t>(channels_), channels_, value);
        ++position_;
    }
    return frames;
}

} // namespace soundtap::record
