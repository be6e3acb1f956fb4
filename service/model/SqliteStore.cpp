// The store on SQLite: the workspace database is the connection's main
// schema and each open server database is attached as "s<index>", so that
// one transaction covers a command's changes to all of them. Its rooms:
// the rows (model/sqlite/Rows.h), the registry of servers with a
// connection of its own (ServerRegistry.h), the servers open here
// (OpenServerSet.h) and the schemas with their migrations (Schema.h).
#include <filesystem>
#include <system_error>

#include "model/ContentStore.h"
#include "model/Sqlite.h"
#include "model/Store.h"
#include "model/sqlite/OpenServerSet.h"
#include "model/sqlite/Rows.h"
#include "model/sqlite/Schema.h"
#include "model/sqlite/ServerRegistry.h"

namespace qelsvc {

namespace {

namespace fs = std::filesystem;

// What the rows stand on, made before them (a base ahead of SqliteRows).
struct SqliteConnection {
    SqliteConnection(const std::string& workspaceFile, fs::path serverRoot)
        : db(workspaceFile), registry(std::move(serverRoot)), servers(db, registry) {}
    Database db;
    ServerRegistry registry;
    OpenServerSet servers;
};

class SqliteStore final : private SqliteConnection, public SqliteRows {
public:
    // `serverRoot` empty: everything in memory.
    SqliteStore(const std::string& workspaceFile, fs::path serverRoot, const std::string& defaultServer)
        : SqliteConnection(workspaceFile, std::move(serverRoot)), SqliteRows(db, servers) {
        try {
            InTransaction(db, [&] {
                MigrateWorkspace(db);
                OpenRoots();
            });
        } catch (const StoreError& error) {
            throw NamingFile(workspaceFile, error);
        }
        servers.OpenAtStart(FromUtf8(defaultServer));
    }

    void Begin() override {
        if (!db.InTransaction()) servers.OpenRegistered();
        db.Begin();
    }
    std::optional<ReadStamp> Stamp() override {
        if (db.Writing()) return std::nullopt;
        const bool inSnapshot = db.InTransaction();
        if (inSnapshot && m_stamp && m_stampSnapshot == db.Snapshots() &&
            m_stamp->own == db.OwnChanges() + db.TotalChanges()) {
            return m_stamp;
        }
        ReadStamp stamp;
        // Writes outside a transaction are no transaction's end: SQLite's
        // count of the rows this connection changed covers them.
        stamp.own = db.OwnChanges() + db.TotalChanges();
        stamp.schemas.emplace_back("main", db.DataVersion("main"));
        for (const auto& [id, name] : servers.Open()) {
            const std::string schema = servers.OpenSchema(id);
            stamp.schemas.emplace_back(schema, db.DataVersion(schema));
        }
        if (inSnapshot) {
            m_stamp = stamp;
            m_stampSnapshot = db.Snapshots();
        }
        return stamp;
    }
    std::optional<std::uint64_t> SnapshotSerial() override {
        if (!db.InTransaction() || db.Writing()) return std::nullopt;
        // A row this connection changed inside the snapshot (a write that
        // went into the read's transaction), or a database it attached,
        // numbers it anew as well.
        if (const std::uint64_t changes = db.TotalChanges() + db.OwnChanges();
            db.Snapshots() != m_serialSnapshot || changes != m_serialChanges) {
            m_serialSnapshot = db.Snapshots();
            m_serialChanges = changes;
            ++m_serial;
        }
        return m_serial;
    }
    void BeginRead() override { db.BeginRead(); }
    void EndRead() override { db.EndRead(); }
    void Commit() override { db.Commit(); }
    void Rollback() override {
        db.Rollback();
        if (!db.InTransaction()) ReadRoots();
    }
    fs::path ObjectFolder(ServerId server) const override { return servers.ObjectFolder(server); }

    ServerId DefaultServer() const override { return servers.Default(); }

    Text ServerName(ServerId server) override {
        ServerId id = server == kDefaultServer ? servers.Default() : server;
        if (!registry.Names().count(id)) registry.Read();
        auto name = registry.Names().find(id);
        return name == registry.Names().end() ? Text() : name->second;
    }

    std::vector<ServerInfo> Servers() override { return Listed(registry.Read()); }
    std::vector<ServerInfo> OpenServers() const override { return Listed(servers.Open()); }

    std::optional<ServerId> UseServer(std::u16string_view name, bool create) override {
        return servers.Use(name, create);
    }

private:
    // What SnapshotSerial numbers: the snapshot and this connection's changes.
    std::uint64_t m_serial = 0;
    std::uint64_t m_serialSnapshot = 0;
    std::uint64_t m_serialChanges = 0;
    // The stamp worked out under snapshot m_stampSnapshot.
    std::optional<ReadStamp> m_stamp;
    std::uint64_t m_stampSnapshot = 0;

    static std::vector<ServerInfo> Listed(const std::map<ServerId, Text>& names) {
        std::vector<ServerInfo> out;
        for (const auto& [id, name] : names) out.push_back(ServerInfo{id, name});
        return out;
    }
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const StoreLocation& location) {
    std::error_code ec;
    fs::create_directories(location.workspaceDir, ec);
    if (ec)
        throw StoreError(kStoreFailed, "store: cannot make " + location.workspaceDir.string() + ": " + ec.message());
    // What the server root holds (password hashes among it) is its owner's alone.
    MakePrivateFolder(location.serverRoot);
    return std::make_unique<SqliteStore>((location.workspaceDir / "workspace.db").string(), location.serverRoot,
                                         location.server);
}

// Each call gives a separate store with one server, "local", and nothing remains when it is
// destroyed. The empty path is what makes the registry and the servers use ":memory:" and
// ObjectFolder return an empty path.
std::unique_ptr<Store> OpenMemoryStore() { return std::make_unique<SqliteStore>(":memory:", fs::path(), "local"); }

} // namespace qelsvc
