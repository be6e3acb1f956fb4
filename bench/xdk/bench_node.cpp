// The node tree against the reference namespace service: a deep look-up
// on a warm and on a cold cache, and listing 10,000 children with their
// descriptions in runs (GetNextNodeInfos) against enumerating them as
// objects (GetFirstChild/GetNextChild). Each reports nodes per second and
// the service calls per node, counted by the service's call log.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QelNamespaceProxy.h"
#include "QelNode.h"
#include "QelService.h"
#include "qelplat/com.h"

namespace {

constexpr int kChildren = 10000;
constexpr int kInfosPerCall = 100;
constexpr const char16_t* kDeepPath = u"\\Workspace\\Game\\a\\b\\c\\d\\e\\f\\leaf.txt";

// One service, proxy and tree for the whole program, below a root
// directory of its own.
class Tree {
public:
    static Tree& Instance() {
        static Tree tree;
        return tree;
    }

    CQelNode& Root() { return *m_root; }
    // Looked up anew: a cold look-up flushes the whole cache.
    CQelNode* Big() { return m_root->FindNode(CQelString(QelW(u"\\Workspace\\Game\\big"))); }
    qelsvc::TestControls& Controls() { return qelsvc::Service::Instance().GetControls(); }
    bool Ready() const { return m_ready; }

private:
    Tree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qel-bench-XXXXXX").string();
        if (char* dir = ::mkdtemp(tmpl.data())) {
            m_dir = dir;
            ::setenv("QEL_ROOT", dir, 1);
        }
        qelsvc::Service& service = qelsvc::Service::Instance();
        service.Reset();
        if (qelsvc::RegisterServer() != win::S_OK) return;
        win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
        qelsvc::Node& game = service.GetModel().Workspace().Project("Game");
        game.Folder("a").Folder("b").Folder("c").Folder("d").Folder("e").Folder("f").File("leaf.txt");
        qelsvc::Node& big = game.Folder("big");
        for (int i = 0; i < kChildren; ++i) big.File("file" + std::to_string(i) + ".tga");
        m_proxy = std::make_unique<CQelNamespaceProxy>();
        if (m_proxy->Connect() != win::S_OK) return;
        CQelNode::m_pNamespaceProxy = m_proxy.get();
        m_root = std::make_unique<CQelVirtualNode>();
        CQelNode::m_pRoot = m_root.get();
        m_ready = Big() != nullptr;
    }
    ~Tree() {
        m_root.reset();
        CQelNode::m_pNamespaceProxy = nullptr;
        m_proxy.reset();
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    std::string m_dir;
    std::unique_ptr<CQelNamespaceProxy> m_proxy;
    std::unique_ptr<CQelVirtualNode> m_root;
    bool m_ready = false;
};

void Report(benchmark::State& state, long long nodes, std::size_t calls) {
    state.SetItemsProcessed(nodes);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
    state.counters["calls/node"] = nodes ? static_cast<double>(calls) / static_cast<double>(nodes) : 0.0;
}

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
