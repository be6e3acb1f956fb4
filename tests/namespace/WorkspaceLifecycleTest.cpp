// The workspace of an initialised integrator against the reference
// service: opened, found, closed and opened again with the projects the
// client had loaded, and the rule that only an integrator is its parent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QelIntegrator.h"
#include "QelWorkspace.h"
#include "NodeTreeFixture.h"
#include "ScriptedUi.h"

namespace {

using qeltest::S;
using qeltest::Text;

// The fixture loads a node tree into the reference service and initialises a CQelIntegrator over
// it; the tests then open a workspace through that integrator and take it along one path: closing
// and reopening it, having a close refused, or attaching workspaces to different parents. Outcomes
// show in three places: the return value, the pointer argument that a successful close clears, and
// GetLastError of the object the call was made on. The error code belongs to the latest call, so
// it is read directly after the step it describes.
constexpr unsigned long kNoWorkspace = 0x10000006u;
constexpr unsigned long kBadArgument = 0x10000fa2u;
constexpr unsigned long kNotOpenInService = 0x80070490u;

constexpr const char* kTree = R"(
project Art
  folder maps
project Code
)";

// A node that shows its cache.
struct PlainNode : CQelVirtualNode {
    using CQelNode::GetInternalChildCount;
};

class WorkspaceLifecycleTest : public qelsvc::test::ServiceTest {
protected:
    // The tree is loaded before InitInstance, so the integrator starts against a filled service. A
    // fatal failure in the base SetUp only returns from that function, hence the check before
    // going on.
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(kTree);
        integrator = std::make_unique<CQelIntegrator>();
        ASSERT_TRUE(integrator->InitInstance()) << std::hex << integrator->GetLastError();
    }
    // Reverse order of SetUp: the integrator is destroyed while the service still stands.
    void TearDown() override {
        integrator.reset();
        ServiceTest::TearDown();
    }

    qeltest::ScriptedUi scripted;
    std::unique_ptr<CQelIntegrator> integrator;
};

TEST_F(WorkspaceLifecycleTest, ClosedAndOpenedAgainTheWorkspaceHoldsTheProjectsLoadedBefore) {
    CQelWorkspace* workspace = integrator->OpenWorkspace(S(u"a.qws"));
    ASSERT_NE(workspace, nullptr) << std::hex << integrator->GetLastError();
    EXPECT_EQ(integrator->GetWorkspace(), workspace);
    ASSERT_NE(workspace->NewProjectEx(S(u"Sound"), S(u""), S(u""), S(u""), S(u""), S(u""), S(u""), S(u"")), nullptr);
    // Unloading Code makes the loaded set differ from the tree: at the close it is Art and Sound,
    // not Art and Code.
    CQelProject* code = workspace->GetProject(S(u"Code"));
    ASSERT_TRUE(workspace->UnloadProject(code));

    // CloseWorkspace takes the pointer by reference and nulls it on success, so the variable can't
    // be used for comparisons afterwards.
    ASSERT_TRUE(integrator->CloseWorkspace(workspace));
    EXPECT_EQ(workspace, nullptr);
    EXPECT_EQ(integrator->GetWorkspace(), nullptr);
    EXPECT_EQ(integrator->GetLastError(), kNoWorkspace);

    // A second file name tells the new workspace from the old one, which was opened as a.qws.
    CQelWorkspace* again = integrator->OpenWorkspace(S(u"b.qws"));
    ASSERT_NE(again, nullptr) << std::hex << integrator->GetLastError();
    EXPECT_EQ(integrator->GetLastError(), 0u) << "a new workspace, not the cached one";
    EXPECT_EQ(Text(again->GetFileName()), u"b.qws");
    EXPECT_TRUE(again->IsOpened());
    EXPECT_NE(again->GetProject(S(u"Art")), nullptr);
    EXPECT_NE(again->FindNode(S(u"\\Workspace\\Art\\maps")), nullptr);
    EXPECT_NE(again->GetProject(S(u"Sound")), nullptr) << "made before the close";
    EXPECT_EQ(again->GetProject(S(u"Code")), nullptr) << "unloaded before the close";
    EXPECT_EQ(again->GetLastError(), QEL_E_NOSUCHPROJECT);
}

TEST_F(WorkspaceLifecycleTest, AWorkspaceTheServiceDoesNotHoldOpenStaysWhenClosing) {
    CQelWorkspace* workspace = integrator->OpenWorkspace(S(u"a.qws"));
    ASSERT_NE(workspace, nullptr);
    // The flag is changed in the service's session alone, so client and service now disagree about
    // the open workspace.
    TheService().GetSession().workspaceOpen = false;
    // A copy is passed, so that the reference argument can be compared with the original pointer
    // after the refused close.
    CQelWorkspace* kept = workspace;
    EXPECT_FALSE(integrator->CloseWorkspace(kept));
    EXPECT_EQ(integrator->GetLastError(), kNotOpenInService);
    EXPECT_EQ(kept, workspace);
    EXPECT_EQ(integrator->GetWorkspace(), workspace);
}

TEST_F(WorkspaceLifecycleTest, OnlyAnIntegratorIsAWorkspacesParent) {
    CQelWorkspace* workspace = integrator->OpenWorkspace(S(u"a.qws"));
    ASSERT_NE(workspace, nullptr);
    CQelProject* art = workspace->GetProject(S(u"Art"));
    ASSERT_NE(art, nullptr);
    const CQelString workspaceType = CQelWorkspace::GetType().GetString();

    // Made below a project or a plain node: refused, nothing cached.
    PlainNode plain;
    CQelNode* parents[] = {art, &plain};
    for (CQelNode* parent : parents) {
        EXPECT_EQ(parent->GetOrCreateChildObject(S(u"Inner"), workspaceType), nullptr);
        EXPECT_EQ(parent->GetLastError(), kBadArgument);
    }
    EXPECT_EQ(plain.GetInternalChildCount(), 0) << "nothing cached";

    // Set by hand: a null parent, a project or a plain node leave it as it is.
    CQelWorkspace loose;
    CQelNode& asNode = loose;
    for (CQelNode* parent :
         {static_cast<CQelNode*>(nullptr), static_cast<CQelNode*>(art), static_cast<CQelNode*>(&plain)}) {
        asNode.SetParent(parent);
        EXPECT_EQ(loose.GetParent(), nullptr);
        EXPECT_EQ(loose.GetLastError(), kBadArgument);
        EXPECT_FALSE(loose.IsOpened());
    }
    asNode.SetParent(integrator.get());
    EXPECT_EQ(loose.GetParent(), integrator.get());
    EXPECT_TRUE(loose.IsOpened());
    asNode.Reset();

    CQelWorkspace made(&plain);
    EXPECT_EQ(made.GetParent(), nullptr);
    EXPECT_EQ(made.GetLastError(), kBadArgument);
    EXPECT_EQ(plain.GetInternalChildCount(), 0) << "not cached below the plain node either";
}

} // namespace
