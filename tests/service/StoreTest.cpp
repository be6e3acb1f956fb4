// The store on disk: changes survive the process, two client roots share
// one server, schema versions, a crash in the middle of a check-in.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QelService.h"
#include "ServiceTesting.h"
#include "model/Sqlite.h"

namespace qelsvc {
namespace {

namespace fs = std::filesystem;

// Opens models on real SQLite files, closes them or lets them be killed, and checks what a later
// model or a second client root finds there. Client roots are folders below one base folder per
// test and share the server root beside them. Migration tests make a current store, close it, turn
// it back to an older schema with plain SQL and open it again. Tests of locks and crashes hold a
// lock from a second connection or stop a child process at a known point, with a pipe telling the
// parent when that point is reached.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(base);
    }
    // Names no server URL, so the store is on SQLite. Two names give two workspaces on the one
    // server "main".
    StoreLocation Client(const char* name) const { return StoreLocation{base / name, base / "servers", "main"}; }
    static void Write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Runs `body` in a child process (with a model of its own) and waits for it.
    template <class Body>
    static int InChild(Body&& body) {
        pid_t pid = ::fork();
        // The result of `body` becomes the exit code. _exit keeps the child from running the rest
        // of the test program and its exit handlers. A model local to `body` is closed by then.
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        // -1 stands for a child ended by a signal, so a crash is not taken for an exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path base;
};

TEST_F(StoreTest, AChangeMadeInOneProcessIsReadInTheNext) {
    win::LONG handle = 0;
    {
        // Closed at the end of this block, before the fork, so the child has only the files to
        // read from.
        Model model(Client("a"));
        ASSERT_FALSE(LoadFixture(model, "project Art\n  file a.txt Comment=first\n"));
        handle = model.Find(std::string_view("\\Workspace\\Art\\a.txt"))->Handle();
    }
    int child = InChild([&] {
        Model model(Client("a"));
        Node* file = model.Find(std::string_view("\\Workspace\\Art\\a.txt"));
        // A failed EXPECT in the child would be recorded only in the child's memory, so the
        // outcome goes back as an exit code: 3 makes the parent's check fail.
        if (!file || file->Handle() != handle || file->Get("Comment") != "first") return 3;
        file->Set("Comment", "second");
        return 0;
    });
    ASSERT_EQ(child, 0);
    Model again(Client("a"));
    // Found by its number and not by its path, which shows that handles keep their meaning across
    // processes.
    Node* file = again.FindByHandle(handle);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Get("Comment"), "second");
}

TEST_F(StoreTest, TwoClientRootsOnOneServerSeeEachOthersCheckOutAtOnce) {
    Model alice(Client("alice"));
    Model bob(Client("bob"));
    alice.SetActor({u"alice", u"one"});
    bob.SetActor({u"bob", u"two"});
    alice.Workspace().Project("Art");
    Node* art = alice.Find(std::string_view("\\Workspace\\Art"));
    Node* file = nullptr;
    ASSERT_EQ(alice.Import(*art, u"a.txt", "v1", u"first", &file), win::S_OK);
    // Bob loads the project from the server into his workspace.
    auto project = bob.TheStore().ServerProject(u"art");
    ASSERT_TRUE(project.has_value());
    bob.TheStore().SetLoaded(project->handle, true);
    Node* bobs = bob.Find(std::string_view("\\Workspace\\Art\\a.txt"));
    ASSERT_NE(bobs, nullptr);
    // Handles belong to the server, so both client roots know the file by the same number.
    EXPECT_EQ(bobs->Handle(), file->Handle());
    ASSERT_EQ(alice.CheckOut(*file, true), win::S_OK);
    // `bobs` was looked up before alice's check-out, so the node must read the server anew and not
    // answer from what it held then.
    EXPECT_EQ(bobs->Get("Locked By_All"), "alice");
    EXPECT_EQ(bobs->Get("LockCount"), "1");
    // The same check-out seen from both sides: the exclusive flag is common, and only the part
    // saying who holds it differs.
    EXPECT_EQ(std::stol(bobs->Get("WkspcFlags")), kFlagCheckedOutByOther | kFlagCheckedOutExclusively);
    EXPECT_EQ(std::stol(file->Get("WkspcFlags")), kFlagCheckedOutByMe | kFlagCheckedOutExclusively);
    // Client properties stay with their client root.
    bobs->Set("LocalPath", "/elsewhere");
    EXPECT_NE(file->Get("LocalPath"), "/elsewhere");
}

TEST_F(StoreTest, SchemaVersionsMigrateForwardAndALaterOneIsRefused) {
    { Model model(Client("a")); }
    {
        Database db((base / "servers" / "main" / "server.db").string());
        Statement s = db.Prepare("SELECT value FROM meta WHERE key = 'schema_version'");
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.Utf8(0), std::to_string(kServerSchemaVersion));
        // Ends the read before the same connection writes the table; the statement itself lives
        // until the end of the block.
        s.Reset();
        db.Exec("UPDATE meta SET value = '99' WHERE key = 'schema_version'");
    }
    try {
        Model model(Client("a"));
        ADD_FAILURE() << "a later schema was opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.Result(), kStoreTooNew);
        EXPECT_NE(std::string(error.what()).find("99"), std::string::npos) << error.what();
    }
}

// A server of the schema before check-outs kept their comments: the
// check-out it holds stays, without a comment; a new one keeps its
// comment for every client root to read.
TEST_F(StoreTest, AServerBeforeCheckOutCommentsKeepsItsCheckOutsAndGainsComments) {
    {
        Model model(Client("a"));
        model.SetActor({u"alice", u"one"});
        ASSERT_FALSE(LoadFixture(model,
                                 "project Art\n  file a.txt\n    version 1 content=\"a\"\n"
                                 "  file b.txt\n    version 1 content=\"b\"\n"));
        // Made under the current schema, so there is a row in checkouts for the column to be taken
        // from.
        ASSERT_EQ(model.CheckOut(*model.Find(std::string_view("\\Workspace\\Art\\a.txt")), true), win::S_OK);
    }
    {
        Database db((base / "servers" / "main" / "server.db").string());
        // Both steps are needed to look like schema 2: the column has to be gone, and the version
        // has to say so for the next open to migrate.
        db.Exec("ALTER TABLE checkouts DROP COLUMN comment");
        db.Exec("UPDATE meta SET value = '2' WHERE key = 'schema_version'");
    }
    Model alice(Client("a"));
    alice.SetActor({u"alice", u"one"});
    Node* a = alice.Find(std::string_view("\\Workspace\\Art\\a.txt"));
    Node* b = alice.Find(std::string_view("\\Workspace\\Art\\b.txt"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Get("Locked By"), "alice");
    // The migrated check-out reads as an empty comment, not as an error or a missing row.
    EXPECT_EQ(a->Get("CheckOut_Comment"), "");
    ASSERT_EQ(alice.CheckOut(*b, true, u"new rooms"), win::S_OK);
    Model bob(Client("b"));
    bob.SetActor({u"bob", u"two"});
    // The handle comes from alice's model and is good in bob's, since both use the same server.
    bob.TheStore().SetLoaded(b->Project()->Handle(), true);
    Node* bobs = bob.Find(std::string_view("\\Workspace\\Art\\b.txt"));
    ASSERT_NE(bobs, nullptr);
    EXPECT_EQ(bobs->Get("CheckOut_Comment"), "new rooms");
    Database db((base / "servers" / "main" / "server.db").string());
    Statement s = db.Prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Utf8(0), std::to_string(kServerSchemaVersion));
}

// A handle of a server not open here reads as nothing, also after the
// first such read was made inside a transaction that was undone.
TEST_F(StoreTest, AHandleOfAServerNotOpenReadsAsNothingAfterARollback) {
    Model model(Client("a"));
    Store& store = model.TheStore();
    // The bits from kServerShift up hold the server's index: this is number 1 in the range of
    // server 9, which this store has not opened.
    const win::LONG elsewhere = (static_cast<win::LONG>(9) << kServerShift) + 1;
    store.Begin();
    EXPECT_FALSE(store.Node(elsewhere).has_value());
    store.Rollback();
    // Asked again because the first read ran inside the transaction: whatever it set up was undone
    // with it, and the second must not rely on that.
    EXPECT_FALSE(store.Node(elsewhere).has_value());
    EXPECT_TRUE(store.CheckOuts(elsewhere).empty());
    EXPECT_TRUE(store.Versions(elsewhere).empty());
}

TEST_F(StoreTest, AWorkspaceOfTheFirstSchemaGainsTheRecordsOfItsWorkingCopies) {
    { Model model(Client("a")); }
    {
        Database db((base / "a" / "workspace.db").string());
        // Without its table and with version 1, the workspace has to be given `copies` again when
        // the model opens; PutCopy below would fail otherwise.
        db.Exec("DROP TABLE copies");
        db.Exec("UPDATE meta SET value = '1' WHERE key = 'schema_version'");
    }
    Model model(Client("a"));
    const fs::path where = base / "a" / "files" / "a.txt";
    // Handle 7 and version 3 belong to no node here: the record is kept and read back by its
    // handle alone.
    model.TheStore().PutCopy(CopyRow{7, 3, "abc", where, CopyStat{}});
    auto copy = model.TheStore().Copy(7);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->version, 3);
    EXPECT_EQ(copy->path, where);
    EXPECT_EQ(model.TheStore().CopiesBelow(base / "a").size(), 1u);
    // "fil" begins the name "files" but is no folder above the copy. The match goes by whole path
    // parts and not by leading characters.
    EXPECT_TRUE(model.TheStore().CopiesBelow(base / "a" / "fil").empty());
    Database db((base / "a" / "workspace.db").string());
    Statement s = db.Prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Utf8(0), std::to_string(kWorkspaceSchemaVersion));
}

TEST_F(StoreTest, AWorkspaceOfTheSchemaBeforeTheSelectedTableKeepsItsSelection) {
    {
        Model model(Client("a"));
        ASSERT_FALSE(LoadFixture(model, "project Art\n  file a.txt\n  file b.txt\n"));
    }
    {
        // Two items selected as the fourth schema kept them: by handle only.
        Model model(Client("a"));
        const win::LONG b = model.Find(std::string_view("\\Workspace\\Art\\b.txt"))->Handle();
        const win::LONG a = model.Find(std::string_view("\\Workspace\\Art\\a.txt"))->Handle();
        Database db((base / "a" / "workspace.db").string());
        db.Exec("UPDATE meta SET value = '4' WHERE key = 'schema_version'");
        db.Exec("DROP TABLE selected");
        db.Exec("CREATE TABLE selection(seq INTEGER PRIMARY KEY AUTOINCREMENT, handle INTEGER NOT NULL UNIQUE)");
        // b goes in before a, so b gets the lower seq. The expected selection has the same order,
        // which a migration sorting by path or handle would break.
        db.Exec("INSERT INTO selection(handle) VALUES(" + std::to_string(b) + "), (" + std::to_string(a) + ")");
    }
    Model model(Client("a"));
    EXPECT_EQ(model.Selection(), (std::vector<Text>{u"\\Workspace\\Art\\b.txt", u"\\Workspace\\Art\\a.txt"}));
    // An item on disk goes in by its path. The old table demanded a handle for each row, so this
    // also shows that the new one is in use.
    ASSERT_EQ(model.AddDiskItemToSelection(u"\\Workspace\\DiskItem\\tmp\\x.txt"), win::S_OK);
    EXPECT_EQ(model.Selection().size(), 3u);
    Database db((base / "a" / "workspace.db").string());
    Statement s = db.Prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Utf8(0), std::to_string(kWorkspaceSchemaVersion));
}

TEST_F(StoreTest, ABusyStoreEndsInAClearError) {
    ::setenv("QEL_STORE_BUSY_MS", "50", 1);
    // The variable is set only around this constructor, so the short wait holds for this model and
    // not for the connection opened next.
    Model waiting(Client("a"));
    ::unsetenv("QEL_STORE_BUSY_MS");
    Database other((base / "a" / "workspace.db").string());
    // Takes the write lock at once, without writing anything, and keeps it until the ROLLBACK
    // below.
    other.Exec("BEGIN IMMEDIATE");
    try {
        waiting.Transaction([&] { static_cast<void>(waiting.Workspace().SetProperty(u"Owner", u"x", 0)); });
        ADD_FAILURE() << "a write went through a held lock";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.Result(), kStoreBusy);
        EXPECT_NE(std::string(error.what()).find("busy"), std::string::npos) << error.what();
    }
    other.Exec("ROLLBACK");
    // The same model writes again once the lock is gone: the failed transaction has not left it
    // stuck halfway.
    EXPECT_EQ(waiting.Workspace().SetProperty(u"Owner", u"x", 0), win::S_OK);
}

// A database in its first moments, before its maker switched it into WAL
// mode, written by another process: switching it here waits for that
// process (which lets go after a while) instead of failing at once.
TEST_F(StoreTest, SwitchingADatabaseIntoWalModeWaitsForAnotherProcess) {
    struct Row {
        const char* name;
        std::function<void(const std::string&)> open;
    };
    const Row rows[] = {
        {"opened", [](const std::string& file) { Database opened(file); }},
        {"attached",
         [](const std::string& file) {
             // The main database is a separate file that nobody holds, so the wait can come only
             // from attaching `file`.
             Database main((fs::path(file).parent_path() / "main.db").string());
             main.Attach(file, "other");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = (base / (std::string(row.name) + ".db")).string();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            // Uses the SQLite library directly and not Database, so the file stays in its default
            // rollback journal mode and the switch to WAL is left to the parent.
            sqlite3* db = nullptr;
            // CREATE TABLE commits by itself and gives the file its first pages; the insert after
            // BEGIN IMMEDIATE then leaves a write transaction open. The long busy timeout lets the
            // later COMMIT wait for a reader in the parent.
            bool held = sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 30000) == SQLITE_OK &&
                        sqlite3_exec(db, "CREATE TABLE t(x); BEGIN IMMEDIATE; INSERT INTO t VALUES(1)", nullptr,
                                     nullptr, nullptr) == SQLITE_OK;
            const char answer = held ? 'y' : 'n';
            // Sent only after the attempt to take the lock, so the parent cannot open the file too
            // early. The child then sleeps 200 ms, during which the parent meets the lock.
            if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
            ::usleep(200 * 1000);
            const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(rc == SQLITE_OK ? 0 : 3);
        }
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_EQ(answer, 'y');
        try {
            row.open(file);
        } catch (const StoreError& error) {
            ADD_FAILURE() << error.what();
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit code 0 means that the child's COMMIT went through too: the switch to WAL neither
        // broke its transaction nor shut it out.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// Reads take no write lock, so they go on while another process writes to
// the workspace database; the check-out flags need this client root's id,
// which is made when the store opens, not by the first read that asks.
TEST_F(StoreTest, ReadingTheCheckOutFlagsGoesOnWhileAnotherProcessWrites) {
    Model alice(Client("alice"));
    Model bob(Client("bob"));
    bob.SetActor({u"bob", u"two"});
    bob.Workspace().Project("Art");
    Node* file = nullptr;
    ASSERT_EQ(bob.Import(*bob.Find(std::string_view("\\Workspace\\Art")), u"a.txt", "v1", u"first", &file), win::S_OK);
    // Bob holds the file, so alice's flags can be right only if her client root's id is compared
    // with his.
    ASSERT_EQ(bob.CheckOut(*file, true), win::S_OK);
    auto project = alice.TheStore().ServerProject(u"art");
    ASSERT_TRUE(project.has_value());
    alice.TheStore().SetLoaded(project->handle, true);
    Node* alices = alice.Find(std::string_view("\\Workspace\\Art\\a.txt"));
    ASSERT_NE(alices, nullptr);

    Database other((base / "alice" / "workspace.db").string());
    // Locks only alice's workspace database. The server database is another file and stays free.
    other.Exec("BEGIN IMMEDIATE");
    std::string flags;
    try {
        flags = alices->Get("WkspcFlags");
    } catch (const StoreError& error) {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(flags, std::to_string(kFlagCheckedOutByOther | kFlagCheckedOutExclusively));
    other.Exec("ROLLBACK");
}

// A check-in killed at each step leaves the version wholly there or not at
// all, and no damaged content object.
// In a command, which holds its objects back until it commits, as well.
TEST_F(StoreTest, ACheckInKilledHalfwayLeavesAConsistentStore) {
    // Two ways of checking in times three steps give six runs.
    std::vector<std::pair<bool, const char*>> runs;
    for (const bool inCommand : {false, true}) {
        for (const char* step : {"checkin.object-half-written", "checkin.object-written", "checkin.before-commit"}) {
            runs.emplace_back(inCommand, step);
        }
    }
    for (const auto& [inCommand, step] : runs) {
        SCOPED_TRACE(inCommand ? "in a command" : "outside a command");
        // Each run gets a workspace of its own, such as "k-checkin.before-commit", but they all
        // share the server "main".
        const std::string client = std::string(inCommand ? "k-" : "c-") + step;
        win::LONG handle = 0;
        {
            Model model(Client(client.c_str()));
            // Comes before the project and the file are made again, since an earlier run used the
            // same names on the same server.
            model.Clear();
            model.Workspace().Project("Art");
            Node* file = nullptr;
            ASSERT_EQ(model.Import(*model.Find(std::string_view("\\Workspace\\Art")), u"a.bin", "old", u"", &file),
                      win::S_OK);
            ASSERT_EQ(model.CheckOut(*file, true), win::S_OK);
            // Other bytes than "old", so the check-in has a new object to write. The step's name
            // at the end makes the contents differ between steps: for
            // "checkin.object-half-written" they are 100027 bytes.
            Write(model.WorkingFile(*file), std::string(100000, 'n') + step);
            handle = file->Handle();
        }
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            Model model(Client(client.c_str()));
            // The model calls the hook with the name of each step. At the wanted one the child
            // sends a byte and then sleeps in pause, so it never gets past that step.
            model.SetPauseHook([&](std::string_view at) {
                if (at != step) return;
                char one = 1;
                (void)!::write(ready[1], &one, 1);
                ::pause();
            });
            // Killed while it runs.
            if (inCommand) {
                static_cast<void>(test::RunOn(model, "\\Workspace\\Art\\a.bin", "CheckIn", {{0, "new"}}));
            } else {
                static_cast<void>(model.CheckIn(*model.FindByHandle(handle), u"new"));
            }
            ::_exit(0);
        }
        char one = 0;
        // Returns once the child stands at the step. SIGKILL cannot be caught, so no destructor or
        // rollback runs, and what is on disk is what the next model finds.
        ASSERT_EQ(::read(ready[0], &one, 1), 1) << step;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);

        Model after(Client(client.c_str()));
        auto versions = after.TheStore().Versions(handle);
        ASSERT_FALSE(versions.empty()) << step;
        // The three steps lie before the commit, so only the imported version may be there.
        EXPECT_EQ(versions.size(), 1u) << step << ": the version was committed before the kill";
        for (const auto& version : versions) {
            // Get gives nothing for an object that is missing or whose bytes do not fit its name,
            // so a value means the content is whole.
            EXPECT_TRUE(after.Contents().Get(version.checksum).has_value()) << step;
        }
        // The check-out still stands: a check-in that was not committed must not have given it up.
        EXPECT_EQ(after.TheStore().CheckOuts(handle).size(), 1u) << step;
        // Every object there is whole, and no temporary file is left.
        for (const auto& entry : fs::recursive_directory_iterator(after.Contents().Folder())) {
            if (!entry.is_regular_file()) continue;
            // An object's hash is split between its folder and its file name. Joined again, folder
            // "ab" and file "cd..." give "abcd...", the name Get expects.
            std::string name = entry.path().parent_path().filename().string() + entry.path().filename().string();
            EXPECT_NE(entry.path().parent_path().filename(), "tmp") << step << ": " << entry.path();
            // The EXPECT above does not stop the test, so a left-over file in tmp is passed over
            // here; its name is no hash.
            if (entry.path().parent_path().filename() != "tmp") {
                EXPECT_TRUE(after.Contents().Get(name).has_value()) << step << ": " << entry.path();
            }
        }
        // The check-in can be made again.
        EXPECT_EQ(after.CheckIn(*after.FindByHandle(handle), u"again"), win::S_OK) << step;
        // The imported version plus the one just made; the killed attempt has used up none.
        EXPECT_EQ(after.TheStore().Versions(handle).size(), 2u) << step;
    }
}

TEST_F(StoreTest, ContentObjectsAreStoredOnceAndNamedByTheirHash) {
    // Works on a folder alone, with no model or database behind it.
    ContentStore contents(base / "objects");
    std::string first = contents.Put("same bytes");
    std::string second = contents.Put("same bytes");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(contents.Get(first), std::optional<std::string>("same bytes"));
    Write(contents.PathOf(first), "tampered");
    // The file is still at its path, but its bytes no longer give its name. Get answers with
    // nothing, where Read throws a StoreError for a damaged object.
    EXPECT_FALSE(contents.Get(first).has_value());
}

} // namespace
} // namespace qelsvc
