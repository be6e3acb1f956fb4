// A run of children brings what a walk and a listing need of each child
// (type, flags, who has it checked out, whether it has children), so that
// a child without children and a listed child's line need no call of
// their own; what changed in the store since is what the next walk shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelNode.h"
#include "WideText.h"

namespace {

using qeltest::S;
using qeltest::Text;

constexpr unsigned long kEndOfChildren = 1;
constexpr long kCheckedOutHere = 0x10;

class ChildDetailsTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return "project Art\n  folder empty\n  folder maps\n    file m.txt\n"; }

    // The paths a walk below `node` visits, depth first.
    static void Walk(CQelNode& node, std::vector<std::u16string>& paths) { qeltest::WalkPaths(node, paths); }
    std::vector<std::u16string> Walked(const char16_t* path) {
        std::vector<std::u16string> paths;
        CQelNode* node = Find(path);
        EXPECT_NE(node, nullptr);
        if (node) Walk(*node, paths);
        return paths;
    }
    static bool Has(const std::vector<std::u16string>& paths, const std::u16string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }
    // The flags and check-outs the enumeration of `folder` gave with its
    // child `name`, read as `qel tree` reads them; false without them.
    static bool Listed(CQelNode& folder, const char16_t* name, long& flags, std::u16string& users) {
        CQelNodeIterator it;
        for (CQelNode* child = folder.GetFirstChild(&it); child; child = folder.GetNextChild(&it)) {
            if (Text(child->GetName()) != name) continue;
            CQelString type, who;
            if (!child->GetEnumeratedInfo(type, flags, who)) return false;
            users = Text(who);
            return true;
        }
        return false;
    }
};

TEST_F(ChildDetailsTest, AnEmptyFolderAndAFilesHistoryNeedNoCallOfTheirOwn) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    Controls().ClearLog();
    std::vector<std::u16string> paths;
    Walk(*art, paths);
    EXPECT_TRUE(Has(paths, u"\\Workspace\\Art\\maps\\m.txt\\History"));
    EXPECT_TRUE(Has(paths, u"\\Workspace\\Art\\empty\\"));
    EXPECT_EQ(art->GetLastError(), kEndOfChildren);
    // Runs of the nodes that have children, nothing else; none names
    // "empty" or "History".
    EXPECT_EQ(Calls(), Controls().CallsOf("Command.GetChildNodeInfos").size());
    for (const qelsvc::Call& call : Controls().Calls()) {
        for (const std::string& arg : call.args) {
            EXPECT_EQ(arg.find("History"), std::string::npos) << call.op;
            EXPECT_NE(arg.rfind("\\Workspace\\Art\\empty", 0), 0u) << call.op;
        }
    }
}

TEST_F(ChildDetailsTest, TheNextWalkSeesWhatChangedInTheStore) {
    struct Case {
        const char* name;
        std::function<void(qelsvc::Model&)> change;
        const char16_t* below; // the walk finds one node more (or less) here
        int more;
    };
    const Case cases[] = {
        {"a file in the empty folder",
         [](qelsvc::Model& model) { model.Find(std::string_view("\\Workspace\\Art\\empty"))->File("new.txt"); },
         u"\\Workspace\\Art\\empty\\new.txt", 2}, // and its "History"
        {"a version of the file",
         [](qelsvc::Model& model) {
             constexpr const char* kFile = "\\Workspace\\Art\\maps\\m.txt";
             ASSERT_EQ(qelsvc::test::RunOn(model, kFile, "CheckOut").hr, win::S_OK);
             const std::filesystem::path copy = model.WorkingFile(*model.Find(std::string_view(kFile)));
             std::filesystem::create_directories(copy.parent_path());
             std::ofstream(copy, std::ios::binary | std::ios::trunc) << "new bytes";
             ASSERT_EQ(qelsvc::test::RunOn(model, kFile, "CheckIn", {{6, "1"}}).hr, win::S_OK);
         },
         u"\\Workspace\\Art\\maps\\m.txt\\History\\", 1},
        {"a deleted folder",
         [](qelsvc::Model& model) {
             ASSERT_EQ(model.Delete(*model.Find(std::string_view("\\Workspace\\Art\\empty")), /*withUndo=*/false),
                       win::S_OK);
         },
         u"\\Workspace\\Art\\empty", -1},
    };
    auto below = [](const std::vector<std::u16string>& paths, const std::u16string& prefix) {
        return static_cast<int>(std::count_if(paths.begin(), paths.end(),
                                              [&](const std::u16string& path) { return path.rfind(prefix, 0) == 0; }));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const int before = below(Walked(u"\\Workspace\\Art"), c.below);
        c.change(TheModel());
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(below(Walked(u"\\Workspace\\Art"), c.below), before + c.more);
    }
}

TEST_F(ChildDetailsTest, AListedCheckOutIsTheStoresAtTheLastRead) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    long flags = -1;
    std::u16string users;
    ASSERT_TRUE(Listed(*maps, u"m.txt", flags, users));
    EXPECT_EQ(flags & kCheckedOutHere, 0);
    EXPECT_EQ(users, u"");

    ASSERT_EQ(qelsvc::test::RunOn(TheModel(), "\\Workspace\\Art\\maps\\m.txt", "CheckOut").hr, win::S_OK);
    ASSERT_TRUE(Listed(*maps, u"m.txt", flags, users));
    EXPECT_NE(flags & kCheckedOutHere, 0);
    EXPECT_NE(users, u"");
}

TEST_F(ChildDetailsTest, ListedDetailsGoWithAChangeSentOrAnotherState) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    CQelNodeIterator it;
    CQelNode* file = maps->GetFirstChild(&it);
    ASSERT_NE(file, nullptr);
    CQelString type, users;
    long flags = 0;
    ASSERT_TRUE(file->GetEnumeratedInfo(type, flags, users));
    EXPECT_EQ(QelClassifyType(type), eQelBasicTypeFile);
    // A change through the library: what was listed before it is not used.
    ASSERT_TRUE(file->FlushProperties());
    EXPECT_FALSE(file->GetEnumeratedInfo(type, flags, users));

    // A change in the store: the next read sees another state, and what
    // was listed in the one before is not used.
    CQelNode* other = maps->GetNextChild(&it);
    EXPECT_EQ(other, nullptr);
    file = maps->GetFirstChild(&it);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->GetEnumeratedInfo(type, flags, users));
    TheModel().Find(std::string_view("\\Workspace\\Art\\empty"))->File("new.txt");
    CQelNode* empty = Find(u"\\Workspace\\Art\\empty");
    ASSERT_NE(empty, nullptr);
    CQelNodeIterator below;
    EXPECT_NE(empty->GetFirstChild(&below), nullptr);
    EXPECT_FALSE(file->GetEnumeratedInfo(type, flags, users));
}

TEST_F(ChildDetailsTest, ChildrenListedWithTheirFolderGoWithAChangeSent) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    CQelNodeIterator it;
    CQelNode* maps = art->GetFirstChild(&it);
    while (maps && Text(maps->GetName()) != u"maps") maps = art->GetNextChild(&it);
    ASSERT_NE(maps, nullptr);
    // The run of Art brought the children of maps; the store changes, and
    // a command is sent before the walk goes down into maps.
    TheModel().Find(std::string_view("\\Workspace\\Art\\maps"))->File("new.txt");
    ASSERT_TRUE(maps->FlushProperties());
    std::vector<std::u16string> below;
    qeltest::WalkPaths(*maps, below);
    EXPECT_TRUE(Has(below, u"\\Workspace\\Art\\maps\\new.txt"));
    EXPECT_TRUE(Has(below, u"\\Workspace\\Art\\maps\\m.txt\\History"));
}

} // namespace
