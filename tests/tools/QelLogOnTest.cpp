// qel on a server whose user dana has a password: nobody acts there who
// has not logged on from that client root; QEL_USER only picks among those
// who have. The demo's local server, without passwords, asks nobody.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHint = "qel login PROJECT";
constexpr const char* kPlan = "/Workspace/Plans/plan.txt";

struct Step {
    const char* root; // whose client root
    const char* user; // QEL_USER
    std::vector<std::string> args;
    int status;
    std::string out = ""; // contained in standard output ("" no test)
    std::string err = ""; // contained in standard error ("" none expected)
    std::string input = "";
};

class QelLogOn : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base);
        fs::create_directories(base);
        for (const char* name : {"QEL_USER", "QEL_SERVER_ROOT", "QEL_TICKET_HOURS"}) {
            if (const char* value = std::getenv(name)) m_saved.emplace_back(name, value);
        }
        ::setenv("QEL_SERVER_ROOT", (base / "server").c_str(), 1);
        ::unsetenv("QEL_TICKET_HOURS");
        const fs::path local = base / "plan.txt";
        std::ofstream(local) << "the plan";
        plan = local.string();
        // dana makes the server "team" and a project there.
        RunSteps({
            {"dana",
             "dana",
             {"server", "add", "team", "--user", "dana", "--password-stdin"},
             0,
             "made server team",
             "",
             "Pw-of-dana\n"},
            {"dana",
             "dana",
             {"login", "--server", "team", "--password-stdin"},
             0,
             "logged on to server team",
             "",
             "Pw-of-dana\n"},
            {"dana", "dana", {"project", "new", "Plans", "--server", "team"}, 0, "made project Plans"},
            {"dana", "dana", {"import", "/Workspace/Plans", plan}, 0, "imported"},
        });
    }
    void TearDown() override {
        for (const char* name : {"QEL_USER", "QEL_SERVER_ROOT", "QEL_TICKET_HOURS"}) ::unsetenv(name);
        for (const auto& [name, value] : m_saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            std::string line = std::string(step.root) + " as " + step.user + ": qel";
            for (const std::string& a : step.args) line += " " + a;
            ::setenv("QEL_USER", step.user, 1);
            qeltest::ExpectRun(qeltest::RunToolProcess(QEL_HOST_TOOL, step.args, base / step.root, base, step.input),
                               line, step.status, step.out, step.err);
        }
    }
    // Every read and change of the project is refused in that client root
    // for that user, with the hint to log on.
    void RefusedEverything(const char* root, const char* user) {
        const std::vector<std::vector<std::string>> verbs = {
            {"cat", kPlan},
            {"tree", "/Workspace/Plans"},
            {"get", kPlan, "Comment"},
            {"set", kPlan, "Comment", "mine"},
            {"checkout", kPlan},
            {"import", "/Workspace/Plans", plan},
            {"delete", kPlan},
            {"project", "new", "Mine", "--server", "team"},
        };
        for (const auto& args : verbs) RunSteps({{root, user, args, 1, "", kHint}});
    }

    fs::path base;
    std::string plan;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(QelLogOn, DanaLoggedOnActsInLaterProcesses) {
    RunSteps(
        {{"dana", "dana", {"cat", kPlan}, 0, "the plan"}, {"dana", "dana", {"checkout", kPlan}, 0, "checked out"}});
}

// The tree of the workspace still shows the other servers' projects, and
// names the one nobody here is logged on to.
TEST_F(QelLogOn, TheTreeShowsAProjectNobodyHereIsLoggedOnTo) {
    RunSteps({{"dana", "mallory", {"tree", "/Workspace"}, 0, "Plans  project  [not logged on (qel login Plans)]"}});
}

TEST_F(QelLogOn, NobodyElseActsWithoutLoggingOn) {
    RefusedEverything("dana", "mallory"); // names a user without a ticket here
    RefusedEverything("mallory", "mallory");
    RefusedEverything("mallory", "dana"); // dana, but not logged on from this client root
    // A log-on with dana's password in mallory's client root makes dana act there.
    RunSteps({{"mallory",
               "mallory",
               {"login", "Plans", "--user", "dana", "--password-stdin"},
               1,
               "",
               "incorrect",
               "wrong\n"},
              {"mallory", "dana", {"login", "Plans", "--password-stdin"}, 0, "logged on", "", "Pw-of-dana\n"},
              {"mallory", "dana", {"cat", kPlan}, 0, "the plan"}});
}

// qel-service changes the users of a server for whoever is logged on to
// it as an administrator from that client root; the passwords come on
// standard input and show nowhere.
TEST_F(QelLogOn, AnAdministratorManagesTheServersUsersWithQelService) {
    struct ServiceStep {
        const char* root;
        const char* user; // QEL_USER
        std::vector<std::string> args;
        int status;
        std::string out = "";
        std::string err = "";
        std::string input = "";
    };
    const auto service = [&](const std::vector<ServiceStep>& steps) {
        for (const ServiceStep& step : steps) {
            std::string line = std::string(step.root) + ": qel-service";
            for (const std::string& a : step.args) line += " " + a;
            ::setenv("QEL_USER", step.user, 1);
            const qeltest::ToolResult r =
                qeltest::RunToolProcess(QEL_SERVICE_TOOL, step.args, base / step.root, base, step.input);
            qeltest::ExpectRun(r, line, step.status, step.out, step.err);
            for (const char* secret : {"Pw-of-erin", "New-of-erin"}) {
                EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << line;
            }
        }
    };
    const std::vector<std::string> add = {"user", "add", "erin", "--server", "team", "--password-stdin"};
    // mallory's client root has no ticket: naming the administrator is not
    // being logged on as one.
    service({
        {"mallory", "dana", add, 1, "", "nobody is logged on to server team from this client root", "Pw-of-erin\n"},
        {"dana", "dana", add, 0, "added user erin on server team", "", "Pw-of-erin\n"},
        {"dana", "dana", add, 1, "", "user erin exists on server team", "Pw-of-erin\n"},
        {"dana",
         "dana",
         {"user", "add", "frank", "--server", "team", "--password-stdin"},
         1,
         "",
         "the password is empty",
         "\n"},
        {"dana", "dana", {"user", "add", "frank", "--server", "team"}, 1, "", "no terminal to ask for the password on"},
        {"dana", "dana", {"user", "passwd", "zoe", "--server", "team"}, 1, "", "no user zoe on server team"},
        {"dana", "dana", {"user", "list", "--server", "team"}, 0, "dana  administrator\nerin\n"},
    });
    RunSteps({{"erin",
               "erin",
               {"login", "Plans", "--password-stdin"},
               0,
               "logged on",
               "not loaded: Plans on team (log on first: qel login Plans)",
               "Pw-of-erin\n"},
              {"erin", "erin", {"cat", kPlan}, 0, "the plan"}});
    // A new password ends the log-ons made with the old one.
    service({{"dana",
              "dana",
              {"user", "passwd", "erin", "--server", "team", "--password-stdin"},
              0,
              "changed the password of user erin on server team",
              "",
              "New-of-erin\n"}});
    RunSteps({{"erin", "erin", {"cat", kPlan}, 1, "", kHint},
              {"erin", "erin", {"login", "Plans", "--password-stdin"}, 1, "", "incorrect", "Pw-of-erin\n"},
              {"erin", "erin", {"login", "Plans", "--password-stdin"}, 0, "logged on", "", "New-of-erin\n"}});
    service({{"dana", "dana", {"user", "remove", "erin", "--server", "team"}, 0, "removed user erin on server team"}});
    RunSteps({{"erin", "erin", {"cat", kPlan}, 1, "", kHint}});
}

TEST_F(QelLogOn, ALoggedOffTicketIsRefused) {
    RunSteps({{"dana", "dana", {"logout", "Plans"}, 0, "logged off server team"},
              {"dana", "dana", {"logout", "Plans"}, 0, "was not logged on"}});
    RefusedEverything("dana", "dana");
}

TEST_F(QelLogOn, AnExpiredTicketIsRefused) {
    ::setenv("QEL_TICKET_HOURS", "0", 1);
    RunSteps({{"dana", "dana", {"login", "Plans", "--password-stdin"}, 0, "logged on", "", "Pw-of-dana\n"}});
    ::unsetenv("QEL_TICKET_HOURS");
    RefusedEverything("dana", "dana");
}

TEST_F(QelLogOn, TheDemoServerWithoutPasswordsAsksNobody) {
    RunSteps({{"mallory", "mallory", {"cat", "/Workspace/Art/maps/level1.map"}, 0, "level 1", "joined the server root"},
              {"mallory", "mallory", {"checkout", "/Workspace/Art/maps/level1.map"}, 0, "checked out"}});
}

} // namespace

#endif
