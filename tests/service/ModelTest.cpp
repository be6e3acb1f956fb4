// The service's model without COM: paths, properties, children, selection.
#include <gtest/gtest.h>

#include "model/NamespaceModel.h"
#include "model/Sqlite.h"

namespace qelsvc {
namespace {

// Checks the tree of nodes directly, with no commands or COM in between. SetUp builds one small
// tree in a Model that names no store location: a project with a folder and a file, and beside it
// a disk folder with a file. The tests reach nodes by path and check what these answer: spelling,
// type, properties, child order, handles, selection and icons. GoogleTest makes a new fixture
// object for each test, so a test may remove or change nodes without touching the next.
class ModelTest : public ::testing::Test {
protected:
    // Project, Folder and File return the node they made and Set returns the node it was called
    // on, so the order of the chain decides the owner: both paths land on Art, WkspcFlags on
    // a.tga. The 4 is the property's flags, not part of its value.
    void SetUp() override {
        model.Workspace()
            .Project("Art")
            .Set("LocalPath", "C:\\work\\Art")
            .Set("ServerPath", "//srv/Art/")
            .Folder("maps")
            .File("a.tga")
            .Set("WkspcFlags", "8", 4);
        model.Workspace().DiskFolder("Scratch").DiskFile("notes.txt");
    }
    Model model;
};

TEST_F(ModelTest, PathsMatchIgnoringCaseAndTolerateOneTrailingBackslash) {
    struct PathCase {
        const char* path;
        const char* found; // the canonical path, or null for no node
    };
    // One backslash at the end is dropped, so "maps\" finds maps, while "maps\\" still leaves an
    // empty name and finds nothing. The same goes for an empty name in the middle. The empty path
    // and a lone backslash both mean the root, whose own path is empty.
    const PathCase cases[] = {
        {"", ""},
        {"\\", ""},
        {"\\Workspace", "\\Workspace"},
        {"\\workspace\\", "\\Workspace"},
        {"\\WORKSPACE\\art\\MAPS\\A.TGA", "\\Workspace\\Art\\maps\\a.tga"},
        {"\\Workspace\\Art\\maps\\", "\\Workspace\\Art\\maps"},
        {"\\Workspace\\Art\\maps\\\\", nullptr},
        {"\\Workspace\\\\Art", nullptr},
        {"Workspace", nullptr},
        {"\\Workspace\\Nope", nullptr},
        {"\\Workspace\\Art\\maps\\a.tga\\more", nullptr},
    };
    for (const PathCase& c : cases) {
        Node* node = model.Find(std::string_view(c.path));
        if (!c.found) {
            EXPECT_EQ(node, nullptr) << c.path;
        } else {
            ASSERT_NE(node, nullptr) << c.path;
            // Path gives the spelling stored in the nodes, not the one asked for:
            // "\WORKSPACE\art\MAPS\A.TGA" comes back as "\Workspace\Art\maps\a.tga".
            EXPECT_EQ(ToUtf8(node->Path()), c.found) << c.path;
        }
    }
}

TEST_F(ModelTest, NodesReportTheTypePathsOfTheirKinds) {
    struct TypeCase {
        const char* path;
        const char* type;
    };
    // The second part tells items of a project (DbItem) from plain disk items (DiskItem). A
    // project and a folder inside it differ only in the last part, Project against Asset.
    const TypeCase cases[] = {
        {"\\Workspace", "\\Workspace\\Workspace\\"},
        {"\\Workspace\\Art", "\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\"},
        {"\\Workspace\\Art\\maps", "\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\"},
        {"\\Workspace\\Art\\maps\\a.tga", "\\Workspace\\DbItem\\FileFolder\\File\\Asset\\"},
        {"\\Workspace\\Scratch", "\\Workspace\\DiskItem\\Folder\\"},
        {"\\Workspace\\Scratch\\notes.txt", "\\Workspace\\DiskItem\\File\\"},
    };
    for (const TypeCase& c : cases) {
        Node* node = model.Find(std::string_view(c.path));
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->Get("NamespaceType"), c.type) << c.path;
    }
}

TEST_F(ModelTest, PropertiesAreStoredOrDerived) {
    struct PropertyCase {
        const char* path;
        const char* name;
        bool exists;
        std::string value;
        win::LONG flags;
    };
    // "C:\work\Art" is no path of this machine: the working copies go below the working folder.
    const std::string working = model.WorkingFolder().string();
    // Paths are put together from the project down: "//srv/Art/" and "maps/a.tga" give
    // "//srv/Art/maps/a.tga" with a single slash at the joint. WkspcFlags exists on maps with "0"
    // though it was never set there. An empty value is not the same as no property: notes.txt has
    // a LocalPath, which is empty, but no DbPath.
    const PropertyCase cases[] = {
        {"\\Workspace\\Art\\maps\\a.tga", "Name", true, "a.tga", 0},
        {"\\Workspace\\Art\\maps\\a.tga", "wkspcflags", true, "8", 4},
        {"\\Workspace\\Art\\maps\\a.tga", "LocalPath", true, working + "/Art/maps/a.tga", 0},
        {"\\Workspace\\Art\\maps", "WorkingPath", true, working + "/Art/maps", 0},
        {"\\Workspace\\Art\\maps\\a.tga", "ServerPath", true, "//srv/Art/maps/a.tga", 0},
        {"\\Workspace\\Art\\maps\\a.tga", "DbPath", true, "Art\\maps\\a.tga", 0},
        {"\\Workspace\\Art\\maps", "WkspcFlags", true, "0", 0},
        {"\\Workspace\\Art", "LocalPath", true, working + "/Art", 0},
        {"\\Workspace\\Scratch\\notes.txt", "LocalPath", true, "", 0},
        {"\\Workspace\\Scratch\\notes.txt", "DbPath", false, "", 0},
        {"\\Workspace\\Art", "Comment", false, "", 0},
        {"", "NamespaceVersionMajor", true, "4", 0},
        {"", "NamespaceVersionMinor", true, "0", 0},
        {"\\Workspace", "LocalPath", false, "", 0},
    };
    for (const PropertyCase& c : cases) {
        Node* node = model.Find(std::string_view(c.path));
        ASSERT_NE(node, nullptr) << c.path;
        Text value;
        // Starts at a value that no row expects, so a call that reports success without setting
        // the flags is noticed.
        win::LONG flags = -1;
        EXPECT_EQ(node->GetProperty(FromUtf8(c.name), value, flags), c.exists) << c.path << " " << c.name;
        // In rows with exists false, the value and flags are only fillers and are not compared.
        if (c.exists) {
            EXPECT_EQ(ToUtf8(value), c.value) << c.path << " " << c.name;
            EXPECT_EQ(flags, c.flags) << c.path << " " << c.name;
        }
    }
}

TEST_F(ModelTest, SettingAPropertyReplacesItIgnoringCaseAndNameAndTypeAreReadOnly) {
    Node& art = *model.Find(std::string_view("\\Workspace\\Art"));
    EXPECT_EQ(art.SetProperty(u"comment", u"one", 1), win::S_OK);
    // The second call differs only in case, so it must find the first property and replace both
    // its value and its flags.
    EXPECT_EQ(art.SetProperty(u"COMMENT", u"two", 2), win::S_OK);
    ASSERT_NE(art.FindStored(u"Comment"), nullptr);
    EXPECT_EQ(ToUtf8(art.FindStored(u"Comment")->value), "two");
    EXPECT_EQ(art.FindStored(u"Comment")->flags, 2);
    EXPECT_EQ(art.SetProperty(u"Name", u"Other", 0), kReadOnlyProperty);
    EXPECT_EQ(art.SetProperty(u"NamespaceType", u"\\x\\", 0), kReadOnlyProperty);
    EXPECT_EQ(art.SetProperty(u"", u"x", 0), kBadArgument);
    // The refused calls above must also have left the name as it was.
    EXPECT_EQ(art.Get("Name"), "Art");
}

// The builder states a tree as a fixture does: another machine's local
// path is kept as stated (and left out of the answers); a property the
// model refuses is an error, not a silent no-op.
TEST_F(ModelTest, TheBuilderKeepsAForeignLocalPathAndThrowsOnARefusedProperty) {
    Node& art = *model.Find("\\Workspace\\Art");
    ASSERT_NE(art.FindStored(u"LocalPath"), nullptr);
    EXPECT_EQ(ToUtf8(art.FindStored(u"LocalPath")->value), "C:\\work\\Art");
    // The stored text and the answer are read by different ways: FindStored gives what was stated,
    // Get gives the derived working path.
    EXPECT_NE(art.Get("LocalPath"), "C:\\work\\Art");
    // Set returns the node for chaining and so has no result code to give back; a refusal can only
    // come out as an exception. SetProperty reports it as a code instead.
    for (const char* refused : {"Name", "NamespaceType", "Handle", "LockCount", ""}) {
        EXPECT_THROW(art.Set(refused, "1"), StoreError) << refused;
    }
}

TEST_F(ModelTest, ChildrenKeepTheirOrderAndANameIsOneChildWhateverItsCase) {
    Node& art = *model.Find(std::string_view("\\Workspace\\Art"));
    art.File("z.txt");
    art.File("b.txt");
    // Asking for a child that exists gives that child back with its first spelling, so this adds
    // nothing to the list checked below.
    Node& again = art.File("Z.TXT");
    EXPECT_EQ(ToUtf8(again.Name()), "z.txt");
    std::vector<std::string> names;
    for (const auto& child : art.Children()) names.push_back(ToUtf8(child->Name()));
    // "System" (the user administration) came with the project.
    EXPECT_EQ(names, (std::vector<std::string>{"System", "maps", "z.txt", "b.txt"}));
}

TEST_F(ModelTest, HandlesFindNodesUntilTheyAreRemoved) {
    Node* file = model.Find(std::string_view("\\Workspace\\Art\\maps\\a.tga"));
    Node* maps = file->Parent();
    // The handles are copied out first because file and maps must not be followed once RemoveChild
    // has taken the nodes away.
    win::LONG fileHandle = file->Handle();
    win::LONG mapsHandle = maps->Handle();
    EXPECT_EQ(model.FindByHandle(fileHandle), file);
    EXPECT_EQ(file->Project(), model.Find(std::string_view("\\Workspace\\Art")));
    EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Scratch"))->Project(), nullptr);
    // Removing the folder must also make the handle of the file below it unknown, not just its
    // own.
    ASSERT_TRUE(maps->Parent()->RemoveChild(u"MAPS"));
    EXPECT_EQ(model.FindByHandle(fileHandle), nullptr);
    EXPECT_EQ(model.FindByHandle(mapsHandle), nullptr);
    EXPECT_FALSE(model.Find(std::string_view("\\Workspace\\Art"))->RemoveChild(u"maps"));
}

TEST_F(ModelTest, TheSelectionHoldsExistingPathsOnceInTheirOwnSpelling) {
    EXPECT_EQ(model.AddToSelection(u"\\workspace\\art\\MAPS\\"), win::S_OK);
    // Adding a selected path again succeeds and changes nothing, so three good calls leave two
    // entries.
    EXPECT_EQ(model.AddToSelection(u"\\Workspace\\Art\\maps"), win::S_OK);
    EXPECT_EQ(model.AddToSelection(u"\\Workspace\\Scratch"), win::S_OK);
    EXPECT_EQ(model.AddToSelection(u"\\Workspace\\Missing"), kNoSuchPath);
    ASSERT_EQ(model.Selection().size(), 2u);
    EXPECT_EQ(ToUtf8(model.Selection()[0]), "\\Workspace\\Art\\maps");
    // Removal looks in the selection, not in the tree, so a path that exists nowhere is a missing
    // item here and a missing path when added.
    EXPECT_EQ(model.RemoveFromSelection(u"\\Workspace\\Missing"), kNoSuchItem);
    // Removing a node takes it and its descendants out of the selection.
    model.Workspace().RemoveChild(u"Art");
    ASSERT_EQ(model.Selection().size(), 1u);
    EXPECT_EQ(ToUtf8(model.Selection()[0]), "\\Workspace\\Scratch");
}

TEST_F(ModelTest, IconsAndImageLists) {
    Node& file = *model.Find(std::string_view("\\Workspace\\Art\\maps\\a.tga"));
    // Until SetIcon is called, the first number is the node's kind and the other three are 0.
    // SetIcon replaces all four.
    EXPECT_EQ(file.Icon(), (std::array<win::LONG, 4>{static_cast<win::LONG>(NodeKind::File), 0, 0, 0}));
    file.SetIcon({7, 6, 5, 4});
    EXPECT_EQ(file.Icon(), (std::array<win::LONG, 4>{7, 6, 5, 4}));
    EXPECT_NE(Model::ImageList(1), nullptr);
    EXPECT_NE(Model::ImageList(1), Model::ImageList(2));
    EXPECT_NE(Model::ImageList(2), Model::ImageList(3));
    // The lists are numbered from 1 to 3; a number just outside on either side gives null.
    EXPECT_EQ(Model::ImageList(0), nullptr);
    EXPECT_EQ(Model::ImageList(4), nullptr);
}

} // namespace
} // namespace qelsvc
