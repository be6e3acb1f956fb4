// What a model keeps from one read to the next (the nodes of paths it found,
// which handles are in the tree) never outlives a change: another client
// root on the same server renames, deletes or checks in, and the next read
// here answers from the store as it is now; a read snapshot keeps what it
// saw until it ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "OneFileStore.h"

namespace qelsvc::test {
namespace {

constexpr const char* kFolder = "\\Workspace\\Art\\maps";
constexpr const char* kFolderFile = "\\Workspace\\Art\\maps\\m.txt";

class KeptReadsTest : public OneFileStore {
public:
    void SetUp() override {
        OneFileStore::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(RunOn(*model, kOneFileProject, "NewFolder", {{0, "maps"}}).hr, win::S_OK);
        const std::filesystem::path source = base / "m.txt";
        Write(source, "map bytes");
        ASSERT_EQ(RunOn(*model, kFolder, "Import", {{0, source.string()}}).hr, win::S_OK);
        other = std::make_unique<Model>(StoreLocation{base / "other-workspace", base / "servers", "local"});
        ASSERT_EQ(RunOn(*other, "\\Workspace", "ProjectInsertEx", {{0, "Art"}}).hr, win::S_OK);
    }

    // A new version of a.txt made by the other client root.
    void CheckInElsewhere() {
        ASSERT_EQ(RunOn(*other, kOneFile, "CheckOut").hr, win::S_OK);
        Write(other->WorkingFile(*other->Find(std::string_view(kOneFile))), "second bytes");
        ASSERT_EQ(RunOn(*other, kOneFile, "CheckIn", {{0, "from elsewhere"}}).hr, win::S_OK);
    }

    std::unique_ptr<Model> other;
};

TEST_F(KeptReadsTest, ReadsFollowWhatAnotherClientRootChanged) {
    struct Case {
        const char* name;
        std::function<void(KeptReadsTest&)> change;
        const char* path;     // read here before and after the change
        const char* gone;     // a path that names nothing afterwards ("" none)
        const char* found;    // a path that names the same node afterwards ("" none)
        const char* property; // a property read before and after ("" none)
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"rename",
         [](KeptReadsTest& t) {
             ASSERT_EQ(RunOn(*t.other, kOneFile, "Rename", {{0, "b.txt"}}).hr, win::S_OK);
         },
         kOneFile, kOneFile, "\\Workspace\\Art\\b.txt", "Name", "a.txt", "b.txt"},
        {"delete", [](KeptReadsTest& t) { ASSERT_EQ(RunOn(*t.other, kOneFile, "Delete").hr, win::S_OK); }, kOneFile,
         kOneFile, "", "", "", ""},
        {"delete of the folder above",
         [](KeptReadsTest& t) { ASSERT_EQ(RunOn(*t.other, kFolder, "DeleteWithUndo").hr, win::S_OK); }, kFolderFile,
         kFolderFile, "", "", "", ""},
        {"check-in", [](KeptReadsTest& t) { t.CheckInElsewhere(); }, kOneFile, "", kOneFile, "History_NumVersions", "1",
         "2"},
        {"check-in, the new version's node", [](KeptReadsTest& t) { t.CheckInElsewhere(); },
         "\\Workspace\\Art\\a.txt\\History\\Version 1", "", "\\Workspace\\Art\\a.txt\\History\\Version 2", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Read twice, so that the second read answers from what was kept.
        Node* node = model->Find(std::string_view(c.path));
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(model->Find(std::string_view(c.path)), node);
        const win::LONG handle = node->Handle();
        ASSERT_EQ(model->FindByHandle(handle), node);
        if (*c.property) {
            EXPECT_EQ(node->Get(c.property), c.before);
        }
        if (*c.found && std::string(c.found) != c.path) {
            EXPECT_EQ(model->Find(std::string_view(c.found)), nullptr);
        }

        c.change(*this);
        ASSERT_FALSE(HasFatalFailure());

        if (*c.gone) {
            EXPECT_EQ(model->Find(std::string_view(c.gone)), nullptr);
        }
        if (*c.gone && !*c.found) {
            EXPECT_EQ(model->FindByHandle(handle), nullptr);
        }
        if (*c.found) {
            EXPECT_NE(model->Find(std::string_view(c.found)), nullptr);
        }
        if (*c.property) {
            ASSERT_NE(model->FindByHandle(handle), nullptr);
            EXPECT_EQ(model->FindByHandle(handle)->Get(c.property), c.after);
        }
        other.reset();
        model.reset();
        std::filesystem::remove_all(base);
    }
}

TEST_F(KeptReadsTest, AReadSnapshotKeepsWhatItSawUntilItEnds) {
    Node* file = model->Find(std::string_view(kOneFile));
    ASSERT_NE(file, nullptr);
    {
        ReadScope snapshot(model->TheStore());
        EXPECT_EQ(file->Get("Name"), "a.txt");
        ASSERT_EQ(RunOn(*other, kOneFile, "Rename", {{0, "b.txt"}}).hr, win::S_OK);
        // The whole snapshot, its path look-ups too, shows the store as it was.
        EXPECT_EQ(model->Find(std::string_view(kOneFile)), file);
        EXPECT_EQ(file->Get("Name"), "a.txt");
    }
    EXPECT_EQ(model->Find(std::string_view(kOneFile)), nullptr);
    EXPECT_EQ(model->Find(std::string_view("\\Workspace\\Art\\b.txt")), file);
    EXPECT_EQ(file->Get("Name"), "b.txt");
}

// A command that only reads (the batch reads) runs in one snapshot: a
// rename committed meanwhile by another client root shows only after it.
TEST_F(KeptReadsTest, AReadingCommandSeesOneSnapshot) {
    CommandEngine engine;
    Text before, during;
    engine.Register(
        u"ReadTwice",
        [&](CommandContext& context) {
            before = context.node->Name();
            if (RunOn(*other, kOneFile, "Rename", {{0, "b.txt"}}).hr != win::S_OK) return kBadArgument;
            during = context.node->Name();
            return win::S_OK;
        },
        CommandScope::ReadSnapshot);
    CommandContext context(*model);
    context.opCode = u"ReadTwice";
    context.node = model->Find(std::string_view(kOneFile));
    ASSERT_NE(context.node, nullptr);
    ASSERT_EQ(engine.Run(context), win::S_OK);
    EXPECT_EQ(before, u"a.txt");
    EXPECT_EQ(during, u"a.txt");
    EXPECT_EQ(context.node->Name(), u"b.txt");
}

// A write inside a read snapshot (a spent ticket dropped while an item is
// read) waits for the write lock like any writer and is seen at once.
TEST_F(KeptReadsTest, AWriteInsideAReadSnapshotIsSeenAfterIt) {
    Node* file = model->Find(std::string_view(kOneFile));
    ASSERT_NE(file, nullptr);
    ReadScope snapshot(model->TheStore());
    EXPECT_EQ(file->Get("Comment"), "");
    ASSERT_EQ(file->SetProperty(u"Comment", u"kept", 0), win::S_OK);
    EXPECT_EQ(file->Get("Comment"), "kept");
    EXPECT_EQ(model->Find(std::string_view(kOneFile)), file);
    // A row the store changes without a transaction of its own, too.
    EXPECT_EQ(file->Name(), u"a.txt");
    model->TheStore().Rename(file->Handle(), u"c.txt");
    EXPECT_EQ(file->Name(), u"c.txt");
    EXPECT_EQ(model->Find(std::string_view("\\Workspace\\Art\\c.txt")), file);
}

// Within a snapshot a local path is worked out from its folder's; a link
// standing at the item's place still decides as it does outside one.
TEST_F(KeptReadsTest, ALocalPathReadInASnapshotIsTheOneReadAlone) {
    Node* file = model->Find(std::string_view(kOneFile));
    ASSERT_NE(file, nullptr);
    const std::filesystem::path place = model->WorkingFile(*file);
    const std::string expected = file->Get("LocalPath");
    EXPECT_EQ(expected, place.string());
    {
        ReadScope snapshot(model->TheStore());
        EXPECT_EQ(model->Find(std::string_view(kOneFileProject))->Get("LocalPath"), place.parent_path().string());
        EXPECT_EQ(file->Get("LocalPath"), expected);
    }
    std::filesystem::remove(place);
    std::filesystem::create_directory_symlink(base / "servers", place);
    EXPECT_EQ(file->Get("LocalPath"), "");
    ReadScope snapshot(model->TheStore());
    EXPECT_EQ(model->Find(std::string_view(kOneFileProject))->Get("LocalPath"), place.parent_path().string());
    EXPECT_EQ(file->Get("LocalPath"), "");
}

} // namespace
} // namespace qelsvc::test
