#include "Recorder.h"

#include "CaptureQueue.h"
#include "Wav.h"

#include "soundtap/CaptureSink.h"
#include "standin/DigitalDriver.h"
#include "standin/FilterLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <vector>

namespace soundtap::record {
namespace {

constexpr std::int32_t kDefaultRate = 44100;
constexpr int kDefaultBits = 16;
constexpr int kDefaultChannels = 2;
constexpr int kMaxBufferBytes = 64 << 20;
// The capture pool: room for several periods and at least this many buffers,
// in as few bytes as allow it.
constexpr std::size_t kMinPoolBuffers = 64;
constexpr std::size_t kPoolPeriods = 4;
constexpr std::size_t kMaxPoolBytes = 256u << 20;
// More buffers than this to a period is a buffer size too small to manage.
constexpr std::size_t kMaxBuffersPerPeriod = 1u << 16;

template <class T>
bool ParseNumber(std::string_view text, T* out) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return false;
    }
    *out = value;
    return true;
}

// A number option: parsed, and checked against its range.
template <class T>
std::string NumberOption(std::string_view name, std::string_view text, T low, T high, T* out) {
    T value{};
    if (!ParseNumber(text, &value)) return std::string(name) + ": not a number: \"" + std::string(text) + "\"";
    if (value < low || value > high) {
        std::ostringstream why;
        why << name << ": " << text << " is out of range (" << low << " to " << high << ")";
        return why.str();
    }
    *out = value;
    return {};
}

template <class T>
std::string ChoiceOption(std::string_view name, std::string_view text, T first, T second, std::optional<T>* out) {
    T value{};
    if (!ParseNumber(text, &value) || (value != first && value != second))
        return std::string(name) + " must be " + std::to_string(first) + " or " + std::to_string(second) + ", not \"" +
               std::string(text) + "\"";
    *out = value;
    return {};
}

// Goes up two levels from the program's own path: /opt/tap/bin/soundtap-record gives
// /opt/tap/lib/SoundTap.so. The link in /proc names the real program even when it was started
// through a symbolic link.
std::filesystem::path DefaultFilterPath() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return program.parent_path().parent_path() / "lib" / "SoundTap.so";
}

// The source of the voice, counting the frames it has given.
class CountedSource : public sndsys::PcmSource {
public:
    explicit CountedSource(std::shared_ptr<sndsys::PcmSource> source) : source_(std::move(source)) {}
    int Channels() const override { return source_->Channels(); }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        const std::size_t got = source_->Read(samples, frames);
        // Relaxed order is enough, because Record uses the count only after it has seen finished_,
        // and the release store of that flag in PacedVoice::Mix publishes it.
        frames_.fetch_add(got, std::memory_order_relaxed);
        return got;
    }
    std::uint64_t Frames() const { return frames_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<sndsys::PcmSource> source_;
    std::atomic<std::uint64_t> frames_{0};
};

// What the driver plays: the source, then silence until the recording ends.
// Unless the driver keeps the pace of the sample rate, every period first
// waits for room in the capture queue for all it will capture, so that a
// mixer faster than the disk never has a block dropped; the wait is outside
// the filter's capture lock.
class PacedVoice : public sndsys::Voice {
public:
    PacedVoice(std::shared_ptr<sndsys::PcmSource> source, CaptureQueue* pace, std::size_t buffersPerPeriod)
        : source_(std::make_shared<CountedSource>(std::move(source))),
          voice_(source_),
          pace_(pace),
          buffersPerPeriod_(buffersPerPeriod) {}

    bool Mix(std::int32_t* mix, int frames, int channels) override {
        if (pace_) pace_->WaitForRoom(buffersPerPeriod_);
        if (!finished_.load(std::memory_order_relaxed) && !voice_.Mix(mix, frames, channels)) {
            finalPeriod_.store(period_, std::memory_order_relaxed);
            finished_.store(true, std::memory_order_release);
        }
        ++period_;
        return true;
    }

    // Whether the source has ended, and then the frames it gave and the
    // number of the period that played the last of them.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    std::uint64_t FramesPlayed() const { return source_->Frames(); }
    std::uint64_t FinalPeriod() const { return finalPeriod_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<CountedSource> source_;
    sndsys::PcmVoice voice_;
    CaptureQueue* pace_;
    std::size_t buffersPerPeriod_;
    std::uint64_t period_ = 0; // mixing thread only
    std::atomic<std::uint64_t> finalPeriod_{0};
    std::atomic<bool> finished_{false};
};

// Progress on the terminal: a line rewritten a few times a second; into a
// file or pipe, a line every tenth of the recording.
class Progress {
public:
    Progress(std::ostream& err, bool quiet, std::uint64_t total, std::int32_t rate)
        : err_(err), quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1), total_(total), rate_(rate) {}

    void Update(std::uint64_t done) {
        if (quiet_ || total_ == 0) return;
        const auto now = std::chrono::steady_clock::now();
        const int tenth = static_cast<int>(done * 10 / total_);
        if (terminal_ ? now - last_ < std::chrono::milliseconds(200) && done < total_ : tenth == lastTenth_) return;
        last_ = now;
        lastTenth_ = tenth;
        err_ << (terminal_ ? "\r" : "") << "recorded " << std::fixed << std::setprecision(1)
             << static_cast<double>(done) / rate_ << " s of " << static_cast<double>(total_) / rate_ << " s ("
             << done * 100 / total_ << "%)" << (terminal_ ? "" : "\n") << std::flush;
        shown_ = true;
    }

    void Finish() {
        if (terminal_ && shown_) err_ << "\n";
    }

private:
    std::ostream& err_;
    bool quiet_;
    bool terminal_;
    std::uint64_t total_;
    std::int32_t rate_;
    std::chrono::steady_clock::time_point last_{};
    int lastTenth_ = 0;
    bool shown_ = false;
};

// What is played: its source and length, and the driver configuration.
struct Plan {
    std::shared_ptr<sndsys::PcmSource> source;
    std::shared_ptr<WavReader> reader;   // the source, when it is a file
    std::optional<std::uint64_t> frames; // unknown for data that runs to the end of a pipe
    sndsys::DriverConfig config;
    int chunkBytes = 0; // capture buffer size: whole frames
    std::size_t buffersPerPeriod = 0;
    std::size_t poolBuffers = 0;
};

int Fail(std::ostream& err, const std::string& why, int status = kExitFailed) {
    err << "soundtap-record: " << why << "\n";
    return status;
}

// Works out what to play and on which driver; an exit status on failure.
std::optional<int> MakePlan(const Options& o, Plan* plan, std::ostream& err) {
    sndsys::DriverConfig& config = plan->config;
    config.rate = o.rate.value_or(kDefaultRate);
    config.bits = o.bits.value_or(kDefaultBits);
    config.channels = o.channels.value_or(kDefaultChannels);
    config.periodFrames = o.periodFrames;
    config.realtime = o.realtime;
    if (!o.input.empty()) {
        std::string why;
        std::shared_ptr<WavReader> reader = WavReader::Open(o.input, &why);
        if (!reader) return Fail(err, why);
        const PcmFormat& in = reader->Format();
        config.rate = o.rate.value_or(in.rate);
        config.bits = o.bits.value_or(in.bits);
        config.channels = o.channels.value_or(in.channels);
        if (config.rate != in.rate)
            return Fail(err,
                        o.input + " is sampled at " + std::to_string(in.rate) + " Hz; the driver would run at " +
                            std::to_string(config.rate) + " Hz and the stand-in sound system does not resample",
                        kExitUsage);
        plan->frames = reader->Frames();
        plan->reader = reader;
        plan->source = reader;
    } else {
        plan->frames = static_cast<std::uint64_t>(std::llround(o.seconds * config.rate));
        plan->source = std::make_shared<SignalGenerator>(o.signal, o.frequency, o.amplitude, config.rate,
                                                         config.channels, *plan->frames);
    }
    if (std::string why = sndsys::CheckConfig(config); !why.empty()) return Fail(err, why, kExitUsage);
    const PcmFormat format{config.rate, config.bits, config.channels};
    if (plan->frames == 0) {
        if (plan->reader) return Fail(err, o.input + " holds no samples");
        return Fail(err, "there is nothing to record: the signal has no samples", kExitUsage);
    }
    if (plan->frames && *plan->frames > kMaxWavDataBytes / static_cast<std::uint64_t>(format.FrameBytes()))
        return Fail(err, "the recording is too long for a WAV file", kExitUsage);
    if (o.bufferBytes < format.FrameBytes())
        return Fail(err, "--buffer must hold at least one frame (" + std::to_string(format.FrameBytes()) + " bytes)",
                    kExitUsage);
    // Whole frames to a buffer, so that a buffer never splits a frame.
    plan->chunkBytes = o.bufferBytes / format.FrameBytes() * format.FrameBytes();
    const auto chunk = static_cast<std::size_t>(plan->chunkBytes);
    const std::size_t periodBytes =
        static_cast<std::size_t>(config.periodFrames) * static_cast<std::size_t>(format.FrameBytes());
    plan->buffersPerPeriod = (periodBytes + chunk - 1) / chunk;
    if (plan->buffersPerPeriod > kMaxBuffersPerPeriod)
        return Fail(err,
                    "--buffer " + std::to_string(o.bufferBytes) + " is too small for periods of " +
                        std::to_string(config.periodFrames) + " frames",
                    kExitUsage);
    plan->poolBuffers = std::max({kMinPoolBuffers, kPoolPeriods * plan->buffersPerPeriod});
    plan->poolBuffers = std::min(plan->poolBuffers, std::max(2 * plan->buffersPerPeriod, kMaxPoolBytes / chunk));
    return std::nullopt;
}

} // namespace

std::string Usage() {
    // The defaults named in this text repeat those of Options and the constants above, so they
    // have to be changed together.
    return "usage: soundtap-record [options] OUTPUT.wav\n"
           "Plays a WAV file or a generated signal through the stand-in sound system with the\n"
           "SoundTap filter loaded, and writes what the filter captured to OUTPUT.wav: a new\n"
           "or writable file (replaced once the recording is complete; a symbolic link is\n"
           "followed), a device or pipe (written directly), or - for standard output.\n"
           "  --input FILE       play FILE (8- or 16-bit PCM, mono or stereo; a pipe, or -\n"
           "                     for standard input); the driver takes its rate, bits and\n"
           "                     channels unless given below\n"
           "  --signal KIND      play a generated signal: sine (default), square, noise, silence\n"
           "  --freq HZ          its frequency (default 440)\n"
           "  --amplitude A      its amplitude, 0 to 1 of full scale (default 0.5)\n"
           "  --seconds S        its length (default 5)\n"
           "  --rate HZ          the driver's sample rate (default 44100)\n"
           "  --bits 8|16        the driver's sample size (default 16)\n"
           "  --channels 1|2     the driver's channels (default 2)\n"
           "  --period FRAMES    frames mixed per period (default 1024)\n"
           "  --buffer BYTES     size of the capture buffers (default 16384)\n"
           "  --realtime         mix at the pace of the sample rate, not as fast as possible\n"
           "  --filter PATH      the filter to load (default: lib/SoundTap.so beside bin/)\n"
           "  --quiet            no progress\n"
           "  --help             this text\n"
           "  --version          the version\n";
}

std::string Version() { return std::string("soundtap-record ") + SOUNDTAP_RECORD_VERSION + "\n"; }

using Handler = std::function<std::string(std::string_view)>;

// One option of the command line: its name, whether a value follows, whether
// it describes the generated signal, and what it does with the value.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    bool aboutSignal;
    Handler handle;
};

// Runs the rules of the options in `argv`, collecting the other words in
// `positional`; false with `error` at the first bad option.
bool ApplyArguments(int argc, const char* const* argv, std::span<const OptionRule> rules,
                    std::vector<std::string_view>& positional, bool& signalOption, std::string* error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h") arg = "--help";
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& r : rules)
            if (r.name == name) rule = &r;
        if (!rule) {
            *error = "unknown option \"" + std::string(arg) + "\"";
            return false;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!rule->takesValue) {
                *error = std::string(name) + " takes no value";
                return false;
            }
            value = arg.substr(equals + 1);
        } else if (rule->takesValue) {
            if (i + 1 >= argc) {
                *error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (std::string why = rule->handle(value); !why.empty()) {
            *error = why;
            return false;
        }
        signalOption = signalOption || rule->aboutSignal;
    }
    return true;
}

bool ParseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
    // Options that only store their text, or only raise a flag.
    const auto text = [](std::string& field) -> Handler {
        return [&field](std::string_view v) {
            field = v;
            return std::string();
        };
    };
    const auto flag = [](bool& field) -> Handler {
        return [&field](std::string_view) {
            field = true;
            return std::string();
        };
    };
    const OptionRule rules[] = {
        {"--input", true, false, text(o->input)},
        {"--signal", true, true,
         [&](std::string_view v) {
             auto kind = ParseSignalKind(v);
             if (!kind) return "--signal must be sine, square, noise or silence, not \"" + std::string(v) + "\"";
             o->signal = *kind;
             return std::string();
         }},
        {"--freq", true, true,
         [&](std::string_view v) { return NumberOption("--freq", v, 0.001, 1e6, &o->frequency); }},
        {"--amplitude", true, true,
         [&](std::string_view v) { return NumberOption("--amplitude", v, 0.0, 1.0, &o->amplitude); }},
        {"--seconds", true, true,
         [&](std::string_view v) { return NumberOption("--seconds", v, 1e-6, 1e7, &o->seconds); }},
        {"--rate", true, false,
         [&](std::string_view v) {
             std::int32_t rate = 0;
             std::string why = NumberOption<std::int32_t>("--rate", v, 1000, 384000, &rate);
             if (why.empty()) o->rate = rate;
             return why;
         }},
        {"--bits", true, false, [&](std::string_view v) { return ChoiceOption("--bits", v, 8, 16, &o->bits); }},
        {"--channels", true, false,
         [&](std::string_view v) { return ChoiceOption("--channels", v, 1, 2, &o->channels); }},
        {"--period", true, false,
         [&](std::string_view v) { return NumberOption("--period", v, 1, 1 << 22, &o->periodFrames); }},
        {"--buffer", true, false,
         [&](std::string_view v) { return NumberOption("--buffer", v, 1, kMaxBufferBytes, &o->bufferBytes); }},
        {"--filter", true, false, text(o->filter)},
        {"--realtime", false, false, flag(o->realtime)},
        {"--quiet", false, false, flag(o->quiet)},
        {"--help", false, false, flag(o->help)},
        {"--version", false, false, flag(o->version)},
    };

    std::vector<std::string_view> positional;
    bool signalOption = false;
    if (!ApplyArguments(argc, argv, rules, positional, signalOption, error)) return false;
    if (o->help || o->version) return true;
    if (positional.size() != 1) {
        *error = positional.empty() ? "no output file given" : "more than one output file given";
        return false;
    }
    o->output = positional.front();
    if (!o->input.empty() && signalOption) {
        *error = "--signal, --freq, --amplitude and --seconds describe a generated signal; they do not go with --input";
        return false;
    }
    return true;
}

// What the capture loop wrote, and why it stopped early ("" when it did not).
struct Drained {
    std::uint64_t bytes = 0;
    std::string failure;
};

// Writes what the sink delivers until every frame the source played is in
// the file, a write fails, the filter stops delivering, or `interrupt`.
Drained Drain(CaptureQueue& sink, const PacedVoice& voice, sndsys::DigitalDriver& driver, WavWriter& writer,
              std::uint64_t frameBytes, Progress& progress, const std::atomic<bool>& interrupt) {
    Drained out;
    std::string why;
    while (!interrupt.load()) {
        // Once the source has ended, every period up to the one that played
        // its last frame, and the one after it, must have delivered it all.
        const bool finished = voice.Finished();
        const std::uint64_t target = voice.FramesPlayed() * frameBytes;
        if (finished && out.bytes >= target) break;
        const std::uint64_t periods = driver.Periods();
        CaptureQueue::Chunk* chunk = sink.WaitFilled(std::chrono::milliseconds(100));
        if (!chunk) {
            if (finished && periods > voice.FinalPeriod() + 2) {
                out.failure = "the filter delivered " + std::to_string(out.bytes / frameBytes) + " of " +
                              std::to_string(target / frameBytes) + " frames";
                break;
            }
            continue;
        }
        // Past the end of the source the driver plays silence; it is not kept.
        std::size_t n = chunk->Length();
        if (voice.Finished()) {
            const std::uint64_t played = voice.FramesPlayed() * frameBytes;
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, played > out.bytes ? played - out.bytes : 0));
        }
        const bool ok = writer.Write(chunk->Data(), n, &why);
        sink.Recycle(chunk);
        if (!ok) {
            out.failure = why;
            break;
        }
        out.bytes += n;
        progress.Update(out.bytes / frameBytes);
    }
    return out;
}

int Record(const Options& o, std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupt) {
    Plan plan;
    if (auto status = MakePlan(o, &plan, err)) return *status;
    const sndsys::DriverConfig& config = plan.config;
    const PcmFormat format{config.rate, config.bits, config.channels};
    const auto frameBytes = static_cast<std::uint64_t>(format.FrameBytes());

    std::string why;
    const std::string filterPath = o.filter.empty() ? DefaultFilterPath().string() : o.filter;
    auto library = sndsys::FilterLibrary::Load(filterPath, &why);
    if (!library) return Fail(err, why);
    const sndsys::PipelineFilter& filter = library->Filters().front();
    auto driver = sndsys::DigitalDriver::Open(config, &why);
    if (!driver) return Fail(err, why);
    if (driver->FilterCount() == 0) return Fail(err, filterPath + " did not open on the driver");
    if (filter.Get<std::int32_t>(attribute::SamplesPerSec) != config.rate ||
        filter.Get<std::int32_t>(attribute::BitsPerSample) != config.bits ||
        filter.Get<std::int32_t>(attribute::Channels) != config.channels)
        return Fail(err, filterPath + " does not report the driver's format");

    std::optional<std::uint64_t> expectedBytes;
    if (plan.frames) expectedBytes = *plan.frames * frameBytes;
    auto writer = WavWriter::Create(o.output, format, &why, expectedBytes);
    if (!writer) return Fail(err, why);

    CaptureQueue sink(plan.chunkBytes, plan.poolBuffers);
    CaptureSink* sinkPointer = &sink;
    if (!filter.Set(attribute::Callback, sinkPointer)) return Fail(err, filterPath + " refused the capture sink");
    auto voice = std::make_shared<PacedVoice>(plan.source, config.realtime ? nullptr : &sink, plan.buffersPerPeriod);
    driver->Play(voice);
    driver->Start();

    Progress progress(err, o.quiet, plan.frames.value_or(0), config.rate);
    const Drained drained = Drain(sink, *voice, *driver, *writer, frameBytes, progress, interrupt);
    const std::uint64_t written = drained.bytes;
    std::string failure = drained.failure;
    progress.Finish();

    sink.Close();
    driver->Stop();
    filter.Set(attribute::Callback, nullptr);
    driver.reset();
    library.reset();
    const std::uint64_t dropped = sink.DroppedBlocks();
    const bool complete = voice->Finished() && written >= voice->FramesPlayed() * frameBytes;

    if (failure.empty() && plan.reader && !plan.reader->Failure().empty()) failure = plan.reader->Failure();
    if (!failure.empty()) return Fail(err, failure);
    if (!writer->Commit(&why)) return Fail(err, why);

    // With the recording on standard output, the summary goes with the
    // progress.
    std::ostream& summary = o.output == kStandardStream ? err : out;
    const std::uint64_t frames = written / frameBytes;
    summary << "recorded " << std::fixed << std::setprecision(3) << static_cast<double>(frames) / config.rate << " s ("
            << frames << " frames, " << config.rate << " Hz, " << config.bits << "-bit, " << config.channels
            << (config.channels == 1 ? " channel" : " channels") << ") into " << o.output << "\n";
    if (dropped > 0)
        return Fail(err, std::to_string(dropped) +
                             " capture block(s) dropped: the file was not written fast enough, "
                             "and the recording has gaps");
    if (!complete) {
        err << "soundtap-record: interrupted; kept what was recorded\n";
        return kExitInterrupted;
    }
    return kExitDone;
}

} // namespace soundtap::record
