// qel meets the habits users bring from other version-control tools: a
// mistyped verb or flag names the nearest one, help reaches every verb of
// a group, refusals state the fact and what to do next with the library's
// code last, and versions are named as PATH@N, @LABEL, @DATE or @latest.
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
using qeltest::ExpectRun;

// Runs qel as a separate process, once for each row of a table, and compares the exit status and
// pieces of the output with what the row expects. The rows of a test share one root and run in
// order, so a check-out, label or delete made by one row is the ground the next ones stand on.
// Tests share no state, since the fixture names a new root after each of them. Most steps work on
// this demo file, whose versions read "level 1, draft", "level 1, with rooms" (labelled release)
// and "level 1, lit"; a change to that demo content breaks many rows at once.
constexpr const char* kMap = "/Workspace/Art/maps/level1.map";

// One run of qel with its expected outcome. The two text fields treat an empty string differently,
// which matters when a row is added.
struct Case {
    const char* user;
    std::vector<std::string> args;
    // In these tables 2 answers an unknown or missing word on the command line and 1 a request
    // that was understood but refused. A diff that finds differences also gives 1, so there the
    // error text tells the two apart.
    int status;
    // A piece to find anywhere in standard output. Empty leaves the output unchecked, so a row
    // cannot prove that qel printed nothing.
    std::string out;
    // A piece to find in standard error. Empty is strict here: the run must write nothing to it.
    std::string err;
};

class QelConventions : public qeltest::QelToolFixture {
protected:
    // Runs the rows in order against the test's root. A failed row is recorded and the next one
    // still runs, so one early failure can bring on others in the rows that build on it; look at
    // the first one reported.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const qeltest::ToolResult r = Qel(c.args, c.user);
            // The user goes into the name of the step because alice and bob may give the very same
            // command with different outcomes.
            ExpectRun(r, std::string(c.user) + ": " + Line(c.args), c.status, c.out, c.err);
            if (!c.err.empty()) {
                // An error must be one line with its only newline at the end. This also gives
                // expected pieces that end in \n their force: they can match only at the very end
                // of the message, which is how a row checks that the code comes last.
                EXPECT_TRUE(OneLine(r.err)) << Line(c.args) << "\n" << r.err;
            }
        }
    }
};

TEST_F(QelConventions, AWordQelDoesNotKnowNamesTheNearestVerbOrFlag) {
    // Both kinds of suggestion are covered: a near spelling (chekout, ad, --mesage) and a word of
    // another tool that is spelled quite differently (ls for tree, commit for checkin). A word
    // close to nothing, frobnicate, must get the pointer to the help and no suggestion.
    RunCases({
        {"alice", {"ls", "/Workspace"}, 2, "", "qel: unknown verb ls: did you mean `qel tree`?"},
        {"alice", {"chekout", kMap}, 2, "", "unknown verb chekout: did you mean `qel checkout`?"},
        {"alice", {"commit", "-m", "x", kMap}, 2, "", "did you mean `qel checkin`?"},
        {"alice", {"frobnicate"}, 2, "", "qel: unknown verb frobnicate (`qel help` lists the verbs)"},
        {"alice", {"checkout", "--mesage", "x", kMap}, 2, "", "checkout has no flag --mesage: did you mean --message?"},
        {"alice", {"label", "ad", kMap, "x"}, 2, "", "unknown verb label ad: did you mean `qel label add`?"},
        {"alice", {"label"}, 2, "", "label takes a verb: add|remove|list"},
        {"alice", {"diff"}, 2, "", "qel: PATH is required (`qel help diff` shows its arguments)\n"},
    });
}

TEST_F(QelConventions, HelpReachesEveryVerbAndListsTheirArguments) {
    // Help that was asked for goes to standard output with status 0, while a wrong name after help
    // is an error like any other: status 2 and standard error. Plain help has two rows because a
    // row checks just one piece of the output.
    RunCases({
        {"alice", {"help", "project", "new"}, 0, "Usage: qel project new [OPTIONS] NAME", ""},
        {"alice", {"help", "label", "add"}, 0, "Usage: qel label add", ""},
        {"alice", {"help", "checkout"}, 0, "--shared", ""},
        {"alice", {"help"}, 0, "import FOLDER SOURCE...", ""},
        {"alice", {"help"}, 0, "label add|remove|list", ""},
        {"alice", {"help", "project", "nope"}, 2, "", "no verb project nope"},
    });
}

TEST_F(QelConventions, RefusalsStateTheFactAndTheNextStepWithTheCodeLast) {
    // The files to import lie beside the root, not in it, so the root is still left for qel's
    // first run to make.
    const fs::path folder = root.parent_path() / "tree";
    fs::create_directories(folder / "sub");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // qel starts.
    std::ofstream(folder / "sub" / "a.txt") << "a";
    // The byte FF cannot occur in UTF-8. The refusal below has to show it as the four visible
    // characters \xFF, so that the message itself stays readable text.
    const std::string badName = (root.parent_path() / "bad\xFFname.txt").string();
    std::ofstream(badName) << "b";
    // Alice's check-out comes first because bob's refusals need a holder. Bob's command is given
    // twice to check two pieces of one message; the time is matched only up to the first digit of
    // the year, as it is the moment of the run. The last row imports a folder holding a subfolder
    // with one file and expects a count of 1: folders are not counted.
    RunCases({
        {"alice", {"checkout", kMap}, 0, "checked out", ""},
        {"bob", {"checkout", kMap}, 1, "", "checked out exclusively by alice since 2"},
        {"bob",
         {"checkout", kMap},
         1,
         "",
         "ask them to check it in, or wait (`qel status PATH` names who holds what) (0x80070020)\n"},
        {"bob",
         {"checkin", "/Workspace/Art/readme.txt"},
         1,
         "",
         "cannot check in \\Workspace\\Art\\readme.txt: not checked out by you in this client root; `qel checkout "
         "PATH` "
         "first (0x8007009E)\n"},
        {"alice",
         {"label", "add", kMap, "release"},
         1,
         "",
         "label release exists on version 2; `qel label remove \\Workspace\\Art\\maps\\level1.map release` frees the "
         "name (0x800700B7)\n"},
        {"alice", {"checkout", "/Workspace/Art/maps"}, 1, "", "\\Workspace\\Art\\maps is a folder: give -r"},
        {"alice",
         {"checkout", "/Workspace/Art/maps/level1.map/History"},
         1,
         "",
         "\\Workspace\\Art\\maps\\level1.map\\History is no file but a \\VersionControl\\History\\"},
        {"alice", {"import", "/Workspace/Code", badName}, 1, "", "bad\\xFFname.txt: its name is not valid UTF-8"},
        {"alice", {"import", "/Workspace/Code", folder.string()}, 0, "imported 1 file into \\Workspace\\Code", ""},
    });
}

TEST_F(QelConventions, VersionsAreNamedByNumberLabelDateOrLatest) {
    // A name with an @ of its own, which could be misread as the file a at version b.txt. The rows
    // below reach it in two ways: with a closing @ that leaves the version empty, and after --,
    // where an @ is not split off.
    const fs::path odd = root.parent_path() / "a@b.txt";
    std::ofstream(odd) << "at in the name";
    // The order matters. Messages that speak of versions 1 to 3 must come before the rollback,
    // which adds version 4 with the text of version 2; that is why @latest reads "level 1, lit"
    // early on and "level 1, with rooms" at the end. Likewise status finds something newer only
    // because the row before it fetched version 1, and the rollback uses the label shipped that
    // was added two rows earlier.
    RunCases({
        {"alice", {"cat", std::string(kMap) + "@1"}, 0, "level 1, draft", ""},
        {"alice", {"cat", std::string(kMap) + "@release"}, 0, "level 1, with rooms", ""}, // the label marks version 2
        {"alice", {"cat", std::string(kMap) + "@RELEASE"}, 0, "level 1, with rooms", ""}, // labels ignore case
        {"alice", {"cat", std::string(kMap) + "@latest"}, 0, "level 1, lit", ""},
        {"alice", {"cat", std::string(kMap) + "@2999-01-01"}, 0, "level 1, lit", ""},
        {"alice",
         {"cat", std::string(kMap) + "@2000-01-01"},
         1,
         "",
         "had no version yet at 2000-01-01 (version 1 is of "},
        {"alice", {"cat", std::string(kMap) + "@9"}, 1, "", "has no version 9 (its versions are 1 to 3;"},
        {"alice", {"cat", std::string(kMap) + "@beta"}, 1, "", "has no version or label beta"},
        {"alice", {"import", "/Workspace/Art", odd.string()}, 0, "imported 1 file", ""},
        {"alice", {"cat", "/Workspace/Art/a@b.txt@"}, 0, "at in the name", ""},
        {"alice", {"cat", "--", "/Workspace/Art/a@b.txt"}, 0, "at in the name", ""},
        {"alice", {"run", "/Workspace/Art", "GetProperties", "--", "Com@ment"}, 0, "[0] Com@ment -> ", ""},
        {"alice", {"latest", std::string(kMap) + "@1"}, 0, "got \\Workspace\\Art\\maps\\level1.map (version 1)", ""},
        {"alice", {"status", kMap}, 0, "newer on the server", ""},
        {"alice", {"latest", std::string(kMap) + "@latest"}, 0, "(version 3)", ""},
        {"alice", {"label", "add", std::string(kMap) + "@release", "shipped"}, 0, "labelled", ""},
        {"alice", {"label", "list", kMap}, 0, "label shipped  on version 2", ""},
        {"alice", {"rollback", std::string(kMap) + "@shipped"}, 0, "back to version 2 (now version 4)", ""},
        {"alice", {"cat", std::string(kMap) + "@latest"}, 0, "level 1, with rooms", ""},
    });
}

TEST_F(QelConventions, DiffShowsWhatChangedAndExitsOneWhenSomethingDid) {
    // Working copies lie below workspace/files without the leading Workspace of the server path.
    // The file appears only with the check-out in the second row, so the first diff has nothing to
    // compare.
    const fs::path working = root / "workspace" / "files" / "Art" / "maps" / "level1.map";
    const std::string at1 = std::string(kMap) + "@1", at3 = std::string(kMap) + "@3";
    RunCases({
        {"alice", {"diff", kMap}, 1, "", "no working copy of \\Workspace\\Art\\maps\\level1.map to compare"},
        {"alice", {"checkout", kMap}, 0, "checked out", ""},
        {"alice", {"diff", kMap}, 0, "", ""},
    });
    // The row above could not check for silence, as an empty expected output is not compared. This
    // run does, and stops the test if an untouched copy shows a difference.
    ASSERT_EQ(Qel({"diff", kMap}).out, "");
    // The stored version has no newline at its end, so the first line counts as changed although
    // its words are the same. That makes one line removed and two added: the hunk -1,1 +1,2, and
    // the 3 ++- of --stat.
    std::ofstream(working, std::ios::trunc) << "level 1, lit\nsecond line\n";
    RunCases({
        {"alice",
         {"diff", kMap},
         1,
         "--- \\Workspace\\Art\\maps\\level1.map@3\n+++ \\Workspace\\Art\\maps\\level1.map (working copy)\n"
         "@@ -1,1 +1,2 @@\n-level 1, lit\n\\ No newline at end of file\n+level 1, lit\n+second line\n",
         ""},
        {"alice", {"diff", "--stat", kMap}, 1, "| 3 ++-\n 1 file changed, 2 insertions(+), 1 deletion(-)\n", ""},
        {"alice", {"diff", at1}, 1, "--- \\Workspace\\Art\\maps\\level1.map@1\n", ""},
        {"alice", {"diff", at1, at3}, 1, "-level 1, draft\n\\ No newline at end of file\n+level 1, lit\n", ""},
        {"alice", {"diff", at1, "@release"}, 1, "+level 1, with rooms", ""},
        {"alice", {"diff", at3, at3}, 0, "", ""},
        {"alice", {"diff", "--json", kMap}, 1, "\"added\": 2,\n  \"removed\": 1,", ""},
        {"alice", {"diff", at1, "/Workspace/Art/readme.txt@1"}, 1, "", "compares versions of one file"},
    });
    // The length of 3 is needed: without it the string would end at the zero byte and the file
    // would hold just "a". The zero byte is what makes this content binary.
    std::ofstream(working, std::ios::trunc | std::ios::binary) << std::string("a\0b", 3);
    RunCases({{"alice",
               {"diff", kMap},
               1,
               "binary files \\Workspace\\Art\\maps\\level1.map@3 and \\Workspace\\Art\\maps\\level1.map "
               "(working copy) differ\n",
               ""}});
}

// A folder: every changed working copy below it against the version it
// was made from, one summary over all with --stat; unchanged and missing
// copies say nothing.
TEST_F(QelConventions, DiffOfAFolderComparesEveryChangedWorkingCopyBelowIt) {
    const fs::path maps = root / "workspace" / "files" / "Art" / "maps";
    // Fetching the folder first gives every file below it a working copy, so the diff that follows
    // compares real files and must still find no change. The check-out then covers both maps
    // before they are overwritten.
    RunCases({
        {"alice", {"latest", "-r", "/Workspace/Art"}, 0, "updated", ""},
        {"alice", {"diff", "-r", "/Workspace/Art"}, 0, "", ""},
        {"alice", {"checkout", "-r", "/Workspace/Art/maps"}, 0, "checked out 2 of 2 files", ""},
    });
    std::ofstream(maps / "level1.map", std::ios::trunc) << "level 1, lit\nsecond line\n";
    std::ofstream(maps / "level2.map", std::ios::trunc | std::ios::binary) << std::string("a\0b", 3);
    // Paths as qel prints them, with backslashes, while the arguments use forward slashes.
    const std::string level1 = "\\Workspace\\Art\\maps\\level1.map", level2 = "\\Workspace\\Art\\maps\\level2.map";
    // One text file and one binary file are changed. The summary counts both as files changed, but
    // its 2 insertions and 1 deletion come from level1.map alone, since a binary file has no lines
    // to count. The row for textures and Code relies on its status of 0 to show that nothing
    // differs there.
    RunCases({
        {"alice", {"diff", "/Workspace/Art"}, 1, "", "\\Workspace\\Art is a folder: give -r"},
        {"alice",
         {"diff", "-r", "/Workspace/Art"},
         1,
         "--- " + level1 + "@3\n+++ " + level1 + " (working copy)\n@@ -1,1 +1,2 @@\n-level 1, lit\n" +
             "\\ No newline at end of file\n+level 1, lit\n+second line\nbinary files " + level2 + "@1 and " + level2 +
             " (working copy) differ\n",
         ""},
        {"alice",
         {"diff", "-r", "--stat", "/Workspace"},
         1,
         " " + level1 + " | 3 ++-\n " + level2 +
             " | binary files differ\n 2 files changed, 2 insertions(+), 1 deletion(-)\n",
         ""},
        {"alice",
         {"diff", "-r", "--json", "/Workspace/Art"},
         1,
         "\"added\": 2,\n  \"removed\": 1,\n  \"files\": [",
         ""},
        {"alice", {"diff", "-r", "/Workspace/Art/textures", "/Workspace/Code"}, 0, "", ""},
        {"alice", {"diff", "-r", std::string(kMap) + "@1"}, 1, "", "names a version"},
    });
}

TEST_F(QelConventions, UndeleteBringsBackWhatDeleteRemovedByItsPath) {
    const std::string level2 = "/Workspace/Art/maps/level2.map";
    // Each delete is followed by a row that shows its effect. The folder holds 2 files only
    // because level2.map was brought back before; the refused delete must leave it there, as the
    // tree row checks. The new folder maps takes the old name on purpose, and undelete works again
    // once it is renamed. No row here checks out a file, so the one that blocks the delete of Art
    // is held in the demo workspace from the start.
    RunCases({
        {"alice", {"delete", level2}, 0, "deleted \\Workspace\\Art\\maps\\level2.map (`qel undelete ", ""},
        {"alice", {"cat", level2}, 1, "", "unknown path"},
        {"alice", {"undelete", level2}, 0, "undeleted \\Workspace\\Art\\maps\\level2.map", ""},
        {"alice", {"history", level2}, 0, "version 1", ""},
        {"alice", {"undelete", level2}, 1, "", "nothing deleted there to bring back (0x80070490)\n"},
        {"alice",
         {"delete", "/Workspace/Art/maps"},
         1,
         "",
         "nothing deleted: \\Workspace\\Art\\maps holds 2 items (2 files, 0 folders); there is no terminal to ask "
         "on: `qel delete --yes \\Workspace\\Art\\maps` deletes them all\n"},
        {"alice", {"tree", "/Workspace/Art/maps"}, 0, "level2.map", ""},
        {"alice", {"delete", "--yes", "/Workspace/Art/maps"}, 0, "deleted \\Workspace\\Art\\maps", ""},
        {"alice", {"mkdir", "/Workspace/Art", "maps"}, 0, "made", ""},
        {"alice", {"undelete", "/Workspace/Art/maps"}, 1, "", "an item named maps is there now; rename it"},
        {"alice", {"rename", "/Workspace/Art/maps", "maps2"}, 0, "renamed", ""},
        {"alice", {"undelete", "/Workspace/Art/maps"}, 0, "undeleted", ""},
        {"alice", {"cat", "/Workspace/Art/maps/level1.map@1"}, 0, "level 1, draft", ""},
        {"alice", {"delete", "--yes", "/Workspace/Art"}, 1, "", "a file below it is checked out; ask them"},
        {"alice", {"delete", "--yes", "/Workspace/Code"}, 0, "deleted \\Workspace\\Code", ""},
        {"alice", {"undelete", "/Workspace/Code"}, 0, "undeleted \\Workspace\\Code", ""},
        {"alice", {"project", "list"}, 0, "Code\tlocal", ""},
    });
}

// A check-in below folders takes what you have checked out there, so that
// running it again after a stop passes over what went in.
TEST_F(QelConventions, ACheckInBelowFoldersTakesWhatYouHaveCheckedOut) {
    // The second check-in finds nothing and still gives 0, so a repeated run is no failure,
    // whereas naming a single file that is not checked out gives 1. The last row confirms the
    // release: both maps can be checked out again.
    RunCases({
        {"alice", {"checkout", kMap}, 0, "checked out", ""},
        {"alice", {"checkin", "-r", "/Workspace/Art"}, 0, "level1.map unchanged, check-out released\n", ""},
        {"alice",
         {"checkin", "-r", "/Workspace/Art"},
         0,
         "nothing to check in: no file there is checked out by you",
         ""},
        {"alice", {"checkin", "-r", kMap}, 1, "", "not checked out by you in this client root"},
        {"alice", {"checkout", "-q", "-r", "/Workspace/Art/maps"}, 0, "checked out 2 of 2 files", ""},
    });
}

// Times are the user's local time with the zone, for people and scripts alike.
TEST_F(QelConventions, TimesAreShownInLocalTimeWithTheirZone) {
    const char* saved = std::getenv("TZ");
    // Copied before TZ is changed, because the pointer from getenv may not stay valid once setenv
    // has run.
    const std::string before = saved ? saved : "";
    ::setenv("TZ", "Europe/Paris", 1);
    // The process that runs qel inherits TZ from the test. The demo version has a fixed date in
    // December, when Paris is on winter time, so 11:40 +01:00 is 10:40 UTC and the whole line can
    // be compared.
    RunCases({
        {"alice", {"history", kMap}, 0, "version 1  2025-12-22 11:40 +01:00  alice  14 bytes  first cut\n", ""},
        {"alice", {"history", "--json", kMap}, 0, "\"time\": \"2025-12-22T11:40:00+01:00\"", ""},
    });
    // A zone of a fixed offset, whatever the date: since when alice holds
    // the file, and why, as bob's status tells it.
    ::setenv("TZ", "<+03>-3", 1);
    // The sign in a TZ value counts the other way round: -3 means three hours ahead of UTC, shown
    // as +03:00. Only the offset and the comment are compared, as the check-out happens at the
    // time of the run.
    RunCases({
        {"alice", {"checkout", "-m", "lighting", kMap}, 0, "checked out", ""},
        {"bob", {"status", kMap}, 0, "checked out exclusively by alice since 2", ""},
        {"bob", {"status", kMap}, 0, " +03:00 (\"lighting\")\n", ""},
        {"bob", {"status", "--json", kMap}, 0, "+03:00\",\n        \"comment\": \"lighting\"", ""},
    });
    // The fixture restores only QEL_USER, so TZ has to be put back here or later tests in this
    // process would run in the wrong zone. RunCases does not leave the test on a failure, so this
    // point is still reached.
    if (saved) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

// In a working folder the same names work on local paths.
TEST_F(QelConventions, LocalPathsTakeTheSameVersionNames) {
    // This makes the working folder that the test then enters. Without it the change of folder
    // would throw, so a failure stops the test here.
    ASSERT_EQ(Qel({"latest", "-r", "/Workspace/Art"}).status, 0);
    const fs::path maps = root / "workspace" / "files" / "Art" / "maps";
    const fs::path saved = fs::current_path();
    // A child process starts in its parent's current folder, which is how the bare name level1.map
    // comes to mean a local path.
    fs::current_path(maps);
    const qeltest::ToolResult r = Qel({"cat", "level1.map@release"});
    // Restored before the result is checked, because the current folder belongs to the whole test
    // process.
    fs::current_path(saved);
    // The fetched copy holds version 3, "level 1, lit", so the text of version 2 shows that the
    // label was followed and the local file was not simply printed.
    ExpectRun(r, "cat level1.map@release", 0, "level 1, with rooms", "");
}

} // namespace

#endif
