// A project of a second server in one client root: its user
// administration, its connection and its labels follow its own server,
// and leave those of the default server's projects alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NamespaceFixture.h"
#include "TwoServerTree.h"

namespace qelsvc::test {
namespace {

class SecondServerProject : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTwoServerTree; }
    void SetUp() override {
        NamespaceFixture::SetUp();
        if (HasFatalFailure()) return;
        auto id = TheModel().TheStore().UseServer(u"studio");
        ASSERT_TRUE(id);
        ASSERT_EQ(TheModel().PutUser(u"ann", u"a-Pw", true), win::S_OK);
        // Before the studio server has an administrator, anybody may
        // change its users.
        ASSERT_EQ(TheModel().AddToGroup(u"sketchers", u"carol", *id), win::S_OK);
        ASSERT_EQ(TheModel().PutUser(u"carol", u"c-Pw", true, *id), win::S_OK);
        LogOnAsActor();
    }

    std::vector<std::string> ChildNames(const std::string& path) {
        std::vector<std::string> names;
        Node* node = TheModel().Find(path);
        if (!node) return names;
        for (Node* child : node->Children()) names.push_back(ToUtf8(child->Name()));
        return names;
    }
    std::string Property(const std::string& path, const char* name) {
        Node* node = TheModel().Find(path);
        Text value;
        win::LONG flags = 0;
        if (!node || !node->GetProperty(FromUtf8(name), value, flags)) return "(none)";
        return ToUtf8(value);
    }
};

TEST_F(SecondServerProject, EachProjectShowsTheUsersAndGroupsOfItsOwnServer) {
    EXPECT_EQ(ChildNames("\\Workspace\\Art\\System\\Users"), (std::vector<std::string>{"ann"}));
    // In the order their nodes were made: the group came before its user.
    EXPECT_EQ(ChildNames("\\Workspace\\Sketches\\System\\Users"), (std::vector<std::string>{"sketchers", "carol"}));
    EXPECT_EQ(ChildNames("\\Workspace\\Sketches\\System\\Users\\sketchers"), (std::vector<std::string>{"carol"}));

    // A user added to the default server reaches only its projects.
    ASSERT_EQ(TheModel().PutUser(u"bob", u"b-Pw"), win::S_OK);
    EXPECT_EQ(ChildNames("\\Workspace\\Art\\System\\Users"), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(ChildNames("\\Workspace\\Sketches\\System\\Users"), (std::vector<std::string>{"sketchers", "carol"}));
}

TEST_F(SecondServerProject, ALogOnConnectsTheProjectOfThatServerOnly) {
    EXPECT_EQ(Property("\\Workspace\\Sketches", "WkspcProjectServer"), "studio");
    EXPECT_EQ(Property("\\Workspace\\Art", "WkspcProjectServer"), "local");
    ASSERT_EQ(Run("\\Workspace\\Sketches", "ProjectUnload").hr, win::S_OK);
    ASSERT_EQ(Run("\\Workspace", "ProjectLoadEx", {{0, "Sketches"}, {1, "carol"}, {2, "c-Pw"}, {3, "studio"}}).hr,
              win::S_OK);

    EXPECT_EQ(Property("\\Workspace\\Sketches", "WkspcGUI_ConnectionStatus"), "1");
    EXPECT_EQ(Property("\\Workspace\\Sketches", "WkspcProjectLogon"), "carol");
    EXPECT_EQ(Property("\\Workspace\\Art", "WkspcGUI_ConnectionStatus"), "0");
    EXPECT_EQ(Property("\\Workspace\\Art", "WkspcProjectLogon"), "ann");

    // A log-on to the studio server through ConnectToServer on a project
    // of the default server does not connect that project.
    ASSERT_EQ(Run("\\Workspace\\Art", "ConnectToServer", {{0, "carol"}, {1, "c-Pw"}, {2, "studio"}}).hr, win::S_OK);
    EXPECT_EQ(Property("\\Workspace\\Art", "WkspcGUI_ConnectionStatus"), "0");
}

TEST_F(SecondServerProject, AProjectLabelIsMadeByTheUserLoggedOnToItsServer) {
    ASSERT_EQ(Run("\\Workspace", "ProjectLoadEx", {{0, "Sketches"}, {1, "carol"}, {2, "c-Pw"}, {3, "studio"}}).hr,
              win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Sketches", "VC_AddLabel", {{1, "sketched"}, {2, "first pass"}}, 10).hr, win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Art", "VC_AddLabel", {{1, "sketched"}}, 10).hr, win::S_OK);

    EXPECT_EQ(Property("\\Workspace\\Sketches\\s.txt\\History\\Label sketched", "Label_User"), "carol");
    EXPECT_EQ(Property("\\Workspace\\Art\\a.txt\\History\\Label sketched", "Label_User"), "ann");
}

} // namespace
} // namespace qelsvc::test
