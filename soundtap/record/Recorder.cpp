#include "Recorder.h"

#include "Wav.h"

#include "soundtap/CaptureSink.h"
#include "standin/DigitalDriver.h"
#include "standin/FilterLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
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
// Capture buffers the recording may hold before the mixer waits for the disk.
constexpr std::size_t kMaxBuffers = 64;

template <class T>
bool ParseNumber(std::string_view text, T* out) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return false;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return false;
    }
    *out = value;
    return true;
}

// A number option: parsed, and checked against its range.
template <class T>
std::string NumberOption(std::string_view name, std::string_view text, T low, T high, T* out) {
    T value{};
    if (!ParseNumber(text, &value))
        return std::string(name) + ": not a number: \"" + std::string(text) + "\"";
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
        return std::string(name) + " must be " + std::to_string(first) + " or " + std::to_string(second) +
               ", not \"" + std::string(text) + "\"";
    *out = value;
    return {};
}

std::filesystem::path DefaultFilterPath() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return program.parent_path().parent_path() / "lib" / "SoundTap.so";
}

// Capture buffers from a pool; filled ones queue up for the thread that
// writes the file. When the pool is exhausted the mixer waits, so nothing is
// dropped, until Close makes every further request fail.
class RecordingSink : public CaptureSink {
public:
    class Chunk : public CaptureBuffer {
    public:
        Chunk(RecordingSink& owner, int capacity) : owner_(owner), data_(static_cast<std::size_t>(capacity)) {}
        void Release() override { owner_.Recycle(this); }
        unsigned char* GetData() override { return data_.data(); }
        int GetCapacity() override { return static_cast<int>(data_.size()); }
        void SetLength(int bytes) override { length_ = std::clamp(bytes, 0, GetCapacity()); }

        const unsigned char* Data() const { return data_.data(); }
        std::size_t Length() const { return static_cast<std::size_t>(length_); }

    private:
        RecordingSink& owner_;
        std::vector<unsigned char> data_;
        int length_ = 0;
    };

    explicit RecordingSink(int bufferBytes) : bufferBytes_(bufferBytes) {}

    bool AcquireBuffer(CaptureBuffer** holder) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !free_.empty() || chunks_.size() < kMaxBuffers; });
        if (closed_)
            return false;
        Chunk* chunk = nullptr;
        if (free_.empty()) {
            chunk = chunks_.emplace_back(std::make_unique<Chunk>(*this, bufferBytes_)).get();
        } else {
            chunk = free_.back();
            free_.pop_back();
        }
        chunk->SetLength(0);
        *holder = chunk;
        return true;
    }

    void SubmitBuffer(CaptureBuffer** holder) override {
        std::lock_guard guard(mutex_);
        filled_.push_back(static_cast<Chunk*>(*holder));
        *holder = nullptr;
        changed_.notify_all();
    }

    // The next filled buffer, or null when none came within `wait`.
    Chunk* WaitFilled(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, wait, [this] { return !filled_.empty(); }))
            return nullptr;
        Chunk* chunk = filled_.front();
        filled_.pop_front();
        return chunk;
    }

    void Recycle(Chunk* chunk) {
        std::lock_guard guard(mutex_);
        free_.push_back(chunk);
        changed_.notify_all();
    }

    void Close() {
        std::lock_guard guard(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    const int bufferBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_;
    std::deque<Chunk*> filled_;
    bool closed_ = false;
};

// Progress on the terminal: a line rewritten a few times a second; into a
// file or pipe, a line every tenth of the recording.
class Progress {
public:
    Progress(std::ostream& err, bool quiet, std::uint64_t total, std::int32_t rate)
        : err_(err), quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1), total_(total), rate_(rate) {}

    void Update(std::uint64_t done) {
        if (quiet_ || total_ == 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        const int tenth = static_cast<int>(done * 10 / total_);
        if (terminal_ ? now - last_ < std::chrono::milliseconds(200) && done < total_ : tenth == lastTenth_)
            return;
        last_ = now;
        lastTenth_ = tenth;
        err_ << (terminal_ ? "\r" : "") << "recorded " << std::fixed << std::setprecision(1)
             << static_cast<double>(done) / rate_ << " s of " << static_cast<double>(total_) / rate_ << " s ("
             << done * 100 / total_ << "%)" << (terminal_ ? "" : "\n") << std::flush;
        shown_ = true;
    }

    void Finish() {
        if (terminal_ && shown_)
            err_ << "\n";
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
    std::shared_ptr<WavReader> reader; // the source, when it is a file
    std::uint64_t frames = 0;
    sndsys::DriverConfig config;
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
        if (!reader)
            return Fail(err, why);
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
                                                         config.channels, plan->frames);
    }
    if (std::string why = sndsys::CheckConfig(config); !why.empty())
        return Fail(err, why, kExitUsage);
    const PcmFormat format{config.rate, config.bits, config.channels};
    if (plan->frames == 0)
        return Fail(err, "there is nothing to record: the signal has no samples", kExitUsage);
    if (plan->frames > kMaxWavDataBytes / static_cast<std::uint64_t>(format.FrameBytes()))
        return Fail(err, "the recording is too long for a WAV file", kExitUsage);
    if (o.bufferBytes < format.FrameBytes())
        return Fail(err, "--buffer must hold at least one frame (" + std::to_string(format.FrameBytes()) + " bytes)",
                    kExitUsage);
    return std::nullopt;
}

} // namespace

std::string Usage() {
    return "usage: soundtap-record [options] OUTPUT.wav\n"
           "Plays a WAV file or a generated signal through the stand-in sound system with the\n"
           "SoundTap filter loaded, and writes what the filter captured to OUTPUT.wav.\n"
           "  --input FILE       play FILE (8- or 16-bit PCM, mono or stereo); the driver\n"
           "                     takes its rate, bits and channels unless given below\n"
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
           "  --help             this text\n";
}

bool ParseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
    bool signalOption = false;
    using Handler = std::function<std::string(std::string_view)>;
    struct OptionRule {
        std::string_view name;
        bool takesValue;
        bool aboutSignal;
        Handler handle;
    };
    const OptionRule rules[] = {
        {"--input", true, false, [&](std::string_view v) { o->input = v; return std::string(); }},
        {"--signal", true, true,
         [&](std::string_view v) {
             auto kind = ParseSignalKind(v);
             if (!kind)
                 return "--signal must be sine, square, noise or silence, not \"" + std::string(v) + "\"";
             o->signal = *kind;
             return std::string();
         }},
        {"--freq", true, true, [&](std::string_view v) { return NumberOption("--freq", v, 0.001, 1e6, &o->frequency); }},
        {"--amplitude", true, true,
         [&](std::string_view v) { return NumberOption("--amplitude", v, 0.0, 1.0, &o->amplitude); }},
        {"--seconds", true, true, [&](std::string_view v) { return NumberOption("--seconds", v, 1e-6, 1e7, &o->seconds); }},
        {"--rate", true, false,
         [&](std::string_view v) {
             std::int32_t rate = 0;
             std::string why = NumberOption<std::int32_t>("--rate", v, 1000, 384000, &rate);
             if (why.empty())
                 o->rate = rate;
             return why;
         }},
        {"--bits", true, false, [&](std::string_view v) { return ChoiceOption("--bits", v, 8, 16, &o->bits); }},
        {"--channels", true, false, [&](std::string_view v) { return ChoiceOption("--channels", v, 1, 2, &o->channels); }},
        {"--period", true, false,
         [&](std::string_view v) { return NumberOption("--period", v, 1, 1 << 22, &o->periodFrames); }},
        {"--buffer", true, false,
         [&](std::string_view v) { return NumberOption("--buffer", v, 1, kMaxBufferBytes, &o->bufferBytes); }},
        {"--filter", true, false, [&](std::string_view v) { o->filter = v; return std::string(); }},
        {"--realtime", false, false, [&](std::string_view) { o->realtime = true; return std::string(); }},
        {"--quiet", false, false, [&](std::string_view) { o->quiet = true; return std::string(); }},
        {"--help", false, false, [&](std::string_view) { o->help = true; return std::string(); }},
    };

    std::vector<std::string_view> positional;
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
        if (arg == "-h")
            arg = "--help";
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& r : rules)
            if (r.name == name)
                rule = &r;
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
    if (o->help)
        return true;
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

int Record(const Options& o, std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupt) {
    Plan plan;
    if (auto status = MakePlan(o, &plan, err))
        return *status;
    const sndsys::DriverConfig& config = plan.config;
    const PcmFormat format{config.rate, config.bits, config.channels};
    const auto frameBytes = static_cast<std::uint64_t>(format.FrameBytes());

    std::string why;
    const std::string filterPath = o.filter.empty() ? DefaultFilterPath().string() : o.filter;
    auto library = sndsys::FilterLibrary::Load(filterPath, &why);
    if (!library)
        return Fail(err, why);
    const sndsys::PipelineFilter& filter = library->Filters().front();
    auto driver = sndsys::DigitalDriver::Open(config, &why);
    if (!driver)
        return Fail(err, why);
    if (driver->FilterCount() == 0)
        return Fail(err, filterPath + " did not open on the driver");
    if (filter.Get<std::int32_t>(attribute::SamplesPerSec) != config.rate ||
        filter.Get<std::int32_t>(attribute::BitsPerSample) != config.bits ||
        filter.Get<std::int32_t>(attribute::Channels) != config.channels)
        return Fail(err, filterPath + " does not report the driver's format");

    auto writer = WavWriter::Create(o.output, format, &why);
    if (!writer)
        return Fail(err, why);

    // Whole frames to a buffer, so that a buffer never splits a frame.
    RecordingSink sink(static_cast<int>(static_cast<std::uint64_t>(o.bufferBytes) / frameBytes * frameBytes));
    CaptureSink* sinkPointer = &sink;
    if (!filter.Set(attribute::Callback, sinkPointer))
        return Fail(err, filterPath + " refused the capture sink");
    driver->Play(std::make_shared<sndsys::PcmVoice>(plan.source));
    driver->Start();

    // Every period up to the one that plays the last frame, and the one after
    // it, must have delivered everything once this many periods have passed.
    const std::uint64_t periodsNeeded =
        (plan.frames + static_cast<std::uint64_t>(config.periodFrames) - 1) / static_cast<std::uint64_t>(config.periodFrames) + 1;
    const std::uint64_t target = plan.frames * frameBytes;
    std::uint64_t written = 0;
    std::string failure;
    Progress progress(err, o.quiet, plan.frames, config.rate);
    while (written < target && !interrupt.load()) {
        const std::uint64_t periods = driver->Periods();
        RecordingSink::Chunk* chunk = sink.WaitFilled(std::chrono::milliseconds(100));
        if (!chunk) {
            if (periods > periodsNeeded) {
                failure = "the filter delivered " + std::to_string(written / frameBytes) + " of " +
                          std::to_string(plan.frames) + " frames";
                break;
            }
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->Length(), target - written));
        const bool ok = writer->Write(chunk->Data(), n, &why);
        sink.Recycle(chunk);
        if (!ok) {
            failure = why;
            break;
        }
        written += n;
        progress.Update(written / frameBytes);
    }
    progress.Finish();

    sink.Close();
    driver->Stop();
    filter.Set(attribute::Callback, nullptr);
    driver.reset();
    library.reset();

    if (failure.empty() && plan.reader && !plan.reader->Failure().empty())
        failure = plan.reader->Failure();
    if (!failure.empty())
        return Fail(err, failure);
    if (!writer->Commit(&why))
        return Fail(err, why);

    const std::uint64_t frames = written / frameBytes;
    out << "recorded " << std::fixed << std::setprecision(3) << static_cast<double>(frames) / config.rate << " s ("
        << frames << " frames, " << config.rate << " Hz, " << config.bits << "-bit, " << config.channels
        << (config.channels == 1 ? " channel" : " channels") << ") into " << o.output << "\n";
    if (written < target) {
        err << "soundtap-record: interrupted; kept what was recorded\n";
        return kExitInterrupted;
    }
    return kExitDone;
}

} // namespace soundtap::record
