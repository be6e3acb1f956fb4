// Version control through the model API, with two users on one workspace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QelService.h"
#include "StoreBackends.h"
#include "model/Sqlite.h"

namespace qelsvc {
namespace {

namespace fs = std::filesystem;

// On each backend: the server root on SQLite, a database server.
class OperationsTest : public test::StoreBackendTest {
protected:
    void SetUp() override {
        StoreBackendTest::SetUp();
        if (IsSkipped()) return;
        model = std::make_unique<Model>(StoreLocation{base / "ws", base / "servers", "main", serverUrl});
        model->SetActor(kAlice);
        model->Workspace().Project("Art").Set("LocalPath", (base / "work").string());
        art = model->Find(std::string_view("\\Workspace\\Art"));
        ASSERT_EQ(model->Import(*art, u"a.txt", "one", u"first", &file), win::S_OK);
    }
    std::string Working() {
        std::ifstream in(model->WorkingFile(*file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Edit(const std::string& bytes) { std::ofstream(model->WorkingFile(*file), std::ios::binary) << bytes; }
    void As(const Actor& actor) { model->SetActor(actor); }

    // Both users are on the same machine and workspace, so they share one working file and differ
    // only in who holds a check-out.
    const Actor kAlice{u"alice", u"m1"};
    const Actor kBob{u"bob", u"m1"};
    std::unique_ptr<Model> model;
    Node* art = nullptr;
    Node* file = nullptr;
};

TEST_P(OperationsTest, ASecondExclusiveCheckOutFailsAndMultipleCheckOutIsShared) {
    EXPECT_EQ(Working(), "one");
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    As(kBob);
    EXPECT_EQ(model->CheckOut(*file, true), kCheckedOutByOther);
    EXPECT_EQ(model->CheckOut(*file, false), kCheckedOutByOther);
    EXPECT_EQ(model->CheckIn(*file, u"not mine"), kNotCheckedOut);
    As(kAlice);
    ASSERT_EQ(model->UndoCheckOut(*file), win::S_OK);

    art->Set("MultipleCheckOutEnabled", "1");
    ASSERT_EQ(model->CheckOut(*file, false), win::S_OK);
    As(kBob);
    ASSERT_EQ(model->CheckOut(*file, false), win::S_OK);
    EXPECT_EQ(file->Get("Locked By_All"), "alice|bob");
    EXPECT_EQ(file->Get("LockCount"), "2");
    EXPECT_EQ(std::stol(file->Get("WkspcFlags")),
              kFlagCheckedOutByMe | kFlagCheckedOutByOther | kFlagCheckedOutBySeveral);
    EXPECT_EQ(model->CheckOut(*file, true), win::S_OK) << "a second check-out by the same user changes nothing";
}

TEST_P(OperationsTest, CheckInMakesANewVersionWithTheNewBytes) {
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    EXPECT_EQ(model->CheckIn(*file, u"unchanged"), win::S_FALSE);
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    Edit("two");
    ASSERT_EQ(model->CheckIn(*file, u"second"), win::S_OK);
    EXPECT_EQ(file->Get("History_NumVersions"), "2");
    EXPECT_EQ(file->Get("LockCount"), "0");
    Node* v2 = model->Find(std::string_view("\\Workspace\\Art\\a.txt\\History\\Version 2"));
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->Get("Version_Num"), "2");
    EXPECT_EQ(v2->Get("Version_FileSize"), "3");
    EXPECT_EQ(v2->Get("VersionControl_User"), "alice");
    EXPECT_EQ(v2->Get("VersionControl_Comment"), "second");
    EXPECT_EQ(v2->Get("NamespaceType"), "\\VersionControl\\Version\\");
    auto version = model->TheStore().LatestVersion(file->Handle());
    EXPECT_EQ(model->Contents().Get(version->checksum), std::optional<std::string>("two"));
    // Get latest of version 1 and back.
    EXPECT_EQ(model->GetLatest(*art, Overwrite::Never, 1), win::S_OK);
    EXPECT_EQ(Working(), "one");
    EXPECT_EQ(model->GetLatest(*art), win::S_OK);
    EXPECT_EQ(Working(), "two");
}

TEST_P(OperationsTest, UndoCheckOutRestoresTheFileAndGetLatestKeepsAChangedCheckOut) {
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    Edit("scratch");
    EXPECT_EQ(model->GetLatest(*file, Overwrite::Never), win::S_FALSE);
    EXPECT_EQ(Working(), "scratch");
    EXPECT_EQ(model->GetLatest(*file, Overwrite::Ask), win::S_FALSE);
    EXPECT_EQ(Working(), "scratch");
    ASSERT_EQ(model->UndoCheckOut(*file), win::S_OK);
    EXPECT_EQ(Working(), "one");
    EXPECT_EQ(model->UndoCheckOut(*file), kNotCheckedOut);
}

TEST_P(OperationsTest, RollBackMakesTheOldContentCurrentWithoutLosingVersions) {
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    Edit("two");
    ASSERT_EQ(model->CheckIn(*file, u"second"), win::S_OK);
    As(kBob);
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    As(kAlice);
    EXPECT_EQ(model->RollBack(*file, 1), kCheckedOutByOther);
    As(kBob);
    ASSERT_EQ(model->UndoCheckOut(*file), win::S_OK);
    As(kAlice);
    EXPECT_EQ(model->RollBack(*file, 7), kNoSuchItem);
    ASSERT_EQ(model->RollBack(*file, 1), win::S_OK);
    EXPECT_EQ(file->Get("History_NumVersions"), "3");
    EXPECT_EQ(Working(), "one");
}

TEST_P(OperationsTest, LabelsAreNodesOfTheHistory) {
    ASSERT_EQ(model->AddLabel(*file, u"release", u"shipped"), win::S_OK);
    EXPECT_EQ(model->AddLabel(*file, u"RELEASE", u"again"), kAlreadyExists);
    EXPECT_EQ(model->AddLabel(*file, u"a\\b", u""), kBadArgument);
    Node* label = model->Find(std::string_view("\\Workspace\\Art\\a.txt\\History\\Label release"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Get("Label_Name"), "release");
    EXPECT_EQ(label->Get("Label_Comment"), "shipped");
    EXPECT_EQ(label->Get("Label_User"), "alice");
    EXPECT_EQ(label->Get("NamespaceType"), "\\VersionControl\\Label\\");
    Node* history = label->Parent();
    std::vector<std::string> names;
    for (Node* child : history->Children()) names.push_back(ToUtf8(child->Name()));
    EXPECT_EQ(names, (std::vector<std::string>{"Version 1", "Label release"}));
    EXPECT_EQ(model->FindByHandle(label->Handle()), label);
    ASSERT_EQ(model->RemoveLabel(*label), win::S_OK);
    EXPECT_EQ(model->Find(std::string_view("\\Workspace\\Art\\a.txt\\History\\Label release")), nullptr);
}

TEST_P(OperationsTest, RenameDeleteAndUndoDelete) {
    win::LONG handle = file->Handle();
    ASSERT_EQ(model->Rename(*file, u"b.txt"), win::S_OK);
    EXPECT_EQ(file->Handle(), handle);
    EXPECT_EQ(ToUtf8(file->Path()), "\\Workspace\\Art\\b.txt");
    EXPECT_EQ(Working(), "one");
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    EXPECT_EQ(model->Delete(*file, true), kCheckedOutByOther);
    ASSERT_EQ(model->UndoCheckOut(*file), win::S_OK);
    ASSERT_EQ(model->Delete(*file, true), win::S_OK);
    EXPECT_EQ(model->Find(std::string_view("\\Workspace\\Art\\b.txt")), nullptr);
    EXPECT_EQ(model->FindByHandle(handle), nullptr);
    ASSERT_EQ(model->UndoDelete(handle), win::S_OK);
    EXPECT_EQ(model->Find(std::string_view("\\Workspace\\Art\\b.txt")), file);
    ASSERT_EQ(model->Delete(*file, false), win::S_OK);
    EXPECT_EQ(model->UndoDelete(handle), kNoSuchHandle);
}

TEST_P(OperationsTest, AUserWithoutTheRightIsRefused) {
    ASSERT_EQ(model->PutUser(u"alice", u"secret-a", true), win::S_OK);
    ASSERT_EQ(model->PutUser(u"bob", u"secret-b"), win::S_OK);
    ASSERT_EQ(model->SetRights(*art, u"bob", kRightRead), win::S_OK);
    As(kBob);
    EXPECT_EQ(model->CheckOut(*file, true), kAccessDenied);
    EXPECT_EQ(model->Delete(*file, true), kAccessDenied);
    EXPECT_EQ(model->AddLabel(*file, u"x", u""), kAccessDenied);
    EXPECT_EQ(model->GetLatest(*file), win::S_OK);
    EXPECT_EQ(model->SetRights(*art, u"bob", kRightAll), kAccessDenied) << "only administrators set rights";
    EXPECT_EQ(model->PutUser(u"mallory", u"x"), kAccessDenied);
    As(kAlice);
    EXPECT_EQ(model->CheckOut(*file, true), win::S_OK);
}

TEST_P(OperationsTest, PasswordsAreKeptAsArgon2idHashesOnly) {
    ASSERT_EQ(model->PutUser(u"alice", u"correct horse", true), win::S_OK);
    EXPECT_EQ(model->CheckPassword(u"ALICE", u"correct horse"), win::S_OK);
    EXPECT_EQ(model->CheckPassword(u"alice", u"wrong"), kLogonFailed);
    EXPECT_EQ(model->CheckPassword(u"nobody", u""), kLogonFailed);
    auto user = model->TheStore().User(u"alice");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->passwordHash.rfind("$argon2id$", 0), 0u) << user->passwordHash;
    // The password is nowhere in the store's files.
    model.reset();
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(bytes.find("correct horse"), std::string::npos) << entry.path();
    }
}

TEST_P(OperationsTest, ImportRefusesClashesAndBadNames) {
    struct ImportCase {
        const char16_t* name;
        win::HRESULT expected;
    };
    const ImportCase cases[] = {{u"A.TXT", kAlreadyExists}, {u"", kBadArgument},  {u"x\\y", kBadArgument},
                                {u"..", kBadArgument},      {u".", kBadArgument}, {u"c.txt", win::S_OK}};
    for (const ImportCase& c : cases) {
        EXPECT_EQ(model->Import(*art, c.name, "x", u""), c.expected) << ToUtf8(c.name);
    }
    EXPECT_EQ(model->Import(*file, u"below-a-file", "x", u""), kBadArgument);
    EXPECT_EQ(model->Rename(*file, u".."), kBadArgument);
}

} // namespace
} // namespace qelsvc

namespace qelsvc {
namespace {

TEST_P(OperationsTest, ReferencesAreKeptInOrderAndNeedTheRight) {
    ASSERT_EQ(model->AddReference(*file, {u"a", u"b", u"c", u"d"}), win::S_OK);
    ASSERT_EQ(model->AddReference(*file, {u"e", u"", u"", u"h"}), win::S_OK);
    auto references = model->TheStore().References(file->Handle());
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(ToUtf8(references[0].values[2]), "c");
    EXPECT_EQ(ToUtf8(references[1].values[3]), "h");
    ASSERT_EQ(model->PutUser(u"alice", u"", true), win::S_OK);
    ASSERT_EQ(model->SetRights(*file, u"bob", kRightRead), win::S_OK);
    As(kBob);
    EXPECT_EQ(model->AddReference(*file, {u"x", u"", u"", u""}), kAccessDenied);
    EXPECT_EQ(model->RemoveReferences(*file), kAccessDenied);
    As(kAlice);
    ASSERT_EQ(model->RemoveReferences(*file), win::S_OK);
    EXPECT_TRUE(model->TheStore().References(file->Handle()).empty());
}

TEST_P(OperationsTest, GetLatestBringsAnotherUsersCheckIn) {
    As(kBob);
    ASSERT_EQ(model->CheckOut(*file, true), win::S_OK);
    Edit("bob's");
    ASSERT_EQ(model->CheckIn(*file, u"from bob"), win::S_OK);
    Edit("stale");
    As(kAlice);
    ASSERT_EQ(model->GetLatest(*art, Overwrite::Always), win::S_OK);
    EXPECT_EQ(Working(), "bob's");
}

// A folder and a file with a "LocalPath" of their own keep their copies
// there when get-latest walks the whole project, beside those that have
// none, and the status of the project reads them there.
TEST_P(OperationsTest, GetLatestOfAProjectHonoursTheLocalPathsBelowIt) {
    const fs::path base = model->WorkingFile(*art).parent_path();
    Node* maps = nullptr;
    Node* level = nullptr;
    Node* notes = nullptr;
    ASSERT_EQ(model->Transaction([&] {
        maps = &art->Folder("maps");
        return win::S_OK;
    }),
              win::S_OK);
    ASSERT_EQ(model->Import(*maps, u"level.map", "level", u"first", &level), win::S_OK);
    ASSERT_EQ(model->Import(*art, u"notes.txt", "notes", u"first", &notes), win::S_OK);
    maps->Set("LocalPath", (base / "maps-elsewhere").string());
    notes->Set("LocalPath", (base / "notes-here.txt").string());
    ASSERT_EQ(model->Transaction([&] { return model->GetLatest(*art); }), win::S_OK);
    const struct {
        const char* path;
        const char* bytes;
    } copies[] = {{"work/a.txt", "one"}, {"maps-elsewhere/level.map", "level"}, {"notes-here.txt", "notes"}};
    for (const auto& c : copies) {
        std::ifstream in(base / c.path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << c.path;
    }
    EXPECT_FALSE(fs::exists(base / "work" / "maps" / "level.map"));
    EXPECT_EQ(level->Get("WorkingCopy_State"), "unchanged");
    EXPECT_EQ(notes->Get("WorkingCopy_State"), "unchanged");
}

// A get of a folder reads the check-outs of all its files at once and
// never again per file: on a database server a read per file would hold
// each file's row for the whole get, and clients getting one project at
// once would wait on each other.
TEST_P(OperationsTest, GetLatestOfAFolderReadsVersionControlOnceForAllItsFiles) {
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i) {
        const std::u16string name = u"f" + FromUtf8(std::to_string(i)) + u".txt";
        ASSERT_EQ(model->Import(*art, name, "bytes", u"first"), win::S_OK);
    }
    std::error_code ec;
    fs::remove_all(model->WorkingFile(*art), ec);
    const std::uint64_t before = model->TheStore().VersionControlReads();
    ASSERT_EQ(model->Transaction([&] { return model->GetLatest(*art); }), win::S_OK);
    EXPECT_LT(model->TheStore().VersionControlReads() - before, std::uint64_t{kFiles});
    std::ifstream in(model->WorkingFile(*art) / "f7.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
}

INSTANTIATE_TEST_SUITE_P(Backends, OperationsTest, ::testing::ValuesIn(test::kStoreBackends), test::BackendName);

} // namespace
} // namespace qelsvc
