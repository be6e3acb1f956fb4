// `qel status` of 10,000 files (100 folders of 100) in one call: the time
// per file ("per_file") and the service calls per file ("calls_per_file",
// counted by the service's call log on one folder). Half the working
// copies are changed. The baseline (/Std) reads and hashes the same
// working copies and nothing else. Every case runs five times and reports
// mean, median and spread.
//
// Warm: one host session serves every pass. Cold: every pass runs in a
// fresh host session (a new integrator and workspace, so the library has
// no node cached and asks the service for everything again), made outside
// the timing. The service's store and the system's page cache stay warm:
// dropping those needs root, which a CI runner may not have.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "OwnRoot.h"
#include "QelService.h"
#include "VersionVerbs.h"
#include "model/ContentStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr double kFiles = kFolders * kFilesPerFolder;

std::string MakeFixture() {
    std::string text = "project Bench\n";
    for (int f = 0; f < kFolders; ++f) {
        text += "  folder f" + std::to_string(f) + "\n";
        for (int i = 0; i < kFilesPerFolder; ++i) {
            text += "    file a" + std::to_string(i) + ".txt\n";
            text +=
                "      version 1 user=alice time=1700000000 content=\"file " + std::to_string(f * 1000 + i) + "\"\n";
        }
    }
    text += "    file locked.txt\n      version 1 user=bob content=\"x\"\n      checkout bob machine=m2 exclusive=1\n";
    return text;
}

const std::string& Fixture() {
    static const std::string text = MakeFixture();
    return text;
}

std::vector<fs::path> g_working;

void PerFile(benchmark::State& state) {
    state.counters["per_file"] =
        benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::unique_ptr<qelhost::Host> g_host;

// The working copies, written once.
void PrepareWorkingCopies() {
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::string path = "\\Workspace\\Bench\\f" + std::to_string(f) + "\\a" + std::to_string(i) + ".txt";
            const fs::path working = model.WorkingFile(*model.Find(path));
            fs::create_directories(working.parent_path());
            // Every second working copy is changed.
            std::ofstream(working, std::ios::binary) << (i % 2 ? "changed" : "file " + std::to_string(f * 1000 + i));
            g_working.push_back(working);
        }
    }
}

// A host session of its own; the first one also loads the bench tree
// (this program's demo workspace) and writes the working copies.
qelhost::Host& FreshHost() {
    const bool first = !g_host;
    g_host.reset();
    g_host = std::make_unique<qelhost::Host>();
    g_host->Open();
    if (first) PrepareWorkingCopies();
    return *g_host;
}

qelhost::Host& TheHost() { return g_host ? *g_host : FreshHost(); }

void RunStatus(benchmark::State& state, bool cold) {
    TheHost();
    const std::vector<std::string> paths{"/Workspace/Bench"};
    std::size_t lines = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            FreshHost();
            state.ResumeTiming();
        }
        std::vector<qelhost::FileStatus> status = qelhost::Status(*g_host, paths);
        lines = status.size();
        benchmark::DoNotOptimize(status.data());
    }
    if (lines != kFiles + 1) state.SkipWithError("status missed files");
    PerFile(state);
    qelhost::Host& host = *g_host;
    // The calls of one folder's status, from the service's call log.
    qelsvc::TestControls& controls = qelsvc::Service::Instance().GetControls();
    controls.ClearLog();
    qelhost::Status(host, {"/Workspace/Bench/f7"});
    std::size_t calls = 0;
    for (const qelsvc::Call& call : controls.Calls()) calls += call.op.rfind("Command.", 0) != 0;
    state.counters["calls_per_file"] = static_cast<double>(calls) / kFilesPerFolder;
}

void BM_Status_Qel_Warm(benchmark::State& state) { RunStatus(state, false); }
BENCHMARK(BM_Status_Qel_Warm)
    ->Name("Status/Qel/warm")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Status_Qel_Cold(benchmark::State& state) { RunStatus(state, true); }
BENCHMARK(BM_Status_Qel_Cold)
    ->Name("Status/Qel/cold")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Status_Std(benchmark::State& state) {
    TheHost();
    for (auto _ : state) {
        std::size_t changed = 0;
        for (const fs::path& file : g_working) {
            auto bytes = qelsvc::ReadWholeFile(file);
            changed += bytes && qelsvc::ContentStore::Hash(*bytes).size() > 0;
        }
        benchmark::DoNotOptimize(changed);
    }
    PerFile(state);
}
BENCHMARK(BM_Status_Std)->Name("Status/Std")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

const char* const qelhost::kDemoFixture = Fixture().c_str();

int main(int argc, char** argv) {
    return RunInOwnRoot(argc, argv, "qel-status-bench", [] { g_host.reset(); });
}
