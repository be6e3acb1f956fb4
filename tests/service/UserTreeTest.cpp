// The user administration below every project ("System\Users"): its
// shape, how it follows the users and groups of the server, and that it
// is no item of version control.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NamespaceFixture.h"
#include "model/Fixture.h"
#include "model/UserTree.h"
#include "qelplat/root.h"

namespace qelsvc::test {
namespace {

// Holds the awkward cases on purpose: a user whose name contains the path separator, a group with
// the same name as a user, and a group member, ghost, who is no user. Sound is an empty project,
// to show that the tree does not depend on a project having files.
constexpr const char* kTree = R"(
user ann admin=1
user bob
user "odd\name"
group artists members=ann|bob|ghost
group bob members=ann
project Art
  folder maps
    file a.txt
      version 1 user=ann time=1700000000 content="one"
project Sound
)";

// "name:kind" of each child, kind "user", "group" or the type path.
std::vector<std::string> ChildrenOf(Model& model, const char* path) {
    // A path that leads nowhere gives a single entry such as "<no \Workspace\X>". A missing node
    // thus differs from one without children, and a failed comparison says which path was wrong.
    std::vector<std::string> out;
    Node* node = model.Find(std::string_view(path));
    if (!node) return {"<no " + std::string(path) + ">"};
    for (Node* child : node->Children()) {
        std::string kind = child->TypePath() == kUserEntryType   ? "user"
                           : child->TypePath() == kUserGroupType ? "group"
                                                                 : ToUtf8(child->TypePath());
        out.push_back(ToUtf8(child->Name()) + ":" + kind);
    }
    return out;
}

using Names = std::vector<std::string>;

// Runs the tests on kTree, handed to the base class through Tree().
class UserTreeTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTree; }
};

TEST_F(UserTreeTest, EveryProjectHoldsItsUsersAndGroups) {
    Model& model = TheModel();
    for (const char* project : {"\\Workspace\\Art", "\\Workspace\\Sound"}) {
        SCOPED_TRACE(project);
        Node* system = model.Find(std::string(project) + "\\System");
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->TypePath(), kSystemFolderType);
        // The kind tells this node from an ordinary folder that happens to be called System, which
        // has NodeKind::Folder.
        EXPECT_EQ(system->Kind(), NodeKind::UserManagement);
        // No entry for a name that is no path segment, none for a group
        // named like a user, none for a member that is no user.
        EXPECT_EQ(ChildrenOf(model, (std::string(project) + "\\System").c_str()), Names{"Users:group"});
        // Users come first, then groups. Of three users and two groups three entries remain:
        // odd\name and the group bob drop out.
        EXPECT_EQ(ChildrenOf(model, (std::string(project) + "\\System\\Users").c_str()),
                  (Names{"ann:user", "bob:user", "artists:group"}));
        EXPECT_EQ(ChildrenOf(model, (std::string(project) + "\\System\\Users\\artists").c_str()),
                  (Names{"ann:user", "bob:user"}));
    }
    Node& ann = *model.Find("\\Workspace\\Art\\System\\Users\\ann");
    // The bob below the group is reached by a path of its own and answers for the same user as the
    // one directly below Users.
    Node& bob = *model.Find("\\Workspace\\Art\\System\\Users\\artists\\bob");
    EXPECT_EQ(ann.Get("UserName"), "ann");
    EXPECT_EQ(ann.Get("IsAdmin"), "1");
    EXPECT_EQ(bob.Get("IsAdmin"), "0");
    // Users has the type of a group, and a group has no user name to give.
    EXPECT_EQ(model.Find("\\Workspace\\Art\\System\\Users")->Get("UserName"), "");
    // Handles, paths and the project work as for every node.
    EXPECT_EQ(model.FindByHandle(ann.Handle()), &ann);
    EXPECT_EQ(ToUtf8(ann.Path()), "\\Workspace\\Art\\System\\Users\\ann");
    EXPECT_EQ(ann.Project(), model.Find("\\Workspace\\Art"));
    CommandOutcome path = Run("\\Workspace\\Art", "GetPathFromHandle", {{0, std::to_string(ann.Handle())}});
    EXPECT_EQ(path.hr, win::S_OK);
    // The command's path starts at the project, without the leading "\Workspace\" that Path()
    // gives.
    EXPECT_EQ(path.slots[0], "Art\\System\\Users\\ann");
}

TEST_F(UserTreeTest, ThePasswordHashIsNoPropertyOfAUserEntry) {
    ASSERT_EQ(TheModel().PutUser(u"carl", u"Pw-of-carl"), win::S_OK);
    LogOnAsActor();
    Node& carl = *TheModel().Find("\\Workspace\\Art\\System\\Users\\carl");
    EXPECT_TRUE(carl.Properties().empty());
    CommandOutcome names = Run("\\Workspace\\Art\\System\\Users\\carl", "GetPropertyNames");
    ASSERT_EQ(names.hr, win::S_OK);
    std::string hash = TheModel().TheStore().User(u"carl")->passwordHash;
    ASSERT_FALSE(hash.empty());
    for (const auto& [slot, name] : names.slots) {
        if (slot == 0) continue;
        EXPECT_EQ(TheModel().Find("\\Workspace\\Art\\System\\Users\\carl")->Get(name).find("argon2"), std::string::npos)
            << name;
    }
    EXPECT_EQ(names.slots[0], "5") << "Name, NamespaceType, Handle, UserName, IsAdmin";
}

TEST_F(UserTreeTest, UsersAndGroupsThatComeAndGoAreFollowedInEveryProject) {
    Model& model = TheModel();
    // A project that is not loaded here follows as well.
    ASSERT_EQ(Run("\\Workspace\\Sound", "ProjectUnload").hr, win::S_OK);
    // Kept to show later that entries which stay are not taken away and made anew, which would
    // change their handle.
    const win::LONG annBefore = model.Find("\\Workspace\\Art\\System\\Users\\ann")->Handle();

    // ghost has been listed as a member of artists all along and shows there as soon as he is a
    // user.
    ASSERT_EQ(model.PutUser(u"ghost", u"Pw-of-ghost"), win::S_OK);
    // The group painters does not exist yet; adding the first member makes it.
    ASSERT_EQ(model.AddToGroup(u"painters", u"ann"), win::S_OK);
    // Has two effects: bob leaves artists, and the group bob, hidden so far by the user of that
    // name, can appear.
    ASSERT_EQ(model.RemoveUser(u"bob"), win::S_OK);
    EXPECT_EQ(model.RemoveUser(u"bob"), kNoSuchItem);

    ASSERT_EQ(Run("\\Workspace\\Sound", "ProjectLoad").hr, win::S_OK);
    for (const char* project : {"\\Workspace\\Art", "\\Workspace\\Sound"}) {
        SCOPED_TRACE(project);
        // Entries that stay keep their place and new ones go to the end: ann and artists remain,
        // then ghost, painters and the group bob follow in the order in which they came in.
        std::string users = std::string(project) + "\\System\\Users";
        // bob is no user any more: the group "bob" comes in, last.
        EXPECT_EQ(ChildrenOf(model, users.c_str()),
                  (Names{"ann:user", "artists:group", "ghost:user", "painters:group", "bob:group"}));
        EXPECT_EQ(ChildrenOf(model, (users + "\\artists").c_str()), (Names{"ann:user", "ghost:user"}));
        EXPECT_EQ(ChildrenOf(model, (users + "\\bob").c_str()), (Names{"ann:user"}));
        EXPECT_EQ(ChildrenOf(model, (users + "\\painters").c_str()), (Names{"ann:user"}));
    }
    // Nothing that stayed was made again; keeping in step twice changes nothing.
    EXPECT_EQ(model.Find("\\Workspace\\Art\\System\\Users\\ann")->Handle(), annBefore);
    std::string before = WriteFixture(model);
    // The shape is compared apart from the fixture text, because that text leaves the user
    // administration out and would not show a change in it.
    std::vector<std::string> shape = ChildrenOf(model, "\\Workspace\\Art\\System\\Users");
    SyncUserTrees(model);
    EXPECT_EQ(ChildrenOf(model, "\\Workspace\\Art\\System\\Users"), shape);
    EXPECT_EQ(model.Find("\\Workspace\\Art\\System\\Users\\ann")->Handle(), annBefore);
    EXPECT_EQ(WriteFixture(model), before);
}

TEST_F(UserTreeTest, ANewProjectHasItsUsersAtOnce) {
    ASSERT_EQ(Run("\\Workspace", "ProjectNewEx", {{0, "Code"}}).hr, win::S_OK);
    // The System folder is neither user nor group, so ChildrenOf gives its type path.
    EXPECT_EQ(ChildrenOf(TheModel(), "\\Workspace\\Code"), Names{"System:" + ToUtf8(kSystemFolderType)});
    EXPECT_EQ(ChildrenOf(TheModel(), "\\Workspace\\Code\\System\\Users"),
              (Names{"ann:user", "bob:user", "artists:group"}));
}

TEST_F(UserTreeTest, CommandsThatChangeItemsRefuseTheUserAdministration) {
    const std::string ann = "\\Workspace\\Art\\System\\Users\\ann";
    const std::string users = "\\Workspace\\Art\\System\\Users";
    const std::filesystem::path source = std::filesystem::path(win::QelRoot()) / "scratch" / "x.txt";
    std::filesystem::create_directories(source.parent_path());
    // The file really exists, so the refusal of Import below can only be due to its target.
    std::ofstream(source) << "x";
    struct Case {
        std::string path;
        const char* op;
        std::map<int, std::string> in;
        win::HRESULT expected;
    };
    // The last case differs from the rest: it is aimed at the project itself, and fails because
    // the name System is already taken there by the user administration.
    const Case cases[] = {
        {ann, "Rename", {{0, "anna"}}, kBadArgument},
        {users, "Rename", {{0, "People"}}, kBadArgument},
        {ann, "Delete", {}, kBadArgument},
        {"\\Workspace\\Art\\System", "DeleteWithUndo", {}, kBadArgument},
        {ann, "RemoveFromControl", {}, kBadArgument},
        {users, "NewFolder", {{0, "x"}}, kBadArgument},
        {users, "NewFile", {{0, "x"}}, kBadArgument},
        {users, "Import", {{0, source.string()}}, kBadArgument},
        {ann, "CheckOut", {}, kBadArgument},
        {ann, "SignOff", {{0, "ok"}}, kBadArgument},
        {ann, "Reference_Add", {{0, "x"}}, kBadArgument},
        {ann, "VC_AddLabel", {{1, "x"}}, kBadArgument},
        {users, "GetLatest", {}, kBadArgument},
        {"\\Workspace\\Art", "NewFolder", {{0, "System"}}, kAlreadyExists},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.path, c.op, c.in).hr, c.expected) << c.op << " " << c.path;
    }
    // The model refuses as well when it is called directly, so the protection does not hang on the
    // command layer.
    Node& entry = *TheModel().Find(ann);
    EXPECT_EQ(entry.SetProperty(u"Comment", u"x", 0), kReadOnlyProperty);
    EXPECT_EQ(TheModel().Import(*TheModel().Find(users), u"x.txt", "x", u""), kBadArgument);
    // The cases ran one after another on the same tree, with renames and deletions of ann among
    // them; she must still be there.
    EXPECT_TRUE(TheModel().Find(ann));
}

TEST_F(UserTreeTest, WalksOverTheFilesOfAProjectLeaveItOut) {
    // GetLatest is refused on Users itself but must succeed on the project: the walk passes over
    // the entries instead of failing on them.
    EXPECT_EQ(Run("\\Workspace\\Art", "GetLatest").hr, win::S_OK);
    EXPECT_EQ(Run("\\Workspace\\Art", "VC_AddLabel", {{1, "all"}}).hr, win::S_OK);
    CommandOutcome labels = Run("\\Workspace\\Art", "VersionControl_EnumLabels");
    ASSERT_EQ(labels.hr, win::S_OK);
    // One record: the label of a.txt.
    EXPECT_EQ(labels.slots[0].substr(0, labels.slots[0].find('|')).find(','), std::string::npos) << labels.slots[0];
    EXPECT_NE(labels.slots[0].find("Label_Name=all|"), std::string::npos) << labels.slots[0];
    // The fixture text leaves it out, and loading that text makes it again.
    std::string text = WriteFixture(TheModel());
    // "System" appears nowhere else in the tree's names, so searching the whole text is enough.
    EXPECT_EQ(text.find("System"), std::string::npos) << text;
    Model other;
    ASSERT_FALSE(LoadFixture(other, text));
    // The tree is built again from the users and groups in the text, with the same entries in the
    // same order, and even for a project without files.
    EXPECT_EQ(ChildrenOf(other, "\\Workspace\\Sound\\System\\Users"), (Names{"ann:user", "bob:user", "artists:group"}));
    EXPECT_EQ(WriteFixture(other), text);
    // Deleting a project takes its user administration with it.
    win::LONG system = TheModel().Find("\\Workspace\\Sound\\System")->Handle();
    ASSERT_EQ(Run("\\Workspace\\Sound", "Delete").hr, win::S_OK);
    // Asks the store by the handle read before the deletion, as the path has gone together with
    // the project.
    EXPECT_FALSE(TheModel().TheStore().Node(system));
}

TEST(UserTree, AProjectWithAFolderSystemOfItsOwnIsLeftAlone) {
    Model model;
    ASSERT_FALSE(LoadFixture(model, "user ann\nproject Art\n  folder System\n    file keep.txt\n"));
    Node* system = model.Find("\\Workspace\\Art\\System");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Kind(), NodeKind::Folder);
    EXPECT_EQ(ChildrenOf(model, "\\Workspace\\Art\\System"),
              Names{"keep.txt:" + ToUtf8(DefaultTypePath(NodeKind::File))});
    // The fixture states nothing below the user administration.
    Model other;
    FixtureError error = LoadFixture(other, "user ann\nproject Art\n");
    ASSERT_FALSE(error);
    error = LoadFixture(other, "project Art\n  node System @type=\\x\\\n");
    EXPECT_EQ(error.line, 2) << error.message;
}

} // namespace
} // namespace qelsvc::test
