// qel users and qel label add on a project from end to end. Both need the
// service side: the user administration below "\System\Users" of each
// project and "VC_AddLabel" on a project. Until the service answers them,
// each case is skipped with the reason (the code the service gives today:
// the path not in the tree for the users, the parameter refused for the
// label); once it does, the skips no longer fire and the cases test.
#ifdef QEL_HOST_TOOL

#include "QelToolFixture.h"

namespace {

constexpr const char* kNotInTree = "(0x1000003A)";
constexpr const char* kRefused = "(0x80070057)";

class QelProjectUsersLabels : public qeltest::QelToolFixture {};

TEST_F(QelProjectUsersLabels, UsersShowsTheDemoGroupWithItsMembersThenTheUsers) {
    const qeltest::ToolResult r = Qel({"users", "Art"});
    if (r.status == 1 && r.err.find(kNotInTree) != std::string::npos) {
        GTEST_SKIP() << "the service has no \\System\\Users below a project yet: " << r.err;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // demo.fixture: group artists with alice and bob; users alice and bob.
    const std::size_t group = r.out.find("group artists\n");
    ASSERT_NE(group, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  user alice\n", group), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  user bob\n", group), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nuser alice\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nuser bob\n"), std::string::npos) << r.out;
}

TEST_F(QelProjectUsersLabels, AProjectLabelIsListedWithItsComment) {
    const qeltest::ToolResult added = Qel({"label", "add", "Code", "beta", "--comment", "the beta build"});
    if (added.status == 1 && added.err.find(kRefused) != std::string::npos) {
        GTEST_SKIP() << "the service refuses VC_AddLabel on a project yet: " << added.err;
    }
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "labelled project Code beta\n");
    const qeltest::ToolResult byPath = Qel({"label", "add", "/Workspace/Code", "gamma"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(byPath.out, "labelled project Code gamma\n");

    const qeltest::ToolResult listed = Qel({"labels", "Code"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("beta\talice\tthe beta build\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("gamma\talice\t"), std::string::npos) << listed.out;
}

} // namespace

#endif
