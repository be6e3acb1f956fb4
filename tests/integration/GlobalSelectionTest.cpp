// The namespace's global selection as an item collection (CQelSelection)
// and as a node (CQelGlobalSelection), against the reference service,
// which keeps it in the client root's workspace database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ItemFixture.h"
#include "QelCommandEvent.h"
#include "QelDbNode.h"
#include "QelFolder.h"
#include "QelGlobalSelection.h"
#include "QelVarCommand.h"
#include "qelplat/root.h"

namespace qeltest {
namespace {

// Looks at one selection from two sides: as items through CQelSelection or CQelItemCollection, and
// as a tree node through CQelGlobalSelection. The objects are only views of shared state, so what
// one adds or removes shows up in the others, and a selection made through a short-lived object
// stays. Paths come back in the order selected, joined by pipes. A null or false result has to be
// followed at once by GetLastError, which tells the end of a walk from a real failure.
constexpr std::uint32_t kNoMore = 1;

class GlobalSelectionTest : public ItemFixture {
protected:
    // The entries outlive the local selection object, so a test can call this and then open its
    // own view. A failed ASSERT here leaves only this helper, not the calling test.
    void Select(const std::vector<const char16_t*>& paths) {
        CQelSelection selection;
        for (const char16_t* path : paths) ASSERT_TRUE(selection.AddItem(Item(path))) << selection.GetLastError();
    }
};

TEST_F(GlobalSelectionTest, AnEmptySelection) {
    CQelSelection selection;
    EXPECT_EQ(selection.GetCount(), 0);
    CQelItem item = Item(u"\\Workspace\\Art");
    // The item held a real object before the call, so the check after it shows that a failed
    // lookup clears it.
    EXPECT_FALSE(selection.GetFirstItem(item));
    EXPECT_FALSE(item.IsValid());

    CQelGlobalSelection* node = root->CreateGlobalSelection();
    ASSERT_TRUE(node);
    // With nothing selected no object contradicts the type, so the answer is yes. Ask HasObjects
    // as well before relying on it.
    EXPECT_TRUE(node->IsOfType(CQelFile::GetType()));
    EXPECT_EQ(Text(node->GetNamespacePath()), u"");
    EXPECT_FALSE(node->HasObjects());
    EXPECT_EQ(node->GetFirst(), nullptr);
    EXPECT_EQ(node->GetLastError(), kNoMore);
    // GetFirst on an empty selection reports a finished walk, but stepping on without a current
    // object is a failure, hence the different code.
    EXPECT_EQ(node->GetNext(), nullptr);
    EXPECT_EQ(node->GetLastError(), QEL_E_FAIL);
}

TEST_F(GlobalSelectionTest, TheSelectionAsACollection) {
    CQelItemCollection selection;
    // Ties the collection to the live selection: the items added next are selected at once.
    ASSERT_TRUE(root->GetGlobalSelection(selection));
    ASSERT_TRUE(selection.AddItem(Item(u"\\Workspace\\Art\\maps\\b.tga")));
    ASSERT_TRUE(selection.AddItem(Item(u"\\Workspace\\Art\\maps\\a.tga")));
    EXPECT_EQ(selection.GetCount(), 2);
    // In the order selected, not in path order.
    EXPECT_EQ(Text(selection.GetPath()), u"\\Workspace\\Art\\maps\\b.tga|\\Workspace\\Art\\maps\\a.tga");
    EXPECT_TRUE(selection.IsFile());
    CQelItem item;
    // The lookup ignores case, but the item returned carries the path in its stored spelling.
    ASSERT_TRUE(selection.GetItem(S(u"\\workspace\\art\\MAPS\\A.TGA"), item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art\\maps\\a.tga");
    // Only a selected path matches, not a folder above it. The item is cleared on failure, whereas
    // CQelItemList::GetItem leaves it as it was.
    EXPECT_FALSE(selection.GetItem(S(u"\\Workspace\\Art\\maps"), item));
    EXPECT_FALSE(item.IsValid());

    ASSERT_TRUE(selection.RemoveItem(Item(u"\\Workspace\\Art\\maps\\b.tga")));
    EXPECT_EQ(Text(selection.GetPath()), u"\\Workspace\\Art\\maps\\a.tga");
    ASSERT_TRUE(selection.Clear());
    EXPECT_EQ(selection.GetCount(), 0);
}

TEST_F(GlobalSelectionTest, ACommandOnTheSelectionRunsOnEverySelectedObject) {
    CQelSelection selection;
    CQelVarCommand none(CQelString("CheckOut"), 0, CQelString(""));
    none.SetPath(S(u"as it was"));
    EXPECT_FALSE(selection.RunCommand(none, reinterpret_cast<win::HWND>(-1)));
    EXPECT_EQ(Text(none.GetPath()), u"as it was"); // nothing selected: the path stays

    Select({u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art\\maps\\b.tga"});
    CQelVarCommand checkOut(CQelString("CheckOut"), 0, CQelString(""));
    // Drops the calls logged so far, so the count below covers the command alone.
    Controls().ClearLog();
    ASSERT_TRUE(selection.RunCommand(checkOut, reinterpret_cast<win::HWND>(-1)))
        << std::hex << selection.GetLastError();
    // The command ends up with the first object's path only, while a collection over an item list
    // leaves all paths joined.
    EXPECT_EQ(Text(checkOut.GetPath()), u"\\Workspace\\Art\\maps\\a.tga");
    for (const char* path : {"\\Workspace\\Art\\maps\\a.tga", "\\Workspace\\Art\\maps\\b.tga"}) {
        CQelItem item;
        ASSERT_TRUE(CQelItem::GetItem(CQelString(path), item));
        EXPECT_NE(item.GetFlags() & QEL_FLAG_CHECKEDOUT, 0) << path;
    }
    std::vector<std::string> paths;
    for (const qelsvc::Call& call : Controls().Calls()) {
        if (call.op == "Namespace.RunCommand") paths.push_back(call.args[1]);
    }
    // Two files, yet a single call: it passes the word Selection in place of object paths, so the
    // set is worked out on the service's side.
    EXPECT_EQ(paths, (std::vector<std::string>{"Selection"}));
}

TEST_F(GlobalSelectionTest, TheSelectionAsANodeAnswersTheNodeQuestions) {
    Select({u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art\\maps\\b.tga"});
    CQelGlobalSelection* node = root->CreateGlobalSelection();
    ASSERT_TRUE(node);
    // A second request gives the same node, as the root keeps just one. DestroyGlobalSelection
    // ends it, so the pointer must not be used after that.
    EXPECT_EQ(root->CreateGlobalSelection(), node);
    EXPECT_TRUE(root->HasGlobalSelection());
    EXPECT_EQ(Text(node->GetName()), u"");
    EXPECT_EQ(Text(node->GetNamespacePath()), u"\\Workspace\\Art\\maps\\a.tga|\\Workspace\\Art\\maps\\b.tga");
    EXPECT_EQ(node->GetObjectCount(), 2);
    EXPECT_TRUE(node->HasObjects());
    EXPECT_TRUE(node->IsOfType(CQelFile::GetType()));
    EXPECT_FALSE(node->IsOfType(CQelDbFolder::GetType()));
    EXPECT_TRUE(node->IsValid());
    EXPECT_TRUE(node->Flush(false, true));
    CQelString local = node->GetLocalPath();
    EXPECT_NE(Text(local).find(u"a.tga|"), std::u16string::npos) << static_cast<const char*>(local);
    EXPECT_EQ(Text(node->GetDbPath()).find(u'|') != std::u16string::npos, true);
    EXPECT_FALSE(node->Rename(S(u"x")));
    EXPECT_EQ(node->GetLastError(), QEL_E_NOTIMPLEMENTED);

    // Its walk gives the nodes of the integrator's tree, one per object.
    CQelNode* first = node->GetFirst();
    ASSERT_TRUE(first);
    // The pointers are equal because the walk hands out nodes of the integrator's tree. They are
    // not the caller's to delete.
    EXPECT_EQ(first, root->FindNode(S(u"\\Workspace\\Art\\maps\\a.tga")));
    EXPECT_EQ(Text(first->GetName()), u"a.tga");
    CQelNode* second = node->GetNext();
    ASSERT_TRUE(second);
    EXPECT_EQ(Text(second->GetNamespacePath()), u"\\Workspace\\Art\\maps\\b.tga");
    EXPECT_EQ(node->GetNext(), nullptr);
    EXPECT_EQ(node->GetLastError(), kNoMore);
    EXPECT_EQ((*node)[0], first);
    EXPECT_EQ(node->GetFirst(), first); // found again, not made twice
    // Two objects have the indexes 0 and 1; one past the end gives null and the same code as a
    // finished walk.
    EXPECT_EQ((*node)[2], nullptr);
    EXPECT_EQ(node->GetLastError(), 1u);

    *node -= *first;
    EXPECT_EQ(Text(node->GetNamespacePath()), u"\\Workspace\\Art\\maps\\b.tga");
    EXPECT_FALSE(node->Add(nullptr));
    EXPECT_EQ(node->GetLastError(), QEL_E_BADARGUMENT);
    ASSERT_TRUE(node->Clear());
    EXPECT_FALSE(node->HasObjects());

    ASSERT_TRUE(root->DestroyGlobalSelection());
    EXPECT_FALSE(root->HasGlobalSelection());
    EXPECT_EQ(root->GetGlobalSelection(), nullptr);
}

TEST_F(GlobalSelectionTest, ADeletedObjectLeavesTheSelection) {
    Select({u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art\\maps\\b.tga"});
    // The deletion goes straight to the service's model, not through the client's selection, and
    // the entry still has to vanish from it.
    ASSERT_EQ(qelsvc::test::RunOn(TheModel(), "\\Workspace\\Art\\maps\\a.tga", "Delete").hr, win::S_OK);
    CQelSelection selection;
    EXPECT_EQ(selection.GetCount(), 1);
    CQelItem item;
    ASSERT_TRUE(selection.GetFirstItem(item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art\\maps\\b.tga");
}

TEST_F(GlobalSelectionTest, ADiskItemIsSelectedByItsPathUntilItLeavesTheDisk) {
    namespace fs = std::filesystem;
    const fs::path local = win::QelRoot() / "selection" / "notes.txt";
    fs::create_directories(local.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before it is looked up.
    std::ofstream(local) << "notes";
    std::u16string disk = u"\\Workspace\\DiskItem";
    // Turns a disk path into a namespace path part by part: /tmp/notes.txt would become
    // \Workspace\DiskItem\tmp\notes.txt. Using relative_path leaves out the root, which would
    // otherwise add a part of its own.
    for (const fs::path& part : local.relative_path()) disk += u"\\" + part.u16string();
    CQelItem file;
    ASSERT_TRUE(CQelItem::GetItem(CQelString(W(disk.c_str())), file));
    Select({u"\\Workspace\\Art\\maps\\a.tga"});
    CQelSelection selection;
    ASSERT_TRUE(selection.AddItem(file)) << std::hex << selection.GetLastError();
    EXPECT_EQ(selection.GetCount(), 2);
    CQelItem item;
    ASSERT_TRUE(selection.GetItem(file.GetPath(), item));
    EXPECT_TRUE(item.IsDiskFile());

    CQelItemCollection collection;
    ASSERT_TRUE(root->GetGlobalSelection(collection));
    // One database file and one disk file have no basic type in common, and IsDiskItem needs all
    // members to be disk items.
    EXPECT_EQ(collection.GetBasicType(), eQelBasicTypeOther);
    EXPECT_FALSE(collection.IsDiskItem());
    fs::remove(local);
    // The same collection object notices that the file is gone; nothing was removed from the
    // selection by hand.
    EXPECT_EQ(Text(collection.GetPath()), u"\\Workspace\\Art\\maps\\a.tga");
    std::ofstream(local) << "back";
    ASSERT_TRUE(selection.RemoveItem(file));
    // What remains is a.tga, the database file.
    EXPECT_EQ(selection.GetCount(), 1);
}

} // namespace
} // namespace qeltest
