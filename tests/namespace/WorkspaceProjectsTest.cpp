// The project operations of the workspace against the reference service.
#include <gtest/gtest.h>

#include "NodeTreeFixture.h"
#include "QelWorkspace.h"

namespace {

using qeltest::S;
using qeltest::Text;

// The fixture finds the workspace node of a small tree and keeps it for the tests, which take
// projects through creating, unloading, loading, inserting and removing. The load and insert tests
// unload their project first, so that the call under test has to bring it back. A returned project
// is checked by its name, a refused call by the workspace's GetLastError.
constexpr unsigned long kLogonFailed = 0x8007052Eu;

// The projects differ in their stored file name: empty for Bare, a plain name for Named, a path
// for Art and none for Code. The order counts as well, since a search has to pass Bare before it
// reaches Named.
constexpr const char* kTree = R"(
project Bare WkspcProjectFilename=""
project Named WkspcProjectFilename=Named
project Art WkspcProjectFilename=C:\\art.prj
  file a.txt
    version 1 user=ann content="one"
project Code
)";

class WorkspaceProjectsTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
        ASSERT_EQ(TheModel().PutUser(u"ann", u"Pw-of-ann", true), win::S_OK);
        LogOnAsActor();
        workspace = dynamic_cast<CQelWorkspace*>(Find(u"\\Workspace"));
        ASSERT_TRUE(workspace);
    }
    CQelWorkspace* workspace = nullptr;
};

TEST_F(WorkspaceProjectsTest, ANewProjectIsMadeFoundUnloadedAndLoadedAgain) {
    CQelProject* made = workspace->NewProjectEx(S(u"Sound"), S(u""), S(u""), S(u""), S(u""), S(u"x"), S(u"y"), S(u"z"));
    ASSERT_TRUE(made);
    EXPECT_EQ(Text(made->GetName()), u"Sound");
    // The lookup ignores case and gives back the same object that NewProjectEx returned, not a
    // second one for the same project.
    EXPECT_EQ(workspace->GetProject(S(u"sound")), made);
    // Unloading nulls the caller's pointer and also takes the project out of the model's
    // workspace, so it has to be loaded by name to be used again.
    ASSERT_TRUE(workspace->UnloadProject(made));
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(TheModel().Workspace().FindChild(u"Sound"));
    CQelProject* again = workspace->LoadProject(S(u"Sound"));
    ASSERT_TRUE(again);
    EXPECT_EQ(workspace->GetLastError(), 0u);
    ASSERT_TRUE(workspace->RemoveProject(again, false));
    EXPECT_EQ(again, nullptr);
}

TEST_F(WorkspaceProjectsTest, LoadWithLogOnFindsTheProjectIgnoringCaseOnlyWithTheRightPassword) {
    CQelProject* art = workspace->GetProject(S(u"Art"));
    ASSERT_TRUE(workspace->UnloadProject(art));
    EXPECT_FALSE(workspace->LoadProjectEx(S(u"art"), S(u"ann"), S(u"nope"), S(u""), false, eQelTimeSyncAlways));
    EXPECT_EQ(workspace->GetLastError(), kLogonFailed);
    CQelProject* loaded =
        workspace->LoadProjectEx(S(u"art"), S(u"ann"), S(u"Pw-of-ann"), S(u""), false, eQelTimeSyncAlways);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Text(loaded->GetName()), u"Art");
}

TEST_F(WorkspaceProjectsTest, NullProjectsAndMissingNamesGiveTheirCodes) {
    // Both calls take the pointer by reference, so a null variable is needed. They answer a null
    // project with different codes, one ending in a2 and the other in a1.
    CQelProject* none = nullptr;
    EXPECT_FALSE(workspace->UnloadProject(none));
    EXPECT_EQ(workspace->GetLastError(), 0x10000fa2u);
    EXPECT_FALSE(workspace->RemoveProject(none, true));
    EXPECT_EQ(workspace->GetLastError(), 0x10000fa1u);
    EXPECT_FALSE(workspace->GetProject(S(u"Nothing")));
    EXPECT_EQ(workspace->GetLastError(), QEL_E_NOSUCHPROJECT);
}

TEST_F(WorkspaceProjectsTest, InsertFindsNoProjectWhenNoneHasThatFile) {
    CQelProject* art = workspace->GetProject(S(u"Art"));
    ASSERT_TRUE(workspace->UnloadProject(art));
    // Insert compares its first argument with file names, not project names: Art's file name is a
    // path, so "Art" matches nothing although a project of that name exists.
    EXPECT_FALSE(workspace->InsertProjectEx(S(u"Art"), S(u""), S(u""), S(u"")));
    EXPECT_EQ(workspace->GetLastError(), QEL_E_NOPROJECTNAME);
    // Art was unloaded at the start of the test, yet it is expected to be present again after the
    // failed insert.
    ASSERT_TRUE(workspace->GetProject(S(u"Art")));
}

TEST_F(WorkspaceProjectsTest, InsertPassesOverAProjectWhoseFileNameIsEmpty) {
    CQelProject* named = workspace->GetProject(S(u"Named"));
    ASSERT_TRUE(named);
    ASSERT_TRUE(workspace->UnloadProject(named));
    // "Bare" comes first and has no file name; the search goes on to "Named".
    CQelProject* inserted = workspace->InsertProject(S(u"Named"), S(u""), S(u""), S(u""));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(Text(inserted->GetName()), u"Named");
    EXPECT_EQ(workspace->GetLastError(), 0u);
}

TEST_F(WorkspaceProjectsTest, InsertFindsAServerProjectByTheNameTheServiceGives) {
    CQelProject* code = workspace->GetProject(S(u"Code"));
    ASSERT_TRUE(workspace->UnloadProject(code));
    // Without a stored file name the service's is the project's name.
    CQelProject* inserted = workspace->InsertProject(S(u"code"), S(u""), S(u""), S(u""));
    ASSERT_TRUE(inserted) << std::hex << workspace->GetLastError();
    EXPECT_EQ(Text(inserted->GetName()), u"Code");
    EXPECT_EQ(workspace->GetLastError(), 0u);
}

} // namespace
