// Working copies of two users, alice and bob, each in a client root of
// their own on one server root: no check-in drops another's version, no
// command overwrites work that is not in the store, deletes and renames
// reach the other working copy, and the API tells where a copy is and
// what state it is in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QelService.h"
#include "ServiceTesting.h"
#include "StoreBackends.h"
#include "model/Sqlite.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = "\\Workspace\\Art";
constexpr const char* kFile = "\\Workspace\\Art\\a.txt";

// On each backend: the server root on SQLite, a database server.
class WorkingCopyTest : public StoreBackendTest {
protected:
    // Sets up the common start of the tests: alice makes the project and imports a.txt, bob loads
    // the project and gets it, so both hold version 1 with the bytes "one".
    void SetUp() override {
        StoreBackendTest::SetUp();
        // A skip in the base's SetUp only ends that function, so this one has to stop by itself;
        // alice and bob then stay null.
        if (IsSkipped()) return;
        alice = std::make_unique<Model>(Client("alice"));
        bob = std::make_unique<Model>(Client("bob"));
        alice->SetActor({u"alice", u"m1"});
        bob->SetActor({u"bob", u"m2"});
        ASSERT_EQ(RunOn(*alice, "\\Workspace", "ProjectNewEx", {{0, "Art"}}).hr, win::S_OK);
        Import(kProject, "a.txt", "one");
        ASSERT_EQ(RunOn(*bob, kProject, "ProjectLoad").hr, win::S_OK);
        ASSERT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_OK);
    }
    // The source lies outside both client roots and is keyed by name alone, so a second import of
    // the same name overwrites the first source. A failed ASSERT here ends only this helper, not
    // the test that called it.
    void Import(const char* parent, const char* name, const std::string& bytes) {
        const fs::path source = base / "sources" / name;
        Write(source, bytes);
        ASSERT_EQ(RunOn(*alice, parent, "Import", {{0, source.string()}, {1, "new"}}).hr, win::S_OK) << name;
    }
    // Asks the model for the place instead of building the path, so it follows renames. The item
    // must exist, since the result of Find is dereferenced unchecked.
    static fs::path Working(Model& model, const std::string& path) { return model.WorkingFile(*model.Find(path)); }
    // A file that can't be opened reads as an empty string, so a missing copy and an empty one
    // look alike here; tests of absence use fs::exists.
    static std::string Content(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Tests run as root, who writes read-only files too.
    static void Write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before a following command reads them.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Changes the copy on disk without telling the model, as an editor would; the commands have to
    // find the change from the file itself.
    static void Edit(Model& model, const std::string& path, const std::string& bytes) {
        Write(Working(model, path), bytes);
    }
    static std::string Get(Model& model, const std::string& path, const char* name) {
        return model.Find(path)->Get(name);
    }
    // Alice checks in `bytes` as the next version of the file.
    void AliceChecksIn(const std::string& bytes, const char* path = kFile) {
        ASSERT_EQ(RunOn(*alice, path, "CheckOut").hr, win::S_OK);
        Edit(*alice, path, bytes);
        ASSERT_EQ(RunOn(*alice, path, "CheckIn", {{0, "by alice"}}).hr, win::S_OK);
    }
    std::string Version(Model& model, int number) {
        Node* file = model.Find(std::string_view(kFile));
        for (const VersionRow& v : model.TheStore().Versions(file->Handle())) {
            if (v.number == number) return *model.Contents(file->Handle()).Get(v.checksum);
        }
        return "<none>";
    }
    // Bob's check-in of his copy made from version 1 is refused while
    // alice's version 2 is the latest, and his check-out stays; checked in
    // deliberately over it, the comment says so.
    void ExpectBobRefusedThenCheckingInOver() {
        // Needs bob's check-out in force, his copy holding "bob's" and exactly two versions in the
        // store; the numbers below rest on that.
        CommandOutcome refused = RunOn(*bob, kFile, "CheckIn", {{0, "by bob"}});
        EXPECT_EQ(refused.hr, kOutOfDate);
        // The refusal explains itself in the slots: 11 has the version the copy was made from, 12
        // the latest one and 13 who checked that in.
        EXPECT_EQ(refused.slots[11], "1");
        EXPECT_EQ(refused.slots[12], "2");
        EXPECT_EQ(refused.slots[13], "alice");
        // A refused check-in must leave no trace: still two versions, and the check-out still
        // bob's, so he can try again.
        EXPECT_EQ(Get(*bob, kFile, "History_NumVersions"), "2");
        EXPECT_EQ(Get(*bob, kFile, "Locked By_All"), "bob");

        // Slot 10 set to "1" is the deliberate consent to go over version 2. The same check-in
        // then becomes version 3, on top of alice's version and not in its place.
        ASSERT_EQ(RunOn(*bob, kFile, "CheckIn", {{0, "by bob"}, {10, "1"}}).hr, win::S_OK);
        EXPECT_EQ(Version(*bob, 3), "bob's");
        EXPECT_EQ(Get(*bob, std::string(kFile) + "\\History\\Version 3", "VersionControl_Comment"),
                  "by bob (checked in over version 2 by alice)");
    }

    // Two separate models, so what one user does reaches the other only through the server root
    // they share. Both are made anew in SetUp for each test.
    std::unique_ptr<Model> alice;
    std::unique_ptr<Model> bob;
};

// Bob's copy is version 1 and untouched, so nothing is lost when the check-out replaces it with
// version 2. His edit then starts from the latest version, and the check-in needs no consent in
// slot 10.
TEST_P(WorkingCopyTest, ACheckOutBringsAnUnchangedStaleCopyUpToDate) {
    AliceChecksIn("alice's");
    ASSERT_EQ(RunOn(*bob, kFile, "CheckOut").hr, win::S_OK);
    EXPECT_EQ(Content(Working(*bob, kFile)), "alice's");
    Edit(*bob, kFile, "alice's and bob's");
    ASSERT_EQ(RunOn(*bob, kFile, "CheckIn", {{0, "by bob"}}).hr, win::S_OK);
    EXPECT_EQ(Version(*bob, 2), "alice's");
    EXPECT_EQ(Version(*bob, 3), "alice's and bob's");
}

TEST_P(WorkingCopyTest, ACopyEditedBeforeTheCheckOutIsKeptAndItsCheckInOverANewerVersionRefused) {
    // The edit comes before alice's check-in and before bob's own check-out, so at the check-out
    // the copy is both changed and out of date. It must be kept, and still count as made from
    // version 1, or the later check-in would not be refused.
    Edit(*bob, kFile, "bob's");
    AliceChecksIn("alice's");
    ASSERT_EQ(RunOn(*bob, kFile, "CheckOut").hr, win::S_OK);
    EXPECT_EQ(Content(Working(*bob, kFile)), "bob's");
    ExpectBobRefusedThenCheckingInOver();
}

TEST_P(WorkingCopyTest, OfTwoSharedCheckOutsTheSecondCheckInIsRefused) {
    // Lets alice check out while bob holds his check-out. Unlike the test above, bob checks out
    // while version 1 is still the latest, so his copy grows stale only during the check-out.
    alice->Find(std::string_view(kProject))->Set("MultipleCheckOutEnabled", "1");
    ASSERT_EQ(RunOn(*bob, kFile, "CheckOut").hr, win::S_OK);
    Edit(*bob, kFile, "bob's");
    AliceChecksIn("alice's");
    ExpectBobRefusedThenCheckingInOver();
}

// Runs GetLatest twice under one check-out of bob's. The first finds his copy untouched and brings
// version 2; the second finds it edited, keeps it though version 3 exists, and says so with
// S_FALSE.
TEST_P(WorkingCopyTest, GetLatestBringsAnUnchangedCheckedOutCopyUpToDate) {
    alice->Find(std::string_view(kProject))->Set("MultipleCheckOutEnabled", "1");
    ASSERT_EQ(RunOn(*bob, kFile, "CheckOut").hr, win::S_OK);
    AliceChecksIn("alice's");
    EXPECT_EQ(RunOn(*bob, kFile, "GetLatest").hr, win::S_OK);
    EXPECT_EQ(Content(Working(*bob, kFile)), "alice's");
    Edit(*bob, kFile, "bob's");
    AliceChecksIn("alice's again");
    EXPECT_EQ(RunOn(*bob, kFile, "GetLatest").hr, win::S_FALSE);
    EXPECT_EQ(Content(Working(*bob, kFile)), "bob's");
}

TEST_P(WorkingCopyTest, ACopyIsWritableOnlyWhileCheckedOutHere) {
    struct Step {
        Model* who;
        const char* op;
        std::map<int, std::string> slots;
        win::HRESULT result;
        bool writable; // alice's copy afterwards
    };
    // The steps run in order on one file, each starting from the state the former left, so they
    // can't be reordered freely. Slot 7 set to "1" keeps the check-out through a check-in: the
    // third step leaves the copy writable, the fourth, without it, makes it read-only. The last
    // step shows that a check-out by bob does not open alice's copy.
    const Step steps[] = {
        {alice.get(), "GetLatest", {}, win::S_OK, false},
        {alice.get(), "CheckOut", {}, win::S_OK, true},
        {alice.get(), "CheckIn", {{0, "unchanged"}, {7, "1"}}, win::S_FALSE, true},
        {alice.get(), "CheckIn", {{0, "unchanged"}}, win::S_FALSE, false},
        {alice.get(), "CheckOut", {}, win::S_OK, true},
        {alice.get(), "UndoCheckOut", {}, win::S_OK, false},
        {bob.get(), "CheckOut", {}, win::S_OK, false},
    };
    const fs::path copy = Working(*alice, kFile);
    // An import leaves the copy read-only for owner, group and others, mode 0444; the mask drops
    // bits outside the permission set before the comparison.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
        << "an imported copy";
    for (const Step& step : steps) {
        EXPECT_EQ(RunOn(*step.who, kFile, step.op, step.slots).hr, step.result) << step.op;
        const fs::perms mode = fs::status(copy).permissions();
        // Looks at the mode bits instead of trying to write, since a write by root would succeed
        // on a read-only file too. Even a checked-out copy is writable for its owner alone.
        EXPECT_EQ((mode & fs::perms::owner_write) != fs::perms::none, step.writable) << step.op;
        EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << step.op;
    }
    EXPECT_EQ(Get(*alice, kFile, "Locked By_All"), "bob");
    EXPECT_EQ(fs::status(Working(*bob, kFile)).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_P(WorkingCopyTest, RollBackKeepsAChangedCopyUnlessThePolicyOverwritesIt) {
    AliceChecksIn("two");
    struct Case {
        const char* policy;
        win::HRESULT result;
        const char* copy;
    };
    // The numbers stand beside the names they act like: "1" overwrites as VC_Overwrite_Always
    // does, and "2" keeps the copy as VC_Overwrite_Never does. S_FALSE goes with a kept copy, S_OK
    // with one replaced by version 1's bytes.
    const Case cases[] = {
        {"", win::S_FALSE, "mine"},  {"VC_Overwrite_Never", win::S_FALSE, "mine"},
        {"2", win::S_FALSE, "mine"}, {"VC_Overwrite_Always", win::S_OK, "one"},
        {"1", win::S_OK, "one"},
    };
    int versions = 2;
    for (const Case& c : cases) {
        ASSERT_EQ(RunOn(*alice, kFile, "CheckOut").hr, win::S_OK);
        Edit(*alice, kFile, "mine");
        EXPECT_EQ(RunOn(*alice, std::string(kFile) + "\\History\\Version 1", "VC_RollBack", {{1, c.policy}}).hr,
                  c.result)
            << c.policy;
        EXPECT_EQ(Content(Working(*alice, kFile)), c.copy) << c.policy;
        // The policy decides only about the copy. The roll-back adds a version in either case, so
        // the count goes from 2 to 3 in the first round and reaches 7 in the fifth.
        EXPECT_EQ(Get(*alice, kFile, "History_NumVersions"), std::to_string(++versions)) << c.policy;
        // Gives up the check-out, so the next round can take its own and begin from the same
        // state.
        ASSERT_EQ(RunOn(*alice, kFile, "UndoCheckOut").hr, win::S_OK);
    }
}

TEST_P(WorkingCopyTest, GetLatestRemovesAndMovesTheCopiesOfItemsGoneOrRenamedButNoChangedOne) {
    const char* names[] = {"deleted.txt", "undoable.txt", "uncontrolled.txt",
                           "renamed.txt", "edited.txt",   "edited-renamed.txt"};
    // Each file holds its own first name as content, so a moved copy can be told from a newly
    // named one: "new name.txt" must later contain "renamed.txt".
    for (const char* name : names) Import(kProject, name, name);
    ASSERT_EQ(RunOn(*alice, kProject, "NewFolder", {{0, "maps"}}).hr, win::S_OK);
    Import("\\Workspace\\Art\\maps", "level.map", "level");
    // Bob needs copies of everything before alice changes the project; otherwise there would be
    // nothing for his next GetLatest to remove or move.
    ASSERT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_OK);
    const fs::path art = Working(*bob, kProject);
    Edit(*bob, "\\Workspace\\Art\\edited.txt", "bob's");
    Edit(*bob, "\\Workspace\\Art\\edited-renamed.txt", "bob's");

    // Three ways for an item to go, Delete, DeleteWithUndo and RemoveFromControl, must have the
    // same effect on bob's unchanged copies.
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\deleted.txt", "Delete").hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\undoable.txt", "DeleteWithUndo").hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\uncontrolled.txt", "RemoveFromControl").hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\renamed.txt", "Rename", {{0, "new name.txt"}}).hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\edited.txt", "Delete").hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\edited-renamed.txt", "Rename", {{0, "elsewhere.txt"}}).hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, "\\Workspace\\Art\\maps", "Rename", {{0, "levels"}}).hr, win::S_OK);
    // Alice's own copy moves along with the folder rename at once, without a GetLatest.
    EXPECT_TRUE(fs::exists(Working(*alice, "\\Workspace\\Art\\levels\\level.map")));

    CommandOutcome got = RunOn(*bob, kProject, "GetLatest");
    // S_FALSE although the removals and moves were done, because two edited copies had to stay
    // behind.
    EXPECT_EQ(got.hr, win::S_FALSE);
    const auto at = [&](const char* name) { return (art / name).string(); };
    // Slot 11 lists the copies kept, 12 those removed and 13 the moves as old>new, joined by "|"
    // in path order and not in the order of alice's commands. So "edited-renamed.txt" precedes
    // "edited.txt", as '-' sorts before '.'.
    EXPECT_EQ(got.slots[11], at("edited-renamed.txt") + "|" + at("edited.txt"));
    EXPECT_EQ(got.slots[12], at("deleted.txt") + "|" + at("uncontrolled.txt") + "|" + at("undoable.txt"));
    EXPECT_EQ(got.slots[13],
              at("maps/level.map") + ">" + at("levels/level.map") + "|" + at("renamed.txt") + ">" + at("new name.txt"));
    // "maps" is in the list because the old folder must go too once its only copy has moved to
    // levels.
    for (const char* gone : {"deleted.txt", "undoable.txt", "uncontrolled.txt", "renamed.txt", "maps"}) {
        EXPECT_FALSE(fs::exists(art / gone)) << gone;
    }
    EXPECT_EQ(Content(art / "new name.txt"), "renamed.txt");
    EXPECT_EQ(Content(art / "levels" / "level.map"), "level");
    EXPECT_EQ(Content(art / "edited.txt"), "bob's");
    EXPECT_EQ(Content(art / "edited-renamed.txt"), "bob's");
    // Bob's edited copy stays under its old name, and no second copy is put under the new one.
    EXPECT_FALSE(fs::exists(art / "elsewhere.txt"));
}

TEST_P(WorkingCopyTest, TheLocalAndWorkingPathsAreWhereTheCopiesAre) {
    ASSERT_EQ(RunOn(*alice, kProject, "NewFolder", {{0, "maps"}}).hr, win::S_OK);
    Import("\\Workspace\\Art\\maps", "level.map", "level");
    // The folder was made after bob's GetLatest, so he has no copy of the map yet; the check-out
    // itself has to fetch it, as the content checked below shows.
    ASSERT_EQ(RunOn(*bob, "\\Workspace\\Art\\maps\\level.map", "CheckOut").hr, win::S_OK);
    const fs::path folder = base / "bob" / "workspace" / "files" / "Art" / "maps";
    for (const char* name : {"LocalPath", "WorkingPath"}) {
        EXPECT_EQ(Get(*bob, "\\Workspace\\Art\\maps\\level.map", name), (folder / "level.map").string()) << name;
        EXPECT_EQ(Get(*bob, "\\Workspace\\Art\\maps", name), folder.string()) << name;
    }
    EXPECT_EQ(Content(folder / "level.map"), "level");

    Node& maps = *bob->Find(std::string_view("\\Workspace\\Art\\maps"));
    const std::string chosen = (base / "bob" / "levels").string();
    std::string typed = chosen;
    // Turns the path into one with backslashes. The model must accept this spelling and answer
    // with the slashes of the platform.
    std::replace(typed.begin(), typed.end(), '/', '\\');
    struct Case {
        std::string value;
        win::HRESULT result;
        std::string answered;
    };
    // Refused are a drive letter, a relative path and places outside the client root, including
    // one reached by climbing with "..". A refusal must leave the old answer in force, so the case
    // that is accepted has to come last.
    const Case cases[] = {
        {"C:\\work\\Art\\maps", kBadArgument, folder.string()},
        {"maps", kBadArgument, folder.string()},
        {"/tmp/outside-the-root", kBadArgument, folder.string()},
        {(base / ".." / ".." / "..").string(), kBadArgument, folder.string()},
        {"", kBadArgument, folder.string()},
        {typed, win::S_OK, chosen},
    };
    for (const Case& c : cases) {
        // The two names are one setting: writing either must change what both answer.
        for (const char16_t* name : {u"LocalPath", u"WorkingPath"}) {
            EXPECT_EQ(maps.SetProperty(name, FromUtf8(c.value), 0), c.result) << c.value;
            EXPECT_EQ(maps.Get("LocalPath"), c.answered) << c.value;
            EXPECT_EQ(maps.Get("WorkingPath"), c.answered) << c.value;
        }
    }
    // The file has no path of its own set, so it follows its folder to the chosen place.
    EXPECT_EQ(Get(*bob, "\\Workspace\\Art\\maps\\level.map", "LocalPath"), chosen + "/level.map");
}

TEST_P(WorkingCopyTest, AFilesWorkingCopyTellsItsVersionAndState) {
    // Makes the bytes of versions 1 and 3 equal, "one", with "two" between them, so that a lookup
    // by content has more than one match.
    AliceChecksIn("two");
    AliceChecksIn("one");
    struct Case {
        const char* what;
        std::optional<std::string> bytes; // written by hand; nullopt: removed
        const char* version;
        const char* state;
    };
    const Case cases[] = {
        {"removed", std::nullopt, "0", "missing"},
        // Without a record the newest version of its bytes.
        {"written by hand", "one", "3", "unchanged"},
        {"edited", "mine", "0", "changed"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(Working(*bob, kFile), ec);
        // Drops the record of the copy as well as the file, so version and state must come from
        // the bytes alone. "one" matches versions 1 and 3 and gives 3; "mine" matches none and
        // gives 0.
        bob->TheStore().RemoveCopy(bob->Find(std::string_view(kFile))->Handle());
        if (c.bytes) Edit(*bob, kFile, *c.bytes);
        EXPECT_EQ(Get(*bob, kFile, "WorkingCopy_Version"), c.version) << c.what;
        EXPECT_EQ(Get(*bob, kFile, "WorkingCopy_State"), c.state) << c.what;
    }
    // The copy still holds "mine" from the last case and is replaced. The command also records the
    // version, so the later edit is "changed" but still made from version 2, not 0.
    ASSERT_EQ(RunOn(*bob, std::string(kFile) + "\\History\\Version 2", "VC_GetVersion", {{1, "1"}}).hr, win::S_OK);
    EXPECT_EQ(Get(*bob, kFile, "WorkingCopy_Version"), "2");
    EXPECT_EQ(Get(*bob, kFile, "WorkingCopy_State"), "unchanged");
    Edit(*bob, kFile, "two, edited");
    EXPECT_EQ(Get(*bob, kFile, "WorkingCopy_Version"), "2");
    EXPECT_EQ(Get(*bob, kFile, "WorkingCopy_State"), "changed");
    EXPECT_EQ(bob->Find(std::string_view(kFile))->SetProperty(u"WorkingCopy_State", u"unchanged", 0),
              kReadOnlyProperty);
}

// Runs the whole suite once per entry of kStoreBackends, with BackendName supplying the name of
// each run.
INSTANTIATE_TEST_SUITE_P(Backends, WorkingCopyTest, ::testing::ValuesIn(kStoreBackends), BackendName);

} // namespace
} // namespace qelsvc::test
