// "GetFileStatuses" of many files: the versions and check-outs are read
// for all of them at once, the records say what the properties of each
// file say, and a check-out made by another client root in between is
// seen by the next call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/CommandEngine.h"
#include "model/FileStatusCommands.h"
#include "model/NamespaceModel.h"
#include "model/Store.h"
#include "qelcontract/QelContract.h"

namespace qelsvc {
namespace {

namespace fs = std::filesystem;
using Slots = qelcontract::slots::GetFileStatuses;

// The fields of each record of a call for `paths` (joined by the record
// separator) on `project`.
std::vector<std::vector<std::string>> Statuses(Model& model, const char* project, const std::string& paths) {
    // Runs the command in an engine and context built by hand, then splits the text of the output
    // slot into records and fields.
    CommandEngine engine;
    engine.Install(FileStatusCommands());
    CommandContext context(model);
    context.opCode = Text(contract::op::kGetFileStatuses);
    context.path = FromUtf8(std::string("\\Workspace\\") + project);
    context.node = model.Find(context.path);
    // Two slots are laid out but just one counts as passed: the paths go in the first, and the
    // second starts as nullopt, leaving the place for the records.
    context.maxParams = 2;
    context.params = {FromUtf8(paths), std::nullopt};
    context.actualParams = 1;
    EXPECT_EQ(engine.Run(context), win::S_OK);
    // Starts with one record holding one empty field, so the loop can append at once. An empty
    // answer therefore gives one record with one empty field, not zero records, and a separator at
    // the very end would add another such record.
    std::vector<std::vector<std::string>> records(1);
    records.back().emplace_back();
    for (const char c : ToUtf8(context.Param(Slots::kOutRecords))) {
        if (c == static_cast<char>(Slots::kRecordSeparator)) {
            // The 1 is the size of the new record: one empty field, ready for the next character.
            // "1", field separator, "8", record separator, "0" becomes {{"1","8"},{"0"}}.
            records.emplace_back(1);
        } else if (c == static_cast<char>(Slots::kFieldSeparator)) {
            records.back().emplace_back();
        } else {
            records.back().back() += c;
        }
    }
    return records;
}

// A project of `files` files (every third in a folder), each with two
// versions; some held by this client root's user, some by others, one
// by several.
class FileStatusReadsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        model.SetActor({u"ann", u"m1"});
        Node& project = model.Workspace().Project("Art");
        Node& folder = project.Folder("maps");
        Store& store = model.TheStore();
        // With ann, m1 and this id, the check-outs below carry the model's own actor and
        // workspace; bob's rows differ in all three.
        const std::string me = store.WorkspaceId();
        model.Transaction([&] {
            // With 3 files, f0 lies in maps and is free, f1 is held by both ann (exclusively) and
            // bob, and f2 by bob alone. With 30 files the pattern goes on: f5 is ann's without
            // exclusivity, since 5 % 8 is 5, and f3, f4 and f7 are free.
            for (int i = 0; i < GetParam(); ++i) {
                std::string name = "f";
                name += std::to_string(i);
                name += ".txt";
                Node& file = i % 3 == 0 ? folder.File(name) : project.File(name);
                if (!paths.empty()) paths += '\n';
                if (i % 3 == 0) paths += "maps\\";
                paths += name;
                for (win::LONG n = 1; n <= 2; ++n) {
                    VersionRow version;
                    version.item = file.Handle();
                    version.number = n;
                    // Differs by file and by version: version 2 of f1 gets 1700002001. A record
                    // that took its time from the wrong row would not match.
                    version.time = 1700000000 + 1000LL * n + i;
                    version.user = u"ann";
                    store.AddVersion(version);
                }
                if (i % 4 == 1) store.AddCheckOut({file.Handle(), u"ann", u"m1", me, i % 8 == 1, 1700005000, u""});
                if (i % 4 == 2 || i == 1)
                    store.AddCheckOut({file.Handle(), u"bob", u"m2", "elsewhere", false, 1700006000 + i, u""});
            }
        });
        // Two paths that name no file end the list, a folder and a missing name. Both tests count
        // on them being last.
        paths += "\nmaps\nno-such.txt";
    }

    Model model;
    std::string paths;
};

TEST_P(FileStatusReadsTest, ReadsVersionsAndCheckOutsInTheSameStatementsForAnyNumberOfFiles) {
    // The counter is compared before and after the call, so reads made during SetUp don't matter.
    const std::uint64_t before = model.TheStore().VersionControlReads();
    const auto records = Statuses(model, "Art", paths);
    // One statement for the versions and one for the check-outs of the
    // project's server.
    EXPECT_EQ(model.TheStore().VersionControlReads() - before, 2u) << GetParam() << " files";
    ASSERT_EQ(records.size(), static_cast<std::size_t>(GetParam()) + 2);
    EXPECT_EQ(records[records.size() - 2], std::vector<std::string>{"0"}) << "a folder";
    EXPECT_EQ(records.back(), std::vector<std::string>{"0"}) << "no such file";
}

TEST_P(FileStatusReadsTest, EachRecordSaysWhatTheFilesPropertiesSay) {
    const auto records = Statuses(model, "Art", paths);
    std::size_t start = 0;
    for (int i = 0; i < GetParam(); ++i) {
        // The separator is found even for the last file, because SetUp appended two more paths.
        // The first path, maps\f0.txt, has 11 characters, so end is 11 and the next start is 12.
        const std::size_t end = paths.find('\n', start);
        const std::string path = "\\Workspace\\Art\\" + paths.substr(start, end - start);
        start = end + 1;
        Node* file = model.Find(std::string_view(path));
        ASSERT_NE(file, nullptr) << path;
        // Fields are compared by position, so this order must match the record's layout. The
        // leading "1" stands where a folder or a missing file has "0".
        const std::vector<std::string> expected = {"1",
                                                   file->Get("WkspcFlags"),
                                                   file->Get("Locked By"),
                                                   file->Get("WorkingCopy_State"),
                                                   file->Get("SMOT"),
                                                   file->Get("CMOT")};
        EXPECT_EQ(records[static_cast<std::size_t>(i)], expected) << path;
    }
}

// Two sizes are needed to show that the number of statements stays the same: a read per file might
// pass at one size but not at both.
INSTANTIATE_TEST_SUITE_P(Files, FileStatusReadsTest, ::testing::Values(3, 30));

TEST(FileStatusBetweenClientRoots, ACheckOutByAnotherClientRootIsSeenByTheNextCall) {
    const fs::path base = fs::path(std::getenv("QEL_ROOT")) / "FileStatusBetweenClientRoots";
    // The two models have workspaces of their own but share the servers folder and the server
    // name, so what alice writes there is what bob reads.
    Model alice(StoreLocation{base / "alice", base / "servers", "main"});
    Model bob(StoreLocation{base / "bob", base / "servers", "main"});
    alice.SetActor({u"alice", u"one"});
    bob.SetActor({u"bob", u"two"});
    alice.Workspace().Project("Art");
    Node* file = nullptr;
    ASSERT_EQ(alice.Import(*alice.Find(std::string_view("\\Workspace\\Art")), u"a.txt", "v1", u"first", &file),
              win::S_OK);
    auto project = bob.TheStore().ServerProject(u"art");
    ASSERT_TRUE(project.has_value());
    // Marks alice's project as loaded in bob's store before the status call asks for it through
    // his workspace path.
    bob.TheStore().SetLoaded(project->handle, true);

    // This first answer is the baseline, and it also makes bob's model read the status once. If it
    // held on to that answer, the second call would still show the file as free.
    const auto free = Statuses(bob, "Art", "a.txt");
    ASSERT_EQ(free.size(), 1u);
    ASSERT_EQ(free[0].size(), 6u);
    EXPECT_EQ(free[0][Slots::kFieldLockedBy], "");
    EXPECT_EQ(std::stol(free[0][Slots::kFieldFlags]) & (kFlagCheckedOutByOther | kFlagCheckedOutExclusively), 0);

    ASSERT_EQ(alice.CheckOut(*file, true), win::S_OK);
    const auto held = Statuses(bob, "Art", "a.txt");
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(held[0].size(), 6u);
    EXPECT_EQ(held[0][Slots::kFieldLockedBy], "alice");
    // Compares with the whole mask, so both flags have to be set; a test for non-zero would accept
    // either one.
    EXPECT_EQ(std::stol(held[0][Slots::kFieldFlags]) & (kFlagCheckedOutByOther | kFlagCheckedOutExclusively),
              kFlagCheckedOutByOther | kFlagCheckedOutExclusively);
    // The check-out adds no version, so the server time has to stay as it was.
    EXPECT_EQ(held[0][Slots::kFieldServerTime], free[0][Slots::kFieldServerTime]);
}

} // namespace
} // namespace qelsvc
