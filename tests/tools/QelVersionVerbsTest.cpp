// qel's version-control verbs as two new users (alice and bob) run them on
// one fresh QEL_ROOT: check out, edit, check in, history, cat, status,
// latest with each overwrite mode, undo, labels, roll back, rename, delete,
// mkdir, import, and one-line errors with exit status 1.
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
using qeltest::ToolResult;

// The tool is given forward slashes, while the expected output names the same item with
// backslashes.
constexpr const char* kMap = "/Workspace/Art/maps/level1.map";

// One run of the tool and what it must give. Steps of one list share a root and run in order, so a
// row may rest on the rows before it: "(version 4)" holds only because nothing has checked in
// earlier.
struct Step {
    const char* user;
    std::vector<std::string> args;
    int status;
    std::string out;            // contained in standard output ("" no test)
    // A text here also makes RunSteps demand that standard error is exactly one line.
    std::string err = "";       // contained in standard error ("" none expected)
    // Null leaves the working copy as the previous steps left it.
    const char* edit = nullptr; // the working copy of level1.map gets this text first
};

// Gives each test its own directory named after the test, and switches users through QEL_USER in
// this process's environment, which is put back afterwards.
class QelVersionVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        // QEL_ROOT must be set, since a path cannot be built from a null pointer. Only the parent
        // of "fresh" is created below, so the first run of the tool meets a root that does not
        // exist yet.
        root = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name() /
               "fresh";
        // Removing the parent rather than the root also clears files a test put beside it, such as
        // new.txt, from an earlier run.
        fs::remove_all(root.parent_path());
        fs::create_directories(root.parent_path());
        const char* user = std::getenv("QEL_USER");
        // An unset variable is kept as an empty string, which TearDown reads as the sign to unset
        // it again.
        savedUser = user ? user : "";
    }
    void TearDown() override {
        if (savedUser.empty()) {
            ::unsetenv("QEL_USER");
        } else {
            ::setenv("QEL_USER", savedUser.c_str(), 1);
        }
    }
    // The user is not an argument of the tool but goes through the environment. The setting stays
    // in this process until the next call or TearDown.
    ToolResult Qel(const char* user, const std::vector<std::string>& args) {
        ::setenv("QEL_USER", user, 1);
        return qeltest::RunToolProcess(QEL_HOST_TOOL, args, root, root.parent_path());
    }
    // Runs the steps in order, each after its optional edit. The user and the joined arguments
    // label a failure, for example "bob: history /Workspace/Art/maps/level1.map ".
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            std::string line;
            for (const std::string& a : step.args) line += a + " ";
            if (step.edit) {
                // The edit goes to this one file whatever path the step's arguments name.
                const fs::path working = root / "workspace" / "files" / "Art" / "maps" / "level1.map";
                fs::create_directories(working.parent_path());
                // The temporary stream is flushed and closed at the end of this statement, so the
                // tool started below finds the whole text on disk.
                std::ofstream(working, std::ios::binary | std::ios::trunc) << step.edit;
            }
            const ToolResult r = Qel(step.user, step.args);
            qeltest::ExpectRun(r, std::string(step.user) + ": " + line, step.status, step.out, step.err);
            if (!step.err.empty()) {
                // The first line break must also be the last character: for "bad\n" both sides are
                // 3. A second line or a missing final break fails.
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            }
        }
    }

    fs::path root;
    std::string savedUser;
};

// The order carries the test. Alice's check-out is what refuses bob, and her check-in makes
// version 4. The later text "mine" is written with no check-out, so "never" and "ask" must both
// keep it and only "always" replaces it, after which status is up to date again. A refused request
// ends with 1, an unknown option value with 2.
TEST_F(QelVersionVerbs, CheckOutEditCheckInAndReadBack) {
    RunSteps({
        {"alice", {"checkout", kMap}, 0, "checked out \\Workspace\\Art\\maps\\level1.map"},
        {"bob",
         {"checkout", kMap},
         1,
         "",
         "cannot check out \\Workspace\\Art\\maps\\level1.map: checked out exclusively by alice since "},
        {"bob", {"status", kMap}, 0, "checked out exclusively by alice"},
        {"alice", {"checkin", "-m", "edited", kMap}, 0, "(version 4)", "", "level 1, edited"},
        {"bob", {"cat", std::string(kMap) + "@4"}, 0, "level 1, edited"},
        {"bob", {"cat", std::string(kMap) + "@1"}, 0, "level 1, draft"},
        {"bob", {"history", kMap}, 0, "version 4"},
        {"bob", {"history", "--json", kMap}, 0, "\"comment\": \"edited\""},
        {"alice", {"status", "/Workspace/Art/maps"}, 0, "level1.map  have 4, latest 4  up to date"},
        {"alice", {"latest", "--overwrite", "never", kMap}, 0, "kept the changed working copy", "", "mine"},
        {"alice", {"status", "--json", kMap}, 0, "\"changed_locally\": true"},
        {"alice", {"latest", "--overwrite", "ask", kMap}, 0, "kept the changed working copy"},
        {"alice", {"latest", "--overwrite", "always", kMap}, 0, "got \\Workspace"},
        {"alice", {"status", kMap}, 0, "up to date"},
        {"alice", {"cat", std::string(kMap) + "@9"}, 1, "", "has no version 9"},
        {"alice", {"checkout", "/Workspace/Art/nothere"}, 1, "", "unknown path \\Workspace\\Art\\nothere"},
        {"alice", {"checkout", "/Workspace/Art/maps"}, 1, "", "give -r"},
        {"alice", {"latest", "--overwrite", "sometimes", kMap}, 2, "", "sometimes"},
    });
}

// The property set on the folder makes the check-in of a file below it fail without a comment; the
// undo then drops the text "scribbled" and leaves version 3 the latest. Rolling back to version 1
// adds version 4 with the old text instead of removing versions, and the history follows the file
// through its rename.
TEST_F(QelVersionVerbs, CommentsUndoLabelsRollBackAndTheTree) {
    RunSteps({
        {"alice", {"set", "/Workspace/Art", "CheckInCommentRequired", "1"}, 0, ""},
        {"alice", {"checkout", "-r", "/Workspace/Art/maps"}, 0, "level2.map"},
        {"alice", {"checkin", kMap}, 1, "", "0x8007000D", "scribbled"},
        {"alice",
         {"undo", "-r", "/Workspace/Art/maps"},
         0,
         "undid the check-out of \\Workspace\\Art\\maps\\level1.map"},
        {"alice", {"status", kMap}, 0, "level1.map  have 3, latest 3  up to date"},
        {"bob", {"label", "add", std::string(kMap) + "@1", "alpha", "-m", "old"}, 0, "labelled"},
        {"alice", {"label", "list", kMap}, 0, "label alpha  on version 1  bob  old"},
        {"alice", {"label", "remove", kMap, "alpha"}, 0, "removed label alpha"},
        {"alice", {"label", "remove", kMap, "alpha"}, 1, "", "no label alpha"},
        {"alice", {"rollback", std::string(kMap) + "@1"}, 0, "(now version 4)"},
        {"bob", {"cat", kMap}, 0, "level 1, draft"},
        {"alice", {"rename", kMap, "first.map"}, 0, "renamed to \\Workspace\\Art\\maps\\first.map"},
        {"alice", {"history", "/Workspace/Art/maps/first.map"}, 0, "version 4"},
        {"alice", {"mkdir", "/Workspace/Art", "sounds"}, 0, "made \\Workspace\\Art\\sounds\n"},
        {"alice", {"delete", "/Workspace/Art/sounds"}, 0, "deleted \\Workspace\\Art\\sounds"},
        {"alice", {"tree", "/Workspace/Art/sounds"}, 1, "", "unknown path"},
    });
    // Lies beside the client root, not in it, so the import reads an ordinary file from outside.
    // Its neighbour none.txt is not created, which is what makes the last import fail.
    const fs::path local = root.parent_path() / "new.txt";
    std::ofstream(local) << "fresh";
    RunSteps({
        {"bob", {"import", "/Workspace/Code", local.string(), "-m", "first"}, 0, "imported"},
        {"alice", {"cat", "/Workspace/Code/new.txt@1"}, 0, "fresh"},
        {"alice", {"import", "/Workspace/Code", (root.parent_path() / "none.txt").string()}, 1, "", "cannot import"},
    });
}

// A version whose stored bytes were damaged is refused with the code that
// says so, by every verb that reads it.
TEST_F(QelVersionVerbs, ADamagedVersionIsNamedAsSuch) {
    // This run fills the new root with its object store. Without it the directory iterator below
    // would throw on a missing path.
    ASSERT_EQ(Qel("alice", {"tree", "/Workspace/Code"}).status, 0);
    for (const auto& entry : fs::recursive_directory_iterator(root / "servers" / "local" / "objects")) {
        // Files directly in a directory named tmp are left alone; the rest are damaged, so the
        // test need not know which object holds build.sh.
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "tmp") {
            // The file keeps its name and place and only its content changes, so the verbs must
            // notice the bad content and not a missing object.
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "junk";
        }
    }
    RunSteps({
        {"alice",
         {"cat", "/Workspace/Code/build.sh"},
         1,
         "",
         "is corrupted and unreadable; store: the content object "},
        {"alice",
         {"latest", "/Workspace/Code/build.sh"},
         1,
         "",
         "is corrupted and unreadable; store: the content object "},
    });
}

} // namespace

#endif
