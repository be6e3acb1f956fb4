// Importing a registry file into an empty registry: "Import/Batch" applies
// the file as qel-reg does (one write per hive), "Import/PerValue" the same
// operations with every change written to its hive by itself (the
// baseline). The files hold 50 values a key, strings and numbers, in HKCU;
// they are parsed, and the registry emptied, outside the timed part.
// "per_value" is the time per value. The baseline stops at 4,000 values:
// at 100,000 it rewrites a growing file 100,000 times (hours).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RegFile.h"
#include "RegStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int kValuesPerKey = 50;

std::string RegistryFile(int values) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (int i = 0; i < values; ++i) {
        if (i % kValuesPerKey == 0)
            text += "\n[HKEY_CURRENT_USER\\Software\\Bench\\Key " + std::to_string(i / kValuesPerKey) + "]\n";
        if (i % 2)
            text += "\"Count " + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\n";
        else
            text += "\"Path " + std::to_string(i) + "\"=\"C:\\\\Program Files\\\\Bench\\\\file " + std::to_string(i) +
                    ".dat\"\n";
    }
    return text;
}

const qelreg::ParseResult& Parsed(int values) {
    static std::map<int, qelreg::ParseResult> files;
    auto it = files.find(values);
    if (it == files.end()) it = files.emplace(values, qelreg::Parse(RegistryFile(values))).first;
    return it->second;
}

const fs::path& Root() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "qel-registry-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("QEL_ROOT", pattern.c_str(), 1);
        return fs::path(pattern);
    }();
    return root;
}

template <std::optional<qelreg::Error> (*apply)(const std::vector<qelreg::Operation>&)>
void Import(benchmark::State& state) {
    const int values = int(state.range(0));
    const qelreg::ParseResult& parsed = Parsed(values);
    if (parsed.error) {
        state.SkipWithError(parsed.error->message.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(Root() / "registry");
        state.ResumeTiming();
        if (std::optional<qelreg::Error> error = apply(parsed.operations)) {
            state.SkipWithError(error->message.c_str());
            break;
        }
    }
    state.counters["per_value"] =
        benchmark::Counter(double(values), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Batch(benchmark::State& state) { Import<qelreg::Apply>(state); }
void PerValue(benchmark::State& state) { Import<qelreg::ApplyEach>(state); }

BENCHMARK(Batch)->Name("Import/Batch")->Arg(100)->Arg(4000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PerValue)->Name("Import/PerValue")->Arg(100)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Root();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Root());
    return 0;
}
