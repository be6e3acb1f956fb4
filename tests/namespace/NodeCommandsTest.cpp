// The node operations that run service commands: creating a child,
// browsing for an object with a filter, and resolving unique identifiers.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelBrowseFilter.h"
#include "QelCommand.h"
#include "QelFolder.h"
#include "qelplat/ui.h"

namespace {

using qeltest::S;
using qeltest::Text;

// Expected when a browse succeeds in the dialog but the chosen path cannot be turned into a child
// of the browsing node. The 0x8007 values below it are Win32 error numbers wrapped in an HRESULT:
// 0x800704C7 carries 0x4C7, which is 1223.
constexpr unsigned long kCreateChild = 0x10000035u;
constexpr unsigned long kCancelled = 0x800704C7u;
constexpr unsigned long kAlreadyExists = 0x800700B7u;
constexpr unsigned long kBadArgument = 0x80070057u;
constexpr unsigned long kNoSuchItem = 0x80070490u;

// Indentation gives the nesting. The tests lean on details here: a.tga is there to be clashed
// with, Code lies outside Art, and the stored identifier is in upper case so that a lower-case
// look-up proves something.
constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art
  folder maps
    file a.tga
    folder deep
      file b.tga
  file readme.txt UniqueIdentifier={AAAA1111-2222-3333-4444-555555555555}
project Code
diskfolder Scratch
  diskfile notes.txt
)";

// Puts a scripted user interface in the place of the real one, so a browse that opens a dialog is
// answered by a choice the test queued beforehand.
class NodeCommandsTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }

    // The base set-up runs first, and the script is installed once its handler and window are
    // ready. The interface that was replaced is kept for TearDown.
    void SetUp() override {
        NodeTreeFixture::SetUp();
        // A complaint from the script becomes a non-fatal test failure, so the test runs on and
        // TearDown still restores the interface.
        ui.SetFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
        ui.SetForegroundWindow(reinterpret_cast<win::HWND>(0x1234));
        previous = win::SetUserInterface(&ui);
    }
    // The interface goes back before the fixture is destroyed, because ui is a member and the
    // global pointer would otherwise outlive it. The base tears down last, mirroring SetUp.
    void TearDown() override {
        win::SetUserInterface(previous);
        // Fails a test that queued a choice which no dialog asked for.
        EXPECT_EQ(ui.PendingExpectations(), 0u);
        NodeTreeFixture::TearDown();
    }

    // The filter BrowseForFolder builds for `folder`.
    static CQelBrowseFilter FolderFilter(const char16_t* folder) {
        CQelBrowseFilter filter;
        // The entries go from broad to narrow: hide from the root down, show the workspace and
        // folders, then take files and disk items out again.
        filter.Hide(S(u"\\"));
        filter.Show(S(u"\\Workspace"));
        filter.Show(CQelFolder::GetType().GetString());
        filter.Hide(CQelFile::GetType().GetString());
        filter.Hide(S(u"\\Workspace\\DiskItem"));
        // Accept decides what may be the answer, while SetRoot confines the search to the part of
        // the tree below `folder`.
        filter.Accept(CQelFolder::GetType().GetString());
        filter.SetRoot(S(folder));
        return filter;
    }

    win::ScriptedUserInterface ui;
    win::IUserInterface* previous = nullptr;
};

// --- CreateNode ---------------------------------------------------------------------

TEST_F(NodeCommandsTest, CreateNodeReturnsTheChildTheServiceNamed) {
    struct Row {
        const char16_t* name;
        const char16_t* kind;
        // True asks for a free name when the given one is taken, instead of an error.
        bool freeName;
        const char16_t* created; // null: the creation fails
        unsigned long error;
        const std::type_info* type;
    };
    // The rows share one folder, so children made by earlier rows stay. A.TGA clashes with a.tga
    // because names ignore case; with a free name allowed, a.tga becomes "a (2).tga". An empty
    // name gets the default "New Folder", an empty kind gives a file, and a name holding a path is
    // refused.
    const Row rows[] = {
        {u"c.tga", u"", false, u"c.tga", 0, &typeid(CQelFile)},
        {u"A.TGA", u"file", false, nullptr, kAlreadyExists, nullptr},
        {u"a.tga", u"file", true, u"a (2).tga", 0, &typeid(CQelFile)},
        {u"", u"folder", false, u"New Folder", 0, &typeid(CQelFolder)},
        {u"sub", u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\", false, u"sub", 0, &typeid(CQelFolder)},
        {u"..\\..\\Code\\x", u"", false, nullptr, kBadArgument, nullptr},
        {u"x", u"label", false, nullptr, kBadArgument, nullptr},
    };
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    for (const Row& row : rows) {
        CQelNode* child = maps->CreateNode(S(row.name), S(row.kind), false, S(u"made by a test"), S(u""), S(u""),
                                           row.freeName, false);
        const std::string label = qeltest::Utf8(qeltest::W(row.name));
        // The result is kept on the parent that was asked. A 0 after the failing A.TGA row also
        // shows that an old error does not linger.
        EXPECT_EQ(maps->GetLastError(), row.error) << label;
        if (!row.created) {
            EXPECT_EQ(child, nullptr) << label;
            continue;
        }
        // Fatal, because the checks below dereference child.
        ASSERT_NE(child, nullptr) << label;
        EXPECT_EQ(Text(child->GetName()), row.created);
        EXPECT_EQ(child->GetParent(), maps);
        EXPECT_EQ(typeid(*child), *row.type) << label;
        EXPECT_EQ(Text(child->GetStringProperty(S(u"Comment"), 0)), u"made by a test");
        // The child must be reachable under the name the service gave it, which may differ from
        // the requested one, and be the same object.
        EXPECT_EQ(maps->GetNode(S(row.created)), child);
    }
    // The refused name with "..\\.." pointed here. The service's own model is asked, so a node
    // created behind the tree's back would show.
    EXPECT_EQ(TheModel().Find("\\Workspace\\Code\\x"), nullptr);
    // Without a dialog the window is -1.
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[0], "-1");
}

// --- BrowseForObject ---------------------------------------------------------------

TEST_F(NodeCommandsTest, BrowsingOffersWhatTheFilterShowsAndReturnsTheChoice) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    CQelBrowseFilter filter = FolderFilter(u"\\Workspace\\Art");
    // Queued before the browse, which uses it up while running.
    ui.ExpectChoice("\\Workspace\\Art\\maps\\deep");
    CQelNode* chosen = art->BrowseForObject(filter, S(u"Select a subfolder"), true);
    ASSERT_NE(chosen, nullptr) << std::hex << art->GetLastError();
    // The choice comes back as the tree's own node, not as a second object for the same path.
    EXPECT_EQ(chosen, Find(u"\\Workspace\\Art\\maps\\deep"));
    EXPECT_EQ(art->GetLastError(), 0u);
    std::vector<win::ScriptedUserInterface::List> lists = ui.Lists();
    // Exactly one dialog was shown; fatal because lists[0] is read next.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].title, "Select a subfolder");
    EXPECT_EQ(lists[0].owner, reinterpret_cast<win::HWND>(0x1234));
    // Only folders below the root: no files, no project, nothing on disk.
    EXPECT_EQ(lists[0].entries, (std::vector<std::string>{"\\Workspace\\Art\\maps", "\\Workspace\\Art\\maps\\deep"}));
    std::vector<std::string> args = LastArgs("Namespace.RunCommand");
    // The foreground window travels to the service as decimal text, 0x1234 being "4660", where a
    // command without a dialog sends "-1".
    EXPECT_EQ(args[0], std::to_string(0x1234));
    EXPECT_EQ(args[2], "BrowseForObject");
}

// Null alone does not tell a cancel from a failure; the code kept on the browsing node does.
TEST_F(NodeCommandsTest, ACancelledBrowseReturnsNothing) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    CQelBrowseFilter filter = FolderFilter(u"\\Workspace\\Art");
    ui.ExpectChoiceCancelled();
    EXPECT_EQ(art->BrowseForObject(filter, S(u"Select a subfolder"), true), nullptr);
    EXPECT_EQ(art->GetLastError(), kCancelled);
}

// Sends the command straight through the root instead of BrowseForObject, so the filter text and
// the window can be set freely.
TEST_F(NodeCommandsTest, BrowseCommandsWithoutDialogOrWithoutChoice) {
    struct Row {
        const char16_t* filter;
        long window;
        const char16_t* chosen; // "" when the command fails
        unsigned long result;
    };
    // In the second row NoExpand keeps the files of maps out, which leaves readme.txt as the first
    // file below Art. Hiding everything is a valid filter that finds nothing, whereas a missing
    // "!" or an empty entry between two bars makes the text itself invalid.
    const Row rows[] = {
        // Window -1: no dialog, the service takes the first object offered.
        {u"!SetRoot:\\Workspace\\Art\\maps|!Accept:\\Workspace\\DbItem\\FileFolder\\File", -1,
         u"\\Workspace\\Art\\maps\\a.tga", 0},
        {u"!NoExpand:\\Workspace\\Art\\maps|!SetRoot:\\Workspace\\Art|!Accept:\\Workspace\\DbItem\\FileFolder\\File",
         -1, u"\\Workspace\\Art\\readme.txt", 0},
        {u"!Hide:\\", -1, u"", kNoSuchItem},
        {u"Hide:\\", -1, u"", kBadArgument},
        {u"!Hide:\\||!Show:\\Workspace", -1, u"", kBadArgument},
    };
    for (const Row& row : rows) {
        // Built anew for each row, since slot 0 carries the filter in and the chosen path out.
        CQelCommand command(S(u"BrowseForObject"), S(u"\\Workspace"), 20, 0, nullptr);
        command.SetAt(0, S(row.filter));
        command.SetHwnd(row.window);
        const bool ran = root->RunCommand(command);
        const std::string label = qeltest::Utf8(qeltest::W(row.filter));
        EXPECT_EQ(ran, row.result == 0) << label;
        EXPECT_EQ(root->GetLastError(), row.result) << label;
        // Slot 0 holds a path only after success, so failing rows are judged by the result code
        // alone.
        if (ran) {
            EXPECT_EQ(Text(command.GetString(0)), row.chosen) << label;
        }
    }
    // No row may have opened a dialog.
    EXPECT_TRUE(ui.Lists().empty());
}

// --- unique identifiers --------------------------------------------------------------

TEST_F(NodeCommandsTest, IdentifiersResolveToTheirNodes) {
    CQelCommand ask(S(u"NamespacePathToUniqueIdentifier"), S(u"\\Workspace\\Art\\maps\\a.tga"), 20, 0, nullptr);
    ASSERT_TRUE(root->RunCommand(ask)) << std::hex << root->GetLastError();
    // Copied out now, because slot 0 of the same command is cleared and refilled further down.
    const CQelString id = ask.GetString(0);
    ASSERT_FALSE(id.IsEmpty());
    CQelNode* workspace = Find(u"\\Workspace");
    EXPECT_EQ(workspace->ResolveUniqueIdentifier(id, false, S(u""), S(u"")), Find(u"\\Workspace\\Art\\maps\\a.tga"));
    EXPECT_EQ(workspace->GetLastError(), 0u);
    // Stored identifiers are found ignoring case.
    EXPECT_EQ(workspace->ResolveUniqueIdentifier(S(u"{aaaa1111-2222-3333-4444-555555555555}"), true, S(u""), S(u"")),
              Find(u"\\Workspace\\Art\\readme.txt"));
    // The same identifier on a second request (slot 0 empty: the command's path).
    ask.SetAt(0, S(u""));
    ASSERT_TRUE(root->RunCommand(ask)) << std::hex << root->GetLastError();
    // Asking again must not hand out a new identifier for the same node.
    EXPECT_EQ(Text(ask.GetString(0)), Text(id));
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[1], "\\Workspace\\Art\\maps\\a.tga");

    EXPECT_EQ(workspace->ResolveUniqueIdentifier(S(u"{00000000-0000-0000-0000-000000000000}"), false, S(u""), S(u"")),
              nullptr);
    EXPECT_EQ(workspace->GetLastError(), kNoSuchItem);
    // Resolving needs the global root to walk from, so an identifier that worked above must now
    // fail with its own code. The root object stays alive in `root`, and the checks up to the
    // restore are non-fatal so that it is reached.
    CQelNode::m_pRoot = nullptr;
    EXPECT_EQ(workspace->ResolveUniqueIdentifier(id, false, S(u""), S(u"")), nullptr);
    EXPECT_EQ(workspace->GetLastError(), 0x10000fa1u);
    CQelNode::m_pRoot = root.get();
}

TEST_F(NodeCommandsTest, AnIdentifierFollowsItsNodeThroughARename) {
    CQelCommand ask(S(u"NamespacePathToUniqueIdentifier"), S(u"\\Workspace"), 20, 0, nullptr);
    // Slot 0 takes precedence over the command's own path, which is just the workspace here.
    ask.SetAt(0, S(u"\\Workspace\\Art\\maps\\deep"));
    ASSERT_TRUE(root->RunCommand(ask));
    const CQelString id = ask.GetString(0);
    qelsvc::Node* deep = TheModel().Find("\\Workspace\\Art\\maps\\deep");
    ASSERT_NE(deep, nullptr);
    // Renamed in the service itself, so the answer below cannot come from a name cached in the
    // node tree.
    ASSERT_EQ(TheModel().Rename(*deep, u"shallow"), win::S_OK);
    CQelCommand resolve(S(u"UniqueIdentifierToNamespacePath"), S(u"\\Workspace"), 20, 0, nullptr);
    resolve.SetAt(0, id);
    ASSERT_TRUE(root->RunCommand(resolve));
    // The last part of the path changes while the identifier stays valid, so it is not derived
    // from the path at each request.
    EXPECT_EQ(Text(resolve.GetString(0)), u"\\Workspace\\Art\\maps\\shallow");
}

TEST_F(NodeCommandsTest, ABrowseWhoseChoiceCannotBeReachedFailsClearly) {
    // A choice outside the browsing node is not in its subtree.
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    CQelBrowseFilter filter;
    // Lets the dialog offer something that does not lie below maps, the node that browses.
    filter.SetRoot(S(u"\\Workspace\\Code"));
    ui.ExpectChoice("\\Workspace\\Code");
    EXPECT_EQ(maps->BrowseForObject(filter, S(u"Pick"), false), nullptr);
    // The dialog itself succeeded, so the code must name the failed step after it rather than a
    // cancel.
    EXPECT_EQ(maps->GetLastError(), kCreateChild);
}

} // namespace
