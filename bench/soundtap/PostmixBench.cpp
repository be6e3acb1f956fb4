// The cost of one post-mix pass of the SoundTap filter over a mix buffer.
// For comparison: memcpy of the mix buffer's bytes, and the project's own
// scalar conversion (filter/SampleConversion.h) run on whole chunks, one
// capture buffer at a time, as the pass runs its vector conversion.
//
// All three run on the same footing: their sources and destinations are
// page-aligned and written before timing, and each pass writes its whole
// output anew (the sink hands out consecutive buffers of an output area as
// large as one pass's output, from its start again on every pass), as
// memcpy writes its whole destination. Every run counts the bytes it moves,
// read and written. After the runs the ratios to memcpy are printed, by
// time and by bytes moved, from the fastest of several repetitions, with
// the cache level one pass's buffers fit in (32 KiB of mix buffer and its
// output fit the first or second level, 8 MiB only the last level).
#include "filter/SampleConversion.h"
#include "soundtap/CaptureSink.h"
#include "standin/DigitalDriver.h"
#include "standin/FilterLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr int kBufferBytes = 64 << 10;
constexpr int kChannels = 2;
constexpr std::size_t kPageBytes = 4096;
constexpr int kRepetitions = 9;
const std::vector<std::int64_t> kBits{8, 16};
const std::vector<std::int64_t> kFrames{4096, 1 << 20}; // 32 KiB and 8 MiB of mix buffer

// Page-aligned memory, every byte written once so that no page is first
// touched while timing.
class PageBuffer {
public:
    explicit PageBuffer(std::size_t bytes)
        : bytes_(bytes),
          data_(static_cast<unsigned char*>(
              std::aligned_alloc(kPageBytes, (bytes + kPageBytes - 1) / kPageBytes * kPageBytes))) {
        if (!data_) throw std::bad_alloc();
        std::memset(data_.get(), 0x5A, bytes_);
    }
    unsigned char* Data() const { return data_.get(); }
    std::size_t Size() const { return bytes_; }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::size_t bytes_;
    std::unique_ptr<unsigned char, Free> data_;
};

// Hands out the output area in consecutive buffers of kBufferBytes; Rewind
// starts the next pass at its beginning.
class AreaSink : public soundtap::CaptureSink {
public:
    class Slice : public soundtap::CaptureBuffer {
    public:
        void Release() override {}
        unsigned char* GetData() override { return data; }
        int GetCapacity() override { return capacity; }
        void SetLength(int bytes) override { length = bytes; }
        unsigned char* data = nullptr;
        int capacity = 0;
        int length = 0;
    };

    explicit AreaSink(std::size_t passBytes) : area_(passBytes) {}

    bool AcquireBuffer(soundtap::CaptureBuffer** holder) override {
        if (next_ >= area_.Size()) return false;
        slice_.data = area_.Data() + next_;
        slice_.capacity = static_cast<int>(std::min<std::size_t>(kBufferBytes, area_.Size() - next_));
        next_ += static_cast<std::size_t>(slice_.capacity);
        *holder = &slice_;
        return true;
    }
    void SubmitBuffer(soundtap::CaptureBuffer** holder) override {
        bytes += slice_.length;
        *holder = nullptr;
    }
    void Rewind() { next_ = 0; }

    long long bytes = 0;

private:
    PageBuffer area_;
    Slice slice_;
    std::size_t next_ = 0;
};

const sndsys::PipelineFilter& Filter() {
    static std::unique_ptr<sndsys::FilterLibrary> library = [] {
        std::string why;
        auto loaded = sndsys::FilterLibrary::Load(SOUNDTAP_FILTER_PATH, &why);
        if (!loaded) throw std::runtime_error(why);
        return loaded;
    }();
    return library->Filters().front();
}

class FullScaleVoice : public sndsys::Voice {
public:
    bool Mix(std::int32_t* mix, int frames, int channels) override {
        std::uint32_t x = 12345;
        for (int i = 0; i < frames * channels; ++i) {
            x = x * 1664525u + 1013904223u;
            mix[i] = static_cast<std::int32_t>(x) >> 3; // now and then past full scale
        }
        return true;
    }
};

// A driver whose mix buffer holds one period of a loud signal, with the
// filter opened on it the way the sound system opens it.
struct Setup {
    Setup(int bits, int frames) {
        std::string why;
        driver = sndsys::DigitalDriver::Open(
            {.rate = 48000, .bits = bits, .channels = kChannels, .periodFrames = frames}, &why);
        if (!driver) throw std::runtime_error(why);
        driver->Play(std::make_shared<FullScaleVoice>());
        driver->MixOnce();
        state = Filter().Functions().openDriver(driver->Handle());
    }
    ~Setup() { Filter().Functions().closeDriver(state); }

    std::int64_t MixBytes() const { return static_cast<std::int64_t>(driver->MixBuffer().size_bytes()); }
    // What one pass writes: a byte or two for every 4-byte mix value.
    std::int64_t OutputBytes(int bits) const { return MixBytes() / 4 * (bits / 8); }

    std::unique_ptr<sndsys::DigitalDriver> driver;
    sndsys::HDRIVERSTATE state = 0;
};

void BM_Postmix(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    Setup setup(bits, static_cast<int>(state.range(1)));
    AreaSink sink(static_cast<std::size_t>(setup.OutputBytes(bits)));
    soundtap::CaptureSink* pointer = &sink;
    Filter().Set(soundtap::attribute::Callback, pointer);
    const auto postmix = Filter().Functions().postmix;
    for (auto _ : state) {
        sink.Rewind();
        postmix(setup.state, nullptr);
        benchmark::ClobberMemory();
    }
    Filter().Set(soundtap::attribute::Callback, nullptr);
    if (sink.bytes != setup.OutputBytes(bits) * static_cast<long long>(state.iterations()))
        state.SkipWithError("the filter did not capture every pass whole");
    state.SetBytesProcessed(state.iterations() * (setup.MixBytes() + setup.OutputBytes(bits)));
}

// The pass with the scalar conversion: each capture buffer is filled with
// as many whole values as it takes, in one call.
void ReferencePass(soundtap::CaptureSink& sink, std::span<const std::int32_t> values, int bits) {
    const std::size_t sampleBytes = static_cast<std::size_t>(bits / 8);
    std::size_t done = 0;
    while (done < values.size()) {
        soundtap::CaptureBuffer* holder = nullptr;
        if (!sink.AcquireBuffer(&holder)) return;
        const std::size_t count =
            std::min(values.size() - done, static_cast<std::size_t>(holder->GetCapacity()) / sampleBytes);
        if (bits == 16)
            soundtap::ConvertTo16Scalar(values.data() + done, holder->GetData(), count);
        else
            soundtap::ConvertTo8Scalar(values.data() + done, holder->GetData(), count);
        holder->SetLength(static_cast<int>(count * sampleBytes));
        sink.SubmitBuffer(&holder);
        done += count;
    }
}

void BM_Reference(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    Setup setup(bits, static_cast<int>(state.range(1)));
    AreaSink sink(static_cast<std::size_t>(setup.OutputBytes(bits)));
    for (auto _ : state) {
        sink.Rewind();
        ReferencePass(sink, setup.driver->MixBuffer(), bits);
        benchmark::ClobberMemory();
    }
    if (sink.bytes != setup.OutputBytes(bits) * static_cast<long long>(state.iterations()))
        state.SkipWithError("the scalar pass did not write every pass whole");
    state.SetBytesProcessed(state.iterations() * (setup.MixBytes() + setup.OutputBytes(bits)));
}

// memcpy of as many bytes as the mix buffer holds, between page-aligned
// buffers written before timing: a source and destination a few bytes apart
// modulo the page size send glibc's copy down a path that is many times
// slower on some processors, which would make the baseline depend on where
// the allocator put the two.
void BM_Memcpy(benchmark::State& state) {
    Setup setup(16, static_cast<int>(state.range(0)));
    const auto bytes = static_cast<std::size_t>(setup.MixBytes());
    PageBuffer source(bytes);
    PageBuffer destination(bytes);
    std::memcpy(source.Data(), setup.driver->MixBuffer().data(), bytes);
    for (auto _ : state) {
        std::memcpy(destination.Data(), source.Data(), bytes);
        benchmark::DoNotOptimize(destination.Data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * setup.MixBytes());
}

// Every benchmark is repeated; the ratios use the fastest repetition, which
// other work on the machine can only slow down.
void Repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(kRepetitions)->ReportAggregatesOnly()->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

BENCHMARK(BM_Postmix)->ArgsProduct({kBits, kFrames})->ArgNames({"bits", "frames"})->Apply(Repeated);
BENCHMARK(BM_Reference)->ArgsProduct({kBits, kFrames})->ArgNames({"bits", "frames"})->Apply(Repeated);
BENCHMARK(BM_Memcpy)->ArgsProduct({kFrames})->ArgNames({"frames"})->Apply(Repeated);

// Keeps the fastest time of every benchmark, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "min"))
                seconds_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf(
            "\nOne post-mix pass against memcpy of the mix buffer (fastest of the repetitions; higher is better):\n"
            "  by time:        memcpy's time / the pass's time (above 1: the pass is quicker)\n"
            "  by bytes moved: the pass's bytes read and written a second / memcpy's\n");
        for (std::int64_t frames : kFrames) {
            const std::string size = "frames:" + std::to_string(frames);
            const auto memcpyTime = Find("BM_Memcpy/" + size);
            const double mixBytes = static_cast<double>(frames * kChannels * 4);
            for (std::int64_t bits : kBits) {
                const std::string args = "bits:" + std::to_string(bits) + "/" + size;
                const auto pass = Find("BM_Postmix/" + args);
                const auto reference = Find("BM_Reference/" + args);
                if (!pass || !memcpyTime || !reference) continue;
                // memcpy reads and writes the mix buffer's bytes; a pass reads
                // them and writes a quarter or half as many.
                const double passMoved = mixBytes * (1 + static_cast<double>(bits) / 32);
                const double memcpyMoved = 2 * mixBytes;
                const double byTime = *memcpyTime / *pass;
                const double byBytes = byTime * passMoved / memcpyMoved;
                std::printf(
                    "  %2lld-bit, %5lld KiB (%s): %5.2f x memcpy by time, %5.2f x by bytes moved; "
                    "%5.2f x the scalar conversion on whole chunks\n",
                    static_cast<long long>(bits), static_cast<long long>(frames * kChannels * 4 / 1024),
                    CacheLevel(passMoved), byTime, byBytes, *reference / *pass);
            }
        }
    }

private:
    // The smallest cache that holds `bytes` (one pass's source and output).
    static const char* CacheLevel(double bytes) {
        const struct {
            int name;
            const char* level;
        } levels[] = {
            {_SC_LEVEL1_DCACHE_SIZE, "in L1"}, {_SC_LEVEL2_CACHE_SIZE, "in L2"}, {_SC_LEVEL3_CACHE_SIZE, "in L3"}};
        for (const auto& level : levels) {
            const long size = sysconf(level.name);
            if (size > 0 && bytes <= static_cast<double>(size)) return level.level;
        }
        return "in memory";
    }

    std::optional<double> Find(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? std::nullopt : std::optional<double>(it->second);
    }

    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
