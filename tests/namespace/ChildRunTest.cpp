// Enumerations read the children in runs, one service call (one snapshot
// of the store) per run: what changes in the store between runs is what
// the next run shows, and a service that refuses the run is asked one
// child at a time as before.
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
