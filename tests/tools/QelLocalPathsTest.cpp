// qel with local paths, as a user in a working folder types them: relative
// paths for status, check-out and check-in, `qel status` alone in a
// working folder, `qel map` offline, and a path in no working folder.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ExpectRun;
using qeltest::ToolResult;

// Each test starts from a client root whose Art project has been fetched to disk, so there is a
// real working folder to stand in. Tests run qel through QelIn, which moves the whole test process
// into a folder and back.
class QelLocalPaths : public qeltest::QelToolFixture {
protected:
    void SetUp() override {
        QelToolFixture::SetUp();
        // Taken before the first assertion: when SetUp fails, TearDown still runs and needs a
        // valid path to return to.
        saved = fs::current_path();
        const ToolResult latest = Qel({"latest", "-r", "/Workspace/Art"});
        ASSERT_EQ(latest.status, 0) << latest.err;
        art = root / "workspace" / "files" / "Art";
        ASSERT_TRUE(fs::is_directory(art / "maps"));
    }
    void TearDown() override {
        fs::current_path(saved);
        QelToolFixture::TearDown();
    }
    // qel run in `folder`.
    ToolResult QelIn(const fs::path& folder, const std::vector<std::string>& args) {
        // The working directory belongs to the process, so relative arguments count from here; a
        // folder that does not exist throws.
        fs::current_path(folder);
        ToolResult r = Qel(args);
        fs::current_path(saved);
        return r;
    }

    fs::path saved;
    fs::path art;
};

TEST_F(QelLocalPaths, AWorkingFolderTakesRelativePaths) {
    const fs::path maps = art / "maps";
    struct Step {
        fs::path folder;
        std::vector<std::string> args;
        int status;
        // A fragment to look for, not the whole output.
        std::string out;
        std::string err;
    };
    const Step checkOut[] = {
        {maps, {"status"}, 0, "\\Workspace\\Art\\maps\\level1.map  have 3, latest 3  up to date\n", ""},
        {maps, {"checkout", "level1.map"}, 0, "checked out \\Workspace\\Art\\maps\\level1.map", ""},
    };
    // These must run before the edit below: "up to date" holds only while the file is untouched.
    for (const Step& s : checkOut) ExpectRun(QelIn(s.folder, s.args), Line(s.args), s.status, s.out, s.err);
    // The temporary stream closes at the end of this statement, so the added line is on disk
    // before the next qel starts.
    std::ofstream(maps / "level1.map", std::ios::app) << "edited in the working folder\n";
    // The rows build on each other: the check-in ends the check-out, history then finds its
    // comment, and the unload makes the same status fail until the load. The first two rows run
    // one command twice, as the text between their fragments varies.
    const Step steps[] = {
        {maps, {"status", "level1.map"}, 0, "have 3, latest 3  checked out exclusively by alice since ", ""},
        {maps, {"status", "level1.map"}, 0, "; changed locally", ""},
        {art,
         {"checkin", "-m", "from the folder", "maps/level1.map"},
         0,
         "checked in \\Workspace\\Art\\maps\\level1.map",
         ""},
        {maps, {"history", "./level1.map"}, 0, "from the folder", ""},
        {maps, {"cat", "level1.map@1"}, 0, "level 1, draft", ""},
        {maps, {"status", "../readme.txt"}, 0, "\\Workspace\\Art\\readme.txt  have 1, latest 1", ""},
        {art, {"label", "add", "readme.txt", "beta"}, 0, "labelled \\Workspace\\Art\\readme.txt beta", ""},
        {art, {"label", "add", "Art", "gamma"}, 0, "", ""}, // a project's name, as before
        {root, {"tree", "Workspace/Code"}, 0, "Code  project", ""},
        {art, {"props", "/"}, 0, "NamespaceType", ""}, // the namespace's root, not the disk's
        {root, {"status", "nothere.txt"}, 1, "", "is in no working folder of a project loaded here"},
        {root, {"project", "unload", "Art"}, 0, "", ""},
        {art, {"status", "readme.txt"}, 1, "", "which is not loaded here; `qel project load Art` loads it"},
        {root, {"project", "load", "Art"}, 0, "", ""},
        {art, {"status", "readme.txt"}, 0, "\\Workspace\\Art\\readme.txt", ""},
    };
    for (const Step& s : steps) ExpectRun(QelIn(s.folder, s.args), Line(s.args), s.status, s.out, s.err);
    // Outside a working folder `qel status` shows the whole workspace.
    const ToolResult all = QelIn(root, {"status"});
    EXPECT_NE(all.out.find("\\Workspace\\Code\\build.sh"), std::string::npos) << all.out;
}

TEST_F(QelLocalPaths, MapShowsWhereLocalPathsBelongWithoutTheService) {
    const fs::path link = root.parent_path() / "art-link";
    // The link lies outside the client root, so its argument maps only if qel follows it to the
    // real folder.
    fs::create_directory_symlink(art, link);
    const ToolResult mapped =
        QelIn(art / "maps", {"map", "level1.map", "new.txt", "..", (link / "maps").string(), "/elsewhere/x"});
    EXPECT_EQ(mapped.status, 1) << "a path is not managed";
    // One line for each argument, in order: new.txt maps though no such file was made, and the
    // unmanaged path costs the exit status but not the other answers.
    EXPECT_EQ(mapped.out,
              "\\Workspace\\Art\\maps\\level1.map\n\\Workspace\\Art\\maps\\new.txt\n\\Workspace\\Art\n"
              "\\Workspace\\Art\\maps\nnot managed\n");
    // Offline: with a store that cannot open, mapping still answers.
    for (const char* file : {"workspace.db", "workspace.db-wal", "workspace.db-shm"}) {
        // Removing a file that is absent is no error, so side files that were never written do no
        // harm.
        fs::remove(root / "workspace" / file);
    }
    std::ofstream(root / "workspace" / "workspace.db") << "not a database";
    // Proves the store is really unusable; otherwise the mapping below would show nothing about
    // working offline.
    EXPECT_EQ(QelIn(art, {"status"}).status, 1) << "the service cannot answer";
    const ToolResult again = QelIn(art, {"map", "readme.txt"});
    EXPECT_EQ(again.out, "\\Workspace\\Art\\readme.txt\n");
    EXPECT_EQ(again.status, 0);
}

} // namespace

#endif
