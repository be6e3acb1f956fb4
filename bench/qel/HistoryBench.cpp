// `qel history` of files with 10, 100, 1,000 and 4,000 versions (and two
// labels): the walk the verb makes through the library and the reference
// service, reading each version's number, creator, time, size and comment.
// "per_version" (seconds) stays flat when the walk is linear. The baseline
// (/Store) reads the same rows from the service's store in one query.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "QelFolder.h"
#include "QelHistory.h"
#include "QelHost.h"
#include "OwnRoot.h"
#include "QelService.h"

namespace fs = std::filesystem;

namespace {

// Each length must also be an Arg of both benchmarks below, because the argument picks the file by
// name; one without a file is skipped with an error. The shortest must have at least 2 versions,
// since label beta sits on version 2.
constexpr int kLengths[] = {10, 100, 1000, 4000};

std::string FileName(int versions) { return std::to_string(versions) + "-versions.txt"; }

std::string MakeFixture() {
    std::string text = "project Hist\n";
    for (int versions : kLengths) {
        text += "  file " + FileName(versions) + "\n";
        for (int n = 1; n <= versions; ++n) {
            // Times rise by one second per version, so n=3 gives time 1700000003, comment "change
            // 3" and content "v3".
            text += "    version " + std::to_string(n) + " user=alice comment=\"change " + std::to_string(n) +
                    "\" time=" + std::to_string(1700000000 + n) + " content=\"v" + std::to_string(n) + "\"\n";
        }
        text += "    label alpha version=1 user=alice comment=\"a\"\n";
        text += "    label beta version=2 user=bob comment=\"b\"\n";
    }
    return text;
}

const std::string& Fixture() {
    static const std::string text = MakeFixture();
    return text;
}

// Opened on first use and shared by both benchmarks, so the cost of opening stays outside their
// loops. The host is never deleted, so its destructor does not run at exit.
qelhost::Host& TheHost() {
    static qelhost::Host* host = [] {
        auto* h = new qelhost::Host;
        h->Open(); // the fixture above is this program's demo workspace
        return h;
    }();
    return *host;
}

std::string PathOf(int versions) { return "\\Workspace\\Hist\\" + FileName(versions); }

// The rate counter multiplies by the iterations and divides by the time, and the inversion turns
// that into seconds per version: 1000 versions walked in 2 ms give 0.000002.
void PerVersion(benchmark::State& state, int versions) {
    state.counters["per_version"] =
        benchmark::Counter(versions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_History_Qel(benchmark::State& state) {
    const int versions = static_cast<int>(state.range(0));
    // A path that is missing or names something other than a file leaves a null pointer here,
    // which ends in the skip below.
    auto* file = dynamic_cast<CQelFile*>(TheHost().Find(PathOf(versions)));
    CQelHistory* history = file ? file->GetHistory() : nullptr;
    if (!history) {
        state.SkipWithError("no history");
        return;
    }
    long seen = 0;
    for (auto _ : state) {
        // Reset on each pass, so the check after the loop sees one walk and not the sum of all
        // iterations.
        seen = 0;
        long long bytes = 0;
        CQelNodeIterator it;
        // The iterator carries the position between calls, so GetFirstVersion has to fill it
        // before GetNextVersion uses it.
        for (CQelHistoryVersion* v = history->GetFirstVersion(&it); v; v = history->GetNextVersion(&it)) {
            seen += v->GetVersionNumber() > 0;
            bytes += v->GetFileSize() + v->GetCreator().GetLength() + v->GetComment().GetLength();
            benchmark::DoNotOptimize(v->GetCreationTime());
        }
        CQelNodeIterator lit;
        for (CQelHistoryLabel* l = history->GetFirstLabel(&lit); l; l = history->GetNextLabel(&lit))
            bytes += l->GetLabelName().GetLength() + l->GetCreator().GetLength() + l->GetComment().GetLength();
        benchmark::DoNotOptimize(bytes);
    }
    if (seen != versions) state.SkipWithError("the walk missed versions");
    PerVersion(state, versions);
}
BENCHMARK(BM_History_Qel)->Name("History/Qel")->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_History_Store(benchmark::State& state) {
    const int versions = static_cast<int>(state.range(0));
    // Called for its effect alone: the model needs the opened workspace even when a filter runs
    // only this benchmark.
    TheHost();
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    const qelsvc::Node* file = model.Find(std::string_view(PathOf(versions)));
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        // The times alone pass 32 bits: ten versions add up to about 17,000,000,000.
        long long bytes = 0;
        for (const qelsvc::VersionRow& v : model.TheStore().Versions(file->Handle()))
            bytes += v.size + static_cast<long long>(v.user.size() + v.comment.size()) + v.time;
        for (const qelsvc::LabelRow& l : model.TheStore().Labels(file->Handle()))
            bytes += static_cast<long long>(l.name.size() + l.user.size() + l.comment.size());
        benchmark::DoNotOptimize(bytes);
    }
    PerVersion(state, versions);
}
BENCHMARK(BM_History_Store)
    ->Name("History/Store")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);

} // namespace

// The pointer stays valid because the text is a function-local static; a temporary string would
// leave it dangling.
const char* const qelhost::kDemoFixture = Fixture().c_str();

int main(int argc, char** argv) { return RunInOwnRoot(argc, argv, "qel-history-bench"); }
