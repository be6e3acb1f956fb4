// The version-control commands of the service, run through COM as the
// library runs them, by two users (ann and joanna) on one store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "qelcontract/QelNamespaceContract.h"
#include "ServiceTesting.h"
#include "model/ContentStore.h"
#include "model/VersionCommands.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// Starting state shared by the tests, loaded afresh in SetUp, so their expected numbers trace back
// to it. The two versions of a.txt lie 1000 seconds apart, which leaves 1700000500 as a time that
// selects version 1. The label sits on the older version, and Strict differs from Art in demanding
// a check-in comment. Changing a content, a time or the number of versions here breaks
// expectations across the tests.
constexpr const char* kTree = R"(
project Art
  folder maps
    file a.txt
      version 1 user=ann comment=first time=1700000000 content="one"
      version 2 user=ann comment=second time=1700001000 content="two"
      label shipped version=1 user=ann comment=out
  file b.txt
    version 1 user=ann time=1700000000 content="bee"
project Strict CheckInCommentRequired=1
  file s.txt
    version 1 user=ann time=1700000000 content="s"
)";

constexpr const char* kFile = "\\Workspace\\Art\\maps\\a.txt";

// The result of one command. A slot that is null after the call has no entry in the map, while an
// empty string has one. Use count() or at() to tell the two apart, because operator[] yields ""
// for both.
struct Outcome {
    win::HRESULT hr = 0;
    std::map<int, std::string> slots;
};

class VersionCommandsTest : public ServiceTest {
protected:
    // A fatal failure in the base SetUp only leaves that function, so it has to be tested here
    // before anything is loaded. The scripted interface replaces the installed one, which is kept
    // for TearDown, and what it reports as wrong becomes a failure of the running test.
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(kTree);
        OpenNamespace(&ns);
        ui.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        previous = win::SetUserInterface(&ui);
        As("ann");
    }
    // The previous interface goes back first, since ui is a member and dies with the fixture. The
    // namespace is released before the base tears down; it is null when SetUp stopped early.
    void TearDown() override {
        win::SetUserInterface(previous);
        if (ns) ns->Release();
        ServiceTest::TearDown();
    }

    // Changes who the following commands run as, on the same store and through the same namespace
    // pointer. Tests call it midway to look at one user's work as the other.
    void As(const char* user) { TheModel().SetActor(Actor{FromUtf8(user), u"m1"}); }

    // Runs a command whose arguments and results share one slot array. The keys of `in` are slot
    // numbers and must stay below max; gaps remain null. The count passed is the highest used slot
    // plus one, so {{1, "editing"}, {5, "1"}} gives 6 with slots 0 and 2 to 4 null.
    Outcome Run(const std::string& path, const char* op, std::map<int, std::string> in = {}, int max = 20) {
        std::vector<win::BSTR> slots(static_cast<std::size_t>(max), nullptr);
        win::LONG count = 0;
        for (const auto& [i, text] : in) {
            slots[static_cast<std::size_t>(i)] = NewSys(FromUtf8(text));
            count = std::max<win::LONG>(count, i + 1);
        }
        Sys p(path), o{std::string_view(op)};
        Outcome outcome;
        outcome.hr = ns->RunCommand(0, p, o, 1, nullptr, max, &count, slots.data());
        // Goes over all max slots and not just the count, so that results beyond the arguments are
        // found and each string left is freed. An argument the command leaves in place also shows
        // up in the outcome, so a slot's presence alone does not prove that the command wrote it.
        for (int i = 0; i < max; ++i) {
            if (slots[static_cast<std::size_t>(i)])
                outcome.slots[i] = ToUtf8(FromSys(slots[static_cast<std::size_t>(i)]));
            win::SysFreeString(slots[static_cast<std::size_t>(i)]);
        }
        return outcome;
    }

    // Drops the HRESULT of GetProperty, so a failed read is seen only through the text that v
    // holds afterwards.
    std::string Read(const std::string& path, const char* name) {
        Sys p(path), n{std::string_view(name)}, v;
        win::LONG flags = 0;
        ns->GetProperty(5, p, n, 0, 0, &flags, 0, v.Out());
        return v.Utf8();
    }
    // The leading zero keeps std::stol from throwing on an empty property, which then counts as 0.
    // It does not make the number octal: the base is 10, so "272" becomes "0272" and still reads
    // as 272, or 0x110.
    long Flags(const std::string& path) { return std::stol("0" + Read(path, "WkspcFlags")); }

    // Dereferences the result of Find, so the path must name an existing item; for a deleted one
    // Find gives null.
    fs::path Working(const char* path = kFile) { return TheModel().WorkingFile(*TheModel().Find(path)); }
    // A file that cannot be opened reads as "", the same as an empty file. Where absence matters,
    // the tests ask fs::exists.
    std::string Content(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Replaces the whole content behind the service's back, as a user's editor would. The folders
    // are created first because a file never fetched may have none yet. The temporary stream
    // closes at the end of the statement, so the bytes are on disk before the next command runs.
    void Edit(const std::string& text, const char* path = kFile) {
        fs::create_directories(Working(path).parent_path());
        std::ofstream(Working(path), std::ios::binary | std::ios::trunc) << text;
    }

    // A reference owned by the fixture from OpenNamespace until TearDown releases it.
    IQelNamespace* ns = nullptr;
    win::ScriptedUserInterface ui;
    win::IUserInterface* previous = nullptr;
};

TEST_F(VersionCommandsTest, ACheckOutIsSeenByTheOtherUserAndAnExclusiveOneRefusesASecond) {
    ASSERT_EQ(Run(kFile, "CheckOut", {{1, "editing"}, {5, "1"}}).hr, win::S_OK);
    EXPECT_EQ(Content(Working()), "two");
    // The mask keeps bits 4 to 8. For the user holding the check-out the result is 0x100 with
    // 0x10; for the other user, below, it is 0x100 with 0x20.
    EXPECT_EQ(Flags(kFile) & 0x1F0, 0x110);
    As("joanna");
    EXPECT_EQ(Flags(kFile) & 0x1F0, 0x120);
    EXPECT_EQ(Read(kFile, "Locked By_All"), "ann");
    EXPECT_EQ(Run(kFile, "CheckOut", {{5, "1"}}).hr, kCheckedOutByOther);
    // Checking in or undoing needs a check-out of one's own, so another user's gives
    // kNotCheckedOut here, whereas a second check-out gives kCheckedOutByOther.
    EXPECT_EQ(Run(kFile, "CheckIn", {{0, "not mine"}}).hr, kNotCheckedOut);
    EXPECT_EQ(Run(kFile, "UndoCheckOut").hr, kNotCheckedOut);
    // The folder itself is not checked out; the file below it is enough to refuse the delete.
    EXPECT_EQ(Run("\\Workspace\\Art\\maps", "Delete").hr, kCheckedOutByOther);
}

TEST_F(VersionCommandsTest, CheckInMakesVersionTwoWhoseBytesTheVersionCommandWrites) {
    ASSERT_EQ(Run("\\Workspace\\Art\\b.txt", "CheckOut", {{5, "1"}}).hr, win::S_OK);
    Edit("bee 2", "\\Workspace\\Art\\b.txt");
    Outcome in = Run("\\Workspace\\Art\\b.txt", "CheckIn", {{0, "second"}, {6, "0"}, {7, "0"}});
    ASSERT_EQ(in.hr, win::S_OK);
    EXPECT_EQ(Read("\\Workspace\\Art\\b.txt", "LockCount"), "0");
    EXPECT_EQ(Read("\\Workspace\\Art\\b.txt\\History", "History_NumVersions"), "2");
    EXPECT_EQ(Read("\\Workspace\\Art\\b.txt\\History\\Version 2", "VersionControl_Comment"), "second");

    As("joanna");
    fs::path out = fs::path(win::QelRoot()) / "scratch" / "v.txt";
    struct Case {
        const char* version;
        std::string target;
        win::HRESULT expected;
        const char* bytes;
    };
    // Both good rows write to the same target, so the second also shows that an existing file is
    // replaced. The last row begins with the root's path but leaves it through "..", so comparing
    // the unresolved prefix would let it pass. A null `bytes` marks a row whose content is not
    // compared.
    const Case cases[] = {
        {"Version 1", out.string(), win::S_OK, "bee"},
        {"Version 2", out.string(), win::S_OK, "bee 2"},
        {"Version 2", "/tmp/outside-the-root.txt", kAccessDenied, nullptr},
        {"Version 2", (fs::path(win::QelRoot()) / ".." / "escape.txt").string(), kAccessDenied, nullptr},
    };
    for (const Case& c : cases) {
        std::string path = std::string("\\Workspace\\Art\\b.txt\\History\\") + c.version;
        EXPECT_EQ(Run(path, "VC_GetVersion", {{0, c.target}}).hr, c.expected) << c.target;
        if (c.bytes) {
            EXPECT_EQ(Content(out), c.bytes) << c.version;
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/outside-the-root.txt"));
}

TEST_F(VersionCommandsTest, CheckInNeedsACommentWhereTheProjectAsksForOneAndUndoRestores) {
    const char* file = "\\Workspace\\Strict\\s.txt";
    ASSERT_EQ(Run(file, "CheckOut", {{5, "1"}}).hr, win::S_OK);
    Edit("changed", file);
    EXPECT_EQ(Run(file, "CheckIn", {{0, ""}}).hr, kCommentRequired);
    // A refused check-in must leave the check-out in place, or the undo that follows would have
    // nothing to undo.
    EXPECT_EQ(Read(file, "LockCount"), "1");
    ASSERT_EQ(Run(file, "UndoCheckOut").hr, win::S_OK);
    EXPECT_EQ(Content(Working(file)), "s");
    EXPECT_EQ(Read(file, "LockCount"), "0");
}

TEST_F(VersionCommandsTest, GetLatestDecidesForAChangedWorkingCopyByItsPolicy) {
    struct Case {
        const char* policy;
        int answer; // 0: no box expected
        bool checkedOut;
        const char* expected;
        win::HRESULT result;
    };
    // The digits behave as the names do: "0" asks, "1" overwrites and "2" keeps the copy. S_FALSE
    // goes with each row in which the user's bytes stay. The last row has to check the file out,
    // because the code after the loop undoes that check-out.
    const Case cases[] = {
        {"VC_Overwrite_Always", 0, false, "two", win::S_OK},
        {"VC_Overwrite_Never", 0, false, "mine", win::S_FALSE},
        {"VC_Overwrite_Ask", win::IDYES, false, "two", win::S_OK},
        {"VC_Overwrite_Ask", win::IDNO, false, "mine", win::S_FALSE},
        {"0", win::IDNO, true, "mine", win::S_FALSE},
        {"1", 0, true, "two", win::S_OK},
        {"2", 0, true, "mine", win::S_FALSE},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh store, otherwise the check-out or the versions fetched by
        // one row would carry over into the next.
        Service::Instance().Reset();
        Load(kTree);
        As("ann");
        if (c.checkedOut) {
            ASSERT_EQ(Run(kFile, "CheckOut", {{5, "1"}}).hr, win::S_OK);
        }
        Edit("mine");
        ui.Reset();
        if (c.answer) ui.Expect(c.answer, "a.txt has been changed");
        EXPECT_EQ(Run(kFile, "GetLatest", {{8, "0"}, {9, c.policy}}).hr, c.result) << c.policy;
        EXPECT_EQ(Content(Working()), c.expected) << c.policy;
        // Shows that the box was really put up in the rows that expect one; the right content
        // alone would not prove it.
        EXPECT_EQ(ui.PendingExpectations(), 0u) << c.policy;
    }
    // A working copy equal to an older version is not a change of the user's.
    ASSERT_EQ(Run(kFile, "UndoCheckOut").hr, win::S_OK);
    Edit("one");
    EXPECT_EQ(Run(kFile, "GetLatest", {{9, "VC_Overwrite_Never"}}).hr, win::S_OK);
    EXPECT_EQ(Content(Working()), "two");
}

// By name the service finds the handle itself: the child of the command's
// node deleted last, a project below the workspace too.
TEST_F(VersionCommandsTest, UndoDeleteByNameBringsBackTheItemDeletedThere) {
    const Outcome deleted = Run(kFile, "DeleteWithUndo");
    ASSERT_EQ(deleted.hr, win::S_OK);
    // The different case shows that the name is matched without regard to it.
    const Outcome back = Run("\\Workspace\\Art\\maps", "UndoDelete", {{1, "A.TXT"}});
    ASSERT_EQ(back.hr, win::S_OK);
    EXPECT_EQ(back.slots.at(0), deleted.slots.at(0));
    EXPECT_EQ(Read(std::string(kFile) + "\\History", "History_NumVersions"), "2");
    // Once restored, the item no longer counts as deleted, so the same name finds nothing.
    EXPECT_EQ(Run("\\Workspace\\Art\\maps", "UndoDelete", {{1, "a.txt"}}).hr, kNoSuchItem);

    ASSERT_EQ(Run("\\Workspace\\Art", "DeleteWithUndo").hr, win::S_OK);
    EXPECT_EQ(TheModel().Find(kFile), nullptr);
    ASSERT_EQ(Run("\\Workspace", "UndoDelete", {{1, "Art"}}).hr, win::S_OK);
    EXPECT_NE(TheModel().Find(kFile), nullptr);
}

TEST_F(VersionCommandsTest, DeleteWithUndoComesBackAndRenameKeepsTheHistory) {
    Outcome deleted = Run(kFile, "DeleteWithUndo");
    ASSERT_EQ(deleted.hr, win::S_OK);
    EXPECT_EQ(TheModel().Find(kFile), nullptr);
    As("joanna");
    // The handle identifies the item: the command runs on the project, yet the file returns to its
    // own folder, maps. Another user may do this too.
    ASSERT_EQ(Run("\\Workspace\\Art", "UndoDelete", {{0, deleted.slots[0]}}).hr, win::S_OK);
    EXPECT_EQ(Read(std::string(kFile) + "\\History", "History_NumVersions"), "2");
    // A handle works once; a spent one gives kNoSuchHandle, while a failed search by name gives
    // kNoSuchItem.
    EXPECT_EQ(Run("\\Workspace\\Art", "UndoDelete", {{0, deleted.slots[0]}}).hr, kNoSuchHandle);

    ASSERT_EQ(Run(kFile, "Rename", {{0, "c.txt"}, {1, "0"}}).hr, win::S_OK);
    EXPECT_EQ(Read("\\Workspace\\Art\\maps\\c.txt\\History", "History_NumVersions"), "2");
    EXPECT_EQ(Read("\\Workspace\\Art\\maps\\c.txt\\History\\Label shipped", "Label_Version"), "1");
    // A new name must be a single path component, so an empty name, ".." and anything with a
    // backslash are refused.
    for (const char* bad : {"", "..", "x\\y"}) {
        EXPECT_EQ(Run("\\Workspace\\Art\\maps\\c.txt", "Rename", {{0, bad}}).hr, kBadArgument) << bad;
    }
    EXPECT_EQ(Run("\\Workspace\\Art\\maps\\c.txt", "Rename", {{0, "..\\b.txt"}}).hr, kBadArgument);

    ASSERT_EQ(Run("\\Workspace\\Art\\b.txt", "Delete").hr, win::S_OK);
    EXPECT_EQ(TheModel().Find("\\Workspace\\Art\\b.txt"), nullptr);
}

TEST_F(VersionCommandsTest, RollBackByVersionAndByTimeMakeANewVersion) {
    ASSERT_EQ(Run(std::string(kFile) + "\\History\\Version 1", "VC_RollBack", {{0, "back"}}).hr, win::S_OK);
    EXPECT_EQ(Read(std::string(kFile) + "\\History", "History_NumVersions"), "3");
    EXPECT_EQ(Content(Working()), "one");
    EXPECT_EQ(Read(std::string(kFile) + "\\History\\Version 3", "VersionControl_Comment"), "back");

    // The newest version at a time between 1 and 2 is 1; rolled back again to
    // version 2's time it is "two".
    Text between = StorageTime(1700000500), later = StorageTime(1700001000);
    // The limit is inclusive: version 2 carries exactly this time and is chosen. Version 3, made
    // by the rollback above, is not.
    ASSERT_EQ(Run("\\Workspace\\Art\\", "VC_RollBackByTime", {{0, ToUtf8(later)}}).hr, win::S_OK);
    EXPECT_EQ(Content(Working()), "two");
    ASSERT_EQ(Run("\\Workspace\\Art\\", "VC_RollBackByTime", {{0, ToUtf8(between)}}).hr, win::S_OK);
    EXPECT_EQ(Content(Working()), "one");
    // Two versions from the tree, one from VC_RollBack and one from each of the two rollbacks by
    // time: 2 + 1 + 2 = 5.
    EXPECT_EQ(Read(std::string(kFile) + "\\History", "History_NumVersions"), "5");
    EXPECT_EQ(Run("\\Workspace\\Art\\", "VC_RollBackByTime", {{0, "soon"}}).hr, kBadArgument);
    // A rollback needs a version's node; the file's own path does not say which version to take.
    EXPECT_EQ(Run(kFile, "VC_RollBack").hr, kBadArgument);
}

TEST_F(VersionCommandsTest, LabelsAreAddedSeenByTheOtherUserAndRemoved) {
    const std::string history = std::string(kFile) + "\\History";
    // Time "0" puts the label on the newest version, here 2. A real time picks the newest version
    // up to it, so 1700000500 gives version 1, and a time before the first version finds none.
    ASSERT_EQ(Run(history, "VC_AddLabel", {{0, "0"}, {1, "beta"}, {2, "try it"}}).hr, win::S_OK);
    ASSERT_EQ(Run(history, "VC_AddLabel", {{0, ToUtf8(StorageTime(1700000500))}, {1, "alpha"}}).hr, win::S_OK);
    EXPECT_EQ(Run(history, "VC_AddLabel", {{0, "0"}, {1, "BETA"}}).hr, kAlreadyExists);
    EXPECT_EQ(Run(history, "VC_AddLabel", {{0, ToUtf8(StorageTime(1600000000))}, {1, "early"}}).hr, kNoSuchItem);
    As("joanna");
    EXPECT_EQ(Read(history + "\\Label beta", "Label_Version"), "2");
    EXPECT_EQ(Read(history + "\\Label alpha", "Label_Version"), "1");
    EXPECT_EQ(Read(history + "\\Label beta", "Label_User"), "ann");
    ASSERT_EQ(Run(history + "\\Label beta", "VC_RemoveLabel", {{0, "0"}}).hr, win::S_OK);
    EXPECT_EQ(TheModel().Find(history + "\\Label beta"), nullptr);
    EXPECT_EQ(Run(history + "\\Version 1", "VC_RemoveLabel").hr, kBadArgument);
}

TEST_F(VersionCommandsTest, ReferencesAreAddedCountedWalkedAndDeletedByKind) {
    const std::string item = "\\Workspace\\Art\\b.txt";
    ASSERT_EQ(Run(item, "Reference_Add", {{0, "tex"}, {1, "uses"}, {2, "x"}, {3, "y"}}).hr, win::S_OK);
    ASSERT_EQ(Run(item, "Reference_AddNamespacePath", {{0, kFile}, {1, "uses"}}).hr, win::S_OK);
    // Now there are three references, two of kind "uses" and one of kind "about"; the counts below
    // rest on this.
    ASSERT_EQ(Run(item, "Reference_Add", {{0, "doc"}, {1, "about"}}).hr, win::S_OK);
    EXPECT_EQ(Run(item, "Reference_AddNamespacePath", {{0, "\\Workspace\\None"}}).hr, kNoSuchPath);

    EXPECT_EQ(Run(item, "Reference_Count", {{0, "uses"}}, 2).slots[0], "2");
    EXPECT_EQ(Run(item, "Reference_Count", {{0, ""}}, 2).slots[0], "3");
    Outcome got = Run(item, "Reference_Get", {{0, "1"}, {1, "0"}, {2, "uses"}}, 14);
    ASSERT_EQ(got.hr, win::S_OK);
    EXPECT_EQ(got.slots[0], "2");
    // Slot 2 went in as "uses", so reading "tex" shows that the command replaced the argument with
    // its result.
    EXPECT_EQ(got.slots[2], "tex");
    EXPECT_EQ(got.slots[5], "y");
    EXPECT_EQ(got.slots.count(6), 0u);

    Outcome first = Run(item, "Reference_GetFirst", {{0, "uses"}});
    ASSERT_EQ(first.hr, win::S_OK);
    EXPECT_EQ(first.slots[4], "");
    // The walk keeps its position with the caller: slots 0 and 1 of one answer go back in as slots
    // 1 and 2 of the next call.
    Outcome next = Run(item, "Reference_GetNext", {{0, "uses"}, {1, first.slots[0]}, {2, first.slots[1]}});
    ASSERT_EQ(next.hr, win::S_OK);
    // Slot 4 carries the target of a reference added by namespace path; the one before it was
    // added without such a path.
    EXPECT_EQ(next.slots[4], kFile);
    EXPECT_EQ(Run(item, "Reference_GetNext", {{0, "uses"}, {1, next.slots[0]}, {2, "uses"}}).hr, kNoMore);

    ASSERT_EQ(Run(item, "Reference_Delete", {{0, "uses"}, {1, "tex"}}).hr, win::S_OK);
    EXPECT_EQ(Run(item, "Reference_Delete", {{0, "uses"}, {1, "tex"}}).hr, kNoSuchItem);
    ASSERT_EQ(Run(item, "Reference_DeleteAll", {{0, ""}}).hr, win::S_OK);
    EXPECT_EQ(Run(item, "Reference_Count", {{0, ""}}, 2).slots[0], "0");
}

TEST_F(VersionCommandsTest, ImportNewFolderLocalCopiesAndSignOff) {
    fs::path source = fs::path(win::QelRoot()) / "scratch" / "new.txt";
    fs::create_directories(source.parent_path());
    std::ofstream(source, std::ios::binary) << "fresh";
    Outcome made = Run("\\Workspace\\Art\\", "NewFolder", {{0, "docs"}, {5, "1"}});
    ASSERT_EQ(made.hr, win::S_OK);
    EXPECT_EQ(Run("\\Workspace\\Art\\", "NewFolder", {{0, "DOCS"}}).hr, kAlreadyExists);
    Outcome imported = Run("\\Workspace\\Art\\docs\\", "Import", {{0, source.string()}, {1, "first"}});
    ASSERT_EQ(imported.hr, win::S_OK);
    EXPECT_EQ(imported.slots[2], "\\Workspace\\Art\\docs\\new.txt");
    EXPECT_EQ(Content(Working("\\Workspace\\Art\\docs\\new.txt")), "fresh");
    EXPECT_EQ(Run("\\Workspace\\Art\\docs\\", "Import", {{0, source.string()}}).hr, kAlreadyExists);
    EXPECT_EQ(Run("\\Workspace\\Art\\docs\\", "Import", {{0, "/no/such/file"}}).hr, kNoWorkingCopy);

    ASSERT_EQ(Run("\\Workspace\\Art\\docs\\", "DeleteLocalCopy").hr, win::S_OK);
    EXPECT_FALSE(fs::exists(Working("\\Workspace\\Art\\docs\\new.txt")));
    ASSERT_EQ(Run("\\Workspace\\Art\\docs\\new.txt", "CheckOut", {{5, "1"}}).hr, win::S_OK);
    // The code is kCheckedOutByOther even though the check-out belongs to the same user. The file
    // exists again because the check-out wrote it back after the local copy was deleted.
    EXPECT_EQ(Run("\\Workspace\\Art\\docs\\", "DeleteLocalCopy").hr, kCheckedOutByOther);
    EXPECT_TRUE(fs::exists(Working("\\Workspace\\Art\\docs\\new.txt")));

    ASSERT_EQ(Run("\\Workspace\\Art\\b.txt", "SignOff", {{0, "Approved"}, {1, "fine"}}).hr, win::S_OK);
    EXPECT_EQ(Read("\\Workspace\\Art\\b.txt", "SignOff_Status"), "Approved");
    EXPECT_EQ(Read("\\Workspace\\Art\\b.txt", "SignOff_User"), "ann");
}

TEST_F(VersionCommandsTest, ViewAndShowGoThroughTheUserInterface) {
    // The expected box is queued before the command that shows it, as the command gets its answer
    // from the script while it runs.
    ui.Expect(win::IDOK, "Version 2 by ann");
    EXPECT_EQ(Run(std::string(kFile) + "\\History\\Version 2", "VC_ViewVersion").hr, win::S_OK);
    ui.Expect(win::IDOK, "Label shipped on version 1");
    EXPECT_EQ(Run(kFile, "VC_ShowHistory").hr, win::S_OK);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(Run(kFile, "VC_ViewVersion").hr, kBadArgument);
    EXPECT_EQ(Run("\\Workspace\\Nowhere", "VC_ShowHistory").hr, kNoSuchPath);
}

} // namespace
} // namespace qelsvc::test
