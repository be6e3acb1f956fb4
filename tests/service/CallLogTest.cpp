// Test controls seen through COM: the call log with the parameter slots of
// commands (passwords masked) and its bound, failures injected for one
// op-code and path, one transaction per command, and who acts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "qelcontract/QelNamespaceContract.h"
#include "ServiceTesting.h"
#include "qelplat/com.h"

namespace qelsvc::test {
namespace {

// Sends commands through a namespace object and checks what reached the call log and the model,
// with small handlers registered on the command engine. SetUp loads a project with two files and
// clears the log last, so a test finds only its own calls there. Run returns just the result code
// and frees the slots, which is why the tests look at the log or the model for everything else.
class CallLogTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure inside a called function only leaves that function, so it has to be
        // asked for before going on.
        if (HasFatalFailure()) return;
        Load("project Art\n  file a.txt\n  file b.txt\n");
        OpenNamespace(&ns);
        if (HasFatalFailure()) return;
        Controls().ClearLog();
    }
    void TearDown() override {
        if (ns) ns->Release();
        ServiceTest::TearDown();
    }
    // Passes eight slots whatever is given, the rest null, while count tells how many are filled:
    // two strings give count 2 of 8. Give at most eight, since the resize would drop further
    // strings without freeing them.
    win::HRESULT Run(const char* path, const char* op, std::vector<std::u16string> slots) {
        std::vector<win::BSTR> params;
        for (const auto& slot : slots) params.push_back(NewSys(slot));
        params.resize(8, nullptr);
        win::LONG count = static_cast<win::LONG>(slots.size());
        Sys p(path), o(op);
        win::HRESULT hr = ns->RunCommand(0, p, o, 0, nullptr, 8, &count, params.data());
        for (win::BSTR param : params) win::SysFreeString(param);
        return hr;
    }
    bool LogMentions(const std::string& text) {
        for (const Call& call : Controls().Calls()) {
            for (const std::string& arg : call.args) {
                if (arg.find(text) != std::string::npos) return true;
            }
        }
        return false;
    }
    IQelNamespace* ns = nullptr;
};

TEST_F(CallLogTest, CommandSlotsAreLoggedWithPasswordsMasked) {
    ASSERT_EQ(TheModel().PutUser(u"alice", u"s3cret-pass", true), win::S_OK);
    TheService().GetCommands().Register("SignOn", [](CommandContext& context) {
        return context.model.CheckPassword(context.Param(0), context.Param(1));
    });
    EXPECT_EQ(Run("\\Workspace", "SignOn", {u"alice", u"s3cret-pass"}), win::S_OK);
    EXPECT_EQ(Run("\\Workspace", "SignOn", {u"alice", u"wrong-pass"}), kLogonFailed);
    // LastArgs shows the later call, so a rejected password is masked as well.
    EXPECT_EQ(LastArgs("Command.SignOn"), (std::vector<std::string>{"alice", "***"}));

    Sys path("\\Workspace\\Art"), name("Password"), value("s3cret-pass"), extra(std::string_view(""));
    win::LONG result = 0, flags = 0;
    // The result does not matter here, only that the value, logged at index 3, is masked because
    // of the property's name.
    ns->SetProperty(-1, path, name, value, extra, &result, &flags);
    EXPECT_EQ(LastArgs("Namespace.SetProperty")[3], "***");
    EXPECT_FALSE(LogMentions("s3cret-pass"));
    EXPECT_FALSE(LogMentions("wrong-pass"));
}

TEST_F(CallLogTest, AFailureIsInjectedForOneOpCodeAndOnePath) {
    TheService().GetCommands().Register("CheckOut", [](CommandContext&) { return win::S_OK; });
    // The injection is good for one call. Another path or another op-code does not use it up, a
    // different case or a trailing backslash still matches, and the fourth call finds it spent.
    Controls().Inject("Command.CheckOut", win::E_FAIL, 1, "\\Workspace\\Art\\a.txt");
    EXPECT_EQ(Run("\\Workspace\\Art\\b.txt", "CheckOut", {}), win::S_OK);
    EXPECT_EQ(Run("\\Workspace\\Art\\A.TXT\\", "Publish", {}), kUnknownCommand);
    EXPECT_EQ(Run("\\Workspace\\Art\\A.TXT\\", "CheckOut", {}), win::E_FAIL);
    EXPECT_EQ(Run("\\Workspace\\Art\\a.txt", "CheckOut", {}), win::S_OK);
}

TEST_F(CallLogTest, ACommandThatFailsChangesNothing) {
    TheService().GetCommands().Register("Half", [](CommandContext& context) {
        // The write itself succeeds; it is the failing result returned afterwards that must undo
        // it.
        EXPECT_EQ(context.node->SetProperty(u"Comment", u"half done", 0), win::S_OK);
        return kCheckedOutByOther;
    });
    EXPECT_EQ(Run("\\Workspace\\Art\\a.txt", "Half", {}), kCheckedOutByOther);
    EXPECT_EQ(TheModel().Find(std::string_view("\\Workspace\\Art\\a.txt"))->FindStored(u"Comment"), nullptr);
}

TEST_F(CallLogTest, TheLogKeepsTheNewestCallsOnly) {
    // Three records too many push out 0, 1 and 2, so the oldest one left is 3.
    for (std::size_t i = 0; i < TestControls::kLogLimit + 3; ++i) {
        Controls().Record(Call{"Probe", {std::to_string(i)}, 0});
    }
    std::vector<Call> calls = Controls().Calls();
    ASSERT_EQ(calls.size(), TestControls::kLogLimit);
    EXPECT_EQ(calls.front().args[0], "3");
    EXPECT_EQ(calls.back().args[0], std::to_string(TestControls::kLogLimit + 2));
}

TEST_F(CallLogTest, TheActingUserComesFromQelUserAndTheMachineIsTheHost) {
    const char* previous = std::getenv("QEL_USER");
    // Copied, because setenv may invalidate the pointer getenv returned.
    std::string saved = previous ? previous : "";
    ::setenv("QEL_USER", "carol", 1);
    Actor actor = DefaultActor();
    EXPECT_EQ(ToUtf8(actor.user), "carol");
    // One byte is held back from gethostname so that the zeroed buffer stays terminated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(ToUtf8(actor.machine), host);
    ::unsetenv("QEL_USER");
    EXPECT_FALSE(DefaultActor().user.empty()) << "the login name stands in";
    if (previous) ::setenv("QEL_USER", saved.c_str(), 1);
}

} // namespace
} // namespace qelsvc::test
