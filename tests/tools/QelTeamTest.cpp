// qel as a team uses it: alice and bob, each with a client root of their
// own, on one server root. Nothing either of them checks in may go missing
// from the history or the latest version; every result says what was done.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ToolResult;

constexpr const char* kMap = "/Workspace/Art/maps/level1.map";
constexpr const char* kMapFile = "Art/maps/level1.map";

struct Step {
    const char* user; // "alice" or "bob": whose client root, and who acts
    std::vector<std::string> args;
    int status;
    std::string out = ""; // contained in standard output ("" no test)
    std::string err = ""; // contained in standard error ("" none expected)
};

class QelTeam : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base);
        fs::create_directories(base);
        Save("QEL_USER", m_savedUser, m_hadUser);
        Save("QEL_SERVER_ROOT", m_savedServerRoot, m_hadServerRoot);
        ::setenv("QEL_SERVER_ROOT", (base / "server").c_str(), 1);
    }
    void TearDown() override {
        Restore("QEL_USER", m_savedUser, m_hadUser);
        Restore("QEL_SERVER_ROOT", m_savedServerRoot, m_hadServerRoot);
    }

    fs::path Root(const std::string& user) const { return base / user; }
    fs::path Working(const std::string& user, const std::string& file) const {
        return Root(user) / "workspace" / "files" / file;
    }
    ToolResult Qel(const std::string& user, const std::vector<std::string>& args) {
        ::setenv("QEL_USER", user.c_str(), 1);
        return qeltest::RunToolProcess(QEL_HOST_TOOL, args, Root(user), base);
    }
    void Edit(const std::string& user, const std::string& file, const std::string& text) {
        std::ofstream(Working(user, file), std::ios::binary | std::ios::trunc) << text;
    }
    std::string Read(const std::string& user, const std::string& file) const {
        return qeltest::FileContents(Working(user, file));
    }
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            std::string line = std::string(step.user) + ": qel";
            for (const std::string& a : step.args) line += " " + a;
            qeltest::ExpectRun(Qel(step.user, step.args), line, step.status, step.out, step.err);
        }
    }
    // Both client roots made, each with the working copies of Art.
    void BothHaveArt() {
        RunSteps({{"alice", {"latest", "-r", "/Workspace/Art"}, 0},
                  {"bob", {"latest", "-r", "/Workspace/Art"}, 0, "", "joined the server root"}});
    }

    fs::path base;

private:
    static void Save(const char* name, std::string& value, bool& had) {
        const char* v = std::getenv(name);
        had = v != nullptr;
        if (v) value = v;
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had) {
            ::setenv(name, value.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::string m_savedUser, m_savedServerRoot;
    bool m_hadUser = false, m_hadServerRoot = false;
};

TEST_F(QelTeam, ASecondClientRootJoinsTheServerInsteadOfWipingIt) {
    const fs::path local = base / "plan.txt";
    std::ofstream(local) << "the plan";
    RunSteps({
        {"alice", {"project", "new", "Plans"}, 0, "made project Plans"},
        {"alice", {"import", "/Workspace/Plans", local.string()}, 0, "imported"},
        {"bob", {"project", "list"}, 0, "Plans\tlocal", "loaded its projects: Art, Code, Plans, Sketches"},
        {"bob", {"cat", "/Workspace/Plans/plan.txt"}, 0, "the plan"},
        {"alice", {"cat", "/Workspace/Plans/plan.txt"}, 0, "the plan"},
        {"bob", {"project", "list"}, 0, "Plans\tlocal"}, // the note comes once
    });
}

TEST_F(QelTeam, AStoreFilledByTheServiceToolIsJoinedNotReplaced) {
    const fs::path fixture = base / "studio.fixture";
    std::ofstream(fixture) << "project Levels\n  file a.txt\n    version 1 user=alice content=\"kept\"\n";
    ::setenv("QEL_USER", "alice", 1);
    const ToolResult load = qeltest::RunToolProcess(QEL_SERVICE_TOOL, {"load", fixture.string()}, Root("admin"), base);
    ASSERT_EQ(load.status, 0) << load.err;
    RunSteps({
        {"bob", {"cat", "/Workspace/Levels/a.txt"}, 0, "kept", "joined the server root"},
        {"bob", {"tree", "/Workspace/Art"}, 1, "", "unknown path"},
    });
}

// A server root someone set up, with users but no project yet, is never
// replaced by the demo: not at another user's first run, nor at the first
// run of its own administrator.
TEST_F(QelTeam, AFirstRunLeavesAServerWithUsersAlone) {
    const fs::path fixture = base / "team.fixture";
    std::ofstream(fixture) << "user dana admin=1\n";
    ::setenv("QEL_USER", "dana", 1);
    const ToolResult load = qeltest::RunToolProcess(QEL_SERVICE_TOOL, {"load", fixture.string()}, Root("dana"), base);
    ASSERT_EQ(load.status, 0) << load.err;
    RunSteps({
        {"bob", {"project", "list"}, 0, "", "which holds no project yet"},
        {"bob", {"users", "Art"}, 1, "", "no project Art"},
        {"dana", {"project", "new", "Plans"}, 0, "made project Plans", "which holds no project yet"},
        {"dana", {"users", "Plans"}, 0, "user dana"},
    });
}

TEST_F(QelTeam, ResetSaysWhatItDropsAsksAndNeedsAnAdministrator) {
    BothHaveArt();
    Edit("alice", kMapFile, "an edit that reset drops");
    RunSteps({
        {"alice", {"project", "new", "Plans"}, 0},
        {"bob",
         {"reset", "--yes"},
         1,
         "",
         "only an administrator of server local may reset it (alice; you act as bob)"},
        {"alice", {"reset"}, 1, "server local: 3 projects", "no terminal to ask on; run `qel reset --yes`"},
        {"bob", {"project", "load", "Plans"}, 0, "loaded project Plans"},
        {"alice", {"reset", "--yes"}, 0, "the demo workspace is back"},
        {"bob", {"tree", "/Workspace/Plans"}, 1, "", "unknown path"},
        {"bob", {"project", "load", "Plans"}, 1, "", "Plans"},
    });
    EXPECT_EQ(Read("alice", kMapFile), "level 1, lit") << "the working copies are the demo's again";
}

// Alice checks in while bob holds an older copy: whatever bob does next,
// alice's version stays in the history, and bob's is checked in only
// after he saw hers or said so.
TEST_F(QelTeam, NoCheckInRemovesAnotherUsersVersion) {
    BothHaveArt();
    struct stat st {};
    ASSERT_EQ(::stat(Working("bob", kMapFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "a copy nobody here checked out is read-only";

    // (a) bob checks out after alice's check-in: his unchanged copy is
    // brought up to date first.
    RunSteps({{"alice", {"checkout", kMap}, 0}});
    Edit("alice", kMapFile, "alice's lighting");
    RunSteps(
        {{"alice", {"checkin", "-m", "alice", kMap}, 0, "(version 4)"}, {"bob", {"checkout", kMap}, 0, "checked out"}});
    EXPECT_EQ(Read("bob", kMapFile), "alice's lighting");
    ASSERT_EQ(::stat(Working("bob", kMapFile).c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u) << "a checked-out copy is writable";
    Edit("bob", kMapFile, "bob on top of alice");
    RunSteps({{"bob", {"checkin", "-m", "bob", kMap}, 0, "(version 5)"},
              {"alice", {"cat", std::string(kMap) + "@4"}, 0, "alice's lighting"},
              {"alice", {"cat", kMap}, 0, "bob on top of alice"}});

    // (b) bob edits before he checks out; alice checks in meanwhile.
    RunSteps({{"bob", {"latest", kMap}, 0}});
    Edit("bob", kMapFile, "bob's early edit");
    RunSteps({{"alice", {"latest", kMap}, 0}, {"alice", {"checkout", kMap}, 0}});
    Edit("alice", kMapFile, "alice again");
    RunSteps({
        {"alice", {"checkin", kMap}, 0, "(version 6)"},
        {"bob", {"status", kMap}, 0, "changed locally; newer on the server"},
        {"bob", {"checkout", kMap}, 0, "made from version 5; version 6 is the latest"},
        {"bob", {"checkin", kMap}, 1, "", "made from version 5, but version 6 by alice is the latest (0x8007139F)"},
        {"bob", {"status", kMap}, 0, "checked out exclusively by bob"},
        {"bob", {"checkin", "--over-newer", "-m", "mine wins", kMap}, 0, "(version 7)"},
        {"alice", {"history", kMap}, 0, "mine wins (checked in over version 6 by alice)"},
        {"alice", {"cat", std::string(kMap) + "@6"}, 0, "alice again"},
    });
    EXPECT_EQ(Read("bob", kMapFile), "bob's early edit");
}

TEST_F(QelTeam, SharedCheckOutsCannotReplaceEachOther) {
    BothHaveArt();
    RunSteps({{"alice", {"set", "/Workspace/Art", "MultipleCheckOutEnabled", "1"}, 0},
              {"alice", {"checkout", "--shared", kMap}, 0},
              {"bob", {"checkout", "--shared", kMap}, 0}});
    Edit("alice", kMapFile, "alice's share");
    RunSteps({{"alice", {"checkin", kMap}, 0, "(version 4)"},
              // An unchanged stale copy that bob holds checked out is simply brought up to date.
              {"bob", {"latest", kMap}, 0, "got \\Workspace\\Art\\maps\\level1.map (version 4)"}});
    EXPECT_EQ(Read("bob", kMapFile), "alice's share");
    RunSteps({{"alice", {"checkout", "--shared", kMap}, 0}});
    Edit("alice", kMapFile, "alice's second share");
    Edit("bob", kMapFile, "bob's share");
    RunSteps({{"alice", {"checkin", kMap}, 0, "(version 5)"},
              {"bob", {"checkin", kMap}, 1, "", "version 5 by alice is the latest"},
              {"bob", {"cat", kMap}, 0, "alice's second share"}});
}

TEST_F(QelTeam, RollBackKeepsUncommittedEdits) {
    BothHaveArt();
    RunSteps({{"alice", {"checkout", kMap}, 0}});
    Edit("alice", kMapFile, "not yet checked in");
    RunSteps({{"alice", {"rollback", std::string(kMap) + "@1"}, 0, "kept your changed working copy"},
              {"bob", {"cat", kMap}, 0, "level 1, draft"}});
    EXPECT_EQ(Read("alice", kMapFile), "not yet checked in");
    RunSteps({{"bob", {"rollback", std::string(kMap) + "@2"}, 1, "", "(0x80070020)"}});
}

TEST_F(QelTeam, DeletesAndRenamesReachTheOtherWorkingCopies) {
    BothHaveArt();
    Edit("bob", "Art/textures/floor.tga", "bob's floor, not checked in");
    RunSteps({
        {"alice", {"delete", "/Workspace/Art/maps/level2.map"}, 0},
        {"alice", {"delete", "/Workspace/Art/textures/floor.tga"}, 0},
        {"alice", {"rename", "/Workspace/Art/readme.txt", "notes.txt"}, 0},
        {"bob", {"latest", "-r", "/Workspace/Art"}, 0, "kept the changed working copy"},
        {"bob", {"status", "/Workspace/Art"}, 0, "notes.txt  have 1, latest 1  up to date"},
    });
    EXPECT_FALSE(fs::exists(Working("bob", "Art/maps/level2.map")));
    EXPECT_FALSE(fs::exists(Working("bob", "Art/readme.txt")));
    EXPECT_EQ(Read("bob", "Art/notes.txt"), "maps/ and textures/");
    EXPECT_EQ(Read("bob", "Art/textures/floor.tga"), "bob's floor, not checked in") << "a changed copy stays";
}

TEST_F(QelTeam, VerbsOverManyFilesTryEveryFileAndSayWhatHappened) {
    BothHaveArt();
    RunSteps({{"alice", {"checkout", "-r", "/Workspace/Art/maps"}, 0, "checked out 2 of 2 files"}});
    Edit("alice", kMapFile, "one edit");
    RunSteps({
        {"alice", {"checkin", "-r", "/Workspace/Art/maps"}, 0, "level2.map unchanged, check-out released"},
        {"alice", {"status", "/Workspace/Art/maps"}, 0, "level2.map  have 1, latest 1  up to date"},
        {"alice", {"checkout", kMap}, 0},
        {"alice", {"undo", "-r", "/Workspace/Art/maps"}, 1, "undid 1 of 2 files; 1 failed", "(0x8007009E)"},
        {"alice", {"checkin", kMap}, 1, "", "(0x8007009E)"},
    });
}

TEST_F(QelTeam, LabelsNameTheVersionByItsNumber) {
    BothHaveArt();
    // Two check-ins within one second: a label by time could not tell them apart.
    for (const char* text : {"four", "five"}) {
        RunSteps({{"alice", {"checkout", kMap}, 0}});
        Edit("alice", kMapFile, text);
        RunSteps({{"alice", {"checkin", kMap}, 0}});
    }
    RunSteps({{"bob", {"label", "add", std::string(kMap) + "@4", "four"}, 0, "labelled"},
              {"bob", {"label", "list", kMap}, 0, "label four  on version 4"}});
}

TEST_F(QelTeam, GetLatestOfTheWholeWorkspaceGetsEveryProject) {
    RunSteps({{"alice", {"latest", "-r", "/Workspace"}, 0, "updated 3 of 3 folders"}});
    EXPECT_EQ(Read("alice", "Code/build.sh"), "make");
    EXPECT_EQ(Read("alice", kMapFile), "level 1, lit");
}

// Bob's status and get-latest after alice's check-in: one file is newer on
// the server and only its copy is written; the others keep their inode
// and times. An edit bob hides behind the old size and time is still his.
TEST_F(QelTeam, GetLatestWritesOnlyTheCopiesThatAreOutOfDate) {
    BothHaveArt();
    constexpr const char* kOther = "Art/maps/level2.map";
    RunSteps({{"alice", {"checkout", kMap}, 0}});
    Edit("alice", kMapFile, "alice's lighting");
    RunSteps({{"alice", {"checkin", "-m", "light", kMap}, 0, "(version 4)"},
              {"bob", {"status", "/Workspace/Art"}, 0, "level1.map  have 3, latest 4  newer on the server"},
              {"bob", {"status", "/Workspace/Art"}, 0, "level2.map  have 1, latest 1  up to date"}});
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(Working("bob", kOther).c_str(), &before), 0);
    RunSteps({{"bob", {"latest", "-r", "/Workspace/Art"}, 0, "got \\Workspace\\Art\\maps\\level1.map (version 4)"}});
    ASSERT_EQ(::stat(Working("bob", kOther).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(Read("bob", kMapFile), "alice's lighting");
    const ToolResult again = Qel("bob", {"latest", "-r", "/Workspace/Art"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.find("got "), std::string::npos) << again.out;

    // Same size, the time put back: the edit is found by its bytes.
    const fs::path other = Working("bob", kOther);
    ::chmod(other.c_str(), 0644);
    std::ofstream(other, std::ios::binary | std::ios::in | std::ios::out) << "LEVEL";
    const timespec times[2] = {after.st_mtim, after.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    RunSteps({{"bob", {"status", "/Workspace/Art/maps"}, 0, "level2.map  have 1, latest 1  changed locally"},
              {"bob", {"latest", "-r", "/Workspace/Art"}, 0, "kept the changed working copy"}});
    EXPECT_EQ(Read("bob", kOther), "LEVEL 2, blocks");
}

// What bob's status shows of alice's work and of his own working folder:
// who holds a file, since when and why; the version each copy was made
// from against the latest; the files no item names but for those the
// ignore file leaves out; and with -q only what needs attention. Every
// status exits 0.
TEST_F(QelTeam, StatusShowsHoldersVersionsAndUntrackedFiles) {
    struct Look {
        std::vector<std::string> args;
        std::vector<std::string> shown;  // patterns (ECMAScript) the output holds
        std::vector<std::string> hidden; // texts it must not hold
    };
    const auto expect = [&](const std::vector<Look>& looks) {
        for (const Look& look : looks) {
            const ToolResult r = Qel("bob", look.args);
            std::string line = "bob: qel";
            for (const std::string& a : look.args) line += " " + a;
            EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
            for (const std::string& pattern : look.shown) {
                EXPECT_TRUE(std::regex_search(r.out, std::regex(pattern))) << line << ": no " << pattern << "\n"
                                                                           << r.out;
            }
            for (const std::string& text : look.hidden) {
                EXPECT_EQ(r.out.find(text), std::string::npos) << line << ": " << text << "\n" << r.out;
            }
        }
    };
    BothHaveArt();
    const fs::path art = Working("bob", "Art");
    std::ofstream(art / ".qelignore") << "# scratch files\n*.tmp\nbuild/\n";
    std::ofstream(art / "maps" / "new.txt") << "bob's notes";
    std::ofstream(art / "maps" / "scratch.tmp") << "ignored";
    fs::create_directories(art / "build");
    std::ofstream(art / "build" / "out.bin") << "ignored with its folder";
    fs::create_directories(art / "sounds");
    std::ofstream(art / "sounds" / "door.wav") << "in a folder no item names";
    // A link is never followed: what lies behind it is not the project's.
    fs::create_directory_symlink(Root("alice"), art / "elsewhere");
    RunSteps({{"alice", {"checkout", "-m", "more rooms", kMap}, 0}});
    const std::string since = R"( since \d{4}-\d\d-\d\d \d\d:\d\d [+-]\d\d:\d\d)";
    expect({
        {{"status", "/Workspace/Art"},
         {R"(maps\\level1\.map  have 3, latest 3  checked out exclusively by alice)" + since + R"( \("more rooms"\))",
          R"(maps\\level2\.map  have 1, latest 1  up to date)", R"(Art\\maps\\new\.txt  untracked)",
          R"(Art\\sounds\\door\.wav  untracked)", R"(Art\\\.qelignore  untracked)"},
         {"scratch.tmp", "out.bin", "elsewhere"}},
        {{"status", "-q", "/Workspace/Art"},
         {"level1.map  have 3", R"(new\.txt  untracked)"},
         {"level2.map", "readme.txt", "floor.tga", "scratch.tmp"}},
        {{"status", "/Workspace/Art/maps/level1.map"}, {"checked out exclusively by alice"}, {"untracked"}},
    });
    Edit("alice", kMapFile, "alice's rooms");
    RunSteps({{"alice", {"checkin", "-m", "rooms", kMap}, 0, "(version 4)"}});
    expect({
        {{"status", "/Workspace/Art/maps"},
         {R"(level1\.map  have 3, latest 4  newer on the server)"},
         {"checked out", "door.wav"}},
        {{"status", "-q", "/Workspace/Art/maps"}, {"level1.map  have 3, latest 4", "new.txt"}, {"level2.map"}},
    });
    RunSteps({{"bob", {"latest", "-r", "/Workspace/Art"}, 0}});
    fs::remove(art / "maps" / "new.txt");
    expect({{{"status", "-q", "/Workspace/Art/maps"}, {}, {"level1.map", "level2.map", "new.txt"}},
            {{"status", "/Workspace/Art/maps"}, {R"(level1\.map  have 4, latest 4  up to date)"}, {}}});
}

// A file named beside a folder is got as well as the folder.
TEST_F(QelTeam, GetLatestOfAFolderAndAFileGetsBoth) {
    BothHaveArt();
    constexpr const char* kReadme = "/Workspace/Art/readme.txt";
    RunSteps({{"alice", {"checkout", kReadme}, 0}});
    Edit("alice", "Art/readme.txt", "notes, newer");
    RunSteps({{"alice", {"checkin", "-m", "newer", kReadme}, 0, "(version 2)"},
              {"bob",
               {"latest", "-r", "/Workspace/Art/textures", kReadme},
               0,
               "got \\Workspace\\Art\\readme.txt (version 2)"},
              {"bob", {"latest", "-r", "/Workspace/Art/textures", kReadme}, 0, "updated 2 of 2 items"}});
    EXPECT_EQ(Read("bob", "Art/readme.txt"), "notes, newer");
}

TEST_F(QelTeam, TheWorkingPathIsThePathOnDisk) {
    BothHaveArt();
    const std::string expected = Working("bob", kMapFile).string();
    RunSteps({
        {"bob", {"checkout", kMap}, 0, "(working copy " + expected + ")"},
        {"bob", {"get", kMap, "WorkingPath"}, 0, expected + "\n"},
        {"bob", {"get", kMap, "LocalPath"}, 0, expected + "\n"},
        {"bob", {"get", "/Workspace/Art/maps", "LocalPath"}, 0, Working("bob", "Art/maps").string() + "\n"},
        {"bob", {"set", kMap, "LocalPath", "C:\\elsewhere\\level1.map"}, 1, "", "(0x80070057)"},
    });
}

// A whole working day of two users, as each would type it: a tree comes
// in, edits cross, a stale check-in is refused and taken over, a label
// marks a version, diff and undelete, and status in a working folder.
TEST_F(QelTeam, ADayOfTwoUsers) {
    const fs::path game = base / "game";
    fs::create_directories(game / "src");
    fs::create_directories(game / "build");
    std::ofstream(game / "src" / "main.c") << "int main() { return 0; }\n";
    std::ofstream(game / "build" / "main.o") << "object";
    std::ofstream(game / ".qelignore") << "build/\n";
    const std::string mainC = "/Workspace/Art/game/src/main.c";
    const std::string mainFile = "Art/game/src/main.c";
    BothHaveArt();
    RunSteps({
        {"alice", {"import", "-m", "the game", "/Workspace/Art", game.string()}, 0, "into \\Workspace\\Art"},
        {"alice", {"tree", "/Workspace/Art/game/build"}, 1, "", "unknown path"},
        {"bob", {"latest", "-r", "/Workspace/Art"}, 0, "updated \\Workspace\\Art"},
        {"alice", {"checkout", mainC}, 0, "checked out"},
        {"bob", {"checkout", mainC}, 1, "", "checked out exclusively by alice since 2"},
        {"bob", {"chekout", mainC}, 2, "", "did you mean `qel checkout`?"},
    });
    Edit("alice", mainFile, "int main() { return 1; }\n");
    RunSteps({
        {"alice", {"diff", mainC}, 1, "-int main() { return 0; }\n+int main() { return 1; }\n"},
        {"alice", {"checkin", "-m", "fails on purpose", mainC}, 0, "(version 2)"},
        {"alice", {"diff", mainC}, 0},
        {"bob", {"checkin", mainC}, 1, "", "not checked out by you in this client root; `qel checkout PATH` first"},
        {"bob", {"checkout", mainC}, 0, "checked out"},
    });
    EXPECT_EQ(Read("bob", mainFile), "int main() { return 1; }\n");
    // Alice edits her copy before checking it out again; bob checks in meanwhile.
    Edit("alice", mainFile, "alice's early edit\n");
    Edit("bob", mainFile, "bob's fix\n");
    RunSteps({
        {"bob", {"checkin", "-m", "fixed", mainC}, 0, "(version 3)"},
        {"alice", {"checkout", mainC}, 0, "made from version 2; version 3 is the latest"},
        {"alice", {"checkin", mainC}, 1, "", "made from version 2, but version 3 by bob is the latest (0x8007139F)"},
        {"alice", {"diff", mainC + "@2", mainC + "@3"}, 1, "+bob's fix\n"},
        {"alice", {"undo", mainC}, 0, "undid the check-out"},
        {"alice", {"latest", "--overwrite", "always", mainC}, 0, "(version 3)"},
        {"bob", {"label", "add", mainC, "beta"}, 0, "labelled"},
        {"alice", {"label", "add", mainC + "@2", "beta"}, 1, "", "label beta exists on version 3"},
        {"alice", {"cat", mainC + "@beta"}, 0, "bob's fix"},
        {"alice", {"cat", mainC + "@1"}, 0, "return 0"},
        {"alice", {"delete", "/Workspace/Art/game"}, 1, "", "holds 3 items (2 files, 1 folder)"},
        {"alice", {"delete", "--yes", "/Workspace/Art/game"}, 0, "deleted \\Workspace\\Art\\game"},
        {"bob", {"cat", mainC}, 1, "", "unknown path"},
        {"bob", {"undelete", "/Workspace/Art/game"}, 0, "undeleted \\Workspace\\Art\\game"},
        {"alice", {"history", mainC}, 0, "fixed"},
        {"bob", {"checkout", mainC}, 0, "checked out"},
    });
    EXPECT_EQ(Read("alice", mainFile), "bob's fix\n");
    // Status where bob works: the folder he is in.
    const fs::path saved = fs::current_path();
    fs::current_path(Working("bob", "Art/game/src"));
    const ToolResult status = Qel("bob", {"status"});
    fs::current_path(saved);
    qeltest::ExpectRun(status, "bob: qel status (in game/src)", 0,
                       "main.c  have 3, latest 3  checked out exclusively by bob since ", "");
}

} // namespace

#endif
