// Database nodes, folders, files, histories, versions and labels against
// the reference service, used by two users (ann and joanna) on one store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelCommand.h"
#include "QelFolder.h"
#include "QelHistory.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace {

namespace fs = std::filesystem;
using qeltest::S;
using qeltest::Text;

// What a check-out gets while another user holds the file exclusively.
constexpr unsigned long kCheckedOutByOther = 0x80070020u;
constexpr unsigned long kNotConnected = 0x10000fa1u;
// Injected below as a service failure, and also what the version getters leave when their property
// can't be read.
constexpr unsigned long kReadFailed = 0x80004005u;

constexpr const char* kTree = R"(
project Art
  folder maps
    file a.txt
      version 1 user=ann comment=first time=1700000000 content="one"
      version 2 user=ann comment=second time=1700001000 content="two"
      label shipped version=1 user=ann comment=out
    file locked.txt
      version 1 user=joanna content="x"
      checkout joanna machine=m2 exclusive=1
  file b.txt
    version 1 user=ann time=1700000000 content="bee"
  file labelled.txt
    label early version=0 user=ann
  file readme
    version 1 user=ann content="r"
)";

class VersionControlItemsTest : public qeltest::NodeTreeFixture {
protected:
    const char* Tree() const override { return kTree; }
    // A fatal failure in the base SetUp only returns from that function, so it is checked before
    // going on with a half-built fixture. The scripted user interface then replaces the current
    // one, which is kept for TearDown.
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        ui.SetFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
        previous = win::SetUserInterface(&ui);
        As("ann");
    }
    // The former user interface goes back first, because ui is a member and dies with the fixture.
    // A dialog that was scripted but never shown counts as a failure.
    void TearDown() override {
        win::SetUserInterface(previous);
        EXPECT_EQ(ui.PendingExpectations(), 0u);
        NodeTreeFixture::TearDown();
    }

    // Changes who the service takes the caller to be; the node objects stay the same. That lets
    // one test play both users on one tree, always from machine m1.
    void As(const char* user) { TheModel().SetActor(qelsvc::Actor{qelsvc::FromUtf8(user), u"m1"}); }

    // Null stands for a missing node as well as for a node that isn't a file, so callers check the
    // result before using it.
    CQelFile* File(const char16_t* path) { return dynamic_cast<CQelFile*>(Find(path)); }
    CQelDbFolder* Folder(const char16_t* path) { return dynamic_cast<CQelDbFolder*>(Find(path)); }

    fs::path Working(const char* path) { return TheModel().WorkingFile(*TheModel().Find(path)); }
    // Read in binary so the bytes compare exactly. A file that can't be opened yields an empty
    // string, not an error.
    static std::string Content(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Writes the working copy directly on disk, as a user's editor would, without telling the
    // library or the service. The folder is created first because the working copy may not exist
    // yet.
    void Edit(const char* path, const std::string& text) {
        fs::create_directories(Working(path).parent_path());
        std::ofstream(Working(path), std::ios::binary | std::ios::trunc) << text;
    }

    // Without a proxy every property read fails.
    struct Disconnected {
        // The old pointer is saved in the initializer before the body clears it. As the destructor
        // restores it, the proxy comes back even when a failed assertion leaves the test early.
        explicit Disconnected() : saved(CQelNode::m_pNamespaceProxy) { CQelNode::m_pNamespaceProxy = nullptr; }
        ~Disconnected() { CQelNode::m_pNamespaceProxy = saved; }
        CQelNamespaceProxy* saved;
    };

    static bool CheckOut(CQelDbNode& node, bool exclusive) {
        return node.CheckOut(exclusive, S(u"editing"), false, false, false, S(u""), false, false,
                             static_cast<eGetLatest_FileTimePolicy>(-1));
    }
    static bool CheckIn(CQelDbNode& node, const char16_t* comment) {
        return node.CheckIn(false, S(comment), S(u""), false, false, false, false,
                            static_cast<eCheckIn_CreateVersionPolicy>(0), false, false);
    }
    // Only the overwrite policy varies between tests. As the rows of UndoAndGetLatestByPolicy
    // show, 0 asks the user about a changed working copy, 1 replaces it and 2 keeps it.
    static bool GetLatest(CQelDbNode& node, long policy) {
        return node.GetLatest(
            false, false, false, false, false, S(u""), false, false, static_cast<eGetLatest_OverwriteWritablePolicy>(0),
            static_cast<eGetLatest_OverwriteCheckedOutPolicy>(policy), static_cast<eGetLatest_FileTimePolicy>(-1));
    }

    win::ScriptedUserInterface ui;
    win::IUserInterface* previous = nullptr;
};

// The model and the injections take narrow paths, whereas Find takes wide ones, which is why the
// same path also appears as a u"" literal.
const char kA[] = "\\Workspace\\Art\\maps\\a.txt";

// --- the mended faults ------------------------------------------------------------

TEST_F(VersionControlItemsTest, FlagsThatCannotBeReadAreUnknownAndSetNoFlag) {
    // This file is checked out exclusively, so the flags are first seen to be set. Otherwise the
    // false answers after the disconnection would prove nothing.
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\locked.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsCheckedOut());
    EXPECT_TRUE(file->IsCheckedOutExclusive());
    Disconnected off;
    // The value -1 has every bit set, so a getter that merely masked it would report each flag as
    // present. The getters must recognise it as "unknown" and answer false.
    EXPECT_EQ(file->GetStatusFlags(), -1);
    EXPECT_FALSE(file->IsCheckedOut());
    EXPECT_EQ(file->GetLastError(), kNotConnected);
    EXPECT_FALSE(file->IsCheckedOutExclusive());
    EXPECT_FALSE(file->IsCheckedOutMultiple());
    EXPECT_FALSE(file->IsShare());
    EXPECT_EQ(file->GetLastError(), kNotConnected);
}

TEST_F(VersionControlItemsTest, CheckOutUsersAreWholeEntriesIgnoringCase) {
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\locked.txt");
    ASSERT_NE(file, nullptr);
    struct Row {
        const char16_t* user;
        bool expected;
    };
    // "joan" would be found by a plain substring search in "joanna", and "joanna|" carries a bar
    // at its end; neither is a whole entry. "JoAnna" differs only in case and must match.
    const Row rows[] = {{u"joanna", true}, {u"JoAnna", true}, {u"ann", false}, {u"joan", false}, {u"joanna|", false}};
    for (const Row& row : rows) {
        EXPECT_EQ(file->IsCheckedOutByUser(S(row.user)), row.expected) << Text(S(row.user)).size();
        EXPECT_EQ(file->IsCheckedOutExclusiveByUser(S(row.user)), row.expected);
    }
    EXPECT_EQ(Text(file->GetFirstCheckOutUser()), u"joanna");
    // The user to go on from is matched without regard to case as well. Since joanna is the only
    // one, the next user is the empty string that ends the walk.
    EXPECT_EQ(Text(file->GetNextCheckOutUser(S(u"JOANNA"))), u"");
    EXPECT_EQ(file->GetCheckOutUserCount(), 1);
}

TEST_F(VersionControlItemsTest, ReferencesIntoAnArrayFailWhenTheCountCannotBeRead) {
    CQelFile* file = File(u"\\Workspace\\Art\\b.txt");
    ASSERT_NE(file, nullptr);
    // This reference points to a mere text and the next one to a node of the tree. That is why the
    // walk below gives a null node for the first and the a.txt object for the second.
    ASSERT_TRUE(file->AddReference(S(u"tex"), S(u"uses"), S(u"1"), S(u"2")));
    ASSERT_TRUE(file->AddReference(Find(u"\\Workspace\\Art\\maps\\a.txt"), S(u"uses"), S(u""), S(u"")));
    CQelArray<sQelReference> references;
    ASSERT_TRUE(file->GetReferences(S(u"uses"), references));
    ASSERT_EQ(references.GetSize(), 2);
    EXPECT_EQ(Text(references.GetAt(0).strValue4), u"2");

    // The injection is good for one call on this path only, so it has to be set again before the
    // next failing read, and the walk after that works normally.
    Controls().Inject("Command.Reference_Count", static_cast<win::HRESULT>(0x80004005u), 1, "\\Workspace\\Art\\b.txt");
    EXPECT_FALSE(file->GetReferences(S(u"uses"), references));
    EXPECT_EQ(file->GetLastError(), kReadFailed);
    // The failed read leaves the array alone: it still holds the two references from the
    // successful call before.
    EXPECT_EQ(references.GetSize(), 2);
    Controls().Inject("Command.Reference_Count", static_cast<win::HRESULT>(0x80004005u), 1, "\\Workspace\\Art\\b.txt");
    // A count that can't be read comes back as 0, just like a file without references. Only the
    // last error tells the two apart.
    EXPECT_EQ(file->GetReferenceCount(S(u"uses")), 0);
    EXPECT_EQ(file->GetLastError(), kReadFailed);

    sQelReference first, next;
    CQelNode* node = nullptr;
    ASSERT_TRUE(file->GetFirstReference(S(u"uses"), first, node));
    EXPECT_EQ(node, nullptr);
    ASSERT_TRUE(file->GetNextReference(S(u"uses"), first, next, node));
    EXPECT_EQ(node, Find(u"\\Workspace\\Art\\maps\\a.txt"));
    // Without a buffer to fill the answer is -1, which can't be mistaken for a number of
    // references.
    EXPECT_EQ(file->GetReferences(S(u"uses"), 4, nullptr), -1);
    ASSERT_TRUE(file->DeleteAllReferences(S(u"")));
    EXPECT_EQ(file->GetReferenceCount(S(u"")), 0);
}

TEST_F(VersionControlItemsTest, EverySuccessCodeOfACommandIsSuccessAndStaysTheLastError) {
    CQelDbFolder* art = Folder(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    struct Row {
        win::HRESULT result;
        bool ok;
    };
    // Success depends on the sign of the result alone: 0, 1 and 0x7FFFFFFF, the largest positive
    // value, all succeed, while the last two rows have the top bit set and are negative. A
    // comparison with S_OK would fail the second and third rows.
    const Row rows[] = {{win::S_OK, true},
                        {win::S_FALSE, true},
                        {0x7FFFFFFF, true},
                        {win::E_FAIL, false},
                        {static_cast<win::HRESULT>(kCheckedOutByOther), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        // Looked up anew in each round, because a successful Delete at the end of the previous one
        // gives up the file's object. The service still has the file, as its answer to the delete
        // was only injected.
        CQelFile* file = File(u"\\Workspace\\Art\\b.txt");
        ASSERT_NE(file, nullptr);
        Controls().Inject("Command.Anything", row.result, 1, "\\Workspace\\Art\\b.txt");
        CQelCommand command(CQelString("Anything"), file->GetNamespacePath(), 4, 0, nullptr);
        EXPECT_EQ(file->RunCommand(command), row.ok);
        // The code is kept for successes too, so S_FALSE leaves 1 here although RunCommand
        // returned true.
        EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(row.result));
        Controls().Inject("Command.DeleteLocalCopy", row.result, 1, "\\Workspace\\Art\\b.txt");
        EXPECT_EQ(file->DeleteLocalCopy(), row.ok);
        EXPECT_EQ(file->GetLastError(), static_cast<std::uint32_t>(row.result));
        // A command that deletes the node it ran on (the service's answer is injected).
        CQelDbNode* item = file;
        Controls().Inject("Command.Delete", row.result, 1, "\\Workspace\\Art\\b.txt");
        // Delete takes the pointer by reference and sets it to null only on success. After a
        // failure the caller keeps a usable pointer to the node that still exists.
        EXPECT_EQ(art->Delete(item, true), row.ok);
        EXPECT_EQ(art->GetLastError(), static_cast<std::uint32_t>(row.result));
        EXPECT_EQ(item == nullptr, row.ok);
    }
}

TEST_F(VersionControlItemsTest, AnUnchangedCheckInAndAKeptWorkingCopyAreSuccessesThatSaySo) {
    constexpr unsigned long kSuccessButNotAll = 1; // S_FALSE
    constexpr long kNever = 2, kAlways = 1;
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\a.txt");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(CheckOut(*file, false)) << std::hex << file->GetLastError();
    // The working copy is the same as the latest version, so no version is added: the count below
    // stays 2. The check-out still ends, and S_FALSE in the last error is the only sign that
    // nothing was stored.
    EXPECT_TRUE(CheckIn(*file, u"nothing changed")) << std::hex << file->GetLastError();
    EXPECT_EQ(file->GetLastError(), kSuccessButNotAll);
    EXPECT_FALSE(file->IsCheckedOut()) << "the check-out is released";
    EXPECT_EQ(file->GetHistory()->GetVersionCount(), 2);

    Edit(kA, "mine");
    // The file isn't checked out any more, yet its working copy differs from the latest version.
    // Keeping it returns true with last error 1; with kAlways the same call writes "two" over it
    // and leaves 0.
    EXPECT_TRUE(GetLatest(*file, kNever)) << std::hex << file->GetLastError();
    EXPECT_EQ(file->GetLastError(), kSuccessButNotAll);
    EXPECT_EQ(Content(Working(kA)), "mine");
    EXPECT_TRUE(GetLatest(*file, kAlways)) << std::hex << file->GetLastError();
    EXPECT_EQ(file->GetLastError(), 0u);
    EXPECT_EQ(Content(Working(kA)), "two");
}

TEST_F(VersionControlItemsTest, AReferenceWalkEndsWithNoReference) {
    CQelFile* file = File(u"\\Workspace\\Art\\b.txt");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->AddReference(S(u"tex"), S(u"uses"), S(u""), S(u"")));
    sQelReference first, next;
    CQelNode* node = nullptr;
    ASSERT_TRUE(file->GetFirstReference(S(u"uses"), first, node));
    EXPECT_EQ(Text(first.strValue1), u"tex");
    // Only one reference exists, so the step after it fails with last error 1. Calling
    // GetFirstReference after everything is deleted gives the same code, so the end of a walk and
    // an empty list look alike.
    EXPECT_FALSE(file->GetNextReference(S(u"uses"), first, next, node));
    EXPECT_EQ(file->GetLastError(), 1u);
    EXPECT_EQ(node, nullptr);
    ASSERT_TRUE(file->DeleteAllReferences(S(u"")));
    EXPECT_FALSE(file->GetFirstReference(S(u"uses"), first, node));
    EXPECT_EQ(file->GetLastError(), 1u);
}

TEST_F(VersionControlItemsTest, WhatTheHistoryForwardsToAVersionCarriesTheVersionsResult) {
    constexpr win::HRESULT kDenied = static_cast<win::HRESULT>(0x80070005u);
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\a.txt");
    ASSERT_NE(file, nullptr);
    CQelHistory* history = file->GetHistory();
    ASSERT_NE(history, nullptr);
    CQelNodeIterator it;
    CQelHistoryVersion* version = history->GetFirstVersion(&it);
    ASSERT_NE(version, nullptr);
    // The injections below are tied to the version's own path rather than the file's, because the
    // history passes these calls on to the version object, which runs the command.
    const std::string path = static_cast<const char*>(version->GetNamespacePath());
    struct Row {
        const char* opCode;
        std::function<bool()> forward;
    };
    const Row rows[] = {
        {"VC_RollBack", [&] { return history->RollbackToVersion(version, false, S(u"back"), false, false, true); }},
        {"VC_GetVersion",
         [&] {
             return history->GetVersion(version, false, S(u""), eQelVersionOverwriteNever, eQelVersionOverwriteNever,
                                        true);
         }},
        {"VC_ViewVersion", [&] { return history->ViewVersion(version); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opCode);
        // Each call runs twice: once with a failure and once with S_FALSE, which must return true
        // and still reach the history's last error instead of being flattened to 0.
        for (win::HRESULT result : {kDenied, win::S_FALSE}) {
            Controls().Inject(std::string("Command.") + row.opCode, result, 1, path);
            EXPECT_EQ(row.forward(), win::SUCCEEDED(result));
            // Nothing pending means the forwarded call really ran this command on this version. A
            // leftover injection would otherwise disturb a later round.
            EXPECT_EQ(Controls().PendingInjections(), 0u);
            EXPECT_EQ(history->GetLastError(), static_cast<std::uint32_t>(result));
            EXPECT_EQ(Text(history->GetLastErrorMessage()), Text(version->GetLastErrorMessage()));
        }
    }
    // The last round ended with S_FALSE, so even a success code other than 0 carries a message.
    EXPECT_FALSE(history->GetLastErrorMessage().IsEmpty());
}

TEST_F(VersionControlItemsTest, BrowsingRefusesANodeOfTheWrongType) {
    CQelDbFolder* art = Folder(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    // The tree holds a node of another type where the dialog's choice lies.
    ASSERT_NE(art->GetOrCreateChildObject(S(u"readme"), S(u"\\Workspace\\DbItem\\Property\\")), nullptr);
    ui.ExpectChoice("\\Workspace\\Art\\readme");
    // The dialog's choice leads to an object that isn't a CQelFile. The method must return null
    // with an error of its own, as a blind cast would hand the caller a pointer of the wrong type.
    EXPECT_EQ(art->BrowseForFile(), nullptr);
    EXPECT_EQ(art->GetLastError(), QEL_E_NOTAFILE);
    ui.ExpectChoice("\\Workspace\\Art\\b.txt");
    CQelFile* chosen = art->BrowseForFile();
    ASSERT_NE(chosen, nullptr) << std::hex << art->GetLastError();
    // A valid choice yields the very object the tree already holds, not a second one for the same
    // path.
    EXPECT_EQ(chosen, Find(u"\\Workspace\\Art\\b.txt"));
    ASSERT_NE(art->GetOrCreateChildObject(S(u"maps"), S(u"\\Workspace\\DbItem\\Property\\")), nullptr);
    ui.ExpectChoice("\\Workspace\\Art\\maps");
    EXPECT_EQ(art->BrowseForFolder(), nullptr);
    EXPECT_EQ(art->GetLastError(), QEL_E_NOTAFOLDER);
}

// --- daily work by two users --------------------------------------------------------

TEST_F(VersionControlItemsTest, CheckOutEditCheckInIsSeenByTheOtherUser) {
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\a.txt");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(CheckOut(*file, true)) << std::hex << file->GetLastError();
    As("joanna");
    // The object was fetched while ann was acting, and it is not fetched again. It must show
    // joanna the current state, here and after ann's check-in below.
    EXPECT_TRUE(file->IsCheckedOut());
    EXPECT_TRUE(file->IsCheckedOutExclusiveByUser(S(u"ANN")));
    EXPECT_FALSE(CheckOut(*file, true));
    EXPECT_EQ(file->GetLastError(), kCheckedOutByOther);

    As("ann");
    Edit(kA, "three");
    ASSERT_TRUE(CheckIn(*file, u"third")) << std::hex << file->GetLastError();
    EXPECT_FALSE(file->IsCheckedOut());
    CQelHistory* history = file->GetHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->GetVersionCount(), 3);

    As("joanna");
    fs::path out = fs::path(win::QelRoot()) / "scratch" / "v3.txt";
    CQelNodeIterator it;
    // The loop looks for number 3 instead of counting steps, so the test doesn't depend on the
    // order in which the history lists its versions.
    CQelHistoryVersion* version = history->GetFirstVersion(&it);
    while (version && version->GetVersionNumber() != 3) version = history->GetNextVersion(&it);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(Text(version->GetCreator()), u"ann");
    EXPECT_EQ(Text(version->GetComment()), u"third");
    // The size is that of the stored text: "three" has 5 bytes.
    EXPECT_EQ(version->GetFileSize(), 5);
    // The version goes to a path of its own choosing, so the check reads what the service stored
    // and not ann's edited working copy.
    ASSERT_TRUE(history->GetVersion(version, false, CQelString(out.string().c_str()), eQelVersionOverwriteNever,
                                    eQelVersionOverwriteNever, true));
    EXPECT_EQ(Content(out), "three");
}

TEST_F(VersionControlItemsTest, UndoAndGetLatestByPolicy) {
    CQelFile* file = File(u"\\Workspace\\Art\\b.txt");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(CheckOut(*file, true));
    Edit("\\Workspace\\Art\\b.txt", "scribble");
    ASSERT_TRUE(file->UndoCheckOut(false, false, static_cast<eUndoCheckOut_UpdatePolicy>(-1),
                                   static_cast<eUndoCheckOut_RevertUpdatePolicy>(-1),
                                   static_cast<eGetLatest_FileTimePolicy>(-1)));
    // Undoing the check-out throws the edit away and brings back the content of the only version.
    EXPECT_EQ(Content(Working("\\Workspace\\Art\\b.txt")), "bee");

    // Keeping the changed copy is a success too, told by S_FALSE.
    struct Row {
        long policy;
        int answer;
        const char* expected;
        unsigned long lastError;
    };
    // An answer of 0 means that no dialog is scripted, as policies 2 and 1 decide by themselves.
    // Policy 0 asks: IDNO keeps "mine" and leaves 1, IDYES brings back "bee" and leaves 0.
    const Row rows[] = {{2, 0, "mine", 1}, {0, win::IDNO, "mine", 1}, {0, win::IDYES, "bee", 0}, {1, 0, "bee", 0}};
    for (const Row& row : rows) {
        // Done afresh in every row, because a row that replaced the copy would leave nothing
        // changed for the next one to decide about.
        Edit("\\Workspace\\Art\\b.txt", "mine");
        if (row.answer) ui.Expect(row.answer, "b.txt has been changed");
        EXPECT_TRUE(GetLatest(*file, row.policy)) << row.policy;
        EXPECT_EQ(file->GetLastError(), row.lastError) << row.policy;
        EXPECT_EQ(Content(Working("\\Workspace\\Art\\b.txt")), row.expected) << row.policy;
    }
}

TEST_F(VersionControlItemsTest, DeleteWithUndoRenameRollBackAndLabels) {
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\a.txt");
    ASSERT_NE(file, nullptr);
    // The handle has to be taken before the delete: it is what UndoDelete needs, and the object
    // can't be asked for it afterwards.
    long handle = file->GetHandle();
    ASSERT_TRUE(file->Delete()); // the object is gone with it
    EXPECT_EQ(TheModel().Find(kA), nullptr);
    ASSERT_EQ(TheModel().UndoDelete(handle), win::S_OK);

    CQelDbFolder* maps = Folder(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    // The undo went straight to the model, not through the library, so the folder is flushed
    // before the file is looked up again. The old file pointer is replaced and never used after
    // the delete.
    ASSERT_TRUE(maps->Flush(true, false));
    file = maps->GetFile(S(u"a.txt"));
    ASSERT_NE(file, nullptr) << std::hex << maps->GetLastError();
    ASSERT_TRUE(file->Rename(S(u"c.txt"), false, false));
    EXPECT_EQ(Text(file->GetName()), u"c.txt");
    CQelHistory* history = file->GetHistory();
    ASSERT_NE(history, nullptr);
    // Both versions have come through the delete, its undo and the rename.
    EXPECT_EQ(history->GetVersionCount(), 2);

    CQelNodeIterator it;
    CQelHistoryVersion* first = history->GetFirstVersion(&it);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(history->RollbackToVersion(first, false, S(u"back"), false, false, true));
    // Rolling back adds a version instead of cutting off later ones: with the content of version 1
    // on top, the count goes from 2 to 3, and "two" can still be reached by the rollback below.
    EXPECT_EQ(history->GetVersionCount(), 3);
    EXPECT_EQ(Content(Working("\\Workspace\\Art\\maps\\c.txt")), "one");
    // The time is exactly that of version 2, so a version made at the given moment still counts.
    // The rollback's own version is later and is left out, which gives "two" and not "one".
    ASSERT_TRUE(maps->RollbackByTime(CQelTime(CQelString(qelsvc::ToUtf8(qelsvc::StorageTime(1700001000)).c_str())),
                                     false, false, S(u"by time"), false, false, true));
    EXPECT_EQ(Content(Working("\\Workspace\\Art\\maps\\c.txt")), "two");

    As("joanna");
    EXPECT_EQ(history->GetLabelCount(), 1);
    ASSERT_TRUE(history->AddLabel(S(u"beta"), false, S(u"try"), CQelTime(), false, true));
    EXPECT_EQ(history->GetLabelCount(), 2);
    CQelNodeIterator labels;
    CQelHistoryLabel* label = history->GetFirstLabel(&labels);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Text(label->GetLabelName()), u"shipped");
    EXPECT_EQ(Text(label->GetComment()), u"out");
    // The tree's label comes first and the new one second. The creator is joanna because the actor
    // was switched before AddLabel.
    label = history->GetNextLabel(&labels);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Text(label->GetCreator()), u"joanna");
    // The pointer is passed by reference and becomes null once the label is gone, so it can't be
    // used by mistake.
    ASSERT_TRUE(history->RemoveLabel(label, false, false));
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(history->GetLabelCount(), 1);
}

TEST_F(VersionControlItemsTest, HistoryWalksSkipOtherTypesAndGettersFailCleanly) {
    CQelFile* file = File(u"\\Workspace\\Art\\labelled.txt");
    ASSERT_NE(file, nullptr);
    CQelHistory* history = file->GetHistory();
    ASSERT_NE(history, nullptr);
    CQelNodeIterator it;
    // The history has a child, but it is a label. The walk passes over it and ends with null and
    // last error 0, whereas the null iterator below gives QEL_E_BADARGUMENT.
    EXPECT_EQ(history->GetFirstVersion(&it), nullptr);
    EXPECT_EQ(history->GetLastError(), 0u);
    EXPECT_EQ(history->GetLabelCount(), 1);
    EXPECT_EQ(history->GetFirstVersion(nullptr), nullptr);
    EXPECT_EQ(history->GetLastError(), QEL_E_BADARGUMENT);

    CQelHistory* other = File(u"\\Workspace\\Art\\maps\\a.txt")->GetHistory();
    CQelNodeIterator walk;
    CQelHistoryLabel* label = other->GetFirstLabel(&walk); // past both versions
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Text(label->GetLabelName()), u"shipped");
    CQelNodeIterator versions;
    // Fetched while the proxy is still there, so that what fails afterwards is the reading of its
    // properties and not the walk.
    CQelHistoryVersion* version = other->GetFirstVersion(&versions);
    ASSERT_NE(version, nullptr);
    Disconnected off;
    EXPECT_EQ(version->GetFileSize(), -1);
    // The version getters report kReadFailed, while a file's flag getters leave kNotConnected for
    // the same missing proxy. The -1 here likewise means "unknown", since 0 would be a valid size.
    EXPECT_EQ(version->GetLastError(), kReadFailed);
    EXPECT_EQ(version->GetVersionNumber(), -1);
    EXPECT_EQ(Text(version->GetCreator()), u"");
    EXPECT_EQ(version->GetLastError(), kReadFailed);
}

// A history whose children come labels first (the service lists versions
// first): the walk must pass over the labels.
class LabelsFirstHistory : public CQelHistory {
public:
    explicit LabelsFirstHistory(CQelNode* file) : CQelHistory(file) {
        SetName(S(u"History"));
        for (const char16_t* name : {u"Label shipped", u"Version 1", u"Version 2"}) {
            // The first letter of the name picks the type: "Label shipped" becomes a label and the
            // other two become versions. m_order fixes the order in which the overridden walk
            // hands them out.
            CQelNode* child = name[0] == u'L' ? static_cast<CQelNode*>(new CQelHistoryLabel(this))
                                              : static_cast<CQelNode*>(new CQelHistoryVersion(this));
            child->SetName(S(name));
            m_order.push_back(child);
        }
    }
    // The position is kept in the object and the iterator is ignored, so only one walk can run at
    // a time: starting another resets m_next to 0 for both.
    CQelNode* GetFirstChild(CQelNodeIterator*) override { return At(m_next = 0); }
    CQelNode* GetNextChild(CQelNodeIterator*) override { return At(++m_next); }

private:
    // An index past the last child gives null, which is how the walks learn that they have reached
    // the end.
    CQelNode* At(std::size_t i) { return i < m_order.size() ? m_order[i] : nullptr; }
    std::vector<CQelNode*> m_order;
    std::size_t m_next = 0;
};

TEST_F(VersionControlItemsTest, GetFirstVersionPassesOverLeadingLabels) {
    CQelFile* file = File(u"\\Workspace\\Art\\maps\\a.txt");
    ASSERT_NE(file, nullptr);
    LabelsFirstHistory history(file);
    CQelNodeIterator it;
    // The first child is a label, so a method that only cast the first child and gave up would
    // return null here, although two versions follow.
    CQelHistoryVersion* first = history.GetFirstVersion(&it);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetVersionNumber(), 1);
    CQelHistoryVersion* second = history.GetNextVersion(&it);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetVersionNumber(), 2);
    EXPECT_EQ(history.GetNextVersion(&it), nullptr);
    // Counted last, after the version walk is over, because any new walk over the children would
    // move the shared position.
    EXPECT_EQ(history.GetLabelCount(), 1);
}

TEST_F(VersionControlItemsTest, FoldersAreMadeAndFoundByType) {
    CQelDbFolder* art = Folder(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    CQelFolder* docs = art->CreateFolder(S(u"docs"), false, S(u""), S(u""), true, S(u""), false);
    ASSERT_NE(docs, nullptr) << std::hex << art->GetLastError();
    EXPECT_EQ(Text(docs->GetNamespacePath()), u"\\Workspace\\Art\\docs\\");
    // The getters tell a wrong type from a missing name: b.txt exists but is no folder, maps
    // exists but is no file, and only "none" gives QEL_E_NOFILE.
    EXPECT_EQ(art->GetFolder(S(u"b.txt")), nullptr);
    EXPECT_EQ(art->GetLastError(), QEL_E_NOTAFOLDER);
    EXPECT_EQ(art->GetFile(S(u"maps")), nullptr);
    EXPECT_EQ(art->GetLastError(), QEL_E_NOTAFILE);
    EXPECT_EQ(art->GetFile(S(u"none")), nullptr);
    EXPECT_EQ(art->GetLastError(), QEL_E_NOFILE);
    // Delete needs a CQelDbNode pointer that it can set to null, and a CQelFolder pointer can't be
    // bound to that reference. Only item is cleared; docs keeps its old value and must not be used
    // after the delete.
    CQelDbNode* item = docs;
    ASSERT_TRUE(art->Delete(item, true));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(TheModel().Find("\\Workspace\\Art\\docs"), nullptr);
}

} // namespace
