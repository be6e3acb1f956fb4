// Reading 20 properties of one node against the reference namespace
// service: in one "PrefetchProperties" command (GetProperties) against 20
// single reads (GetProperty). Each iteration reads one node; both report
// the time per node and the service calls per node.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchTree.h"
#include "QelProperty.h"

namespace {

using qelbench::kStoredProperties;
using qelbench::Report;
using qelbench::Tree;

CQelPropertyCollection PropertyNames() {
    CQelPropertyCollection properties;
    for (int i = 0; i < kStoredProperties; ++i) properties.Add(CQelString(("Prop" + std::to_string(i)).c_str()), 0);
    return properties;
}

void ReadProperties(benchmark::State& state, bool oneCommand) {
    Tree& tree = Tree::Instance();
    if (!tree.Ready()) return state.SkipWithError("no service");
    CQelNode* node = tree.Props();
    if (!node) return state.SkipWithError("no node");
    CQelPropertyCollection batch = PropertyNames();
    std::vector<CQelProperty> singles;
    CQelPropertyIterator it;
    for (CQelProperty* p = batch.GetFirst(&it); p; p = batch.GetNext(&it)) singles.push_back(*p);
    bool ok = true;
    auto readNode = [&] {
        if (oneCommand) {
            ok = node->GetProperties(batch, 0) && ok;
        } else {
            for (CQelProperty& property : singles) ok = node->GetProperty(property) && ok;
        }
    };
    // The calls of one node, counted outside the timed loop.
    tree.TakeCalls();
    readNode();
    const std::size_t callsPerNode = tree.TakeCalls();
    for (auto _ : state) readNode();
    tree.Controls().ClearLog();
    if (!ok) return state.SkipWithError("a read failed");
    Report(state, static_cast<long long>(state.iterations()), callsPerNode * state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(ReadProperties, OneCommand, true)->Name("Properties20/OneCommand")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadProperties, SingleReads, false)->Name("Properties20/SingleReads")->Unit(benchmark::kMicrosecond);
