// CQelItem against the reference service: look-up, children and parent,
// classification of each kind of node, properties and the commands an
// item sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ItemFixture.h"
#include "QelDbNode.h"
#include "QelProperty.h"
#include "qelplat/root.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;

// Exercises CQelItem over a small project tree, checking what an item reports as well as what
// reaches the service. Tests take items from namespace paths, act on them, and then compare return
// values, GetLastError, the call log behind Controls() or the node tree behind TheModel(). The log
// gathers other calls besides commands, so the command test empties it after its look-ups and
// picks out the entries it needs. Two tests also make real files below win::QelRoot(), one to
// classify disk items and one to import a local file.
constexpr std::uint32_t kNoMore = 1; // the service's end of a list

class ItemTest : public ItemFixture {
protected:
    // Replaces the fixture's tree to put readme.txt directly in the project, so that Art has a
    // file beside its folder. The child count and the ordered name list in the tree test depend on
    // this text.
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file a.tga\n      version 1 user=ann content=a\n"
               "    file b.tga\n      version 1 user=ann content=b\n"
               "  file readme.txt\n    version 1 user=ann content=r\n";
    }
    // The Namespace.RunCommand calls since the last ClearLog: path, op-code, flags.
    std::vector<std::vector<std::string>> Commands() {
        // args[0] is passed over, so in a row index 0 is the path, 1 the op-code and 2 the flags.
        // Rows keep the order in which the calls were logged.
        std::vector<std::vector<std::string>> commands;
        for (const qelsvc::Call& call : Controls().Calls()) {
            if (call.op == "Namespace.RunCommand") commands.push_back({call.args[1], call.args[2], call.args[3]});
        }
        return commands;
    }
};

TEST_F(ItemTest, GetItemStandardisesAKnownPathAndLeavesTheItemForAnUnknownOne) {
    CQelItem item;
    // Forward slashes turn into backslashes and the closing one goes: "/Workspace/Art/" is stored
    // as "\Workspace\Art".
    ASSERT_TRUE(CQelItem::GetItem(S(u"/Workspace/Art/"), item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art");
    // A failed look-up leaves the earlier path in place, so only the return value tells a caller
    // that nothing was found.
    EXPECT_FALSE(CQelItem::GetItem(S(u"\\Workspace\\Nowhere"), item));
    EXPECT_EQ(Text(item.GetPath()), u"\\Workspace\\Art");

    CQelItem invalid;
    EXPECT_FALSE(invalid.IsValid());
    // An item without a node answers -1, which keeps it apart from a node that has 0 children.
    EXPECT_EQ(invalid.GetChildCount(), -1);
    EXPECT_EQ(invalid.GetLastError(), 1u);
    // The preset "x" shows that GetPath empties the caller's string for an invalid item instead of
    // leaving it untouched.
    CQelString path("x");
    EXPECT_TRUE(invalid.GetPath(path));
    EXPECT_EQ(Text(path), u"");
    EXPECT_FALSE(invalid.CheckOut());
    EXPECT_EQ(invalid.GetLastError(), 1u);
    EXPECT_TRUE(invalid.Copy(S(u"a"), S(u"b")));
}

TEST_F(ItemTest, ChildrenAndParentsFollowTheTree) {
    // Below the root the children have one separator.
    CQelItem root = Item(u"\\");
    CQelItem child;
    ASSERT_TRUE(root.GetFirstChild(child));
    EXPECT_EQ(Text(child.GetPath()), u"\\Workspace");
    ASSERT_TRUE(root.GetChild(S(u"Workspace"), child));
    EXPECT_EQ(Text(child.GetPath()), u"\\Workspace");
    CQelItem parent;
    EXPECT_FALSE(child.GetParent(parent)); // its only backslash is the first character
    EXPECT_FALSE(parent.IsValid());
    EXPECT_FALSE(root.GetParent(parent));

    CQelItem art = Item(u"\\Workspace\\Art");
    EXPECT_EQ(art.GetChildCount(), 3); // with the server's user administration
    std::vector<std::u16string> names;
    // The walk has no counter: it ends when GetNextChild, called on the parent, leaves child
    // invalid. Running off the end also sets art's last error to the end-of-list code checked
    // below, so that value is no failure here.
    for (art.GetFirstChild(child); child.IsValid(); art.GetNextChild(child)) names.push_back(Text(child.GetName()));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"maps", u"readme.txt", u"System"}));
    EXPECT_EQ(art.GetLastError(), kNoMore);

    CQelItem maps;
    ASSERT_TRUE(art.GetChild(S(u"maps"), maps));
    ASSERT_TRUE(maps.GetParent(parent));
    EXPECT_EQ(Text(parent.GetPath()), u"\\Workspace\\Art");
    EXPECT_FALSE(art.GetChild(S(u"sketches"), child));
    EXPECT_FALSE(child.IsValid());
}

TEST_F(ItemTest, EachKindOfNodeIsClassified) {
    const fs::path work = win::QelRoot() / "items" / "work";
    fs::create_directories(work / "sub");
    std::ofstream(work / "a.txt") << "alpha";
    std::u16string disk = u"\\Workspace\\DiskItem";
    // relative_path() drops the leading root, and each remaining part is added behind a backslash.
    // A work folder /r/items/work becomes \Workspace\DiskItem\r\items\work.
    for (const fs::path& part : work.relative_path()) disk += u"\\" + part.u16string();
    const std::u16string diskFile = disk + u"\\a.txt";

    // One row for each kind of node. The rows are filled by position, so a new flag must be added
    // at the same place in all of them. fileFolder holds for projects, folders and files under
    // control, but not for the workspace or for disk items.
    struct Case {
        std::u16string path;
        eQelBasicNamespaceType basic;
        bool fileFolder, file, folder, project, diskItem, diskFile, diskFolder;
    };
    const Case cases[] = {
        {u"\\Workspace", eQelBasicTypeWorkspace, false, false, false, false, false, false, false},
        {u"\\Workspace\\Art", eQelBasicTypeProject, true, false, false, true, false, false, false},
        {u"\\Workspace\\Art\\maps", eQelBasicTypeFolder, true, false, true, false, false, false, false},
        {u"\\Workspace\\Art\\readme.txt", eQelBasicTypeFile, true, true, false, false, false, false, false},
        {disk, eQelBasicTypeDiskFolder, false, false, false, false, true, false, true},
        {diskFile, eQelBasicTypeDiskFile, false, false, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        CQelItem item;
        ASSERT_TRUE(CQelItem::GetItem(CQelString(W(c.path.c_str())), item)) << fs::path(c.path).string();
        // The same checks run for every row, so the trace adds the path and type name that tell
        // which row failed.
        SCOPED_TRACE(fs::path(c.path).string() + " " + static_cast<const char*>(item.GetType()));
        EXPECT_EQ(item.GetBasicType(), c.basic);
        EXPECT_EQ(item.IsFileFolder(), c.fileFolder);
        EXPECT_EQ(item.IsFile(), c.file);
        EXPECT_EQ(item.IsFolder(), c.folder);
        EXPECT_EQ(item.IsProject(), c.project);
        EXPECT_EQ(item.IsDiskItem(), c.diskItem);
        EXPECT_EQ(item.IsDiskFile(), c.diskFile);
        EXPECT_EQ(item.IsDiskFolder(), c.diskFolder);
    }
    EXPECT_EQ(CQelItem().GetBasicType(), eQelBasicTypeOther);
}

TEST_F(ItemTest, PropertiesAreReadAndWrittenOnThePath) {
    CQelItem art = Item(u"\\Workspace\\Art");
    // Written first because the three ways of reading below, by name, through a CQelProperty and
    // as a list, all expect this value.
    ASSERT_TRUE(art.SetProperty(S(u"Comment"), S(u"first pass"), nullptr));
    EXPECT_EQ(Text(art.GetProperty(S(u"Comment"), nullptr)), u"first pass");
    CQelProperty comment(S(u"Comment"), 0);
    ASSERT_TRUE(art.GetProperty(comment));
    EXPECT_EQ(Text(comment.GetString()), u"first pass");
    // names and values are parallel arrays: values[i] receives the property names[i], and the
    // count of 2 must fit both.
    const CQelString names[] = {S(u"Name"), S(u"Comment")};
    CQelString values[2];
    ASSERT_TRUE(art.GetProperties(2, names, 0, values));
    EXPECT_EQ(Text(values[0]), u"Art");
    EXPECT_EQ(Text(values[1]), u"first pass");
    EXPECT_EQ(Text(art.GetName()), u"Art");
    // The mask leaves the other flag bits out of the check, so they may take any value.
    EXPECT_EQ(Item(u"\\Workspace\\Art\\readme.txt").GetFlags() & QEL_FLAG_CHECKEDOUT, 0);
    // An unknown property reads as an empty string, which a real property could also hold; the
    // nonzero last error tells the two apart.
    EXPECT_EQ(Text(art.GetProperty(S(u"NoSuchProperty"), nullptr)), u"");
    EXPECT_NE(art.GetLastError(), 0u);
}

TEST_F(ItemTest, CommandsGoOutPlainOrAsCommandDocuments) {
    CQelItem file = Item(u"\\Workspace\\Art\\maps\\a.tga");
    CQelItem maps = Item(u"\\Workspace\\Art\\maps");
    Controls().ClearLog();
    EXPECT_TRUE(file.CheckOut());
    EXPECT_TRUE(file.UndoCheckOut(S(u"Comment:x")));
    // Both results are set before Delete sends anything, so the test turns on which op-code each
    // argument selects: the first gives DeleteLocalCopy, the second RemoveFromControl.
    Controls().Inject("Command.DeleteLocalCopy", win::S_OK);
    Controls().Inject("Command.RemoveFromControl", win::S_OK);
    EXPECT_TRUE(file.Delete(true, false));
    EXPECT_TRUE(file.Delete(false, true));
    EXPECT_TRUE(maps.CreateFolder(S(u"more")));
    const auto commands = Commands();
    // An ASSERT, because the lines below index up to commands[4] and would read past the end of a
    // shorter list.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"\\Workspace\\Art\\maps\\a.tga", "CheckOut", "1"}));
    EXPECT_EQ(commands[1], (std::vector<std::string>{"\\Workspace\\Art\\maps\\a.tga", "UndoCheckOut", "1"}));
    EXPECT_EQ(commands[2][1], "DeleteLocalCopy");
    EXPECT_EQ(commands[3][1], "RemoveFromControl");
    EXPECT_EQ(commands[4], (std::vector<std::string>{"\\Workspace\\Art\\maps", "NewFolder", "0"}));
    EXPECT_TRUE(TheModel().Find("\\Workspace\\Art\\maps\\more"));
    // The extra parameters went as the document's in-parameters.
    bool sawDocument = false;
    for (const qelsvc::Call& call : Controls().Calls()) {
        if (call.op != "Command.UndoCheckOut") continue;
        ASSERT_FALSE(call.args.empty());
        // "Comment:x" is split at the colon into the parameter's name and its value. The result is
        // assigned, not accumulated, so the last matching call decides.
        sawDocument = call.args[0].find("<Parameter Name=\"Comment\">x</Parameter>") != std::string::npos;
    }
    EXPECT_TRUE(sawDocument);
}

TEST_F(ItemTest, ImportNamesTheItemInItsParentOrTakesALocalFile) {
    const fs::path local = win::QelRoot() / "items" / "new.txt";
    fs::create_directories(local.parent_path());
    std::ofstream(local) << "new";
    CQelItem maps = Item(u"\\Workspace\\Art\\maps");
    // With a local path given, maps is the folder that receives the file, and the new node takes
    // the file's own name, new.txt.
    ASSERT_TRUE(maps.Import(CQelString(local.c_str()), S(u""))) << std::hex << maps.GetLastError();
    EXPECT_TRUE(TheModel().Find("\\Workspace\\Art\\maps\\new.txt"));
    CQelItem root = Item(u"\\");
    EXPECT_FALSE(root.Import()); // no parent to import into
}

} // namespace
} // namespace qeltest
