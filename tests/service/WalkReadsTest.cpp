// A walk over the children of a folder within one read snapshot reads them
// a window at a time, with whether each has check-outs, stored properties,
// versions or labels, so the statements on versions and check-outs do not
// grow with the files; and what a window read never answers after this
// store changed a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OneFileStore.h"
#include "model/Fixture.h"

namespace qelsvc::test {
namespace {

constexpr int kFiles = 200; // a few windows
constexpr const char* kFolder = "\\Workspace\\Walk\\many";

// Every 50th file has a version (whose reads are its own), file 100 is
// checked out by bob, file 150 has a label and a stored flag.
std::string ManyFiles() {
    std::string text = "user alice admin=1\nuser bob\nproject Walk\n  folder many\n";
    for (int i = 0; i < kFiles; ++i) {
        text += "    file f" + std::to_string(i) + ".txt" + (i == 150 ? " WkspcFlags=8\n" : "\n");
        if (i % 50 == 0) text += "      version 1 user=alice time=1700000000 content=\"" + std::to_string(i) + "\"\n";
        if (i == 100) text += "      checkout bob\n";
        if (i == 150) text += "      label release version=1\n";
    }
    return text;
}

struct Seen {
    Text name;
    Text flags;
    Text firstInHistory; // "" for none
};

class WalkReadsTest : public OneFileStore {
protected:
    void SetUp() override {
        OneFileStore::SetUp();
        if (HasFatalFailure()) return;
        const FixtureError error = LoadFixture(*model, ManyFiles());
        ASSERT_FALSE(error) << error.line << ": " << error.message;
    }
    Node& Folder() { return *model->Find(std::string_view(kFolder)); }
    static Seen Look(const Node& file) {
        Seen seen{file.Name(), {}, {}};
        win::LONG flags = 0;
        EXPECT_TRUE(file.GetProperty(contract::prop::kWkspcFlags, seen.flags, flags));
        const Node* history = file.FirstChild();
        EXPECT_NE(history, nullptr);
        if (const Node* entry = history ? history->FirstChild() : nullptr) seen.firstInHistory = entry->Name();
        return seen;
    }
    std::vector<Seen> Walk() {
        std::vector<Seen> seen;
        for (const Node* file = Folder().FirstChild(); file; file = file->NextSibling()) seen.push_back(Look(*file));
        return seen;
    }
};

TEST_F(WalkReadsTest, AWalkReadsVersionsAndCheckOutsPerWindowNotPerFile) {
    const std::vector<Seen> outside = Walk(); // one snapshot per read: what every file shows
    ASSERT_EQ(outside.size(), static_cast<std::size_t>(kFiles));
    const std::uint64_t before = model->TheStore().VersionControlReads();
    std::vector<Seen> inside;
    {
        ReadScope snapshot(model->TheStore());
        inside = Walk();
    }
    const std::uint64_t reads = model->TheStore().VersionControlReads() - before;
    EXPECT_LT(reads, static_cast<std::uint64_t>(kFiles / 4)) << reads << " statements";
    ASSERT_EQ(inside.size(), outside.size());
    for (std::size_t i = 0; i < inside.size(); ++i) {
        SCOPED_TRACE(ToUtf8(outside[i].name));
        EXPECT_EQ(inside[i].name, outside[i].name);
        EXPECT_EQ(inside[i].flags, outside[i].flags);
        EXPECT_EQ(inside[i].firstInHistory, outside[i].firstInHistory);
    }
    EXPECT_EQ(inside[0].firstInHistory, u"Version 1");
    EXPECT_EQ(inside[1].firstInHistory, u"");
    EXPECT_NE(inside[100].flags, u"0"); // checked out by bob
    EXPECT_EQ(inside[150].flags, u"8");
    EXPECT_EQ(inside[150].firstInHistory, u"Version 1");
}

TEST_F(WalkReadsTest, AChangeOfThisStoreInsideTheSnapshotIsSeenAtOnce) {
    ReadScope snapshot(model->TheStore());
    const std::vector<Seen> first = Walk();
    ASSERT_EQ(first[5].flags, u"0");
    Node& file = *Folder().FindChild(u"f5.txt");
    model->Transaction([&] { ASSERT_EQ(file.SetProperty(contract::prop::kWkspcFlags, u"8", 0), win::S_OK); });
    Node& added = Folder().File("new.txt");
    const std::vector<Seen> second = Walk();
    ASSERT_EQ(second.size(), first.size() + 1);
    EXPECT_EQ(second[5].flags, u"8");
    EXPECT_EQ(second.back().name, u"new.txt");
    EXPECT_EQ(added.FirstChild()->FirstChild(), nullptr);
}

} // namespace
} // namespace qelsvc::test
