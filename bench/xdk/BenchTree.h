// The tree the node benchmarks run on: one reference service, proxy and
// node tree for the whole program, below a root directory of its own, and
// the counters they report.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "QelIntegrator.h"
#include "QelNamespaceProxy.h"
#include "QelNode.h"
#include "QelService.h"
#include "qelplat/com.h"

namespace qelbench {

constexpr int kChildren = 10000;
// Stored properties of "\Workspace\Game\props.txt": "Prop0" ... .
constexpr int kStoredProperties = 20;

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
    CQelNode* Props() { return m_root->FindNode(CQelString(QelW(u"\\Workspace\\Game\\props.txt"))); }
    // Calls in the service's log (a command's own "Command.<op-code>" entry
    // is not a call of its own); the log is emptied.
    std::size_t TakeCalls() {
        std::size_t calls = 0;
        for (const qelsvc::Call& call : Controls().Calls()) calls += call.op.rfind("Command.", 0) != 0;
        Controls().ClearLog();
        return calls;
    }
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
        qelsvc::Node& props = game.File("props.txt");
        for (int i = 0; i < kStoredProperties; ++i) props.Set("Prop" + std::to_string(i), "value " + std::to_string(i));
        qelsvc::Node& big = game.Folder("big");
        for (int i = 0; i < kChildren; ++i) big.File("file" + std::to_string(i) + ".tga");
        m_proxy = std::make_unique<CQelNamespaceProxy>();
        if (m_proxy->Connect() != win::S_OK) return;
        CQelNode::m_pNamespaceProxy = m_proxy.get();
        m_root = std::make_unique<CQelIntegrator>();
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
    std::unique_ptr<CQelIntegrator> m_root;
    bool m_ready = false;
};

inline void Report(benchmark::State& state, long long nodes, std::size_t calls) {
    state.SetItemsProcessed(nodes);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
    state.counters["calls/node"] = nodes ? static_cast<double>(calls) / static_cast<double>(nodes) : 0.0;
}

} // namespace qelbench
