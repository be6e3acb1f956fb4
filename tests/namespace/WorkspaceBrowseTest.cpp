// Picking a project in the service's browse dialog: what the dialog is
// asked to offer, its title, and the type test of the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelWorkspace.h"
#include "ScriptedUi.h"

namespace {

using qeltest::S;

// Drives the project dialog with queued choices and checks both sides of it: what the service was
// asked to show, and what BrowseForProject makes of the answer. A project comes back as its node
// object; another type or a cancelled dialog gives null and an error on the workspace. The
// arguments are read from the recorded service calls after the dialog has closed.
constexpr unsigned long kCancelled = 0x800704C7u;

// The folder, the files and the disk folder are there to be left out of the dialog's list.
constexpr const char* kTree = R"(
project Art
  folder maps
    file a.tga
project Code
  file main.cpp
diskfolder Scratch
)";

// The pieces join into one string of rules separated by bars. It is compared in full with what the
// service receives, so any change to a rule or to the order must be made here too.
constexpr const char* kProjectFilter =
    "!Hide:\\|!Show:\\Workspace|!Show:\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\"
    "|!Hide:\\Workspace\\DbItem\\FileFolder\\System|!Hide:\\Workspace\\DbItem\\Property"
    "|!NoExpand:\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\|!NoDrag:\\|!NoDrop:\\|!NoLabelEdit:\\"
    "|!DisableCommand:|!Accept:\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\|!SetRoot:\\Workspace";

class WorkspaceBrowseTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        workspace = dynamic_cast<CQelWorkspace*>(Find(u"\\Workspace"));
        ASSERT_TRUE(workspace);
    }

    qeltest::ScriptedUi scripted;
    // This reference points into scripted, which must stay declared before it.
    win::ScriptedUserInterface& ui = scripted.ui;
    CQelWorkspace* workspace = nullptr;
};

TEST_F(WorkspaceBrowseTest, TheDialogOffersTheProjectsAndTheChoiceIsTheProject) {
    ui.ExpectChoice("\\Workspace\\Code");
    CQelProject* chosen = workspace->BrowseForProject();
    ASSERT_NE(chosen, nullptr) << std::hex << workspace->GetLastError();
    // The choice must give the same object as a lookup by name, not a second one for the same
    // project.
    EXPECT_EQ(chosen, workspace->GetProject(S(u"Code")));
    EXPECT_EQ(workspace->GetLastError(), 0u);

    const std::vector<win::ScriptedUserInterface::List> lists = ui.Lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].title, "Select a project");
    // Projects only: nothing inside them, nothing on disk.
    EXPECT_EQ(lists[0].entries, (std::vector<std::string>{"\\Workspace\\Art", "\\Workspace\\Code"}));
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[1], "\\Workspace");
    const std::vector<std::string> slots = LastArgs("Command.BrowseForObject");
    // Makes sure that slots 0 and 1 exist before they are read.
    ASSERT_GT(slots.size(), 2u);
    EXPECT_EQ(slots[0], kProjectFilter);
    EXPECT_EQ(slots[1], "Select a project");
}

TEST_F(WorkspaceBrowseTest, ANodeOfAnotherTypeIsNoAnswer) {
    // The tree holds a node of another type where the dialog's choice lies.
    ASSERT_NE(workspace->GetOrCreateChildObject(S(u"Art"), S(u"\\Workspace\\DbItem\\Property\\")), nullptr);
    ui.ExpectChoice("\\Workspace\\Art");
    EXPECT_EQ(workspace->BrowseForProject(), nullptr);
    EXPECT_EQ(workspace->GetLastError(), QEL_E_NOTAPROJECT);
}

TEST_F(WorkspaceBrowseTest, ACancelledDialogGivesNoProject) {
    ui.ExpectChoiceCancelled();
    EXPECT_EQ(workspace->BrowseForProject(), nullptr);
    // Cancelling has its own code, so a caller can tell it from the choice of a wrong node.
    EXPECT_EQ(workspace->GetLastError(), kCancelled);
}

} // namespace
