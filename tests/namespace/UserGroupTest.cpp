// The users and groups of a project below "\System\Users".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelProject.h"
#include "QelUser.h"

namespace {

using qeltest::S;
using qeltest::Text;

// What counts as a user or a group is decided by @type: the entries ending in UserEntry are users,
// while Admins has the same type as the Users node itself and so is a group. Admins stands between
// ann and joanna, which makes the user walk pass over it in the middle.
constexpr const char* kTree = R"(
project Art
  node System @type=\Workspace\DbItem\FileFolder\System\Folder\System\
    node Users @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\
      node ann @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\UserEntry
      node Admins @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\
      node joanna @type=\Workspace\DbItem\FileFolder\System\Folder\System\User\UserEntry
project Bare
  folder System
)";

class UserGroupTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
};

TEST_F(UserGroupTest, TheWalkersGiveUsersAndGroupsApart) {
    // The cast gives null both for a path that isn't found and for a node of another type, so the
    // assertion covers the two cases.
    auto* project = dynamic_cast<CQelProject*>(Find(u"\\Workspace\\Art"));
    ASSERT_TRUE(project);
    CQelUserGroup* users = project->GetUsers();
    ASSERT_TRUE(users);

    std::vector<std::u16string> names;
    CQelNodeIterator it;
    for (CQelUser* user = users->GetFirstUser(&it); user; user = users->GetNextUser(&it))
        names.push_back(Text(user->GetName()));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ann", u"joanna"}));

    names.clear();
    CQelNodeIterator groups;
    for (CQelUserGroup* group = users->GetFirstGroup(&groups); group; group = users->GetNextGroup(&groups)) {
        names.push_back(Text(group->GetName()));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Admins"}));

    // Without an iterator there is no place to keep the position, so the walkers return null. The
    // last error tells this apart from a walk that simply found nothing.
    EXPECT_FALSE(users->GetFirstUser(nullptr));
    EXPECT_EQ(users->GetLastError(), 0x10000fa2u);
    EXPECT_FALSE(users->GetNextGroup(nullptr));
    EXPECT_EQ(users->GetLastError(), 0x10000fa2u);
}

// A folder "System" of the project's own keeps the service from making
// the user administration there.
TEST_F(UserGroupTest, AProjectWithoutUsersGivesNull) {
    auto* project = dynamic_cast<CQelProject*>(Find(u"\\Workspace\\Bare"));
    ASSERT_TRUE(project);
    EXPECT_FALSE(project->GetUsers());
}

} // namespace
