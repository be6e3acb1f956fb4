// Connecting a project to its server through the library and the
// reference service: the connection state, who is logged on and the
// server's name.
#include <gtest/gtest.h>

#include "ProjectFixture.h"

namespace {

using qeltest::S;
using qeltest::Text;

constexpr unsigned long kLogonFailed = 0x8007052Eu;

class ProjectConnectTest : public qeltest::ProjectFixture {
protected:
    const char* Tree() const override { return "project Art\n"; }
    void SetUp() override {
        ProjectFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(TheModel().PutUser(u"ann", u"Pw-of-ann", true), win::S_OK);
        ASSERT_EQ(TheModel().PutUser(u"joanna", u"Pw-of-joanna"), win::S_OK);
    }
};

TEST_F(ProjectConnectTest, ConnectedFromTheLogOnUntilDisconnect) {
    EXPECT_FALSE(project->IsConnected());
    EXPECT_EQ(Text(project->GetUserNameA()), u"ann") << "before a log-on: the acting user";
    EXPECT_EQ(Text(project->GetHostName()), qelsvc::Text(TheModel().ServerName()));

    EXPECT_FALSE(project->Connect(S(u"joanna"), S(u"wrong"), S(u""), false, eQelTimeSyncNever));
    EXPECT_EQ(project->GetLastError(), kLogonFailed);
    EXPECT_FALSE(project->IsConnected());

    ASSERT_TRUE(project->Connect(S(u"joanna"), S(u"Pw-of-joanna"), S(u""), false, eQelTimeSyncNever));
    EXPECT_TRUE(project->IsConnected());
    EXPECT_EQ(Text(project->GetUserNameA()), u"joanna");
    EXPECT_EQ(project->GetLastError(), 0u);
    EXPECT_EQ(Text(project->GetHostName()), u"local");

    ASSERT_TRUE(project->Disconnect());
    EXPECT_FALSE(project->IsConnected());
    EXPECT_FALSE(project->Disconnect());
    EXPECT_EQ(project->GetLastError(), 1u);

    // Without log-on data the project is loaded and connected as the one
    // acting (joanna since her log-on).
    ASSERT_TRUE(project->Connect(S(u""), S(u""), S(u""), false, eQelTimeSyncNever));
    EXPECT_TRUE(project->IsConnected());
    EXPECT_EQ(Text(project->GetUserNameA()), u"joanna");
}

} // namespace
