// Node lists: several nodes answered and changed as one, through their
// members and through the combined path the service takes.
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "QelFolder.h"
#include "QelNodeList.h"
#include "QelProperty.h"

namespace qeltest {
namespace {

// Each test starts with three files of one folder in a database list. Changes made through the
// list are checked on the single nodes or, through Stored, in the service's model, so a list that
// merely reported success would be caught.
class NodeListTest : public ProjectFixture {
protected:
    // The last file has the list separator in its name. It is left out of the common list and used
    // to test the refusal.
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file a.map\n"
               "    file b.map\n"
               "    file c.map\n"
               "    file pipe|name.map\n";
    }
    void SetUp() override {
        ProjectFixture::SetUp();
        // A fatal failure in the base returns from the base's SetUp alone; without this check the
        // look-ups would run on an unfinished tree.
        if (HasFatalFailure()) return;
        for (const char16_t* name : {u"a.map", u"b.map", u"c.map"}) {
            // The cast gives null both for a missing node and for one of another class, so one
            // assertion covers both.
            auto* file = dynamic_cast<CQelDbNode*>(Find((std::u16string(u"\\Workspace\\Art\\maps\\") + name).c_str()));
            ASSERT_TRUE(file);
            files.push_back(file);
        }
        // The order of adding is the order in the joined paths: a, b, c.
        for (CQelDbNode* file : files) ASSERT_TRUE(list.Add(file));
    }
    // Reads the value from the service's model, past the nodes. The file must exist, as the result
    // of Find is dereferenced.
    std::string Stored(const char* file, const char* name) {
        return TheModel().Find(std::string("\\Workspace\\Art\\maps\\") + file)->Get(name);
    }

    // Borrowed from the tree. Neither this vector nor the list owns the nodes.
    std::vector<CQelDbNode*> files;
    CQelDbNodeList list;
};

TEST_F(NodeListTest, AListOfThreeAnswersTheNodeQuestionsAtOnce) {
    EXPECT_EQ(Text(list.GetNamespacePath()),
              u"\\Workspace\\Art\\maps\\a.map|\\Workspace\\Art\\maps\\b.map|\\Workspace\\Art\\maps\\c.map");
    const std::u16string local = Text(list.GetLocalPath());
    // Three paths joined by "|" hold two separators.
    EXPECT_EQ(std::count(local.begin(), local.end(), u'|'), 2);
    EXPECT_NE(local.find(u"c.map"), std::u16string::npos);
    // Database paths start at the project, without the leading \Workspace.
    EXPECT_EQ(Text(list.GetDbPath()), u"Art\\maps\\a.map|Art\\maps\\b.map|Art\\maps\\c.map");
    EXPECT_TRUE(list.IsValid());
    // Several members have no single name, so the list answers with an empty one, yet it still
    // counts as valid.
    EXPECT_EQ(Text(list.GetName()), u"");
    // The service takes the combined path as one object of the list type.
    EXPECT_TRUE(list.IsOfType(CQelDbNodeList::GetType()));
    EXPECT_EQ(list.GetObjectCount(), 3);
}

TEST_F(NodeListTest, ACommandOnTheListRunsOnEveryMemberInOneTransaction) {
    ASSERT_TRUE(list.CheckOut(true, S(u"all three"), false, false, false, S(u""), true, false,
                              static_cast<eGetLatest_FileTimePolicy>(-1)))
        << std::hex << list.GetLastError();
    for (CQelDbNode* file : files) EXPECT_TRUE(file->IsCheckedOut()) << Text(file->GetName()).size();
    // Frees the three files again, so that the second half fails because of the other user and not
    // because of this check-out.
    ASSERT_TRUE(list.UndoCheckOut(false, true, static_cast<eUndoCheckOut_UpdatePolicy>(-1),
                                  static_cast<eUndoCheckOut_RevertUpdatePolicy>(-1),
                                  static_cast<eGetLatest_FileTimePolicy>(-1)));
    // One member checked out by another user: the command fails and the
    // members before it are not left checked out.
    TheModel().SetActor(qelsvc::Actor{u"bob", u"m2"});
    // Bob takes the last member on purpose: a.map and b.map come before it and would be checked
    // out already if the command did not undo them.
    ASSERT_EQ(TheModel().CheckOut(*TheModel().Find("\\Workspace\\Art\\maps\\c.map"), true), win::S_OK);
    TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
    EXPECT_FALSE(list.CheckOut(true, S(u""), false, false, false, S(u""), true, false,
                               static_cast<eGetLatest_FileTimePolicy>(-1)));
    EXPECT_FALSE(files[0]->IsCheckedOut());
    EXPECT_FALSE(files[1]->IsCheckedOut());
}

TEST_F(NodeListTest, APropertyWriteReachesEveryMember) {
    CQelProperty keywords(S(u"Keywords"), S(u"terrain"), 0L);
    // The list's own SetProperty goes from member to member.
    ASSERT_TRUE(list.SetProperty(keywords));
    for (const char* file : {"a.map", "b.map", "c.map"}) EXPECT_EQ(Stored(file, "Keywords"), "terrain") << file;
    // The same write as one call on the combined path.
    const CQelProperty comment(S(u"Comment"), S(u"checked"), 0L);
    // The qualified call bypasses the list's override and runs the base version, which sends the
    // combined path to the service as if it were one node.
    ASSERT_TRUE(list.CQelNode::SetProperty(comment)) << std::hex << list.GetLastError();
    for (const char* file : {"a.map", "b.map", "c.map"}) EXPECT_EQ(Stored(file, "Comment"), "checked") << file;
    // A read on the combined path joins one value per member, in list order.
    EXPECT_EQ(Text(list.GetStringProperty(S(u"Comment"), 0)), u"checked|checked|checked");
}

TEST_F(NodeListTest, AFailingMemberStopsTheWriteWithTheListsCode) {
    // "Name" cannot be written: the first member refuses, the rest are not asked.
    CQelProperty name(S(u"Name"), S(u"x"), 0L);
    EXPECT_FALSE(list.SetProperty(name));
    // The caller gets the list's code, not the one the member failed with.
    EXPECT_EQ(list.GetLastError(), QEL_E_DBNODELIST_SETPROPERTY);
    CQelNodeList plain;
    for (CQelDbNode* file : files) plain.Add(file);
    EXPECT_FALSE(plain.SetProperty(name));
    // The same failure under the plain list has a code of its own, which tells the two classes
    // apart.
    EXPECT_EQ(plain.GetLastError(), QEL_E_NODELIST_SETPROPERTY);
}

TEST_F(NodeListTest, AMemberWhosePathHoldsTheSeparatorIsRefused) {
    auto* piped = dynamic_cast<CQelDbNode*>(Find(u"\\Workspace\\Art\\maps\\pipe|name.map"));
    ASSERT_TRUE(piped);
    // Joined with "|", this path would read as two paths, so the member has to be stopped on the
    // way in.
    EXPECT_FALSE(list.Add(piped));
    EXPECT_EQ(list.GetLastError(), QEL_E_BADARGUMENT);
    CQelNodeList plain;
    EXPECT_FALSE(plain.Add(piped));
    EXPECT_EQ(plain.GetLastError(), QEL_E_BADARGUMENT);
    CQelDiskItemList disk;
    // Wraps the node so that the disk list meets the same separator in the path.
    CQelDiskItem item(piped);
    EXPECT_FALSE(disk.Add(&item));
    // The refused member left the list as it was.
    EXPECT_EQ(list.GetObjectCount(), 3);
}

TEST_F(NodeListTest, MembersComeAndGoWithoutBeingDestroyed) {
    CQelNodeList plain;
    EXPECT_EQ(plain.GetFirst(), nullptr);
    ASSERT_TRUE(plain.Add(files[0]));
    ASSERT_TRUE(plain.Add(files[1]));
    ASSERT_TRUE(plain.Add(files[0])); // twice
    EXPECT_EQ(plain.GetObjectCount(), 3);
    // The entries a, b, a become b, a: the first match goes and the later duplicate stays.
    ASSERT_TRUE(plain.Remove(files[0])); // the first entry only
    EXPECT_EQ(plain[0], files[1]);
    EXPECT_EQ(plain[1], files[0]);
    EXPECT_EQ(plain.GetFirst(), files[1]);
    EXPECT_EQ(plain.GetNext(), files[0]);
    EXPECT_EQ(plain.GetNext(), nullptr);
    // Past the end the position stays there; a further call does not start over.
    EXPECT_EQ(plain.GetNext(), nullptr);
    // This file was never added, so there is nothing to remove.
    EXPECT_FALSE(plain.Remove(files[2]));
    EXPECT_EQ(plain.GetLastError(), QEL_E_NODELIST_REMOVE);
    EXPECT_TRUE(plain.RemoveAll());
    // Success clears the code left by the failed Remove above.
    EXPECT_EQ(plain.GetLastError(), 0u);
    EXPECT_FALSE(plain.HasObjects());
    EXPECT_EQ(Text(plain.GetNamespacePath()), u"");
    EXPECT_EQ(Text(files[0]->GetName()), u"a.map"); // the members live on
    EXPECT_FALSE(plain.Add(nullptr));
    EXPECT_EQ(plain.GetLastError(), QEL_E_BADARGUMENT);
}

TEST_F(NodeListTest, EmptyPathsOfMembersAreLeftOutOfTheJoin) {
    CQelNodeList plain;
    CQelNode nameless; // no parent, no name: an empty path
    plain.Add(files[0]);
    plain.Add(&nameless);
    plain.Add(files[2]);
    // The nameless member leaves no trace, not even a doubled separator.
    EXPECT_EQ(Text(plain.GetNamespacePath()), u"\\Workspace\\Art\\maps\\a.map|\\Workspace\\Art\\maps\\c.map");
}

TEST_F(NodeListTest, WithoutAProxyOnlyTheDatabaseListTakesMembers) {
    // The proxy is a static shared by all nodes, so it is saved here and must be put back before
    // other code needs it.
    CQelNamespaceProxy* saved = CQelNode::m_pNamespaceProxy;
    CQelNode::m_pNamespaceProxy = nullptr;
    CQelNodeList plain;
    EXPECT_FALSE(plain.Add(files[0]));
    EXPECT_EQ(plain.GetLastError(), QEL_E_INTERNALDATA);
    CQelDbNodeList db;
    // The same node that the plain list just refused is taken here: the database list does not
    // need the proxy to add a member.
    EXPECT_TRUE(db.Add(files[0]));
    CQelNode::m_pNamespaceProxy = saved;
    CQelDbNodeList empty;
    EXPECT_TRUE(empty.IsValid());
    EXPECT_FALSE(empty.Rename(S(u"x")));
    EXPECT_EQ(empty.GetLastError(), QEL_E_NOTIMPLEMENTED);
}

// Unlike the node lists, this one accepts null and is addressed by index.
TEST_F(NodeListTest, ADiskItemListKeepsItsEntriesAsAnArray) {
    CQelDiskItemList disk;
    CQelDiskItem a, b;
    EXPECT_TRUE(disk.Add(&a));
    EXPECT_TRUE(disk.Add(nullptr));
    EXPECT_EQ(disk.GetCount(), 2);
    // With two entries the valid indexes are 0 and 1. SetAt replaces an entry and never grows the
    // list.
    EXPECT_FALSE(disk.SetAt(2, &b)); // the count itself is outside
    // Null here is the stored entry, while GetAt(5) below gives null for being out of range. The
    // value alone does not tell the two apart.
    EXPECT_EQ(disk.GetAt(1), nullptr);
    EXPECT_TRUE(disk.SetAt(1, &b));
    EXPECT_EQ(disk[1], &b);
    EXPECT_EQ(disk.GetAt(5), nullptr);
    // Later entries move down, so b goes from index 1 to index 0.
    disk.RemoveAt(0);
    EXPECT_EQ(disk.GetAt(0), &b);
    disk.RemoveAll();
    EXPECT_TRUE(disk.IsEmpty());
}

} // namespace
} // namespace qeltest
