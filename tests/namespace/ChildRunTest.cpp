// Enumerations read the children in runs, one service call (one snapshot
// of the store) per run, each child with its own children below it, so
// that a walk costs a call per run, not one per node: what changes in the
// store between runs is what the next run shows, and a service that
// refuses the run is asked one child at a time as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelFolder.h"
#include "QelNode.h"
#include "WideText.h"

namespace {

using qeltest::S;
using qeltest::Text;

constexpr int kChildren = 100; // more than one run
constexpr unsigned long kEndOfChildren = 1;

std::string ManyChildren() {
    std::string text = "project Art\n  folder many\n";
    for (int i = 0; i < kChildren; ++i) text += "    file f" + std::to_string(100 + i) + ".txt\n";
    return text;
}

class ChildRunTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override {
        static const std::string text = ManyChildren();
        return text.c_str();
    }
    CQelNode* Many() { return Find(u"\\Workspace\\Art\\many"); }
    std::vector<std::u16string> Names(CQelNode& folder, CQelNodeIterator& it, CQelNode* from) {
        std::vector<std::u16string> names;
        for (CQelNode* child = from; child; child = folder.GetNextChild(&it)) names.push_back(Text(child->GetName()));
        return names;
    }
};

TEST_F(ChildRunTest, OneCallPerRunAndNoneForTheChildrensTypes) {
    CQelNode* many = Many();
    ASSERT_NE(many, nullptr);
    Controls().ClearLog();
    CQelNodeIterator it;
    const std::vector<std::u16string> names = Names(*many, it, many->GetFirstChild(&it));
    EXPECT_EQ(many->GetLastError(), kEndOfChildren);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kChildren));
    EXPECT_EQ(names.front(), u"f100.txt");
    EXPECT_EQ(names.back(), u"f199.txt");
    EXPECT_EQ(Calls(), 2u);
    // The children were made for the types the runs gave.
    Controls().ClearLog();
    EXPECT_TRUE(many->GetNode(S(u"f150.txt"))->IsOfType(CQelFile::GetType()));
    EXPECT_EQ(Controls().CallsOf("Namespace.GetProperty").size(), 1u); // the look-up's spelling only
}

TEST_F(ChildRunTest, AWalkCostsOneCallPerRunOfTheFolderNotOnePerFile) {
    CQelNode* many = Many();
    ASSERT_NE(many, nullptr);
    Controls().ClearLog();
    std::vector<std::u16string> paths;
    qeltest::WalkPaths(*many, paths);
    ASSERT_EQ(paths.size(), static_cast<std::size_t>(2 * kChildren)); // each file and its "History"
    EXPECT_EQ(paths[0], u"\\Workspace\\Art\\many\\f100.txt");
    EXPECT_EQ(paths[1], u"\\Workspace\\Art\\many\\f100.txt\\History");
    EXPECT_EQ(Calls(), 2u);
}

// A history longer than what one run lists below its file is read on
// where the run stopped, every entry once and in order.
class LongHistoryWalkTest : public qeltest::NodeTreeFixture {
protected:
    static constexpr int kVersions = 40;
    const char* Tree() const override {
        static const std::string text = [] {
            std::string fixture = "project Art\n  file long.txt\n";
            for (int v = 1; v <= kVersions; ++v) {
                fixture += "    version " + std::to_string(v) + " user=alice time=" + std::to_string(1700000000 + v) +
                           " content=\"v" + std::to_string(v) + "\"\n";
            }
            return fixture + "  file short.txt\n    version 1 user=alice time=1700000000 content=\"s\"\n";
        }();
        return text.c_str();
    }
};

TEST_F(LongHistoryWalkTest, EveryVersionIsWalkedOnceInOrderWithFewCalls) {
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    Controls().ClearLog();
    std::vector<std::u16string> paths;
    qeltest::WalkPaths(*art, paths);
    std::vector<std::u16string> versions;
    for (const std::u16string& path : paths) {
        const std::size_t at = path.rfind(u"\\Version ");
        if (path.rfind(u"\\Workspace\\Art\\long.txt\\History\\", 0) == 0 && at != std::u16string::npos) {
            versions.push_back(path.substr(at + 1));
        }
    }
    ASSERT_EQ(versions.size(), static_cast<std::size_t>(kVersions));
    for (int v = 1; v <= kVersions; ++v) EXPECT_EQ(versions[v - 1], u"Version " + qeltest::Widen(std::to_string(v)));
    EXPECT_NE(std::find(paths.begin(), paths.end(), u"\\Workspace\\Art\\short.txt\\History\\Version 1"), paths.end());
    // The project's run with what fits below each file, then the rest of
    // the long history where that stopped.
    EXPECT_LE(Calls(), 4u);
}

TEST_F(ChildRunTest, TheNextRunShowsWhatChangedSinceTheLastOne) {
    CQelNode* many = Many();
    ASSERT_NE(many, nullptr);
    CQelNodeIterator it;
    CQelNode* child = many->GetFirstChild(&it);
    for (int i = 1; i < 64 && child; ++i) child = many->GetNextChild(&it); // the whole first run
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Text(child->GetName()), u"f163.txt");
    // The store changes between the runs: children of the next run are renamed and deleted.
    qelsvc::Node* folder = TheModel().Find(std::string_view("\\Workspace\\Art\\many"));
    ASSERT_EQ(TheModel().Rename(*folder->FindChild(u"f170.txt"), u"renamed.txt"), win::S_OK);
    ASSERT_EQ(TheModel().Delete(*folder->FindChild(u"f180.txt"), /*withUndo=*/false), win::S_OK);
    const std::vector<std::u16string> rest = Names(*many, it, many->GetNextChild(&it));
    EXPECT_EQ(rest.size(), static_cast<std::size_t>(kChildren - 64 - 1));
    EXPECT_NE(std::find(rest.begin(), rest.end(), u"renamed.txt"), rest.end());
    EXPECT_EQ(std::find(rest.begin(), rest.end(), u"f170.txt"), rest.end());
    EXPECT_EQ(std::find(rest.begin(), rest.end(), u"f180.txt"), rest.end());
}

TEST_F(ChildRunTest, AServiceRefusingTheRunIsAskedOneChildAtATime) {
    CQelNode* many = Many();
    ASSERT_NE(many, nullptr);
    constexpr auto kRefused = static_cast<win::HRESULT>(0x80004001u);
    Controls().Inject("Command.GetChildNodeInfos", kRefused, kChildren + 1);
    CQelNodeIterator it;
    const std::vector<std::u16string> names = Names(*many, it, many->GetFirstChild(&it));
    EXPECT_EQ(many->GetLastError(), kEndOfChildren);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kChildren));
    EXPECT_EQ(names[1], u"f101.txt");
    EXPECT_EQ(Controls().CallsOf("Namespace.GetNextChild").size(), static_cast<std::size_t>(kChildren));
}

} // namespace
