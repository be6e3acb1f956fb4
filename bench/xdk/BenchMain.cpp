// Runs the benchmarks of the library and then prints, for every pair of
// benchmarks named "<Case>/Qel" and "<Case>/Std" (further "/..." parts,
// such as arguments, may follow either), the ratio Qel time / Std time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

double NanosecondsPerUnit(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
    }
}

// Shows the usual console output and keeps the CPU time of every run by
// name, so that the pairs can be compared once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) Collect(run);
    }

    void PrintRatios(std::ostream& out) const {
        if (order_.empty()) return;
        std::size_t width = 4;
        for (const std::string& name : order_) width = std::max(width, name.size());
        char line[256];
        std::snprintf(line, sizeof line, "%-*s %14s %14s %10s\n", static_cast<int>(width), "Case", "Qel ns", "Std ns",
                      "Qel/Std");
        out << '\n' << line;
        for (const std::string& name : order_) {
            const Pair& pair = pairs_.at(name);
            if (pair.qel.ns < 0 || pair.std.ns < 0) {
                std::snprintf(line, sizeof line, "%-*s %14s %14s %10s\n", static_cast<int>(width), name.c_str(),
                              Text(pair.qel.ns).c_str(), Text(pair.std.ns).c_str(), "-");
            } else {
                std::snprintf(line, sizeof line, "%-*s %14.1f %14.1f %10.2f\n", static_cast<int>(width), name.c_str(),
                              pair.qel.ns, pair.std.ns, pair.std.ns > 0 ? pair.qel.ns / pair.std.ns : 0.0);
            }
            out << line;
        }
    }

private:
    struct Timing {
        double ns = -1;
        bool fromMean = false;
    };
    struct Pair {
        Timing qel, std;
    };

    static std::string Text(double ns) {
        if (ns < 0) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", ns);
        return text;
    }

    void Collect(const Run& run) {
        if (run.error_occurred) return;
        bool mean = run.run_type == Run::RT_Aggregate;
        if (mean && run.aggregate_name != "mean") return;
        // Split the name at "/" and take out the one "Qel" or "Std" part.
        std::string name = run.run_name.str(), key;
        int side = -1;
        std::size_t begin = 0;
        while (begin <= name.size()) {
            std::size_t end = name.find('/', begin);
            if (end == std::string::npos) end = name.size();
            std::string part = name.substr(begin, end - begin);
            if (side < 0 && (part == "Qel" || part == "Std")) {
                side = part == "Qel" ? 0 : 1;
            } else {
                if (!key.empty()) key += '/';
                key += part;
            }
            begin = end + 1;
        }
        if (side < 0) return;
        auto [where, added] = pairs_.try_emplace(key);
        if (added) order_.push_back(key);
        Timing& timing = side == 0 ? where->second.qel : where->second.std;
        // A mean over repetitions wins over the single repetitions.
        if (timing.fromMean && !mean) return;
        timing.ns = run.GetAdjustedCPUTime() * NanosecondsPerUnit(run.time_unit);
        timing.fromMean = mean;
    }

    std::map<std::string, Pair> pairs_;
    std::vector<std::string> order_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(std::cout);
    benchmark::Shutdown();
    return 0;
}
