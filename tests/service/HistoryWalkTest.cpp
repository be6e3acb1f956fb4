// A file's history walked, looked up and counted: each step reads a fixed
// number of version and label rows, however long the history is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/NamespaceModel.h"
#include "model/Store.h"

namespace qelsvc {
namespace {

// Rows a step of a walk (or a look-up) may read: the entry itself, its
// neighbour and the node made for it.
constexpr std::uint64_t kRowsPerStep = 6;

// Fills one file's history with as many versions as the test parameter says plus two labels, then
// reads it back through the History node by walking, looking up by name and counting. SetUp writes
// the rows through the store in one transaction, and the tests reach them through model nodes.
// RowsRead takes the store's running counter before and after a step, so a step's cost is measured
// apart from whatever ran earlier. The last test changes the store after a walk and looks the same
// entries up again.
class HistoryWalkTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Node& file = model.Workspace().Project("Art").File("a.txt");
        Store& store = model.TheStore();
        model.Transaction([&] {
            for (int n = 1; n <= GetParam(); ++n) {
                VersionRow version;
                version.item = file.Handle();
                version.number = n;
                version.user = u"ann";
                std::string comment = "v";
                comment += std::to_string(n);
                version.comment = FromUtf8(comment);
                store.AddVersion(version);
            }
            for (const char16_t* name : {u"alpha", u"Beta"}) {
                LabelRow label;
                label.item = file.Handle();
                label.name = name;
                label.version = 1;
                store.AddLabel(label);
            }
        });
        // The path is looked up once the rows are committed. ASSERT stops the setup on null, since
        // the tests use this pointer unchecked.
        history = model.Find(std::string_view("\\Workspace\\Art\\a.txt\\History"));
        ASSERT_NE(history, nullptr);
    }

    // Rows of versions and labels that `step` reads.
    template <class Step>
    std::uint64_t RowsRead(Step step) {
        // The counter only has meaning as a difference: if it stands at 40 before the step and at
        // 44 after it, the step read 4 rows.
        const std::uint64_t before = model.TheStore().HistoryRowsRead();
        step();
        return model.TheStore().HistoryRowsRead() - before;
    }

    Model model;
    Node* history = nullptr;
};

TEST_P(HistoryWalkTest, EachStepOfTheWalkReadsAFixedNumberOfRows) {
    std::vector<std::string> names;
    Node* entry = nullptr;
    EXPECT_LE(RowsRead([&] { entry = history->FirstChild(); }), kRowsPerStep);
    while (entry) {
        names.push_back(ToUtf8(entry->Name()));
        // The step replaces `entry`, so its name has to be taken before; on failure the message
        // gives the entry the step started from. The last step, which returns null, has to keep
        // within the limit too.
        EXPECT_LE(RowsRead([&] { entry = entry->NextSibling(); }), kRowsPerStep) << names.back();
    }
    // Two labels follow the versions, so 10 versions give 12 names. This must be an ASSERT,
    // because the checks below index up to GetParam() + 1.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(GetParam()) + 2);
    // Versions come in order of number, not of text: sorted as text, "Version 10" would stand
    // before "Version 2".
    for (int n = 1; n <= GetParam(); ++n) EXPECT_EQ(names[n - 1], "Version " + std::to_string(n));
    EXPECT_EQ(names[GetParam()], "Label alpha");
    EXPECT_EQ(names[GetParam() + 1], "Label Beta");
}

TEST_P(HistoryWalkTest, VersionsAndLabelsAreFoundByNumberAndNameAndCountedWithoutReadingRows) {
    Node* found = nullptr;
    const std::string last = "Version " + std::to_string(GetParam());
    // The highest number is the telling one: a look-up that scanned from version 1 would read 300
    // rows in the longest history and exceed the limit of 6.
    EXPECT_LE(RowsRead([&] { found = history->FindChild(FromUtf8(last)); }), kRowsPerStep);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ToUtf8(found->Name()), last);
    EXPECT_EQ(history->FindChild(u"Version 0"), nullptr);
    // Case is ignored in both the word "label" and the label's name, yet the node found answers
    // with the name as stored, "Label Beta".
    EXPECT_LE(RowsRead([&] { found = history->FindChild(u"label BETA"); }), kRowsPerStep);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ToUtf8(found->Name()), "Label Beta");
    EXPECT_EQ(history->FindChild(u"Label gamma"), nullptr);
    std::string count;
    // Exactly zero rows, not merely few: the count may not come from visiting the versions.
    EXPECT_EQ(RowsRead([&] { count = history->Get("History_NumVersions"); }), 0u);
    EXPECT_EQ(count, std::to_string(GetParam()));
}

// The rows a walk keeps hold only while the store is unchanged: a version
// added and a label removed afterwards show at once.
TEST_P(HistoryWalkTest, WhatAWalkKeptFollowsALaterChange) {
    // This node is taken before the change and asked again after its row is gone, so the pointer
    // has to outlive the label it stands for.
    Node* label = history->FindChild(u"Label alpha");
    ASSERT_NE(label, nullptr);
    // A full walk first, so that whatever it keeps is in place when the store changes below.
    for (Node* entry = history->FirstChild(); entry; entry = entry->NextSibling()) ASSERT_TRUE(entry->Exists());
    Store& store = model.TheStore();
    const win::LONG file = history->Parent()->Handle();
    model.Transaction([&] {
        VersionRow version;
        version.item = file;
        version.number = GetParam() + 1;
        version.user = u"ann";
        store.AddVersion(version);
        auto alpha = store.LabelByName(file, u"alpha");
        ASSERT_TRUE(alpha);
        ASSERT_TRUE(store.RemoveLabel(alpha->id));
    });
    EXPECT_FALSE(label->Exists());
    const std::string added = "Version " + std::to_string(GetParam() + 1);
    Node* found = history->FindChild(FromUtf8(added));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ToUtf8(found->Name()), added);
    std::vector<std::string> names;
    for (Node* entry = history->FirstChild(); entry; entry = entry->NextSibling())
        names.push_back(ToUtf8(entry->Name()));
    // One version more and one label fewer leave the total as it was: 10 versions and 2 labels
    // become 11 and 1, still 12. The count alone would thus miss a stale walk, which is why the
    // names are checked as well.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(GetParam()) + 2);
    // This index held "Label alpha" before the change; the new version now takes its place, ahead
    // of the remaining label.
    EXPECT_EQ(names[GetParam()], added);
    EXPECT_EQ(names.back(), "Label Beta");
}

// One version is the shortest history here, 10 brings in a two-digit number, and 300 is far above
// the row limit, so a cost that grows with length shows.
INSTANTIATE_TEST_SUITE_P(Lengths, HistoryWalkTest, ::testing::Values(1, 10, 300));

} // namespace
} // namespace qelsvc
