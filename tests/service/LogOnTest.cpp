// Log-ons to a server whose users have passwords: what the service keeps
// of the password once the command ran, and who acts after a log-on, a
// log-off and for a process that names another user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "NamespaceFixture.h"

namespace qelsvc::test {
namespace {

// Checks who may act on a server once its users have passwords, and what remains of a password
// after a log-on. A log-on does two things: it admits the running process and leaves a ticket that
// a later process can use. SetActor stands for the start of such a process, since it drops the
// process's own log-on and leaves just the ticket to decide. The tests end log-ons by logging off,
// by moving the clock and by changing the user, then look at Admit, LoggedOnUser or a command's
// result.
constexpr const char* kTree = R"(
project Art
  file a.txt
    version 1 user=ann time=1700000000 content="one"
)";

// Gives ann a password and makes her the actor, but does not log her on. Tests that need a log-on
// do it themselves, so what is refused beforehand can be checked too.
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
    // The last row fails to log on, and its password has to be wiped all the same.
    const Case cases[] = {
        {"\\Workspace", "ProjectLoadEx", {{0, "Art"}, {1, "ann"}, {2, "Pw-of-ann"}}, 2},
        {"\\", "ConnectToServer", {{0, "ann"}, {1, "Pw-of-ann"}}, 1},
        {"\\", "ConnectToServer", {{0, "ann"}, {1, "wrong"}}, 1},
    };
    for (const Case& c : cases) {
        std::optional<Text> seen;
        // The hook receives the slots when the command ends, which is where a password left behind
        // would show. It copies the slot, so the checks can run after the command has returned.
        Controls().SetCommandEndHook([&](std::u16string_view, const std::vector<std::optional<Text>>& slots) {
            seen = slots.at(static_cast<std::size_t>(c.passwordSlot));
        });
        Run(c.path, c.op, c.in);
        ASSERT_TRUE(seen) << c.op;
        // Same length but all zeros: the slot is overwritten in place, 9 units for "Pw-of-ann" and
        // 5 for "wrong". Without the length check an empty slot would pass, as all_of holds for an
        // empty range.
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
    // The steps share one session and depend on their order. Listing the server's projects works
    // without a log-on, while checking out and creating a project do not. The second LogOff has
    // nothing left to end. The last step shows that ann's check-out does not let her act once she
    // is logged off.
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
    // Only ann holds a ticket. A process that names mallory is not given ann's log-on, whereas one
    // whose user was not named takes the single user logged on here.
    const Case cases[] = {
        {Actor{u"ann", u"m1"}, u"ann"},
        {Actor{u"mallory", u"m1"}, std::nullopt},
        {Actor{u"mallory", u"m1", /*named=*/false}, u"ann"}, // the only one logged on here
    };
    for (const Case& c : cases) {
        TheModel().SetActor(c.process); // a new process: no log-on of its own
        EXPECT_EQ(TheModel().LoggedOnUser(server), c.acting) << ToUtf8(c.process.user);
        // Admit and LoggedOnUser must agree: a server admits the process exactly when there is a
        // user to act for.
        EXPECT_EQ(TheModel().Admit(server), c.acting ? win::S_OK : kNotLoggedOn) << ToUtf8(c.process.user);
    }
}

TEST_F(LogOnTest, EntryPointsOnTheRootOrWorkspaceKeepItemsOfAServerNobodyIsLoggedOnTo) {
    LogOnAsActor();
    // The identifier is fetched while ann is still logged on, because the same command is refused
    // after the log-off; the table then tries to turn it back into a path.
    const std::string id = Run("\\", "NamespacePathToUniqueIdentifier", {{0, "\\Workspace\\Art\\a.txt"}}).slots[0];
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(Run("\\Workspace\\Art", "LogOff").hr, win::S_OK);
    struct Case {
        const char* path;
        const char* op;
        std::map<int, std::string> in;
        win::HRESULT expected;
    };
    // These commands run on the root but name the item in a slot, so checking the path they run on
    // would not be enough. Accepting a path in the browse dialog answers as if there were no such
    // item; the others say that nobody is logged on.
    const Case cases[] = {
        {"\\", "BrowseForObject", {{0, "!Accept:\\Workspace\\Art\\a.txt"}}, kNoSuchItem},
        {"\\", "BrowseForObject", {{0, "!SetRoot:\\Workspace\\Art"}}, kNotLoggedOn},
        {"\\", "NamespacePathToUniqueIdentifier", {{0, "\\Workspace\\Art\\a.txt"}}, kNotLoggedOn},
        {"\\", "UniqueIdentifierToNamespacePath", {{0, id}}, kNotLoggedOn},
        {"\\Workspace\\Art\\a.txt", "PrefetchProperties", {{0, "Comment"}}, kNotLoggedOn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.path, c.op, c.in).hr, c.expected) << c.op << " " << c.in.begin()->second;
    }
}

TEST_F(LogOnTest, ListingsLeaveOutWhatIsBelowAProjectOfAServerNobodyIsLoggedOnTo) {
    using Infos = qelcontract::slots::GetChildNodeInfos;
    using Plan = qelcontract::slots::StoreLoadPlan;
    // The case without a log-on has to come first, as the log-on made in the second round lasts.
    for (const bool loggedOn : {false, true}) {
        if (loggedOn) LogOnAsActor();
        const CommandOutcome infos =
            Run("\\Workspace", "GetChildNodeInfos", {{Infos::kFromFirst, "1"}, {Infos::kMost, "5"}});
        ASSERT_EQ(infos.hr, win::S_OK);
        EXPECT_EQ(infos.slots.at(Infos::kOutFirstEntry + Infos::kEntryName), "Art");
        // The project itself is listed in both rounds; it is its local path that stays empty until
        // someone is logged on.
        EXPECT_EQ(infos.slots.at(Infos::kOutFirstEntry + Infos::kEntryLocalPath).empty(), !loggedOn);
        const CommandOutcome plan = Run("\\", "Store_LoadPlan");
        ASSERT_EQ(plan.hr, win::S_OK);
        EXPECT_EQ(plan.slots.at(Plan::kOutFirstEntry + Plan::kEntryVersions), loggedOn ? "1" : "") << loggedOn;
    }
}

// An item is checked when it is added and again when the selection is read: the file added during
// the log-on is gone after the log-off. The first-item call then finds an empty selection, and
// asking for the one after the file fails because the file is no longer in it.
TEST_F(LogOnTest, TheSelectionHoldsNoItemOfAServerNobodyIsLoggedOnTo) {
    const Sys file(u"\\Workspace\\Art\\a.txt");
    EXPECT_EQ(ns->AddToSelection(0, file), kNotLoggedOn);
    LogOnAsActor();
    ASSERT_EQ(ns->AddToSelection(0, file), win::S_OK);
    ASSERT_EQ(Run("\\Workspace\\Art", "LogOff").hr, win::S_OK);
    Sys first, next;
    EXPECT_EQ(ns->GetFirstSelected(0, first.Out()), kNoMore);
    EXPECT_EQ(ns->GetNextSelected(0, file, next.Out()), kNoSuchItem);
}

TEST_F(LogOnTest, ALogOnOfThisProcessEndsWhenItsTicketExpires) {
    const ServerId server = TheModel().TheStore().DefaultServer();
    long long now = 1'700'000'000;
    // The clock reads `now` by reference, so adding to the variable moves the model's time.
    TheModel().SetClock([&] { return now; });
    struct Case {
        const char* hours;
        long long later;
        win::HRESULT expected;
        win::HRESULT laterProcess;
    };
    // Two hours are 7200 seconds: after 7199 the ticket still holds, at exactly 7200 it has
    // expired, for this process as for a later one. With "0" there is nothing for a later process
    // to use, while this one is still admitted after 1000000 seconds, more than eleven days.
    const Case cases[] = {
        {"2", 2 * 3600 - 1, win::S_OK, win::S_OK},
        {"2", 2 * 3600, kNotLoggedOn, kNotLoggedOn},
        {"0", 1'000'000, win::S_OK, kNotLoggedOn}, // holds for this process only, however long it runs
    };
    for (const Case& c : cases) {
        ::setenv("QEL_TICKET_HOURS", c.hours, 1);
        // The lifetime is settled at log-on: the variable is set just for this call and is gone
        // again when Admit is asked. Each row logs on anew, so time added by earlier rows does not
        // count against it.
        LogOnAsActor();
        ::unsetenv("QEL_TICKET_HOURS");
        EXPECT_EQ(TheModel().Admit(server), win::S_OK) << c.hours;
        now += c.later;
        EXPECT_EQ(TheModel().Admit(server), c.expected) << c.hours << " " << c.later;
        // Naming the same user again drops the process's own log-on, so the next Admit rests on
        // the ticket alone.
        TheModel().SetActor(Actor{u"ann", u"m1"});
        EXPECT_EQ(TheModel().Admit(server), c.laterProcess) << "a later process, " << c.hours;
    }
    // The clock refers to a local variable and must be taken out before the test returns.
    TheModel().SetClock({});
}

TEST_F(LogOnTest, ANewPasswordOrARemovalEndsTheUsersTickets) {
    const ServerId server = TheModel().TheStore().DefaultServer();
    LogOnAsActor();
    ASSERT_EQ(TheModel().PutUser(u"bob", u"Pw-of-bob", false), win::S_OK);
    struct Case {
        const char* name;
        std::function<win::HRESULT()> change;
    };
    // In the second case bob is back with a password when the check is made, so what is tested is
    // that his old ticket does not come back with him.
    const Case cases[] = {
        {"new password", [&] { return TheModel().SetPassword(u"bob", u"Pw-2"); }},
        {"removed and added again",
         [&] {
             const win::HRESULT hr = TheModel().RemoveUser(u"bob");
             return hr == win::S_OK ? TheModel().PutUser(u"bob", u"Pw-of-bob", false) : hr;
         }},
    };
    for (const Case& c : cases) {
        TheModel().SetActor(Actor{u"bob", u"m1"});
        LogOnAsActor();
        TheModel().SetActor(Actor{u"ann", u"m1"}); // a later process of ann's
        // Ann is admitted through the ticket from her log-on at the top, which bob's log-on must
        // not have replaced. The change is then made while she is the actor, so bob's ticket has
        // to end without his process taking part.
        ASSERT_EQ(TheModel().Admit(server), win::S_OK) << c.name;
        ASSERT_EQ(c.change(), win::S_OK) << c.name;
        TheModel().SetActor(Actor{u"bob", u"m1"});
        EXPECT_EQ(TheModel().LoggedOnUser(server), std::nullopt) << c.name;
        TheModel().SetActor(Actor{u"ann", u"m1"});
    }
    // Her own new password ends ann's log-on in this process too.
    LogOnAsActor();
    // No SetActor follows this time, so the check covers the log-on held by the running process
    // and not just the ticket.
    ASSERT_EQ(TheModel().SetPassword(u"ann", u"Pw-2"), win::S_OK);
    EXPECT_EQ(TheModel().LoggedOnUser(server), std::nullopt);
}

} // namespace
} // namespace qelsvc::test
