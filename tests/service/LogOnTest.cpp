// Log-ons to a server whose users have passwords: what the service keeps
// of the password once the command ran, and who acts after a log-on, a
// log-off and for a process that names another user.
#include <gtest/gtest.h>

#include <algorithm>

#include "NamespaceFixture.h"

namespace qelsvc::test {
namespace {

constexpr const char* kTree = R"(
project Art
  file a.txt
    version 1 user=ann time=1700000000 content="one"
)";

class LogOnTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTree; }
    void SetUp() override {
        NamespaceFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(TheModel().PutUser(u"ann", u"Pw-of-ann", true), win::S_OK);
        TheModel().SetActor(Actor{u"ann", u"m1"});
    }
};

TEST_F(LogOnTest, TheServiceLeavesNoCopyOfThePasswordInTheCommandsSlots) {
    struct Case {
        const char* path;
        const char* op;
        std::map<int, std::string> in;
        int passwordSlot;
    };
    const Case cases[] = {
        {"\\Workspace", "ProjectLoadEx", {{0, "Art"}, {1, "ann"}, {2, "Pw-of-ann"}}, 2},
        {"\\", "ConnectToServer", {{0, "ann"}, {1, "Pw-of-ann"}}, 1},
        {"\\", "ConnectToServer", {{0, "ann"}, {1, "wrong"}}, 1},
    };
    for (const Case& c : cases) {
        std::optional<Text> seen;
        Controls().SetCommandEndHook([&](std::u16string_view, const std::vector<std::optional<Text>>& slots) {
            seen = slots.at(static_cast<std::size_t>(c.passwordSlot));
        });
        Run(c.path, c.op, c.in);
        ASSERT_TRUE(seen) << c.op;
        EXPECT_EQ(seen->size(), c.in.at(c.passwordSlot).size()) << c.op;
        EXPECT_TRUE(std::all_of(seen->begin(), seen->end(), [](char16_t unit) { return unit == 0; })) << c.op;
    }
}

TEST_F(LogOnTest, OnlyAUserLoggedOnHereActsAndALogOffEndsIt) {
    struct Step {
        const char* path;
        const char* op;
        std::map<int, std::string> in;
        win::HRESULT expected;
    };
    const Step steps[] = {
        {"\\Workspace\\Art\\a.txt", "CheckOut", {}, kNotLoggedOn},
        {"\\Workspace", "ProjectNewEx", {{0, "Mine"}}, kNotLoggedOn},
        {"\\", "Server_Projects", {}, win::S_OK},
        {"\\", "ConnectToServer", {{0, "ann"}, {1, "Pw-of-ann"}}, win::S_OK},
        {"\\Workspace\\Art\\a.txt", "CheckOut", {}, win::S_OK},
        {"\\Workspace\\Art", "LogOff", {}, win::S_OK},
        {"\\Workspace\\Art", "LogOff", {}, kNoMore},
        {"\\Workspace\\Art\\a.txt", "UndoCheckOut", {}, kNotLoggedOn},
    };
    for (const Step& step : steps) EXPECT_EQ(Run(step.path, step.op, step.in).hr, step.expected) << step.op;
}

TEST_F(LogOnTest, ALaterProcessActsOnlyForTheUserItNamesWhenThatOneHoldsATicket) {
    ASSERT_EQ(Run("\\", "ConnectToServer", {{0, "ann"}, {1, "Pw-of-ann"}}).hr, win::S_OK);
    const ServerId server = TheModel().TheStore().DefaultServer();
    struct Case {
        Actor process;
        std::optional<std::u16string> acting;
    };
    const Case cases[] = {
        {Actor{u"ann", u"m1"}, u"ann"},
        {Actor{u"mallory", u"m1"}, std::nullopt},
        {Actor{u"mallory", u"m1", /*named=*/false}, u"ann"},  // the only one logged on here
    };
    for (const Case& c : cases) {
        TheModel().SetActor(c.process);  // a new process: no log-on of its own
        EXPECT_EQ(TheModel().LoggedOnUser(server), c.acting) << ToUtf8(c.process.user);
        EXPECT_EQ(TheModel().Admit(server), c.acting ? win::S_OK : kNotLoggedOn) << ToUtf8(c.process.user);
    }
}

} // namespace
} // namespace qelsvc::test
