// The users and groups of a project as the reference service keeps them
// below "\System\Users", walked through the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "QelUser.h"

namespace {

using qeltest::S;
using qeltest::Text;
using Names = std::vector<std::u16string>;

// Membership differs on purpose: ann is in both groups and joanna only in artists, so a walk that
// ignored the group it started from would give the wrong list for leads.
constexpr const char* kTree = R"(
user ann admin=1
user joanna
group artists members=ann|joanna
group leads members=ann
project Art
  file a.txt
    version 1 user=ann content="one"
)";

class ProjectUsersTest : public qeltest::ProjectFixture {
protected:
    const char* Tree() const override { return kTree; }
    // One iterator carries the position through the whole walk, and a null user ends it. The names
    // stay in walk order, so the comparisons check the order as well as the content.
    static Names UsersOf(CQelUserGroup& group) {
        Names names;
        CQelNodeIterator it;
        for (CQelUser* user = group.GetFirstUser(&it); user; user = group.GetNextUser(&it)) {
            names.push_back(Text(user->GetName()));
        }
        return names;
    }
    static Names GroupsOf(CQelUserGroup& group) {
        Names names;
        CQelNodeIterator it;
        for (CQelUserGroup* g = group.GetFirstGroup(&it); g; g = group.GetNextGroup(&it))
            names.push_back(Text(g->GetName()));
        return names;
    }
};

TEST_F(ProjectUsersTest, TheUsersGroupListsUsersAndGroupsApart) {
    CQelUserGroup* users = project->GetUsers();
    ASSERT_TRUE(users);
    EXPECT_EQ(Text(users->GetName()), u"Users");
    EXPECT_EQ(Text(users->GetNamespacePath()), u"\\Workspace\\Art\\System\\Users");
    EXPECT_EQ(UsersOf(*users), (Names{u"ann", u"joanna"}));
    EXPECT_EQ(GroupsOf(*users), (Names{u"artists", u"leads"}));

    // This iterator stays on the first group while UsersOf and GroupsOf walk with iterators of
    // their own, so GetNextGroup further down still goes on from artists to leads.
    CQelNodeIterator it;
    CQelUserGroup* artists = users->GetFirstGroup(&it);
    ASSERT_TRUE(artists);
    EXPECT_EQ(UsersOf(*artists), (Names{u"ann", u"joanna"}));
    EXPECT_EQ(GroupsOf(*artists), Names{});
    CQelUserGroup* leads = users->GetNextGroup(&it);
    ASSERT_TRUE(leads);
    EXPECT_EQ(UsersOf(*leads), Names{u"ann"});
}

TEST_F(ProjectUsersTest, UsersThatComeAndGoAreSeenAtTheNextWalk) {
    CQelUserGroup* users = project->GetUsers();
    ASSERT_TRUE(users);
    ASSERT_EQ(TheModel().PutUser(u"kai", u"Pw-of-kai"), win::S_OK);
    LogOnAsActor();
    ASSERT_EQ(TheModel().AddToGroup(u"leads", u"kai"), win::S_OK);
    // The group object was fetched before kai existed and is not fetched again, so the new name
    // has to come from a fresh walk rather than from a list kept earlier.
    EXPECT_EQ(UsersOf(*users), (Names{u"ann", u"joanna", u"kai"}));
    ASSERT_EQ(TheModel().RemoveUser(u"joanna"), win::S_OK);
    EXPECT_EQ(UsersOf(*users), (Names{u"ann", u"kai"}));
    CQelNodeIterator it;
    CQelUserGroup* artists = users->GetFirstGroup(&it);
    ASSERT_TRUE(artists);
    // Nobody took joanna out of artists by a call of its own; removing the user must end the
    // membership too, which leaves ann alone.
    EXPECT_EQ(UsersOf(*artists), Names{u"ann"});
    CQelUserGroup* leads = users->GetNextGroup(&it);
    ASSERT_TRUE(leads);
    EXPECT_EQ(UsersOf(*leads), (Names{u"ann", u"kai"}));
}

} // namespace
