// The cost of one post-mix pass of the SoundTap filter over a mix buffer,
// with a sink that hands out the same 64 KiB buffer again and again. For
// comparison: memcpy of the mix buffer's bytes, and the conversion done one
// sample a step, checking for the end of the buffer after each. After the
// runs the throughput ratios are printed.
#include "soundtap/CaptureSink.h"
#include "standin/DigitalDriver.h"
#include "standin/FilterLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kBufferBytes = 64 << 10;
constexpr int kChannels = 2;
const std::vector<std::int64_t> kBits{8, 16};
const std::vector<std::int64_t> kFrames{4096, 1 << 20}; // 32 KiB and 8 MiB of mix buffer

class ReusedBuffer : public soundtap::CaptureBuffer {
public:
    void Release() override {}
    unsigned char* GetData() override { return data_.data(); }
    int GetCapacity() override { return static_cast<int>(data_.size()); }
    void SetLength(int bytes) override { length = bytes; }
    int length = 0;

private:
    std::vector<unsigned char> data_ = std::vector<unsigned char>(kBufferBytes);
};

class ReusingSink : public soundtap::CaptureSink {
public:
    bool AcquireBuffer(soundtap::CaptureBuffer** holder) override {
        *holder = &buffer;
        return true;
    }
    void SubmitBuffer(soundtap::CaptureBuffer** holder) override {
        bytes += buffer.length;
        *holder = nullptr;
    }
    ReusedBuffer buffer;
    long long bytes = 0;
};

const sndsys::PipelineFilter& Filter() {
    static std::unique_ptr<sndsys::FilterLibrary> library = [] {
        std::string why;
        auto loaded = sndsys::FilterLibrary::Load(SOUNDTAP_FILTER_PATH, &why);
        if (!loaded)
            throw std::runtime_error(why);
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
        driver = sndsys::DigitalDriver::Open({.rate = 48000, .bits = bits, .channels = kChannels, .periodFrames = frames},
                                             &why);
        if (!driver)
            throw std::runtime_error(why);
        driver->Play(std::make_shared<FullScaleVoice>());
        driver->MixOnce();
        state = Filter().Functions().openDriver(driver->Handle());
    }
    ~Setup() { Filter().Functions().closeDriver(state); }

    std::int64_t MixBytes() const { return static_cast<std::int64_t>(driver->MixBuffer().size_bytes()); }

    std::unique_ptr<sndsys::DigitalDriver> driver;
    sndsys::HDRIVERSTATE state = 0;
};

void BM_Postmix(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ReusingSink sink;
    soundtap::CaptureSink* pointer = &sink;
    Filter().Set(soundtap::attribute::Callback, pointer);
    const auto postmix = Filter().Functions().postmix;
    for (auto _ : state) {
        postmix(setup.state, nullptr);
        benchmark::ClobberMemory();
    }
    Filter().Set(soundtap::attribute::Callback, nullptr);
    if (sink.bytes == 0)
        state.SkipWithError("the filter captured nothing");
    state.SetBytesProcessed(state.iterations() * setup.MixBytes());
}

// The pass as a plain loop: one sample a step, a look at the end of the
// buffer after every sample.
void ReferencePass(soundtap::CaptureSink& sink, std::span<const std::int32_t> values, int bits) {
    soundtap::CaptureBuffer* holder = nullptr;
    unsigned char* out = nullptr;
    unsigned char* end = nullptr;
    for (std::int32_t value : values) {
        if (!holder) {
            if (!sink.AcquireBuffer(&holder))
                return;
            out = holder->GetData();
            end = out + holder->GetCapacity();
        }
        if (bits == 16) {
            const int v = std::clamp(value >> 11, -32768, 32767);
            *out++ = static_cast<unsigned char>(v & 0xFF);
            *out++ = static_cast<unsigned char>((v >> 8) & 0xFF);
        } else {
            *out++ = static_cast<unsigned char>(std::clamp(value >> 19, -128, 127) + 128);
        }
        if (out == end) {
            holder->SetLength(holder->GetCapacity());
            sink.SubmitBuffer(&holder);
        }
    }
    if (holder) {
        holder->SetLength(static_cast<int>(out - holder->GetData()));
        sink.SubmitBuffer(&holder);
    }
}

void BM_Reference(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    Setup setup(bits, static_cast<int>(state.range(1)));
    ReusingSink sink;
    for (auto _ : state) {
        ReferencePass(sink, setup.driver->MixBuffer(), bits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * setup.MixBytes());
}

void BM_Memcpy(benchmark::State& state) {
    Setup setup(16, static_cast<int>(state.range(0)));
    const auto mix = setup.driver->MixBuffer();
    std::vector<std::int32_t> copy(mix.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), mix.data(), mix.size_bytes());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * setup.MixBytes());
}

BENCHMARK(BM_Postmix)->ArgsProduct({kBits, kFrames})->ArgNames({"bits", "frames"});
BENCHMARK(BM_Reference)->ArgsProduct({kBits, kFrames})->ArgNames({"bits", "frames"});
BENCHMARK(BM_Memcpy)->ArgsProduct({kFrames})->ArgNames({"frames"});

// Keeps the time of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\nThroughput of one post-mix pass (same mix buffer bytes):\n");
        for (std::int64_t frames : kFrames) {
            const std::string size = "frames:" + std::to_string(frames);
            const auto memcpyTime = Find("BM_Memcpy/" + size);
            for (std::int64_t bits : kBits) {
                const std::string args = "bits:" + std::to_string(bits) + "/" + size;
                const auto pass = Find("BM_Postmix/" + args);
                const auto reference = Find("BM_Reference/" + args);
                if (!pass || !memcpyTime || !reference)
                    continue;
                std::printf("  %2lld-bit, %7lld KiB: %.2f x memcpy, %.2f x the sample-by-sample loop\n",
                            static_cast<long long>(bits), static_cast<long long>(frames * kChannels * 4 / 1024),
                            *memcpyTime / *pass, *reference / *pass);
            }
        }
    }

private:
    std::optional<double> Find(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? std::nullopt : std::optional<double>(it->second);
    }

    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
