// The node tree against the reference namespace service: a deep look-up
// on a warm and on a cold cache, and listing 10,000 children with their
// descriptions in runs (GetNextNodeInfos) against enumerating them as
// objects (GetFirstChild/GetNextChild). Each reports nodes per second and
// the service calls per node, counted by the service's call log.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchTree.h"

namespace {

using qelbench::Report;
using qelbench::Tree;

constexpr int kInfosPerCall = 100;
constexpr const char16_t* kDeepPath = u"\\Workspace\\Game\\a\\b\\c\\d\\e\\f\\leaf.txt";

void FindNodeDeep(benchmark::State& state, bool warm) {
    Tree& tree = Tree::Instance();
    if (!tree.Ready()) return state.SkipWithError("no service");
    const CQelString path(QelW(kDeepPath));
    tree.Root().FindNode(path);
    tree.Controls().ClearLog();
    std::size_t calls = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            calls += tree.Controls().Calls().size();
            tree.Controls().ClearLog();
            tree.Root().Flush(true, false);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(tree.Root().FindNode(path));
    }
    calls += tree.Controls().Calls().size();
    tree.Controls().ClearLog();
    Report(state, static_cast<long long>(state.iterations()), calls);
}

enum class Listing { NodeInfos, EnumerationCold, EnumerationWarm };

void ListChildren(benchmark::State& state, Listing listing) {
    Tree& tree = Tree::Instance();
    if (!tree.Ready()) return state.SkipWithError("no service");
    CQelNode* big = tree.Big();
    if (!big) return state.SkipWithError("no folder");
    std::vector<sQelBasicNodeInfo> buffer(kInfosPerCall);
    long long nodes = 0;
    std::size_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (listing != Listing::EnumerationWarm) big->Flush(true, false);
        tree.Controls().ClearLog();
        state.ResumeTiming();
        if (listing == Listing::NodeInfos) {
            for (int got = big->GetNextNodeInfos(true, kInfosPerCall, buffer.data()); got > 0;
                 got = got < kInfosPerCall ? 0 : big->GetNextNodeInfos(false, kInfosPerCall, buffer.data())) {
                nodes += got;
            }
        } else {
            CQelNodeIterator it;
            for (CQelNode* child = big->GetFirstChild(&it); child; child = big->GetNextChild(&it)) ++nodes;
        }
        state.PauseTiming();
        calls += tree.Controls().Calls().size();
        state.ResumeTiming();
    }
    tree.Controls().ClearLog();
    Report(state, nodes, calls);
}

} // namespace

BENCHMARK_CAPTURE(FindNodeDeep, Warm, true)->Name("FindNodeDeep/Warm");
BENCHMARK_CAPTURE(FindNodeDeep, Cold, false)->Name("FindNodeDeep/Cold");
BENCHMARK_CAPTURE(ListChildren, NodeInfos, Listing::NodeInfos)
    ->Name("ListChildren10k/NodeInfos")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListChildren, EnumerationCold, Listing::EnumerationCold)
    ->Name("ListChildren10k/Enumeration")
    ->Unit(benchmark::kMillisecond);
// The same enumeration over child objects that are already cached.
BENCHMARK_CAPTURE(ListChildren, EnumerationWarm, Listing::EnumerationWarm)
    ->Name("ListChildren10k/EnumerationCached")
    ->Unit(benchmark::kMillisecond);
