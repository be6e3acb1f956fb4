// qel's project verbs as a new user runs them on a fresh QEL_ROOT: a new
// project, list, unload and load again, labels, and login with the
// password on standard input (a wrong one: one line and exit status 1);
// a second server with its first user, a project on it and the log-on to
// it with that server's user.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ToolResult;

class QelProjectVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name() /
               "fresh";
        fs::remove_all(root.parent_path());
        fs::create_directories(root.parent_path());
    }
    // qel as `user`, standard input from `input`.
    ToolResult Qel(const std::vector<std::string>& args, const std::string& input, const std::string& user) {
        const fs::path in = root.parent_path() / "tool.in";
        std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
        const int saved = ::dup(STDIN_FILENO);
        const int fd = ::open(in.c_str(), O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
        ::setenv("QEL_USER", user.c_str(), 1);
        ToolResult result = qeltest::RunToolProcess(QEL_HOST_TOOL, args, root, root.parent_path());
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        return result;
    }
    fs::path root;
};

TEST_F(QelProjectVerbs, ANewUserMakesListsLogsOnAndReadsLabels) {
    struct Step {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out; // contained in standard output
        bool oneErrorLine;
        std::string user = "alice";
    };
    const Step steps[] = {
        {{"project", "new", "Notes"}, "", 0, "made project Notes", false},
        {{"project", "list"}, "", 0, "Notes\tlocal\n", false},
        {{"project", "unload", "Notes"}, "", 0, "unloaded project Notes", false},
        {{"project", "load", "Notes"}, "", 0, "loaded project Notes", false},
        {{"login", "Notes", "--password-stdin"}, "wrong\n", 1, "", true},
        {{"login", "Notes", "--password-stdin"}, "\n", 0, "logged on to project Notes", false},
        {{"login", "Notes"}, "", 1, "", true},
        {{"labels", "Art"}, "", 0, "release", false},
        {{"project", "load", "Missing"}, "", 1, "", true},
        {{"server", "add", "second", "--user", "carol", "--password-stdin"},
         "Pw-of-carol\n",
         0,
         "made server second with user carol",
         false},
        {{"server", "add", "second", "--user", "carol", "--password-stdin"}, "x\n", 1, "", true},
        {{"server", "add", "../up", "--user", "carol", "--password-stdin"}, "x\n", 1, "", true},
        {{"server", "list"}, "", 0, "local\t3 projects\nstudio\t1 project\nsecond\t0 projects\n", false},
        // Only a user logged on there acts on a server whose users have passwords.
        {{"project", "new", "Board", "--server", "second"}, "", 1, "", true},
        {{"login", "--server", "second", "--user", "carol", "--password-stdin"},
         "Pw-of-carol\n",
         0,
         "logged on to server second",
         false,
         "carol"},
        // A project on the new server logs on with that server's user only.
        {{"project", "new", "Board", "--server", "second"},
         "",
         0,
         "made project Board on server second",
         false,
         "carol"},
        {{"project", "new", "Lost", "--server", "nowhere"}, "", 1, "", true},
        {{"project", "list"}, "", 0, "Notes\tlocal\nBoard\tsecond\n", false},
        {{"project", "unload", "Board"}, "", 0, "unloaded project Board", false},
        {{"login", "Board", "--password-stdin"}, "\n", 1, "", true},
        {{"login", "Board", "--user", "carol", "--password-stdin"}, "wrong\n", 1, "", true},
        {{"login", "Board", "--user", "carol", "--password-stdin"},
         "Pw-of-carol\n",
         0,
         "logged on to project Board",
         false},
        {{"login", "Sketches", "--user", "carol", "--password-stdin"}, "\n", 0, "logged on to project Sketches", false},
        // A project no server has is named before a password is asked for.
        {{"login", "Nope", "--password-stdin"}, "", 1, "", true},
    };
    for (const Step& step : steps) {
        std::string line;
        for (const std::string& a : step.args) line += a + " ";
        ToolResult r = Qel(step.args, step.input, step.user);
        EXPECT_EQ(r.status, step.status) << line << r.err;
        EXPECT_NE(r.out.find(step.out), std::string::npos) << line << r.out;
        if (step.oneErrorLine) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << line << r.err;
            EXPECT_EQ(r.err.find("wrong"), std::string::npos) << line << r.err;
        }
    }
    // The new server's password is kept only as a hash.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(qeltest::FileContents(entry.path()).find("Pw-of-carol"), std::string::npos) << entry.path();
        }
    }
}

} // namespace

#endif
