// Item lists and the collections that hold them: order and case of the
// entries, the questions about a whole set, and a command on every item
// in one call of the service, also when one of them was deleted meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ItemFixture.h"
#include "QelCommandEvent.h"
#include "QelDbNode.h"
#include "QelItemCollection.h"
#include "QelVarCommand.h"

namespace qeltest {
namespace {

// Tests the item list and the collection that sits on top of it. The list holds one entry per
// path, sorted without regard to case; the collection forwards to the list given to Init and adds
// answers about the whole set, such as a common type or the joined path. Copying a list duplicates
// its entries, but copying a collection shares them. The last tests send one command for the whole
// set and read the outcome back from the items' flags and from the events left in the command.
constexpr std::uint32_t kNoSuchPath = 0x80070003u;

class ItemCollectionTest : public ItemFixture {
protected:
    // Indentation gives the nesting, so the first file is \Workspace\Art\maps\a.tga. Three files
    // let the deletion test remove the middle one and still have a neighbour on either side.
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file a.tga\n      version 1 user=ann content=a\n"
               "    file b.tga\n      version 1 user=ann content=b\n"
               "    file c.tga\n      version 1 user=ann content=c\n";
    }
    // A collection of a new list of the items at `paths`.
    static CQelItemCollection ListOf(const std::vector<const char16_t*>& paths) {
        CQelItemCollection collection;
        // The list is never deleted here. Copies of the collection share it, so its entries
        // outlast this local object when the function returns.
        collection.Init(new CQelItemList());
        for (const char16_t* path : paths) collection.AddItem(Item(path));
        return collection;
    }
    static std::vector<std::u16string> Walk(const CQelItemCollection& collection) {
        std::vector<std::u16string> paths;
        CQelItem item;
        for (collection.GetFirstItem(item); item.IsValid(); collection.GetNextItem(item))
            paths.push_back(Text(item.GetPath()));
        return paths;
    }
    // Fetches the item anew, so the flag shows the state after the command. A path that cannot be
    // found counts as not checked out.
    bool CheckedOut(const char* path) {
        CQelItem item;
        return CQelItem::GetItem(CQelString(path), item) && (item.GetFlags() & QEL_FLAG_CHECKEDOUT) != 0;
    }
};

TEST_F(ItemCollectionTest, AListKeepsOneEntryPerPathInCaseInsensitiveOrder) {
    CQelItemList list;
    CQelItem upper = Item(u"\\Workspace\\Art\\maps\\b.tga");
    list.AddItem(Item(u"\\Workspace\\Art\\maps\\c.tga"));
    list.AddItem(upper);
    list.AddItem(Item(u"\\Workspace\\Art\\maps\\a.tga"));
    // Adding the same path again changes nothing, so the count stays at 3.
    list.AddItem(upper);
    EXPECT_EQ(list.GetCount(), 3);
    CQelItem item;
    std::vector<std::u16string> order;
    // Stepping past the last entry clears the item, which is what ends the loop. Added as c, b, a,
    // the names come out sorted.
    for (list.GetFirstItem(item); item.IsValid(); list.GetNextItem(item)) order.push_back(Text(item.GetName()));
    EXPECT_EQ(order, (std::vector<std::u16string>{u"a.tga", u"b.tga", u"c.tga"}));
    EXPECT_FALSE(item.IsValid());

    ASSERT_TRUE(list.GetItem(S(u"\\WORKSPACE\\art\\MAPS\\B.TGA"), item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art\\maps\\b.tga");
    CQelItem kept = Item(u"\\Workspace\\Art");
    // A failed lookup by path leaves the caller's item untouched, while GetFirstItem on an empty
    // list, further down, clears it.
    EXPECT_FALSE(list.GetItem(S(u"\\Workspace\\Art\\maps\\z.tga"), kept));
    EXPECT_EQ(Text(kept.GetPath()), u"\\Workspace\\Art");
    list.RemoveItem(upper);
    EXPECT_EQ(list.GetCount(), 2);
    // A list copy has entries of its own: clearing the original leaves both of them in it.
    CQelItemList copy(list);
    list.Clear();
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_FALSE(list.GetFirstItem(item));
    EXPECT_FALSE(item.IsValid());
}

TEST_F(ItemCollectionTest, ACollectionAnswersForTheWholeSet) {
    CQelItemCollection files = ListOf({u"\\Workspace\\Art\\maps\\b.tga", u"\\Workspace\\Art\\maps\\a.tga"});
    EXPECT_EQ(Text(files.GetPath()), u"\\Workspace\\Art\\maps\\a.tga|\\Workspace\\Art\\maps\\b.tga");
    EXPECT_EQ(Text(files.GetType()), u"\\Workspace\\DbItem\\FileFolder\\File\\Asset\\");
    EXPECT_EQ(files.GetBasicType(), eQelBasicTypeFile);
    EXPECT_TRUE(files.IsFile());
    EXPECT_TRUE(files.IsFileFolder());
    EXPECT_FALSE(files.IsDiskItem());
    CQelString local;
    ASSERT_TRUE(files.GetLocalPath(local));
    EXPECT_NE(Text(local).find(u"a.tga|"), std::u16string::npos) << static_cast<const char*>(local);

    // A copy shares the list.
    CQelItemCollection mixed = files;
    // Added through the copy, yet the original counts three.
    mixed.AddItem(Item(u"\\Workspace\\Art\\maps"));
    EXPECT_EQ(files.GetCount(), 3);
    // A file and a folder have no single type, so the text is empty and the basic type falls to
    // Other. IsFileFolder still holds, because it accepts both kinds.
    EXPECT_EQ(Text(mixed.GetType()), u"");
    EXPECT_EQ(mixed.GetBasicType(), eQelBasicTypeOther);
    EXPECT_FALSE(mixed.IsFile());
    EXPECT_TRUE(mixed.IsFileFolder());

    CQelItemCollection empty = ListOf({});
    EXPECT_EQ(Text(empty.GetPath()), u"");
    EXPECT_EQ(Text(empty.GetType()), u"");
    // The two questions differ on an empty set: IsFileFolder says yes and IsFile says no. Check
    // the count before acting on either.
    EXPECT_TRUE(empty.IsFileFolder());
    EXPECT_FALSE(empty.IsFile());
    EXPECT_EQ(empty.GetBasicType(), eQelBasicTypeOther);
}

TEST_F(ItemCollectionTest, ACollectionWithoutImplementationFailsEveryCall) {
    CQelItemCollection none;
    // Without a list the count is -1, not 0, so a loop or an emptiness test must allow for a
    // negative value.
    EXPECT_EQ(none.GetCount(), -1);
    EXPECT_EQ(none.GetLastError(), QEL_E_INTERNALDATA);
    CQelItem item;
    EXPECT_FALSE(none.GetFirstItem(item));
    EXPECT_EQ(Text(none.GetPath()), u"");
    EXPECT_FALSE(none.IsFileFolder());
    EXPECT_EQ(none.GetLastError(), QEL_E_INTERNALDATA);
    // Null is refused with a code of its own, distinct from the one for calls made without a list.
    none.Init(nullptr);
    EXPECT_EQ(none.GetLastError(), QEL_E_BADARGUMENT);
}

TEST_F(ItemCollectionTest, ACommandRunsOnEveryItemInOneCall) {
    CQelItemCollection files = ListOf({u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art\\maps\\b.tga"});
    CQelVarCommand checkOut(CQelString("CheckOut"), 0, CQelString(""));
    Controls().ClearLog();
    ASSERT_TRUE(files.RunCommand(checkOut, reinterpret_cast<win::HWND>(-1)));
    EXPECT_EQ(Text(checkOut.GetPath()), u"\\Workspace\\Art\\maps\\a.tga|\\Workspace\\Art\\maps\\b.tga");
    EXPECT_TRUE(CheckedOut("\\Workspace\\Art\\maps\\a.tga"));
    EXPECT_TRUE(CheckedOut("\\Workspace\\Art\\maps\\b.tga"));
    std::size_t calls = 0;
    // The comparison adds 0 or 1, so this counts the matching calls: one for both files.
    for (const qelsvc::Call& call : Controls().Calls()) calls += call.op == "Namespace.RunCommand";
    EXPECT_EQ(calls, 1u);
}

TEST_F(ItemCollectionTest, AMemberDeletedMeanwhileFailsAloneAndIsNamed) {
    CQelItemCollection files =
        ListOf({u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art\\maps\\b.tga", u"\\Workspace\\Art\\maps\\c.tga"});
    // Deleted behind the collection's back, so its list still holds the entry when the command
    // runs.
    ASSERT_EQ(qelsvc::test::RunOn(TheModel(), "\\Workspace\\Art\\maps\\b.tga", "Delete").hr, win::S_OK);
    ASSERT_FALSE(TheModel().Find("\\Workspace\\Art\\maps\\b.tga"));

    CQelVarCommand checkOut(CQelString("CheckOut"), 0, CQelString(""));
    // False means that at least one member failed, not that nothing happened: a.tga and c.tga are
    // checked out and stay so.
    EXPECT_FALSE(files.RunCommand(checkOut, reinterpret_cast<win::HWND>(-1)));
    EXPECT_TRUE(CheckedOut("\\Workspace\\Art\\maps\\a.tga"));
    EXPECT_TRUE(CheckedOut("\\Workspace\\Art\\maps\\c.tga"));
    // The failure is the deleted member's, and its event names it.
    std::vector<std::u16string> failed;
    for (int i = 0; i < checkOut.GetEventCount(); ++i) {
        CQelCommandEvent event;
        ASSERT_TRUE(checkOut.GetEventAt(i, event));
        // The command may carry events that are not errors; only errors count here.
        if (!event.IsError()) continue;
        EXPECT_EQ(static_cast<std::uint32_t>(event.GetCode()), kNoSuchPath);
        failed.push_back(Text(event.GetPath()));
        EXPECT_NE(Text(event.GetMessageA()).find(u"\\Workspace\\Art\\maps\\b.tga"), std::u16string::npos);
    }
    // Exactly one failure. The event's path starts below the project, without \Workspace\Art,
    // while its message gives the full path.
    EXPECT_EQ(failed, (std::vector<std::u16string>{u"\\maps\\b.tga"}));
}

} // namespace
} // namespace qeltest
