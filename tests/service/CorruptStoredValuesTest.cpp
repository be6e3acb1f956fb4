// Numbers the store keeps as text, corrupted in the files: opening or
// reading the store refuses them with a StoreError that names the database,
// the key and the value, never a default (server 0, handle 0) or a crash.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <array>
#include <string>

#include "model/Sqlite.h"
#include "model/Store.h"

namespace qelsvc {
namespace {

namespace fs = std::filesystem;

// Makes small stores on disk, rewrites single numbers in their SQLite files behind the store's
// back, and checks what a fresh open and read do with them. Make builds a store and records two
// handles in the fixture, Write alters one of its databases by raw SQL, and OpenAndRead opens the
// location again and looks those handles up, so Make has to come first. One test runs that path
// with no corruption, as the control; the other runs it over a table of bad values.
constexpr std::array<win::LONG, 4> kExtremeIcon{INT32_MIN, INT32_MAX, 0, -1};

class CorruptStoredValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name becomes the folder name, which keeps the tests' stores apart
        // under one root. QEL_ROOT must be set, since a path can't be built from a null pointer.
        base = fs::path(std::getenv("QEL_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(base);
    }
    StoreLocation Location(const fs::path& at) const { return StoreLocation{at / "ws", at / "servers", "main"}; }
    // A store at `at` with an icon on a local node and on a server project.
    void Make(const fs::path& at) {
        auto store = OpenSqliteStore(Location(at));
        // The two nodes leave an icon in both databases: the icon cases below update workspace.db
        // as well as server.db, and Write insists on a changed row in either.
        local = store->AddNode(store->RootHandle(), NodeKind::Other, u"disk", u"\\Other\\");
        project = store->AddNode(store->WorkspaceHandle(), NodeKind::Project, u"Art", u"\\Project\\");
        store->SetIcon(local, kExtremeIcon);
        store->SetIcon(project, kExtremeIcon);
    }
    // Opens the store at `at` and reads both nodes.
    void OpenAndRead(const fs::path& at) {
        auto store = OpenSqliteStore(Location(at));
        for (win::LONG handle : {local, project}) {
            auto row = store->Node(handle);
            // Tests the row before its icon, so a missing node fails here with its handle instead
            // of being dereferenced. ASSERT returns from this function alone; the calling test
            // goes on.
            ASSERT_TRUE(row && row->icon) << handle;
            EXPECT_EQ(*row->icon, kExtremeIcon);
        }
    }
    static void Write(const fs::path& file, const std::string& sql) {
        sqlite3* db = nullptr;
        // SQLite creates a file that isn't there, so a mistyped path passes this check and shows
        // up at the statement, as a missing table.
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK) << file;
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        // An UPDATE that matches no row still returns SQLITE_OK. Without this check a misspelt key
        // would leave the store intact, and the case would test nothing.
        EXPECT_GE(sqlite3_changes(db), 1) << sql;
        // SQLite allocates the message, so it is released with SQLite's own function, after its
        // last use above. Freeing null, as after a success, does nothing.
        sqlite3_free(error);
        sqlite3_close(db);
    }
    fs::path base;
    win::LONG local = 0;
    win::LONG project = 0;
};

TEST_F(CorruptStoredValuesTest, AStoreReadsBackItsNumbersAtTheirLimits) {
    Make(base);
    OpenAndRead(base);
}

TEST_F(CorruptStoredValuesTest, ACorruptNumberIsRefusedNamingTheDatabaseTheKeyAndTheValue) {
    constexpr const char* kWorkspace = "ws/workspace.db";
    constexpr const char* kServer = "servers/main/server.db";
    // Picks the statement that does the damage: settings, meta, meta after emptying the registry,
    // or items.
    enum class Where { Setting, Meta, UnregisteredMeta, Icon };
    struct Case {
        const char* file;
        Where where;
        const char* key; // of the setting or meta value
        const char* value;
        const char* named; // the key as the message names it
    };
    // Some values probe the range rather than the syntax. 4294967297 is 2^32 + 1 and would turn
    // into 1 if cut to 32 bits; the 23 nines don't fit 64 bits either; 2147483648 is one more than
    // INT32_MAX. Others are forms that lenient parsers accept: a leading space, a plus sign, a hex
    // prefix or trailing letters.
    const Case cases[] = {
        {kWorkspace, Where::Setting, "root", "12abc", "setting root"},
        {kWorkspace, Where::Setting, "root", "", "setting root"},
        {kWorkspace, Where::Setting, "root", "+5", "setting root"},
        {kWorkspace, Where::Setting, "root", "0x40000001", "setting root"},
        {kWorkspace, Where::Setting, "workspace", " 5", "setting workspace"},
        {kWorkspace, Where::Setting, "workspace", "4294967297", "setting workspace"},
        {kWorkspace, Where::Setting, "workspace", "99999999999999999999999", "setting workspace"},
        {kWorkspace, Where::Setting, "workspace", "0", "setting workspace"},
        {kWorkspace, Where::Meta, "schema_version", "2x", "schema_version"},
        {kServer, Where::Meta, "schema_version", "0", "schema_version"},
        {kServer, Where::Meta, "schema_version", "one", "schema_version"},
        {kServer, Where::Meta, "server_index", "1x", "server_index"},
        {kServer, Where::Meta, "server_index", "-1", "server_index"},
        {kServer, Where::Meta, "server_index", "16", "server_index"},
        {kServer, Where::Meta, "server_index", "", "server_index"},
        {kServer, Where::UnregisteredMeta, "server_index", "x", "server_index"},
        {kWorkspace, Where::Icon, "", "1,2,3", "icon of item"},
        {kWorkspace, Where::Icon, "", "1,2,3,4,5", "icon of item"},
        {kWorkspace, Where::Icon, "", "1, 2,3,4", "icon of item"},
        {kServer, Where::Icon, "", "a,b,c,d", "icon of item 1"},
        {kServer, Where::Icon, "", "1,,3,4", "icon of item 1"},
        {kServer, Where::Icon, "", "1,2,3,2147483648", "icon of item 1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A numbered folder for each case (0, 1, 2 and so on) keeps one case's damage out of the
        // next.
        const fs::path at = base / std::to_string(n++);
        Make(at);
        // The text goes between single quotes unescaped, so a value or key in the table must not
        // contain a single quote.
        const std::string value = "'" + std::string(c.value) + "'";
        const std::string key = "'" + std::string(c.key) + "'";
        switch (c.where) {
            case Where::Setting:
                Write(at / c.file, "UPDATE settings SET value = " + value + " WHERE key = " + key);
                break;
            case Where::UnregisteredMeta:
                // As a server made before the registry: its index is read from the server.db found.
                Write(at / "servers" / "servers.db", "DELETE FROM servers");
                [[fallthrough]];
            case Where::Meta:
                Write(at / c.file, "UPDATE meta SET value = " + value + " WHERE key = " + key);
                break;
            case Where::Icon:
                // Hits whatever rows carry an icon, so the case needs no handle; that is why key
                // is empty in the icon cases.
                Write(at / c.file, "UPDATE items SET icon = " + value + " WHERE icon IS NOT NULL");
                break;
        }
        const std::string row = std::string(c.file) + " " + c.named + " \"" + c.value + "\"";
        try {
            OpenAndRead(at);
            // Reached when nothing was thrown, which includes a failed ASSERT inside OpenAndRead,
            // since that returns normally.
            ADD_FAILURE() << row << " was read";
        } catch (const StoreError& error) {
            const std::string what = error.what();
            EXPECT_EQ(error.Result(), kStoreFailed) << what;
            // The quotes keep the check meaningful for an empty value: it looks for two quote
            // characters, whereas a search for an empty string would succeed in any message.
            const std::string quoted = "\"" + std::string(c.value) + "\"";
            for (const std::string& named : {(at / c.file).string(), std::string(c.named), quoted}) {
                EXPECT_NE(what.find(named), std::string::npos) << row << ": \"" << what << "\" names no " << named;
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << row << ": " << error.what();
        }
    }
}

} // namespace
} // namespace qelsvc
