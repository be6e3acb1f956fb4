// The connection properties of projects: who is logged on, the server and
// whether this client root is connected, through the project commands and
// in a later model on the same store.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "QelService.h"
#include "NamespaceFixture.h"

namespace qelsvc::test {
namespace {

// The tree has no users; SetUp adds ann and joanna with passwords so that log-ons can succeed or
// fail. The tests run commands that load, unload or log on, then read the connection back from the
// project node as a short text such as "1 joanna". That text joins two things that change
// separately: whether the project is connected, and the user shown for it, which is the acting
// user as long as it is not connected. Most checks therefore depend on the log-ons made earlier in
// the same test.
constexpr const char* kTree = R"(
project Art
project Sound
)";

constexpr const char* kLogon = "WkspcProjectLogon";
constexpr const char* kServer = "WkspcProjectServer";
// Reads "1" while the project is connected and "0" while it is loaded without a connection.
constexpr const char* kStatus = "WkspcGUI_ConnectionStatus";

class ProjectConnectionTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NamespaceFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(TheModel().PutUser(u"ann", u"Pw-of-ann", true), win::S_OK);
        ASSERT_EQ(TheModel().PutUser(u"joanna", u"Pw-of-joanna"), win::S_OK);
        LogOnAsActor();
    }
    // "status user" of a loaded project, "gone" for one not loaded.
    std::string State(Model& model, const char* name) {
        Node* project = model.Workspace().FindChild(FromUtf8(name));
        if (!project) return "gone";
        return project->Get(kStatus) + " " + project->Get(kLogon);
    }
    std::string State(const char* name) { return State(TheModel(), name); }
};

TEST_F(ProjectConnectionTest, AProjectIsConnectedFromItsLoadOrLogOnUntilItIsUnloaded) {
    // Loaded without a command: not connected, the acting user.
    EXPECT_EQ(State("Art"), "0 ann");
    EXPECT_EQ(TheModel().Find("\\Workspace\\Art")->Get(kServer), ToUtf8(TheModel().ServerName()));

    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, win::S_OK);
    EXPECT_EQ(Run("\\Workspace", "ProjectLoadEx", {{0, "Art"}, {1, "joanna"}, {2, "wrong"}}).hr, kLogonFailed);
    EXPECT_EQ(State("Art"), "gone");
    // The name is given in lower case and still finds Art.
    ASSERT_EQ(Run("\\Workspace", "ProjectLoadEx", {{0, "art"}, {1, "joanna"}, {2, "Pw-of-joanna"}}).hr, win::S_OK);
    EXPECT_EQ(State("Art"), "1 joanna");
    EXPECT_EQ(State("Sound"), "0 joanna") << "not connected: the acting user, now joanna";

    // A later model of the same client root sees the connection.
    {
        // This model is opened while the fixture's own is still open, so what it shows was read
        // from the store and not from the other model's memory.
        Model later(DefaultStoreLocation());
        EXPECT_EQ(later.Workspace().FindChild(u"Art")->Get(kStatus), "1");
        EXPECT_EQ(later.Workspace().FindChild(u"Art")->Get(kLogon), "joanna");
    }

    ASSERT_EQ(Run("\\Workspace\\Art", "ProjectUnload").hr, win::S_OK);
    // Marking the project loaded in the store goes around the commands, so nothing connects it
    // again. A connection left over from before the unload would show as "1"; joanna appears
    // because she is still the acting user.
    TheModel().TheStore().SetLoaded(TheModel().TheStore().ServerProject(u"Art")->handle, true);
    EXPECT_EQ(State("Art"), "0 joanna") << "unloading disconnects";
}

TEST_F(ProjectConnectionTest, CommandsThatMakeInsertOrLoadAProjectConnectIt) {
    struct Step {
        const char* path;
        const char* op;
        std::map<int, std::string> in;
        const char* project;
        const char* state;
    };
    // The rows run in order and build on one another: Sound is removed, inserted, unloaded and
    // loaded again. After joanna's log-on to Art, ann's failed one must leave the connection as it
    // was.
    const Step steps[] = {
        {"\\Workspace", "ProjectNewEx", {{0, "Code"}}, "Code", "1 ann"},
        {"\\Workspace", "ProjectNew", {}, "Project 1", "1 ann"},
        {"\\Workspace\\Sound", "ProjectRemove", {}, "Sound", "gone"},
        {"\\Workspace", "ProjectInsert", {{0, "sound"}}, "Sound", "1 ann"},
        {"\\Workspace\\Sound", "ProjectUnload", {}, "Sound", "gone"},
        {"\\Workspace\\Sound", "ProjectLoadAs", {}, "Sound", "1 ann"},
        {"\\Workspace\\Art", "ConnectToServer", {{0, "joanna"}, {1, "Pw-of-joanna"}}, "Art", "1 joanna"},
        {"\\Workspace\\Art", "ConnectToServer", {{0, "ann"}, {1, "bad"}}, "Art", "1 joanna"},
        // Connecting elsewhere changes who acts, not the projects.
        {"\\Workspace", "ConnectToServer", {{0, "ann"}, {1, "Pw-of-ann"}}, "Art", "1 joanna"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.op) + " " + step.path);
        // The result is not checked, because one step is meant to fail; the state afterwards
        // decides.
        Run(step.path, step.op, step.in);
        EXPECT_EQ(State(step.project), step.state);
    }
    // Sound was connected by ann before joanna logged on to Art and has kept its own user.
    EXPECT_EQ(State("Sound"), "1 ann");
}

TEST_F(ProjectConnectionTest, ThePropertiesAreListedAndReadOnly) {
    Node& art = *TheModel().Find("\\Workspace\\Art");
    for (const char* name : {kLogon, kServer, kStatus}) {
        EXPECT_EQ(art.SetProperty(FromUtf8(name), u"x", 0), kReadOnlyProperty) << name;
    }
    // The refused writes stored nothing, and the three connection properties do not count as
    // stored ones.
    EXPECT_EQ(art.Properties().size(), 0u);
    // Forty slots leave room for the connection properties next to the other names.
    CommandOutcome names = Run("\\Workspace\\Art", "GetPropertyNames", {}, 40);
    ASSERT_EQ(names.hr, win::S_OK);
    std::vector<std::string> listed;
    for (const auto& [slot, name] : names.slots) {
        // The names start at slot 1, so slot 0 is left out.
        if (slot > 0) listed.push_back(name);
    }
    for (const char* name : {kLogon, kServer, kStatus}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }
    // Folders and files have none of them.
    Node& system = *TheModel().Find("\\Workspace\\Art\\System");
    // Get gives an empty text for a property the node does not have, so "" differs from the "0" of
    // a project without a connection.
    EXPECT_EQ(system.Get(kStatus), "");
}

} // namespace
} // namespace qelsvc::test
