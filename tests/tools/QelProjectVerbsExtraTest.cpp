// qel project insert, qel users and the project form of qel label add, as a
// new user runs them on a fresh QEL_ROOT: what they print, their one-line
// failures (exit status 1) and their usage errors (exit status 2). The file
// form of qel label add is unchanged beside the project form. The user
// tree comes from a store loaded with qel-service; the runs on the demo's
// own user administration and project labels, which need the service to
// answer them, are in QelProjectUsersLabelsTest.cpp.
#ifdef QEL_HOST_TOOL

#include <fstream>

#include "QelToolFixture.h"

namespace {

struct Step {
    std::vector<std::string> args;
    int status;
    std::string out; // contained in standard output
    std::string err; // contained in the one line of standard error ("" for none)
};

class QelProjectVerbsExtra : public qeltest::QelToolFixture {
protected:
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            const qeltest::ToolResult r = Qel(step.args);
            const std::string line = Line(step.args);
            EXPECT_EQ(r.status, step.status) << line << "\n" << r.err;
            EXPECT_NE(r.out.find(step.out), std::string::npos) << line << "\n" << r.out;
            if (step.err.empty()) {
                EXPECT_EQ(r.err, "") << line;
            } else {
                EXPECT_TRUE(OneLine(r.err)) << line << "\n" << r.err;
                EXPECT_NE(r.err.find(step.err), std::string::npos) << line << "\n" << r.err;
            }
        }
    }
};

TEST_F(QelProjectVerbsExtra, InsertBringsBackAServerProjectByItsName) {
    RunSteps({
        {{"project", "new", "Notes"}, 0, "made project Notes", ""},
        {{"project", "unload", "Notes"}, 0, "unloaded project Notes", ""},
        {{"project", "insert", "notes"}, 0, "inserted project Notes\n", ""},
        {{"project", "list"}, 0, "Art\tlocal\nCode\tlocal\nSketches\tstudio\nNotes\tlocal\n", ""},
        {{"project", "insert", "Missing"}, 1, "", "cannot insert project Missing"},
        {{"project", "insert"}, 2, "", "NAME is required"},
    });
}

TEST_F(QelProjectVerbsExtra, UsersAndProjectLabelsFailInOneLineAndBadUsageIsStatusTwo) {
    RunSteps({
        {{"users", "Nope"}, 1, "", "no project Nope"},
        {{"users", "/Workspace/Art/maps"}, 1, "", "\\Workspace\\Art\\maps is not a project"},
        {{"users"}, 2, "", "PROJECT is required"},
        {{"users", "Art", "extra"}, 2, "", "extra"},
        {{"label", "add", "Nope", "v1"}, 1, "", "no project Nope"},
        {{"label", "add", "/Workspace/Art@2", "v1"}, 1, "", "a project's label names no version"},
        {{"label", "add", "Art"}, 2, "", "NAME is required"},
    });
}

// User administration as a service keeps it below a project (group nodes
// hold users and further groups); "Bare" has a plain folder where its user
// administration would be, so it has no user list.
constexpr const char* kUsersTree = R"(user alice admin=1
project Art
  node System @type=\Workspace\DbItem\FileFolder\System\Folder\System\
    node Users @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\
      node Admins @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\
        node ann @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\UserEntry
        node Leads @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\
          node joanna @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\UserEntry
      node Empty @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\
      node ann @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\UserEntry
      node bob @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\UserEntry
project Bare
  folder System
)";

TEST_F(QelProjectVerbsExtra, UsersPrintsEachGroupWithItsMembersThenTheUsers) {
    ASSERT_EQ(Qel({"project", "list"}).status, 0);
    const std::filesystem::path fixture = root.parent_path() / "users.fixture";
    std::ofstream(fixture, std::ios::binary | std::ios::trunc) << kUsersTree;
    const qeltest::ToolResult loaded =
        qeltest::RunToolProcess(QEL_SERVICE_TOOL, {"load", fixture.string()}, root, root.parent_path());
    ASSERT_EQ(loaded.status, 0) << loaded.err;

    RunSteps({
        {{"users", "Art"},
         0,
         "group Admins\n"
         "  group Leads\n"
         "    user joanna\n"
         "  user ann\n"
         "group Empty\n"
         "user ann\n"
         "user bob\n",
         ""},
        {{"users", "/Workspace/Art"}, 0, "group Admins\n", ""},
        {{"users", "Bare"}, 1, "", "project Bare has no user list"},
    });
    const qeltest::ToolResult none = Qel({"users", "Bare"});
    EXPECT_EQ(none.out, "");
}

TEST_F(QelProjectVerbsExtra, TheFileFormOfLabelAddStaysBesideTheProjectForm) {
    RunSteps({
        {{"label", "add", "/Workspace/Art/maps/level1.map@1", "draft", "--comment", "the first cut"},
         0,
         "labelled \\Workspace\\Art\\maps\\level1.map draft",
         ""},
        {{"label", "add", "/Workspace/Art/maps/level1.map", "latest", "-m", "now"},
         0,
         "labelled \\Workspace\\Art\\maps\\level1.map latest",
         ""},
        {{"label", "list", "/Workspace/Art/maps/level1.map"}, 0, "label draft  on version 1", ""},
        {{"label", "add", "/Workspace/Art/maps/nothing.map", "x"}, 1, "", "unknown path"},
    });
    const qeltest::ToolResult list = Qel({"label", "list", "/Workspace/Art/maps/level1.map"});
    EXPECT_NE(list.out.find("the first cut"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("label latest  on version 3"), std::string::npos) << list.out;
}

TEST_F(QelProjectVerbsExtra, HelpNamesTheNewForms) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    const Row rows[] = {
        {{"help", "users"}, "Usage: qel users [OPTIONS] PROJECT"},
        {{"project", "insert", "--help"}, "inserts a project of the server"},
        {{"label", "add", "--help"}, "--comment"},
    };
    for (const Row& row : rows) {
        const qeltest::ToolResult r = Qel(row.args);
        EXPECT_EQ(r.status, 0) << Line(row.args) << "\n" << r.err;
        EXPECT_NE(r.out.find(row.out), std::string::npos) << Line(row.args) << "\n" << r.out;
    }
}

} // namespace

#endif
