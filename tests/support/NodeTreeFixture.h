// A test fixture for the node tree against the reference service: the
// service holds the fixture's tree, a connected proxy is the nodes' proxy
// and an integrator that is not initialised is the root (a workspace is
// only ever a child of an integrator). For test programs that link
// qelservice_testing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QelIntegrator.h"
#include "QelNamespaceProxy.h"
#include "QelNode.h"
#include "ServiceTesting.h"
#include "WideText.h"

namespace qeltest {

inline std::u16string Text(const CQelString& s) { return U(static_cast<const unsigned short*>(s)); }
inline CQelString S(const char16_t* text) { return CQelString(W(text)); }

// The paths of the nodes a walk below `node` visits, depth first, appended
// to `paths`.
inline void WalkPaths(CQelNode& node, std::vector<std::u16string>& paths) {
    CQelNodeIterator it;
    for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) {
        paths.push_back(Text(child->GetNamespacePath()));
        WalkPaths(*child, paths);
    }
}

class NodeTreeFixture : public qelsvc::test::ServiceTest {
protected:
    // The tree the service starts each test with (fixture format).
    virtual const char* Tree() const = 0;

    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(Tree());
        if (HasFatalFailure()) return;
        proxy = std::make_unique<CQelNamespaceProxy>();
        ASSERT_EQ(proxy->Connect(), win::S_OK);
        CQelNode::m_pNamespaceProxy = proxy.get();
        root = std::make_unique<CQelIntegrator>();
        CQelNode::m_pRoot = root.get();
        Controls().ClearLog();
    }
    void TearDown() override {
        root.reset();
        CQelNode::m_pNamespaceProxy = nullptr;
        proxy.reset();
        ServiceTest::TearDown();
    }

    CQelNode* Find(const char16_t* path) { return root->FindNode(S(path)); }
    // Calls the service received since the last ClearLog (a command's own
    // "Command.<op-code>" entry is not a call of its own).
    std::size_t Calls() {
        std::size_t calls = 0;
        for (const qelsvc::Call& call : Controls().Calls()) calls += call.op.rfind("Command.", 0) != 0;
        return calls;
    }

    std::unique_ptr<CQelNamespaceProxy> proxy;
    std::unique_ptr<CQelIntegrator> root;
};

} // namespace qeltest
