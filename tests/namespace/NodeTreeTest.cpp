// The node tree against the reference service: enumeration, look-ups, the
// child cache and its ownership, node descriptions, flushing and icons.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelDiskItem.h"
#include "QelFolder.h"
#include "QelNamespaceProxy.h"
#include "QelNode.h"
#include "QelProject.h"
#include "QelWorkspace.h"
#include "ServiceTesting.h"
#include "WideText.h"

namespace {

using qeltest::U;
using qeltest::W;

// As an HRESULT this is a success code, so a test for failure alone would not notice the end of
// the children.
constexpr unsigned long kEndOfChildren = 1; // the service's "no more children"
// The standard "not implemented" result, injected to make the service look as if it did not know a
// command.
constexpr unsigned long kUnknownCommand = 0x80004001u;

// The five files in maps make batches of three come out as three and two. The flag on a.tga, the
// icon on readme.txt and the childless folder each serve one test.
constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art
  folder maps
    file a.tga WkspcFlags=8
    file b.tga
    file c.tga
    file d.tga
    file e.tga
  folder empty
  file readme.txt @icon=9,8,7,6
diskfolder Scratch
  diskfile notes.txt
)";

using qeltest::S;
using qeltest::Text;

// Adds a check on the root pointer to the common fixture; the tests reach nodes through Find,
// which starts at the root.
class NodeTreeTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    void TearDown() override {
        // The root is destroyed here, ahead of the base's own tear-down, so that the static
        // pointer can be checked right after it.
        root.reset();
        EXPECT_EQ(CQelNode::m_pRoot, nullptr) << "the root pointer goes with its node";
        NodeTreeFixture::TearDown();
    }
};

// --- enumeration ------------------------------------------------------------------

TEST_F(NodeTreeTest, EnumeratingTwiceHandsOutTheSameObjects) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    // With a null iterator the position is kept without the caller's help; with an iterator it is
    // kept there. Both ways must give the same nodes.
    auto walk = [&](CQelNodeIterator* it) {
        std::vector<CQelNode*> seen;
        for (CQelNode* child = maps->GetFirstChild(it); child; child = maps->GetNextChild(it)) seen.push_back(child);
        // The loop stops at null, which a failure would also give, so the code has to confirm that
        // the end was reached.
        EXPECT_EQ(maps->GetLastError(), kEndOfChildren);
        return seen;
    };
    CQelNodeIterator iterator;
    std::vector<CQelNode*> first = walk(nullptr);
    std::vector<CQelNode*> second = walk(&iterator);
    ASSERT_EQ(first.size(), 5u);
    // Compares pointers: the second walk gets the cached children, not equal copies.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(iterator.IsEnd());
    EXPECT_EQ(Text(first[0]->GetName()), u"a.tga");
    const CQelNode& firstChild = *first[0];
    EXPECT_EQ(typeid(firstChild), typeid(CQelFile));
    EXPECT_EQ(Text(first[4]->GetNamespacePath()), u"\\Workspace\\Art\\maps\\e.tga");
    // A name differing only in case finds the cached child, spelled as the service does.
    EXPECT_EQ(maps->GetNode(S(u"C.TGA")), first[2]);
    EXPECT_EQ(Text(first[2]->GetName()), u"c.tga");
}

TEST_F(NodeTreeTest, IteratorsKeepIndependentStates) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    CQelNodeIterator outer;
    CQelNodeIterator inner;
    CQelNode* first = maps->GetFirstChild(&outer);
    ASSERT_NE(first, nullptr);
    int innerCount = 0;
    // A full inner walk runs while outer still stands on the first child.
    for (CQelNode* child = maps->GetFirstChild(&inner); child; child = maps->GetNextChild(&inner)) ++innerCount;
    EXPECT_EQ(innerCount, 5);
    EXPECT_EQ(Text(outer.GetCurrentName()), u"a.tga");
    // The copy takes over the position on a.tga. Moving outer on to b.tga must not move the copy,
    // whose next child is therefore b.tga as well.
    CQelNodeIterator copy(outer);
    CQelNode* second = maps->GetNextChild(&outer);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second->GetName()), u"b.tga");
    EXPECT_EQ(maps->GetNextChild(&copy), second);
}

TEST_F(NodeTreeTest, CopiesShareNeitherCacheEntryNorChildren) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    // Fills the cache of maps, so that a copy wrongly sharing it would have something to destroy.
    ASSERT_NE(Find(u"\\Workspace\\Art\\maps\\a.tga"), nullptr);
    {
        // The copy dies at the end of this block. Its destructor must neither delete the children
        // of maps nor remove the entry of maps from its parent.
        CQelNode copy(*maps);
        EXPECT_EQ(Text(copy.GetNamespacePath()), u"\\Workspace\\Art\\maps");
        EXPECT_EQ(copy.GetParent(), maps->GetParent());
    }
    Controls().ClearLog();
    EXPECT_EQ(Find(u"\\Workspace\\Art\\maps"), maps);
    EXPECT_NE(Find(u"\\Workspace\\Art\\maps\\a.tga"), nullptr);
    // No call at all means that maps and a.tga both survived in the cache.
    EXPECT_EQ(Calls(), 0u);
}

TEST_F(NodeTreeTest, EmptyNodeReportsTheServiceResultAndHasNoCurrentChild) {
    CQelNode* empty = Find(u"\\Workspace\\Art\\empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetFirstChild(nullptr), nullptr);
    EXPECT_EQ(empty->GetLastError(), kEndOfChildren);
    EXPECT_EQ(empty->GetNextChild(nullptr), nullptr);
    // Asking for the next child without standing on one is an error of its own, distinct from the
    // normal end of the children.
    EXPECT_EQ(empty->GetLastError(), QEL_E_NOCURRENTCHILD);
    EXPECT_EQ(empty->GetChildCount(), 0);
    EXPECT_FALSE(empty->HasChildren());
    EXPECT_EQ(Find(u"\\Workspace\\Art\\maps")->GetChildCount(), 5);
    // Makes the service refuse the enumeration with the standard "access denied" result.
    Controls().Inject("Objects.GetObject", static_cast<win::HRESULT>(0x80070005u));
    // A count of -1 means the children could not be read, whereas 0 above means there are none.
    // The service's code is passed on unchanged.
    EXPECT_EQ(empty->GetChildCount(), -1);
    EXPECT_EQ(empty->GetLastError(), 0x80070005u);
}

// --- look-ups ---------------------------------------------------------------------

TEST_F(NodeTreeTest, GetNodeRefusesPathsAndReportsUnknownNames) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    struct Case {
        const char16_t* name;
        unsigned long error;
    };
    // GetNode takes one name, so a path is refused even though the file exists. An unknown name
    // gives 1, the same value as the end of the children, and an empty name is a bad argument.
    for (const Case& c : {Case{u"maps\\a.tga", QEL_E_NOTINTREE}, Case{u"nothing", 1}, Case{u"", QEL_E_BADARGUMENT}}) {
        EXPECT_EQ(art->GetNode(S(c.name)), nullptr) << static_cast<const char*>(S(c.name));
        EXPECT_EQ(art->GetLastError(), c.error);
    }
    CQelNode* readme = art->GetNode(S(u"README.TXT"));
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(Text(readme->GetName()), u"readme.txt");
    // A full look-up meets the object that GetNode cached under the service's spelling.
    EXPECT_EQ(Find(u"\\Workspace\\Art\\readme.txt"), readme);
}

TEST_F(NodeTreeTest, FindNodeWalksFromTheRootAndOnlyThroughTheNode) {
    CQelNode* workspace = Find(u"\\Workspace");
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(typeid(*workspace), typeid(CQelWorkspace));
    EXPECT_EQ(root->GetLastError(), 0u);
    // Forward slashes, another case and a trailing slash all lead to the same node.
    EXPECT_EQ(Find(u"/workspace/"), workspace);
    EXPECT_EQ(Find(u"\\"), root.get());

    // The path is a full one from the root, even when asked of a node further down.
    CQelNode* art = workspace->FindNode(S(u"\\Workspace\\Art"));
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(typeid(*art), typeid(CQelProject));
    // The file exists, but its path does not pass through Art, so asking Art for it fails.
    EXPECT_EQ(art->FindNode(S(u"\\Workspace\\Scratch\\notes.txt")), nullptr);
    EXPECT_EQ(art->GetLastError(), QEL_E_NOTINTREE);
    EXPECT_EQ(Find(u"\\Workspace\\Art\\missing"), nullptr);
    // The code is kept on the node that was asked, here the root.
    EXPECT_EQ(root->GetLastError(), QEL_E_NOTINTREE);
}

TEST_F(NodeTreeTest, WarmLookUpsMakeNoServiceCall) {
    CQelNode* file = Find(u"\\Workspace\\Art\\maps\\b.tga");
    ASSERT_NE(file, nullptr);
    // The first look-up filled the cache; from here on the log shows just what the second one
    // costs.
    Controls().ClearLog();
    EXPECT_EQ(Find(u"\\WORKSPACE\\art\\Maps\\B.TGA"), file);
    EXPECT_EQ(Calls(), 0u);
}

TEST_F(NodeTreeTest, TypedLookUpsNeedAMatchingNonEmptyType) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    struct Case {
        const char16_t* type;
        bool found;
    };
    // A type matches when it is the node's own type or a broader one above it: maps is a folder
    // asset, which lies under DbItem but not under DiskItem. An empty type matches nothing instead
    // of everything.
    const Case cases[] = {
        {u"", false},
        {u"\\Workspace\\DbItem\\", true},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\", true},
        {u"\\Workspace\\DiskItem\\", false},
    };
    for (const Case& c : cases) {
        CQelType type(S(c.type));
        EXPECT_EQ(art->GetTypedNode(S(u"maps"), type) != nullptr, c.found) << static_cast<const char*>(S(c.type));
        EXPECT_EQ(root->FindTypedNode(S(u"\\Workspace\\Art\\maps"), type) != nullptr, c.found);
    }
    // The node stays cached whether or not the type matched.
    Controls().ClearLog();
    EXPECT_NE(Find(u"\\Workspace\\Art\\maps"), nullptr);
    EXPECT_EQ(Calls(), 0u);
}

TEST_F(NodeTreeTest, CachedChildOfAnotherTypeIsReplaced) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    // An empty type leaves the choice of class to the service's answer.
    CQelNode* maps = art->GetOrCreateChildObject(S(u"maps"), S(u""));
    ASSERT_NE(maps, nullptr);
    // DbItem is a broader type of the cached folder, so that object is kept, and the name is
    // matched ignoring case.
    CQelNode* same = art->GetOrCreateChildObject(S(u"MAPS"), S(u"\\Workspace\\DbItem\\"));
    EXPECT_EQ(same, maps);
    // A disk folder cannot be served by the cached database folder, so the same name now yields a
    // new object of another class.
    CQelNode* disk = art->GetOrCreateChildObject(S(u"maps"), S(u"\\Workspace\\DiskItem\\Folder\\"));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(typeid(*disk), typeid(CQelDiskFolder));
}

// --- the cache and its ownership ----------------------------------------------------

TEST_F(NodeTreeTest, FlushWithoutNamespaceDeletesDescendantsWithoutAServiceCall) {
    // The workspace survives its own flush. Pointers to nodes below it do not, so the test keeps
    // none of them.
    CQelNode* workspace = Find(u"\\Workspace");
    ASSERT_NE(Find(u"\\Workspace\\Art\\maps\\a.tga"), nullptr);
    Controls().ClearLog();
    // The first argument drops the cached descendants, the second also flushes the service's side.
    // With false for the second, nothing is sent.
    EXPECT_TRUE(workspace->Flush(true, false));
    EXPECT_EQ(Calls(), 0u);
    // The next look-up has to ask the service again.
    ASSERT_NE(Find(u"\\Workspace\\Art\\maps\\a.tga"), nullptr);
    EXPECT_GT(Calls(), 0u);

    Controls().ClearLog();
    EXPECT_TRUE(workspace->Flush(false, true));
    // The two flushes differ in the fourth argument alone: 1 for the namespace, 2 for the
    // properties.
    EXPECT_EQ(LastArgs("Namespace.Flush"), (std::vector<std::string>{"0", "\\Workspace", "1", "1", ""}));
    EXPECT_TRUE(workspace->FlushProperties());
    EXPECT_EQ(LastArgs("Namespace.Flush"), (std::vector<std::string>{"0", "\\Workspace", "1", "2", ""}));
    Controls().Inject("Namespace.Flush", static_cast<win::HRESULT>(0x80070005u));
    EXPECT_FALSE(workspace->Flush(false, true));
    EXPECT_EQ(workspace->GetLastError(), 0x80070005u);
}

TEST_F(NodeTreeTest, RenamedChildIsReKeyedAndDeletedOnce) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    // The parent's cache is keyed by name, so the entry has to move to the new key with the node.
    maps->SetName(S(u"Textures"));
    Controls().ClearLog();
    EXPECT_EQ(Find(u"\\Workspace\\Art\\textures"), maps); // found in the cache under its new name
    EXPECT_EQ(Calls(), 0u);
    // Emptying the cache deletes the renamed child exactly once (the
    // sanitizer build catches a second delete), and a child deleted by
    // its holder leaves no entry behind.
    CQelNode* readme = Find(u"\\Workspace\\Art\\readme.txt");
    // The destructor takes the node out of its parent's cache; a stale entry would be deleted
    // again by the Flush below.
    delete readme;
    EXPECT_TRUE(art->Flush(true, false));
    // Deleting the node object did not delete the item: the service still has it, and a new node
    // is made.
    EXPECT_NE(Find(u"\\Workspace\\Art\\readme.txt"), nullptr);
}

TEST_F(NodeTreeTest, NodesSharingANameAreAllKeptAndOwned) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    // Both enter the cache under the empty name until they are named.
    auto* extra = new CQelVirtualNode(art);
    auto* other = new CQelVirtualNode(art);
    // Naming one node must move that node's entry and leave the other one under the empty name,
    // although both shared the key.
    extra->SetName(S(u"extra"));
    other->SetName(S(u"other"));
    EXPECT_EQ(extra->GetParent(), art);
    Controls().ClearLog();
    // These nodes are unknown to the service, so the look-up can succeed through the cache alone.
    EXPECT_EQ(Find(u"\\Workspace\\Art\\Extra"), extra);
    EXPECT_EQ(Find(u"\\Workspace\\Art\\other"), other);
    EXPECT_EQ(Calls(), 0u);
    delete other;
    // Removing one entry must not take along its former neighbour under the empty name.
    EXPECT_EQ(Find(u"\\Workspace\\Art\\extra"), extra);
    // A rename onto a cached name: the look-up finds the renamed node, and
    // emptying the cache deletes both (the sanitizer build sees no leak).
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    // Now two nodes share one key, as the cache ignores case.
    extra->SetName(S(u"MAPS"));
    EXPECT_EQ(Find(u"\\Workspace\\Art\\maps"), extra);
    EXPECT_NE(extra, maps);
    EXPECT_TRUE(art->Flush(true, false));
}

TEST(NodeRoot, RootPointerIsClearedWithItsNode) {
    {
        // Made the root by hand. When it goes out of scope, its destructor has to clear the static
        // pointer, or later nodes would reach a dead root.
        CQelVirtualNode first;
        CQelNode::m_pRoot = &first;
        EXPECT_TRUE(first.HasRoot());
    }
    EXPECT_EQ(CQelNode::m_pRoot, nullptr);
    CQelVirtualNode second;
    // HasRoot looks at the shared pointer, so a node made after the root died has none.
    EXPECT_FALSE(second.HasRoot());
}

// Runs without the fixture, so there is neither a service proxy nor a root.
TEST(NodeWithoutService, OperationsNeedingTheServiceReportMissingData) {
    CQelVirtualNode node;
    // Named, so that the calls fail for the missing service and not for the missing name tested at
    // the end.
    node.SetName(S(u"x"));
    sQelBasicNodeInfo info;
    long a = 0, b = 0, c = 0, d = 0;
    struct Case {
        const char* what;
        bool failed;
    };
    // The calls run in order while this array is built, and each row keeps just whether its call
    // failed. The code checked after the loop is therefore the one left by the last row.
    const Case cases[] = {
        {"GetFirstChild", node.GetFirstChild(nullptr) == nullptr},
        {"GetChildCount", node.GetChildCount() == -1},
        {"GetNode", node.GetNode(S(u"a")) == nullptr},
        {"Flush", !node.Flush(true, false)},
        {"FlushProperties", !node.FlushProperties()},
        {"GetNodeInfo", !node.GetNodeInfo(&info)},
        {"GetNextNodeInfos", node.GetNextNodeInfos(true, 1, &info) == 0},
        {"GetIcon", !node.GetIcon(a, b, c, d)},
        {"GetNamespaceType", node.GetNamespaceType().IsEmpty()},
    };
    for (const Case& row : cases) {
        EXPECT_TRUE(row.failed) << row.what;
    }
    EXPECT_EQ(node.GetLastError(), QEL_E_INTERNALDATA);
    CQelVirtualNode unnamed;
    EXPECT_FALSE(unnamed.IsValid());
    EXPECT_EQ(unnamed.GetLastError(), QEL_E_NONAME);
    // The empty path alone could be a valid answer; the code that follows shows it was a failure.
    EXPECT_EQ(unnamed.GetLocalPath().GetLength(), 0u);
    EXPECT_EQ(unnamed.GetLastError(), QEL_E_NONAME);
}

// --- descriptions -------------------------------------------------------------------

struct InfoRow {
    const char16_t* name;
    eQelBasicNamespaceType kind;
    long flags;
};

// The count is compared first, as the loop indexes rows by it. That assertion leaves this function
// but not the calling test. Expected paths are built below maps, so the helper suits that folder
// alone.
void ExpectInfos(const sQelBasicNodeInfo* infos, int count, const std::vector<InfoRow>& rows) {
    ASSERT_EQ(count, static_cast<int>(rows.size()));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(Text(infos[i].strName), rows[i].name);
        EXPECT_EQ(Text(infos[i].strNamespacePath), u"\\Workspace\\Art\\maps\\" + std::u16string(rows[i].name));
        EXPECT_EQ(infos[i].eBasicType, rows[i].kind);
        EXPECT_EQ(infos[i].lFlags, rows[i].flags);
        EXPECT_EQ(Text(infos[i].strLocalPath), qelsvc::test::WorkingPath16("Art/maps/") + rows[i].name);
    }
}

// The parameter tells whether the service knows the batch command. Results must be the same either
// way.
class NodeInfosTest : public NodeTreeTest, public ::testing::WithParamInterface<bool> {};

// With and without the service's batch read of child descriptions.
TEST_P(NodeInfosTest, BatchesOfThreeOverFiveChildren) {
    const bool batchRead = GetParam();
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    // With the command answered as unknown, the node has to gather the descriptions by another
    // route.
    if (!batchRead) Controls().Inject("Namespace.RunCommand", static_cast<win::HRESULT>(kUnknownCommand), 2);
    sQelBasicNodeInfo infos[3];
    // True starts at the first child. Three slots are filled and two children remain, so the code
    // is 0.
    int count = maps->GetNextNodeInfos(true, 3, infos);
    EXPECT_EQ(maps->GetLastError(), 0u);
    ExpectInfos(infos, count,
                {{u"a.tga", eQelBasicTypeFile, 8}, {u"b.tga", eQelBasicTypeFile, 0}, {u"c.tga", eQelBasicTypeFile, 0}});
    // False goes on after c.tga. Two of the three slots are filled, and the end is reported
    // together with these results, not in a further empty batch.
    count = maps->GetNextNodeInfos(false, 3, infos);
    EXPECT_EQ(maps->GetLastError(), kEndOfChildren);
    ExpectInfos(infos, count, {{u"d.tga", eQelBasicTypeFile, 0}, {u"e.tga", eQelBasicTypeFile, 0}});
    // The state is empty again: continuing fails as for a missing child.
    EXPECT_EQ(maps->GetNextNodeInfos(false, 3, infos), 0);
    EXPECT_NE(maps->GetLastError(), 0u);
    // No child objects were made.
    Controls().ClearLog();
    EXPECT_NE(maps->GetNode(S(u"a.tga")), nullptr);
    // The file a.tga was described above, yet looking it up still costs a call, because no node
    // for it was cached.
    EXPECT_GT(Calls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ReadModes, NodeInfosTest, ::testing::Values(true, false));

// The service's batch read of child descriptions, called directly.
TEST_F(NodeTreeTest, ChildNodeInfosCommandAnswersRunsAndRefusesBadRequests) {
    // The first three slots are used both ways: current child, start flag and wanted number go in;
    // count, end flag and first name come out.
    struct Case {
        const char* what;
        const char16_t* path;
        const char16_t* current;
        const char16_t* fromFirst;
        const char16_t* wanted;
        // The rows fit two leading slots plus four for each child: 6 slots hold one description (2
        // + 4), 10 hold two (2 + 2 * 4), and 5 hold none.
        long slots;
        win::HRESULT result;
        const char16_t* count;     // slot 0 afterwards
        const char16_t* end;       // slot 1 afterwards
        const char16_t* firstName; // slot 2 afterwards
    };
    // In the failing rows the slots come back as they were sent. With no children the count and
    // end flag are written, but slot 2 still holds the wanted "3", as there is no name to put
    // there.
    const Case cases[] = {
        {"from the first", u"\\Workspace\\Art\\maps", u"", u"1", u"2", 10, 0, u"2", u"0", u"a.tga"},
        {"after a child", u"\\Workspace\\Art\\maps", u"C.TGA", u"0", u"5", 30, 0, u"2", u"1", u"d.tga"},
        {"room limits the run", u"\\Workspace\\Art\\maps", u"", u"1", u"9", 6, 0, u"1", u"0", u"a.tga"},
        {"no children", u"\\Workspace\\Art\\empty", u"", u"1", u"3", 14, 0, u"0", u"1", u"3"},
        {"unknown child", u"\\Workspace\\Art\\maps", u"zz", u"0", u"3", 14, qelsvc::kNoSuchItem, u"zz", u"0", u"3"},
        {"unknown parent", u"\\Workspace\\None", u"", u"1", u"3", 14, qelsvc::kNoSuchPath, u"", u"1", u"3"},
        {"no room", u"\\Workspace\\Art\\maps", u"", u"1", u"3", 5, qelsvc::kBadArgument, u"", u"1", u"3"},
        {"nothing wanted", u"\\Workspace\\Art\\maps", u"", u"1", u"0", 14, qelsvc::kBadArgument, u"", u"1", u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Raw string slots as the proxy takes them, null where nothing is passed. Each row has at
        // least five, so filling the first three stays in range.
        std::vector<unsigned short*> params(static_cast<std::size_t>(c.slots), nullptr);
        params[0] = S(c.current).GetCopy();
        params[1] = S(c.fromFirst).GetCopy();
        params[2] = S(c.wanted).GetCopy();
        // Three slots are in use on the way in.
        long actual = 3;
        win::HRESULT hr =
            proxy->RunCommand(-1, S(c.path), S(u"GetChildNodeInfos"), 0, nullptr, c.slots, &actual, params.data());
        std::vector<CQelString> values(params.size());
        // Every slot goes to a CQelString before the checks, after a failure too, so that the
        // results can be read as text.
        for (std::size_t i = 0; i < params.size(); ++i) values[i].Attach(params[i]);
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(Text(values[0]), c.count);
        EXPECT_EQ(Text(values[1]), c.end);
        EXPECT_EQ(Text(values[2]), c.firstName);
    }
}

TEST_F(NodeTreeTest, NodeInfosWithoutRoomWriteNothing) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    sQelBasicNodeInfo info;
    // A marker that shows whether the refused calls wrote to the caller's memory.
    info.strName = S(u"untouched");
    for (int room : {0, -1}) {
        EXPECT_EQ(maps->GetNextNodeInfos(true, room, &info), 0);
        EXPECT_EQ(maps->GetLastError(), QEL_E_BADARGUMENT);
        EXPECT_EQ(Text(info.strName), u"untouched");
    }
    CQelNode* empty = Find(u"\\Workspace\\Art\\empty");
    EXPECT_EQ(empty->GetNextNodeInfos(true, 1, &info), 0);
    // Nothing was written here either, but for another reason: the request was valid and there was
    // simply no child to describe.
    EXPECT_EQ(empty->GetLastError(), kEndOfChildren);
}

TEST_F(NodeTreeTest, NodeInfoOfOneNodeAndItsKind) {
    struct Case {
        const char16_t* path;
        eQelBasicNamespaceType kind;
        // Without a value the local path is not checked. An empty text is a real expectation: the
        // workspace has no local path.
        std::optional<std::u16string> localPath;
    };
    using qelsvc::test::WorkingPath16;
    const Case cases[] = {
        {u"\\Workspace", eQelBasicTypeWorkspace, u""},
        {u"\\Workspace\\Art", eQelBasicTypeProject, WorkingPath16("Art")},
        {u"\\Workspace\\Art\\maps", eQelBasicTypeFolder, WorkingPath16("Art/maps")},
        {u"\\Workspace\\Art\\readme.txt", eQelBasicTypeFile, WorkingPath16("Art/readme.txt")},
        {u"\\Workspace\\Scratch", eQelBasicTypeDiskFolder, std::nullopt},
        {u"\\Workspace\\Scratch\\notes.txt", eQelBasicTypeDiskFile, std::nullopt},
    };
    for (const Case& c : cases) {
        CQelNode* node = Find(c.path);
        ASSERT_NE(node, nullptr) << static_cast<const char*>(S(c.path));
        sQelBasicNodeInfo info;
        ASSERT_TRUE(node->GetNodeInfo(&info));
        // A folder names itself with one trailing backslash.
        EXPECT_EQ(Text(EnsureTrailingBackslash(info.strNamespacePath, false)), c.path);
        EXPECT_EQ(info.eBasicType, c.kind) << static_cast<const char*>(S(c.path));
        if (c.localPath) {
            EXPECT_EQ(Text(info.strLocalPath), *c.localPath);
        }
    }
}

TEST(NodeClassification, TypeTextsByPrefix) {
    struct Case {
        const char16_t* type;
        eQelBasicNamespaceType kind;
    };
    // Matching goes by prefix, ignores case and does not need the trailing backslash, so a texture
    // below the file asset type is still a file. A text that stops at Folder, before Asset or
    // Project, is too short for either and counts as other.
    const Case cases[] = {
        {u"\\Workspace\\DbItem\\FileFolder\\File\\Asset", eQelBasicTypeFile},
        {u"\\workspace\\dbitem\\filefolder\\file\\asset\\Texture\\", eQelBasicTypeFile},
        {u"\\Workspace\\DiskItem\\File\\", eQelBasicTypeDiskFile},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\", eQelBasicTypeFolder},
        {u"\\Workspace\\DiskItem\\Folder", eQelBasicTypeDiskFolder},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\", eQelBasicTypeProject},
        {u"\\Workspace\\Workspace\\", eQelBasicTypeWorkspace},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\", eQelBasicTypeOther},
        {u"", eQelBasicTypeOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QelClassifyType(S(c.type)), c.kind) << static_cast<const char*>(S(c.type));
    }
}

TEST(NodePathHelpers, PartsAndTrailingBackslashes) {
    struct Case {
        const char16_t* path;
        int parts;
        const char16_t* part1;
    };
    // A leading backslash puts an empty part in front: \a\b is "", "a" and "b", which makes three.
    // A trailing one adds nothing, and an empty path still counts as one part.
    const Case cases[] = {
        {u"\\a\\b", 3, u"a"}, {u"\\a\\b\\", 3, u"a"}, {u"a", 1, u""}, {u"a\\", 1, u""}, {u"", 1, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountPathParts(S(c.path), false), c.parts) << static_cast<const char*>(S(c.path));
        EXPECT_EQ(Text(GetPathPart(S(c.path), 1, false)), c.part1);
    }
    // True skips the empty part in front, leaving two and moving "a" to index 0.
    EXPECT_EQ(CountPathParts(S(u"\\a\\b"), true), 2);
    EXPECT_EQ(Text(GetPathPart(S(u"\\a\\b"), 0, false)), u"");
    EXPECT_EQ(Text(GetPathPart(S(u"\\a\\b"), 0, true)), u"a");
    EXPECT_EQ(Text(GetPathPart(S(u"\\a\\b"), 2, false)), u"b");
    // An index past the end gives an empty text, just like the empty leading part, so callers must
    // check the count to tell them apart.
    EXPECT_EQ(Text(GetPathPart(S(u"\\a\\b"), 3, false)), u"");
    // True adds the backslash and false removes it, except that an empty path becomes a single
    // backslash even with false.
    EXPECT_EQ(Text(EnsureTrailingBackslash(S(u""), false)), u"\\");
    EXPECT_EQ(Text(EnsureTrailingBackslash(S(u"\\a"), true)), u"\\a\\");
    EXPECT_EQ(Text(EnsureTrailingBackslash(S(u"\\a\\"), false)), u"\\a");
    EXPECT_FALSE(EndsWithBackslash(S(u"")));
}

// --- icons ------------------------------------------------------------------------

TEST_F(NodeTreeTest, IconValuesComeFromTheServiceWithoutTrailingBackslash) {
    CQelNode* readme = Find(u"\\Workspace\\Art\\readme.txt");
    long values[4] = {};
    ASSERT_TRUE(readme->GetIcon(values[0], values[1], values[2], values[3]));
    // The four values keep the order they have in the tree text.
    EXPECT_EQ(std::vector<long>(values, values + 4), (std::vector<long>{9, 8, 7, 6}));
    EXPECT_EQ(LastArgs("Namespace.GetIcon")[1], "\\Workspace\\Art\\readme.txt");
    // The service's general failure is replaced by the node's own code for a missing icon, unlike
    // Flush, which passes the service's code on.
    Controls().Inject("Namespace.GetIcon", static_cast<win::HRESULT>(0x80004005u));
    EXPECT_FALSE(readme->GetIcon(values[0], values[1], values[2], values[3]));
    EXPECT_EQ(readme->GetLastError(), QEL_E_NOICON);
}

} // namespace
