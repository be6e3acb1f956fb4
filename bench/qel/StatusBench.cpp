// `qel status` of 10,000 files (100 folders of 100) in one call: the time
// per file ("per_file") and the service calls per file ("calls_per_file",
// counted by the service's call log on one folder). Half the working
// copies are changed. The baseline (/Std) reads and hashes the same
// working copies and nothing else.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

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
            text += "      version 1 user=alice time=1700000000 content=\"file " + std::to_string(f * 1000 + i) + "\"\n";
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

qelhost::Host& TheHost() {
    static qelhost::Host* host = [] {
        auto* h = new qelhost::Host;
        h->Open();  // the bench tree is this program's demo workspace
        qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
        for (int f = 0; f < kFolders; ++f) {
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const std::string path = "\\Workspace\\Bench\\f" + std::to_string(f) + "\\a" + std::to_string(i) + ".txt";
                const fs::path working = model.WorkingFile(*model.Find(path));
                fs::create_directories(working.parent_path());
                // Every second working copy is changed.
                std::ofstream(working, std::ios::binary)
                    << (i % 2 ? "changed" : "file " + std::to_string(f * 1000 + i));
                g_working.push_back(working);
            }
        }
        return h;
    }();
    return *host;
}

void BM_Status_Qel(benchmark::State& state) {
    qelhost::Host& host = TheHost();
    const std::vector<std::string> paths{"/Workspace/Bench"};
    std::size_t lines = 0;
    for (auto _ : state) {
        std::vector<qelhost::FileStatus> status = qelhost::Status(host, paths);
        lines = status.size();
        benchmark::DoNotOptimize(status.data());
    }
    if (lines != kFiles + 1) state.SkipWithError("status missed files");
    PerFile(state);
    // The calls of one folder's status, from the service's call log.
    qelsvc::TestControls& controls = qelsvc::Service::Instance().GetControls();
    controls.ClearLog();
    qelhost::Status(host, {"/Workspace/Bench/f7"});
    std::size_t calls = 0;
    for (const qelsvc::Call& call : controls.Calls()) calls += call.op.rfind("Command.", 0) != 0;
    state.counters["calls_per_file"] = static_cast<double>(calls) / kFilesPerFolder;
}
BENCHMARK(BM_Status_Qel)->Name("Status/Qel")->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_Status_Std)->Name("Status/Std")->Unit(benchmark::kMillisecond);

} // namespace

const char* const qelhost::kDemoFixture = Fixture().c_str();

int main(int argc, char** argv) {
    // A fresh QEL_ROOT of its own unless one is given; removed at the end.
    char folder[] = "/tmp/qel-status-bench-XXXXXX";
    const bool own = !std::getenv("QEL_ROOT");
    if (own) {
        if (!::mkdtemp(folder)) return 1;
        ::setenv("QEL_ROOT", folder, 1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (own) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return 0;
}
