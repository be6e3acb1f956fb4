// qel watch and qel menu as a new user runs them: a watch in one process
// shows the events of a check-out made by another process of the same
// client root and by a second client root on the same server root, and
// ends with status 0 on Ctrl-C; a watch sees the selection another
// process changes; a menu shows greyed and default entries and runs the
// entry named.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "BackgroundTool.h"
#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;
using qeltest::FileContents;

using qeltest::Background;

class QelWatchMenu : public qeltest::QelToolFixture {
protected:
    void SetUp() override {
        QelToolFixture::SetUp();
        ASSERT_EQ(Qel({"tree"}).status, 0); // the first run sets the client root up
    }
};

std::vector<std::string> EventIds(const std::string& out) {
    std::vector<std::string> ids;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (!line.empty()) ids.push_back(nlohmann::json::parse(line).at("EventID").get<std::string>());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return ids;
}

TEST_F(QelWatchMenu, AWatchHearsOtherProcessesAndOtherClientRootsOfTheServerRoot) {
    ::setenv("QEL_USER", "alice", 1);
    Background watch(root, root.parent_path(), {"watch", "--json", "--count", "4", "Pre_CheckOut", "Post_CheckOut"});
    ASSERT_TRUE(watch.WaitForError("watching")) << watch.Err();

    const qeltest::ToolResult mine = Qel({"checkout", "/Workspace/Art/maps/level1.map"});
    EXPECT_EQ(mine.status, 0) << mine.err;
    // Bob's own client root on alice's server root.
    const fs::path bob = root.parent_path() / "bob";
    ::setenv("QEL_SERVER_ROOT", (root / "servers").c_str(), 1);
    ::setenv("QEL_USER", "bob", 1);
    const qeltest::ToolResult theirs =
        qeltest::RunToolProcess(QEL_HOST_TOOL, {"checkout", "/Workspace/Art/maps/level2.map"}, bob, root.parent_path());
    ::unsetenv("QEL_SERVER_ROOT");
    EXPECT_EQ(theirs.status, 0) << theirs.err;

    ASSERT_EQ(watch.Wait(), 0) << watch.Err();
    const std::string out = watch.Out();
    EXPECT_EQ(EventIds(out),
              (std::vector<std::string>{"Pre_CheckOut", "Post_CheckOut", "Pre_CheckOut", "Post_CheckOut"}))
        << out;
    EXPECT_NE(out.find(R"("NamespacePath":"\\Workspace\\Art\\maps\\level2.map")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("EventUser":"bob")"), std::string::npos) << out;
}

TEST_F(QelWatchMenu, AWatchSeesTheSelectionChangeInAnotherProcess) {
    Background watch(root, root.parent_path(), {"watch", "--json", "--count", "3", "SelectionChanged"});
    ASSERT_TRUE(watch.WaitForError("watching")) << watch.Err();
    ASSERT_EQ(Qel({"select", "/Workspace/Art/maps/level1.map"}).status, 0); // cleared (empty: unheard), then added
    ASSERT_EQ(Qel({"select", "--remove", "/Workspace/Art/maps/level1.map"}).status, 0);
    ASSERT_EQ(Qel({"select", "--add", "/Workspace/Art/readme.txt"}).status, 0);
    ASSERT_EQ(watch.Wait(), 0) << watch.Err();
    const std::string out = watch.Out();
    EXPECT_EQ(EventIds(out), (std::vector<std::string>(3, "SelectionChanged"))) << out;
    EXPECT_NE(out.find(R"("NamespacePath":"\\Workspace\\Art\\readme.txt")"), std::string::npos) << out;
}

TEST_F(QelWatchMenu, CtrlCEndsAWatchWithStatusZero) {
    Background watch(root, root.parent_path(), {"watch"});
    ASSERT_TRUE(watch.WaitForError("Ctrl-C ends")) << watch.Err();
    watch.Interrupt();
    EXPECT_EQ(watch.Wait(), 0) << watch.Err();
}

TEST_F(QelWatchMenu, AMenuShowsItsStateAndRunsAnEntry) {
    // wall.tga is checked out by bob in the demo.
    qeltest::ToolResult held = Qel({"menu", "/Workspace/Art/textures/wall.tga"});
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_NE(held.out.find("  Check Out  [checkout]  (greyed)  checked out by bob\n"), std::string::npos) << held.out;
    EXPECT_NE(held.out.find("  History >  [history]\n    Show History  [showhistory]\n"), std::string::npos)
        << held.out;
    qeltest::ExpectRun(Qel({"menu", "/Workspace/Art/textures/wall.tga", "checkout"}), "greyed entry", 1, "",
                       "Check Out is not available for \\Workspace\\Art\\textures\\wall.tga (checked out by bob)");
    qeltest::ExpectRun(Qel({"menu", "/Workspace/Art/textures/wall.tga", "nothing"}), "no such entry", 1, "",
                       "has no entry nothing");

    const qeltest::ToolResult free = Qel({"menu", "/Workspace/Art/maps/level1.map"});
    EXPECT_NE(free.out.find("* Check Out  [checkout]\n"), std::string::npos) << free.out;
    qeltest::ExpectRun(Qel({"menu", "/Workspace/Art/maps/level1.map", "Check Out"}), "run by caption", 0,
                       "Check Out: \\Workspace\\Art\\maps\\level1.map", "");
    const qeltest::ToolResult after = Qel({"menu", "/Workspace/Art/maps/level1.map"});
    EXPECT_NE(after.out.find("* Check In  [checkin]\n"), std::string::npos) << after.out;
}

} // namespace
