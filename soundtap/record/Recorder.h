// soundtap-record: plays a WAV file or a generated signal through the
// stand-in sound system with the SoundTap filter loaded, and writes what the
// filter captured as a WAV file.
#pragma once

#include "Signal.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace soundtap::record {

struct Options {
    std::string output;
    std::string input; // empty: a generated signal
    SignalKind signal = SignalKind::Sine;
    double frequency = 440;
    double amplitude = 0.5;
    double seconds = 5;
    std::optional<std::int32_t> rate; // by default the input's, else 44100
    std::optional<int> bits;          // by default the input's, else 16
    std::optional<int> channels;      // by default the input's, else 2
    int periodFrames = 1024;
    int bufferBytes = 16384;
    bool realtime = false;
    bool quiet = false;
    std::string filter; // empty: SoundTap.so in the lib folder beside the program's
    bool help = false;
    bool version = false;
};

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

std::string Usage();
// "soundtap-record" and the project's version, on one line.
std::string Version();

// Parses argv[1..]; false, with the reason in *error, on a bad command line.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// Records; returns an exit status. Progress and errors go to `err`, the
// summary to `out` (to `err` when the recording goes to standard output). Setting `interrupt` ends the recording early,
// keeping what was captured.
int Record(const Options& options, std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupt);

} // namespace soundtap::record
