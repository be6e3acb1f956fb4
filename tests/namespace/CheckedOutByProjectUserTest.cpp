// Whether a file is checked out by the user logged on to its project: an
// empty user name asks the project who that is.
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "QelFolder.h"

namespace {

using qeltest::S;

class CheckedOutByProjectUserTest : public qeltest::ProjectFixture {
protected:
    const char* Tree() const override {
        return R"(project Art
  file a.txt
    version 1 user=joanna time=1700000000 content="draft"
    checkout joanna machine=m2
)";
    }
    void SetUp() override {
        ProjectFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(TheModel().PutUser(u"ann", u"Pw-of-ann", true), win::S_OK);
        ASSERT_EQ(TheModel().PutUser(u"joanna", u"Pw-of-joanna"), win::S_OK);
        LogOnAsActor();
        file = dynamic_cast<CQelFile*>(Find(u"\\Workspace\\Art\\a.txt"));
        ASSERT_TRUE(file);
    }

    CQelFile* file = nullptr;
};

TEST_F(CheckedOutByProjectUserTest, AnEmptyNameIsTheUserLoggedOnToTheProject) {
    // Before a log-on the project answers the acting user, ann.
    EXPECT_FALSE(file->IsCheckedOutByUser(S(u"")));
    EXPECT_FALSE(file->IsCheckedOutExclusiveByUser(S(u"")));

    ASSERT_TRUE(project->Connect(S(u"joanna"), S(u"Pw-of-joanna"), S(u""), false, eQelTimeSyncNever));
    EXPECT_TRUE(file->IsCheckedOutByUser(S(u"")));
    EXPECT_TRUE(file->IsCheckedOutByUser(S(u"JOANNA")));
    EXPECT_FALSE(file->IsCheckedOutByUser(S(u"ann")));

    ASSERT_TRUE(project->Connect(S(u"ann"), S(u"Pw-of-ann"), S(u""), false, eQelTimeSyncNever));
    EXPECT_FALSE(file->IsCheckedOutByUser(S(u"")));
}

} // namespace
