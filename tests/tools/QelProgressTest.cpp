// Long work over many files shows how far it came on a terminal (not with
// -q, not without a terminal), and Ctrl-C stops it at a file boundary,
// saying how far it got and how to go on; the same command again passes
// over what was done. Ctrl-C comes from the test, once the bar shows the
// file the test control QEL_TEST_HOLD_AT_FILE holds qel at.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TerminalTool.h"
#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInterrupted = 130;
constexpr int kFiles = 150;

class QelProgress : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base);
        fs::create_directories(base / "many files");
        for (int i = 1; i <= kFiles; ++i) std::ofstream(base / "many files" / ("f" + std::to_string(i) + ".txt")) << i;
        for (const char* name : {"QEL_USER", "QEL_SERVER_ROOT"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("QEL_SERVER_ROOT", (base / "server").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    qeltest::ToolResult Qel(const std::string& user, const std::vector<std::string>& args) {
        ::setenv("QEL_USER", user.c_str(), 1);
        return qeltest::RunToolProcess(QEL_HOST_TOOL, args, base / user, base);
    }
    // The files below "many files" imported by alice; bob's client root joins.
    void ImportMany() {
        ASSERT_EQ(Qel("alice", {"import", "/Workspace/Code", Many()}).status, 0);
        ASSERT_EQ(Qel("bob", {"tree", "/Workspace/Code"}).status, 0);
    }
    std::string Many() const { return (base / "many files").string(); }

    fs::path base;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

struct StopCase {
    const char* user;
    std::vector<std::string> args;
    std::size_t holdAt; // the file after which Ctrl-C comes
    std::size_t total;  // of the bar
    std::string stopped;
    std::string resumed; // in the output of the same command again
};

TEST_F(QelProgress, CtrlCStopsAtAFileBoundaryAndTheSameCommandGoesOn) {
    ASSERT_EQ(Qel("bob", {"tree", "/Workspace/Code"}).status, 0);
    const std::vector<StopCase> cases{
        // One command of the service, stopped through its progress events.
        {"alice",
         {"import", "/Workspace/Code", Many()},
         64,
         150,
         "stopped by Ctrl-C after 64 of 150 files; `qel import --skip-existing /Workspace/Code '" + Many() +
             "'` goes on (what is done is passed over)",
         "imported 86 files into \\Workspace\\Code (64 already there passed over)"},
        {"bob",
         {"latest", "-r", "/Workspace/Code"},
         64,
         152,
         "stopped by Ctrl-C after 64 of 152 files; run the same command again to go on",
         "updated \\Workspace\\Code"},
        // A verb that walks the files itself.
        {"alice",
         {"checkout", "-r", "/Workspace/Code/many files"},
         10,
         150,
         "stopped by Ctrl-C after 10 of 150 files; run the same command again to go on",
         "checked out 150 of 150 files"},
    };
    for (const StopCase& c : cases) {
        std::string line = c.user;
        for (const std::string& a : c.args) line += " " + a;
        qeltest::OnTerminal run(
            base / c.user, base, c.args,
            {std::string("QEL_USER=") + c.user, "QEL_TEST_HOLD_AT_FILE=" + std::to_string(c.holdAt)});
        ASSERT_TRUE(run.WaitFor("] " + std::to_string(c.holdAt) + "/" + std::to_string(c.total))) << line << "\n"
                                                                                                  << run.Seen();
        run.Interrupt();
        EXPECT_EQ(run.Wait(), kInterrupted) << line << "\n" << run.Seen();
        EXPECT_NE(run.Seen().find(c.stopped), std::string::npos) << line << "\n" << run.Seen();
        std::vector<std::string> again = c.args;
        if (again[0] == "import") again.insert(again.begin() + 1, "--skip-existing");
        const qeltest::ToolResult resumed = Qel(c.user, again);
        EXPECT_EQ(resumed.status, 0) << line << "\n" << resumed.out << resumed.err;
        EXPECT_NE(resumed.out.find(c.resumed), std::string::npos) << line << "\n" << resumed.out;
    }
    // Nothing was lost or made twice: every file is there with its bytes,
    // and bob's working copies are all up to date.
    const qeltest::ToolResult last = Qel("alice", {"cat", "/Workspace/Code/many files/f150.txt"});
    EXPECT_EQ(last.out, "150");
    const std::string tree = Qel("alice", {"tree", "/Workspace/Code/many files"}).out;
    int files = 0;
    for (std::size_t at = tree.find(".txt  file"); at != std::string::npos; at = tree.find(".txt  file", at + 1))
        ++files;
    EXPECT_EQ(files, kFiles) << tree;
    const qeltest::ToolResult latest = Qel("bob", {"latest", "-r", "/Workspace/Code"});
    EXPECT_EQ(latest.status, 0);
    EXPECT_EQ(latest.out.find("got "), std::string::npos) << latest.out;
    EXPECT_EQ(qeltest::FileContents(base / "bob" / "workspace" / "files" / "Code" / "many files" / "f77.txt"), "77");
}

// The bar is for a user at a terminal: -q keeps it off, and so does output
// that goes to a file.
TEST_F(QelProgress, TheBarShowsOnlyOnATerminalAndNotWithQuiet) {
    ImportMany();
    ASSERT_EQ(Qel("bob", {"checkout", "-r", "/Workspace/Code/many files"}).status, 0);
    for (int i = 1; i <= kFiles; ++i) {
        std::ofstream(base / "bob" / "workspace" / "files" / "Code" / "many files" / ("f" + std::to_string(i) + ".txt"),
                      std::ios::trunc)
            << "edited " << i;
    }
    struct BarCase {
        std::vector<std::string> args;
        bool onTerminal;
        bool bar;
        int status;
    };
    const std::vector<BarCase> cases{
        {{"latest", "-r", "/Workspace/Code"}, true, true, 0},
        {{"latest", "-r", "-q", "/Workspace/Code"}, true, false, 0},
        {{"latest", "-r", "/Workspace/Code"}, false, false, 0},
        {{"diff", "-r", "/Workspace/Code/many files"}, true, true, 1},
        {{"diff", "-r", "-q", "--stat", "/Workspace/Code/many files"}, true, false, 1},
        {{"diff", "-r", "/Workspace/Code/many files"}, false, false, 1},
        {{"undo", "-r", "/Workspace/Code/many files"}, true, true, 0},
        {{"checkout", "-q", "-r", "/Workspace/Code/many files"}, true, false, 0},
    };
    for (const BarCase& c : cases) {
        std::string line = "bob";
        for (const std::string& a : c.args) line += " " + a;
        std::string err;
        if (c.onTerminal) {
            qeltest::OnTerminal run(base / "bob", base, c.args, {"QEL_USER=bob"});
            EXPECT_EQ(run.Wait(), c.status) << line << "\n" << run.Seen();
            err = run.Seen();
        } else {
            const qeltest::ToolResult r = Qel("bob", c.args);
            EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
            err = r.err;
        }
        EXPECT_EQ(err.find("] 64/") != std::string::npos, c.bar) << line << "\n" << err;
    }
}

} // namespace

#endif
