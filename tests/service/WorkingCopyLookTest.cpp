// The look a working copy's record keeps of its file (size, times, inode,
// device): a copy whose file still looks as recorded is not read again,
// but no edit hides behind a look that stayed the same (times put back, a
// change within the tick of the record), get-latest leaves a copy that
// holds the version as it is, a workspace of the schema before keeps its
// records, and the status of a project reads its tree at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QelService.h"
#include "StoreBackends.h"
#include "ServiceTesting.h"
#include "model/Sqlite.h"
#include "model/WorkingFiles.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = "\\Workspace\\Art";
constexpr long long kNanosPerSecond = 1000000000LL;
constexpr long long kHour = 3600 * kNanosPerSecond;

// On each backend: the server root on SQLite, a database server.
class WorkingCopyLookTest : public StoreBackendTest {
protected:
    void SetUp() override {
        StoreBackendTest::SetUp();
        if (IsSkipped()) return;
        alice = Open("alice");
        alice->SetActor({u"alice", u"m1"});
        ASSERT_EQ(RunOn(*alice, "\\Workspace", "ProjectNewEx", {{0, "Art"}}).hr, win::S_OK);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) Import(name, std::string("bytes of ") + name);
    }
    std::unique_ptr<Model> Open(const char* client) const { return std::make_unique<Model>(Client(client)); }
    void Import(const char* name, const std::string& bytes) {
        const fs::path source = base / "sources" / name;
        fs::create_directories(source.parent_path());
        std::ofstream(source, std::ios::binary) << bytes;
        ASSERT_EQ(RunOn(*alice, kProject, "Import", {{0, source.string()}, {1, "new"}}).hr, win::S_OK) << name;
    }
    static std::string File(const char* name) { return std::string(kProject) + "\\" + name; }
    static fs::path Working(Model& model, const char* name) { return model.WorkingFile(*model.Find(File(name))); }
    static Node& NodeOf(Model& model, const char* name) { return *model.Find(File(name)); }
    static CopyRow Record(Model& model, const char* name) {
        auto record = model.TheStore().Copy(NodeOf(model, name).Handle());
        EXPECT_TRUE(record.has_value()) << name;
        return record.value_or(CopyRow{});
    }
    // The record as if its look had been taken `after` nanoseconds past
    // the file's last change.
    static void LookedAt(Model& model, const char* name, long long after) {
        CopyRow record = Record(model, name);
        record.stat.seen = std::max(record.stat.mtime, record.stat.ctime) + after;
        model.TheStore().PutCopy(record);
    }
    static struct stat Stat(const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st;
    }
    // Overwrites the file's bytes where they are (same inode).
    static void Overwrite(const fs::path& file, const std::string& bytes) {
        ::chmod(file.c_str(), 0644);
        std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << bytes;
    }
    static void SetModified(const fs::path& file, const timespec& when) {
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }
    static std::string Content(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // VC_Status of the project: the fields of each file's record, in the
    // order of the answer.
    static std::vector<std::vector<std::string>> StatusRecords(Model& model) {
        CommandOutcome out = RunOn(model, kProject, "VC_Status");
        EXPECT_EQ(out.hr, win::S_OK);
        using Slots = qelcontract::slots::Status;
        std::vector<std::vector<std::string>> records;
        for (const std::string& record : Parts(out.slots[Slots::kOutFiles])) {
            records.push_back(Parts(record));
            if (records.back().size() != static_cast<std::size_t>(Slots::kFields)) {
                ADD_FAILURE() << record;
                records.pop_back();
            }
        }
        EXPECT_EQ(out.slots[Slots::kOutCount], std::to_string(records.size()));
        return records;
    }
    // One field of each file's record by its path.
    static std::map<std::string, std::string> StatusOf(Model& model,
                                                       long field = qelcontract::slots::Status::kFieldCopyState) {
        std::map<std::string, std::string> states;
        for (const std::vector<std::string>& fields : StatusRecords(model)) {
            states[fields[qelcontract::slots::Status::kFieldPath]] = fields[static_cast<std::size_t>(field)];
        }
        return states;
    }
    // The parts of a string structure of ASCII texts ("3,2|abcde").
    static std::vector<std::string> Parts(const std::string& text) {
        std::vector<std::string> parts;
        const std::size_t bar = text.find('|');
        if (bar == std::string::npos) return parts;
        std::stringstream lengths(text.substr(0, bar));
        std::size_t at = bar + 1;
        for (std::string length; std::getline(lengths, length, ',');) {
            parts.push_back(text.substr(at, std::stoul(length)));
            at += std::stoul(length);
        }
        return parts;
    }

    std::unique_ptr<Model> alice;
};

// Whatever happened to the file, its state is that of its bytes: an edit
// is found though size and times are those of the record, a file touched
// or rewritten with the same bytes stays unchanged and its record takes
// the new look.
// A walk passes paths that are normal already as they are; any other
// (told so when in doubt) is normalised as before.
TEST(WorkingCopyPaths, ANormalPathIsToldWithoutTakingItApart) {
    const std::pair<const char*, bool> cases[] = {
        {"/", true},        {"/a", true},     {"/a/b.txt", true}, {"/a/.b", true},  {"/a/..b", true},
        {"/a/b..", true},   {"/a/b/", false}, {"//a", false},     {"/a//b", false}, {"/a/./b", false},
        {"/a/../b", false}, {"/a/.", false},  {"/a/..", false},   {"a/b", false},   {"", false},
    };
    for (const auto& [text, normal] : cases) {
        const fs::path path(text);
        EXPECT_EQ(IsLexicallyNormal(path), normal) << text;
        if (normal) {
            EXPECT_EQ(path.native(), path.lexically_normal().native()) << text;
        }
    }
}

TEST_P(WorkingCopyLookTest, TheStateFollowsTheBytesWhateverTheTimesSay) {
    struct Case {
        const char* file;
        const char* what;
        void (*change)(const fs::path&);
        const char* state;
    };
    const Case cases[] = {
        {"a.txt", "edited, same size, modification time put back",
         [](const fs::path& file) {
             const struct stat before = Stat(file);
             Overwrite(file, "BYTES");
             SetModified(file, before.st_mtim);
         },
         "changed"},
        {"b.txt", "touched, same bytes",
         [](const fs::path& file) {
             timespec later = Stat(file).st_mtim;
             later.tv_sec += 5;
             SetModified(file, later);
         },
         "unchanged"},
        {"c.txt", "written again with the same bytes (a new inode)",
         [](const fs::path& file) {
             const std::string bytes = Content(file);
             fs::remove(file);
             std::ofstream(file, std::ios::binary) << bytes;
         },
         "unchanged"},
    };
    for (const Case& c : cases) {
        // A record looked at long after its write vouches for its bytes.
        LookedAt(*alice, c.file, kHour);
        c.change(Working(*alice, c.file));
    }
    const std::map<std::string, std::string> states = StatusOf(*alice);
    for (const Case& c : cases) {
        EXPECT_EQ(states.at(File(c.file)), c.state) << c.what;
        EXPECT_EQ(NodeOf(*alice, c.file).Get("WorkingCopy_State"), c.state) << c.what;
        if (std::string(c.state) != "unchanged") continue;
        const struct stat now = Stat(Working(*alice, c.file));
        const CopyRow record = Record(*alice, c.file);
        EXPECT_EQ(record.stat.mtime, now.st_mtim.tv_sec * kNanosPerSecond + now.st_mtim.tv_nsec)
            << c.what << ": the record takes the look its bytes were read under";
        EXPECT_EQ(record.stat.inode, static_cast<long long>(now.st_ino)) << c.what;
    }
}

// A look taken within the timestamp granularity of the file's last change
// cannot tell a later change in the same tick: such a copy is read again.
// Taken long after, it vouches for the bytes, which are not read.
TEST_P(WorkingCopyLookTest, ARacilyCleanRecordIsReadAgain) {
    struct Case {
        long long lookedAfter; // the look, past the file's last change
        const char* state;
    };
    const Case cases[] = {{0, "changed"}, {1000, "changed"}, {kHour, "unchanged"}};
    for (const Case& c : cases) {
        const fs::path file = Working(*alice, "a.txt");
        ASSERT_EQ(RunOn(*alice, File("a.txt"), "GetLatest", {{9, "VC_Overwrite_Always"}}).hr, win::S_OK);
        // An edit of the same size whose look the record holds, as when the
        // record was taken in the tick the edit fell in.
        Overwrite(file, "BYTES");
        CopyRow record = Record(*alice, "a.txt");
        const struct stat st = Stat(file);
        record.stat.mtime = st.st_mtim.tv_sec * kNanosPerSecond + st.st_mtim.tv_nsec;
        record.stat.ctime = st.st_ctim.tv_sec * kNanosPerSecond + st.st_ctim.tv_nsec;
        record.stat.inode = static_cast<long long>(st.st_ino);
        record.stat.device = static_cast<long long>(st.st_dev);
        record.stat.size = st.st_size;
        alice->TheStore().PutCopy(record);
        LookedAt(*alice, "a.txt", c.lookedAfter);
        EXPECT_EQ(StatusOf(*alice).at(File("a.txt")), c.state) << "looked " << c.lookedAfter << " ns after";
    }
}

// Get-latest writes only the copies that do not hold the version: an
// up-to-date copy keeps its inode and times, also one written by hand
// (it gets a record), while a stale one is brought up to date and a
// changed one stays.
TEST_P(WorkingCopyLookTest, GetLatestLeavesUpToDateCopiesAsTheyAre) {
    std::unique_ptr<Model> bob = Open("bob");
    bob->SetActor({u"bob", u"m2"});
    ASSERT_EQ(RunOn(*bob, kProject, "ProjectLoad").hr, win::S_OK);
    ASSERT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, File("b.txt"), "CheckOut").hr, win::S_OK);
    Overwrite(Working(*alice, "b.txt"), "version 2 of b");
    ASSERT_EQ(RunOn(*alice, File("b.txt"), "CheckIn", {{0, "two"}}).hr, win::S_OK);
    // c.txt: bob's own copy of the same bytes, without a record.
    const fs::path byHand = Working(*bob, "c.txt");
    const std::string bytes = Content(byHand);
    fs::remove(byHand);
    std::ofstream(byHand, std::ios::binary) << bytes;
    bob->TheStore().RemoveCopy(NodeOf(*bob, "c.txt").Handle());
    const struct stat a = Stat(Working(*bob, "a.txt")), c = Stat(byHand);

    ASSERT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_OK);
    for (const auto& [name, before] : {std::pair{"a.txt", a}, std::pair{"c.txt", c}}) {
        const struct stat after = Stat(Working(*bob, name));
        EXPECT_EQ(after.st_ino, before.st_ino) << name;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << name;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << name;
        EXPECT_EQ(after.st_mode & 0222, 0u) << name << " stays read-only";
    }
    EXPECT_EQ(Record(*bob, "c.txt").version, 1);
    EXPECT_EQ(Content(Working(*bob, "b.txt")), "version 2 of b");
    EXPECT_EQ(NodeOf(*bob, "b.txt").Get("WorkingCopy_Version"), "2");

    // A checked-out copy that holds the version becomes writable in place.
    ASSERT_EQ(RunOn(*bob, File("a.txt"), "CheckOut").hr, win::S_OK);
    ::chmod(Working(*bob, "a.txt").c_str(), 0444);
    ASSERT_EQ(RunOn(*bob, File("a.txt"), "GetLatest").hr, win::S_OK);
    const struct stat mine = Stat(Working(*bob, "a.txt"));
    EXPECT_EQ(mine.st_ino, a.st_ino);
    EXPECT_NE(mine.st_mode & 0200, 0u);

    // A changed copy stays, whatever its look.
    Overwrite(Working(*bob, "c.txt"), "BOB'S");
    const std::string edited = Content(Working(*bob, "c.txt"));
    EXPECT_EQ(RunOn(*bob, kProject, "GetLatest").hr, win::S_FALSE);
    EXPECT_EQ(Content(Working(*bob, "c.txt")), edited);
}

// The working files one status names, found from their folders', are
// those each file's "WorkingPath" gives, also below local paths of a
// folder and of a file.
TEST_P(WorkingCopyLookTest, TheStatusNamesEachFilesWorkingPath) {
    ASSERT_EQ(RunOn(*alice, kProject, "NewFolder", {{0, "maps"}}).hr, win::S_OK);
    ASSERT_EQ(RunOn(*alice, std::string(kProject) + "\\maps", "NewFolder", {{0, "deep"}}).hr, win::S_OK);
    for (const char* folder : {"\\maps", "\\maps\\deep"}) {
        for (const char* name : {"one.map", "two.map"}) {
            const fs::path source = base / "sources" / name;
            std::ofstream(source, std::ios::binary) << name;
            ASSERT_EQ(RunOn(*alice, std::string(kProject) + folder, "Import", {{0, source.string()}}).hr, win::S_OK)
                << name;
        }
    }
    Node& maps = *alice->Find(std::string(kProject) + "\\maps");
    ASSERT_EQ(maps.SetProperty(u"LocalPath", FromUtf8((base / "elsewhere" / "maps").string()), 0), win::S_OK);
    Node& two = *alice->Find(std::string(kProject) + "\\maps\\deep\\two.map");
    ASSERT_EQ(two.SetProperty(u"LocalPath", FromUtf8((base / "apart" / "two.map").string()), 0), win::S_OK);
    const std::map<std::string, std::string> paths = StatusOf(*alice, qelcontract::slots::Status::kFieldWorkingPath);
    EXPECT_EQ(paths.size(), 7u);
    for (const auto& [path, working] : paths) {
        EXPECT_EQ(working, alice->Find(path)->Get("WorkingPath")) << path;
    }
    EXPECT_EQ(paths.at(std::string(kProject) + "\\maps\\deep\\one.map"),
              (base / "elsewhere" / "maps" / "deep" / "one.map").string());
    EXPECT_EQ(paths.at(std::string(kProject) + "\\maps\\deep\\two.map"), (base / "apart" / "two.map").string());
}

// The status reads the tree below the project in statements that do not
// grow with its files, and names each file once in the order of the tree (each
// folder's children in order, depth first), nothing below a deleted folder.
TEST_P(WorkingCopyLookTest, TheStatusReadsTheTreeInTheSameStatementsForAnyNumberOfFilesInItsOrder) {
    const auto folder = [&](const std::string& in, const char* name) {
        ASSERT_EQ(RunOn(*alice, std::string(kProject) + in, "NewFolder", {{0, name}}).hr, win::S_OK) << name;
    };
    const auto file = [&](const std::string& in, const std::string& name) {
        const fs::path source = base / "sources" / name;
        std::ofstream(source, std::ios::binary) << "bytes of " << name;
        ASSERT_EQ(RunOn(*alice, std::string(kProject) + in, "Import", {{0, source.string()}}).hr, win::S_OK) << name;
    };
    const auto treeReads = [&] {
        const std::uint64_t before = alice->TheStore().TreeReads();
        StatusRecords(*alice);
        return alice->TheStore().TreeReads() - before;
    };
    folder("", "maps");
    folder("\\maps", "deep");
    folder("", "sounds");
    folder("", "gone");
    for (const char* in : {"\\maps", "\\maps\\deep", "\\sounds", "\\gone"}) file(in, "first.txt");
    ASSERT_EQ(RunOn(*alice, std::string(kProject) + "\\gone", "Delete").hr, win::S_OK);
    const std::uint64_t few = treeReads();
    for (int i = 0; i < 30; ++i) file(i % 2 ? "\\maps\\deep" : "\\sounds", "f" + std::to_string(i) + ".txt");
    file("\\maps", "z.map");
    EXPECT_EQ(treeReads(), few) << "statements that list the tree";

    // The files as a walk child by child meets them.
    std::vector<std::string> walked;
    const std::function<void(const Node&)> walk = [&](const Node& node) {
        for (const Node* child = node.FirstChild(); child; child = child->NextSibling()) {
            if (child->Kind() == NodeKind::File) walked.push_back(ToUtf8(child->Path()));
            if (child->Kind() == NodeKind::Folder) walk(*child);
        }
    };
    walk(*alice->Find(std::string(kProject)));
    std::vector<std::string> listed;
    for (const std::vector<std::string>& fields : StatusRecords(*alice)) {
        listed.push_back(fields[qelcontract::slots::Status::kFieldPath]);
    }
    EXPECT_EQ(listed.size(), 3u + 3u + 30u + 1u);
    EXPECT_EQ(listed, walked);
}

// A workspace database of the schema before keeps the records of its
// copies; they have no look, so each copy is read once and its record
// completed.
TEST_P(WorkingCopyLookTest, AnOldWorkspaceKeepsItsRecordsAndGainsTheirLooks) {
    const std::string path = Working(*alice, "a.txt").string();
    alice.reset();
    {
        Database db((base / "alice" / "workspace" / "workspace.db").string());
        db.Exec("CREATE TABLE old AS SELECT item, version, checksum, path FROM copies");
        db.Exec("DROP TABLE copies");
        db.Exec(
            "CREATE TABLE copies(item INTEGER PRIMARY KEY, version INTEGER NOT NULL, checksum TEXT NOT NULL, "
            "path TEXT NOT NULL)");
        db.Exec("INSERT INTO copies SELECT * FROM old");
        db.Exec("DROP TABLE old");
        db.Exec("UPDATE meta SET value = '3' WHERE key = 'schema_version'");
    }
    alice = Open("alice");
    alice->SetActor({u"alice", u"m1"});
    CopyRow record = Record(*alice, "a.txt");
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.path, path);
    EXPECT_FALSE(record.stat.Known());
    EXPECT_EQ(StatusOf(*alice).at(File("a.txt")), "unchanged");
    EXPECT_TRUE(Record(*alice, "a.txt").stat.Known());
    Database db((base / "alice" / "workspace" / "workspace.db").string());
    Statement s = db.Prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Utf8(0), std::to_string(kWorkspaceSchemaVersion));
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkingCopyLookTest, ::testing::ValuesIn(kStoreBackends), BackendName);

} // namespace
} // namespace qelsvc::test
