// The administration commands on the root, as a host reaches them: the
// servers with who administers them, a new server with its first user
// (the password never in the log), the projects of a server, and loading a
// fixture in place of the store, which only administrators of every server
// with users may, with what that drops.
#include <gtest/gtest.h>

#include <string>

#include "ServiceTesting.h"
#include "qelplat/comptr.h"

namespace qelsvc::test {
namespace {

constexpr const char* kTwoServers = R"(
user alice admin=1
user bob
project Art
  file a.txt
    version 1 user=alice content="one"
    version 2 user=alice content="two"
project Code
server studio
user carol admin=1
user alice admin=1
project Sketches
  file s.txt
    version 1 user=carol content="s"
)";

constexpr const char* kReplacement = R"(
project Fresh
  file f.txt
    version 1 user=dave content="f"
)";

class AdminCommandsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(kTwoServers);
        OpenNamespace(ns.ReleaseAndGetAddressOf());
    }
    void ActAs(const char16_t* user) { TheModel().SetActor(Actor{user, u"m1"}); }
    CommandOutcome Root(std::string_view op, const std::map<int, std::string>& in = {}, int max = 20) {
        return RunSlots(ns.Get(), "", op, in, max);
    }

    win::ComPtr<IQelNamespace> ns;
};

TEST_F(AdminCommandsTest, ServerListNamesWhoAdministersEachServer) {
    ActAs(u"bob");
    const CommandOutcome listed = Root("Server_List");
    ASSERT_EQ(listed.hr, win::S_OK);
    EXPECT_EQ(listed.slots.at(0), DefaultStoreLocation().serverRoot.string());
    ASSERT_EQ(listed.slots.at(1), "2");
    // name, default, projects, may administer, administrators, acting user
    const std::vector<std::string> local{"local", "1", "2", "0", "alice", "bob"};
    const std::vector<std::string> studio{"studio", "0", "1", "0", "carol|alice", "bob"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(listed.slots.at(2 + i), local[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(listed.slots.at(8 + i), studio[static_cast<std::size_t>(i)]) << i;
    }
    // Too few slots: the count, and no entry cut in half.
    const CommandOutcome narrow = Root("Server_List", {}, 9);
    EXPECT_EQ(narrow.slots.at(1), "2");
    EXPECT_EQ(narrow.slots.count(8), 0u);

    const CommandOutcome projects = Root("Server_Projects", {{0, "studio"}});
    EXPECT_EQ(projects.hr, win::S_OK);
    EXPECT_EQ(projects.slots, (std::map<int, std::string>{{0, "1"}, {1, "Sketches"}}));
    EXPECT_EQ(Root("Server_Projects", {{0, ""}}).slots.at(0), "2");
    EXPECT_EQ(Root("Server_Projects", {{0, "nowhere"}}).hr, kNoSuchPath);
    EXPECT_EQ(RunSlots(ns.Get(), "\\Workspace", "Server_List").hr, kBadArgument);
}

TEST_F(AdminCommandsTest, ServerAddMakesAnAdministratorAndNeverLogsThePassword) {
    const CommandOutcome made = Root("Server_Add", {{0, "second"}, {1, "erin"}, {2, "Pw-of-erin"}});
    ASSERT_EQ(made.hr, win::S_OK);
    const std::vector<std::string> logged = LastArgs("Command.Server_Add");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2], kMasked);
    const std::optional<ServerId> id = TheModel().TheStore().UseServer(u"second", false);
    ASSERT_TRUE(id);
    EXPECT_EQ(TheModel().CheckPassword(u"erin", u"Pw-of-erin", *id), win::S_OK);
    const std::optional<UserRow> erin = TheModel().TheStore().User(*id, u"erin");
    ASSERT_TRUE(erin);
    EXPECT_TRUE(erin->admin);

    struct Case {
        const char* server;
        const char* user;
        win::HRESULT result;
    };
    const Case refused[] = {
        {"Second", "frank", kAlreadyExists},
        {"../up", "frank", kBadServerName},
        {"third", "", kBadArgument},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Root("Server_Add", {{0, c.server}, {1, c.user}, {2, "x"}}).hr, c.result) << c.server;
    }
    EXPECT_FALSE(TheModel().TheStore().UseServer(u"third", false));
}

TEST_F(AdminCommandsTest, StoreLoadIsForAdministratorsOfEveryServerWithUsers) {
    const CommandOutcome plan = Root("Store_LoadPlan");
    ASSERT_EQ(plan.hr, win::S_OK);
    EXPECT_EQ(plan.slots.at(0), TheModel().WorkingFolder().string());
    EXPECT_EQ(plan.slots.at(1), "2");
    // name, projects, versions
    EXPECT_EQ((std::vector<std::string>{plan.slots.at(2), plan.slots.at(3), plan.slots.at(4)}),
              (std::vector<std::string>{"local", "2", "2"}));
    EXPECT_EQ((std::vector<std::string>{plan.slots.at(5), plan.slots.at(6), plan.slots.at(7)}),
              (std::vector<std::string>{"studio", "1", "1"}));

    ActAs(u"carol"); // administers studio only
    EXPECT_EQ(Root("Store_Load", {{0, kReplacement}}).hr, kAccessDenied);
    EXPECT_TRUE(TheModel().Find("\\Workspace\\Art"));

    ActAs(u"alice");
    const CommandOutcome broken = Root("Store_Load", {{0, "project Fresh\n  nonsense here\n"}});
    EXPECT_EQ(broken.hr, kBadArgument);
    EXPECT_EQ(broken.slots.at(0), "2");
    EXPECT_FALSE(broken.slots.at(1).empty());
    EXPECT_TRUE(TheModel().Find("\\Workspace\\Art"));

    ASSERT_EQ(Root("Store_Load", {{0, kReplacement}}).hr, win::S_OK);
    // The same namespace object answers from the new store.
    EXPECT_EQ(RunSlots(ns.Get(), "\\Workspace\\Art", "GetProperties", {{0, "Name"}}).hr, kNoSuchPath);
    EXPECT_EQ(RunSlots(ns.Get(), "\\Workspace\\Fresh", "GetProperties", {{0, "Name"}}).slots.at(0), "Fresh");
    // No users any more: anyone may load again.
    ActAs(u"bob");
    EXPECT_EQ(Root("Store_Load", {{0, kReplacement}}).hr, win::S_OK);
}

} // namespace
} // namespace qelsvc::test
