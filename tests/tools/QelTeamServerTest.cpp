// qel on a team server: alice and bob, each with a client root of their own
// on machines that share nothing but a PostgreSQL database
// (QEL_SERVER_URL), share a project: what one imports and checks in, the
// other gets, and the server's address is shown without a password.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PostgresTestDatabase.h"
#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ToolResult;

struct Step {
    const char* user; // whose client root, and who acts
    std::vector<std::string> args;
    int status;
    std::string out = ""; // contained in standard output ("" no test)
    std::string err = ""; // contained in standard error ("" none expected)
};

class QelTeamServer : public qeltest::PostgresTest {
protected:
    void TearDown() override {
        for (const char* name : {"QEL_USER", "QEL_SERVER_URL"}) ::unsetenv(name);
    }
    fs::path Working(const std::string& user, const std::string& file) const {
        return base / user / "workspace" / "files" / file;
    }
    // Each client root has a server root of its own, which stays empty: the
    // servers are on the database.
    ToolResult Qel(const std::string& user, const std::vector<std::string>& args) {
        ::setenv("QEL_USER", user.c_str(), 1);
        ::setenv("QEL_SERVER_URL", database.Url().c_str(), 1);
        ::setenv("QEL_SERVER_ROOT", (base / user / "unused-server-root").c_str(), 1);
        ToolResult r = qeltest::RunToolProcess(QEL_HOST_TOOL, args, base / user, base);
        ::unsetenv("QEL_SERVER_ROOT");
        return r;
    }
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            std::string line = std::string(step.user) + ": qel";
            for (const std::string& a : step.args) line += " " + a;
            qeltest::ExpectRun(Qel(step.user, step.args), line, step.status, step.out, step.err);
        }
    }
};

TEST_F(QelTeamServer, TwoClientRootsShareAProjectThroughTheDatabase) {
    const fs::path local = base / "plan.txt";
    std::ofstream(local) << "the plan";
    RunSteps({
        {"alice", {"project", "new", "Plans"}, 0, "made project Plans"},
        {"alice", {"import", "/Workspace/Plans", local.string()}, 0, "imported"},
        {"bob", {"cat", "/Workspace/Plans/plan.txt"}, 0, "the plan", "dbname='qel_test_"},
        {"bob", {"checkout", "/Workspace/Plans/plan.txt"}, 0},
        {"alice", {"checkout", "/Workspace/Plans/plan.txt"}, 1, "", "checked out"},
    });
    std::ofstream(Working("bob", "Plans/plan.txt"), std::ios::trunc) << "the plan, as bob sees it";
    RunSteps({
        {"bob", {"checkin", "/Workspace/Plans/plan.txt"}, 0},
        {"alice", {"latest", "-r", "/Workspace/Plans"}, 0},
    });
    EXPECT_EQ(qeltest::FileContents(Working("alice", "Plans/plan.txt")), "the plan, as bob sees it");
    EXPECT_FALSE(fs::exists(base / "alice" / "unused-server-root" / "servers.db"));
}

TEST_F(QelTeamServer, AServerUrlWithAPasswordIsRefusedWithoutShowingIt) {
    ::setenv("QEL_USER", "alice", 1);
    ::setenv("QEL_SERVER_URL", "postgresql://alice:s3cret@localhost/team", 1);
    const ToolResult r = qeltest::RunToolProcess(QEL_HOST_TOOL, {"project", "list"}, base / "alice", base);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("password file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
}

} // namespace

#endif
