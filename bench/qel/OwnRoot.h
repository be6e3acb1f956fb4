// The main of the qel benchmarks: a fresh QEL_ROOT of the program's own
// unless one is given (removed at the end), then the benchmarks; `done`
// runs after them, while the root is still there; `reporter` (when
// given) reports them instead of the console's.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

inline int RunInOwnRoot(int argc, char** argv, const char* prefix, void (*done)() = nullptr,
                        benchmark::BenchmarkReporter* reporter = nullptr) {
    std::string folder = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    const bool own = !std::getenv("QEL_ROOT");
    if (own) {
        if (!::mkdtemp(folder.data())) return 1;
        ::setenv("QEL_ROOT", folder.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (reporter) {
        benchmark::RunSpecifiedBenchmarks(reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    if (done) done();
    benchmark::Shutdown();
    if (own) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
