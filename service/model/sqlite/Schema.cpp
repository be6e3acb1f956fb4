#include "model/sqlite/Schema.h"

namespace qelsvc {

namespace {

// Tables both databases hold: nodes and their properties.
constexpr const char* kNodeTables = R"(
CREATE TABLE IF NOT EXISTS %.items(
  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, kind INTEGER NOT NULL,
  name TEXT NOT NULL, name_key TEXT NOT NULL, type_path TEXT NOT NULL, icon TEXT,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS %.items_by_name ON items(parent, name_key) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS %.items_by_parent ON items(parent, deleted, id);
CREATE TABLE IF NOT EXISTS %.props(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  value TEXT NOT NULL, flags INTEGER NOT NULL, UNIQUE(item, name_key));
)";

constexpr const char* kServerTables = R"(
CREATE TABLE IF NOT EXISTS %.versions(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, number INTEGER NOT NULL, time INTEGER NOT NULL,
  user TEXT NOT NULL, comment TEXT NOT NULL, size INTEGER NOT NULL, checksum TEXT NOT NULL, UNIQUE(item, number));
CREATE TABLE IF NOT EXISTS %.checkouts(
  item INTEGER NOT NULL, user TEXT NOT NULL, user_key TEXT NOT NULL, machine TEXT NOT NULL,
  workspace TEXT NOT NULL, exclusive INTEGER NOT NULL, time INTEGER NOT NULL,
  PRIMARY KEY(item, user_key, workspace));
CREATE TABLE IF NOT EXISTS %.labels(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  version INTEGER NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL, comment TEXT NOT NULL,
  UNIQUE(item, name_key));
CREATE TABLE IF NOT EXISTS %.refs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, v1 TEXT, v2 TEXT, v3 TEXT, v4 TEXT);
CREATE INDEX IF NOT EXISTS %.refs_by_item ON refs(item, id);
CREATE TABLE IF NOT EXISTS %.users(
  name_key TEXT PRIMARY KEY, name TEXT NOT NULL, password_hash TEXT NOT NULL, admin INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS %.members(
  group_key TEXT NOT NULL, group_name TEXT NOT NULL, user_key TEXT NOT NULL, user_name TEXT NOT NULL,
  PRIMARY KEY(group_key, user_key));
CREATE INDEX IF NOT EXISTS %.members_by_user ON members(user_key);
CREATE TABLE IF NOT EXISTS %.rights(
  item INTEGER NOT NULL, principal TEXT NOT NULL, principal_key TEXT NOT NULL, mask INTEGER NOT NULL,
  PRIMARY KEY(item, principal_key));
)";

constexpr const char* kWorkspaceTables = R"(
CREATE TABLE IF NOT EXISTS main.loaded(seq INTEGER PRIMARY KEY AUTOINCREMENT, project INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS main.selection(seq INTEGER PRIMARY KEY AUTOINCREMENT, handle INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS main.settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

// Since version 2: the working copies this client root wrote.
constexpr const char* kCopiesTable = R"(
CREATE TABLE IF NOT EXISTS main.copies(
  item INTEGER PRIMARY KEY, version INTEGER NOT NULL, checksum TEXT NOT NULL, path TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS main.copies_by_path ON copies(path);
)";

// Since workspace version 3: the tickets of the users logged on from this
// client root, one per server and user.
constexpr const char* kClientTicketsTable = R"(
CREATE TABLE IF NOT EXISTS main.tickets(
  server_key TEXT NOT NULL, user_key TEXT NOT NULL, user TEXT NOT NULL, ticket TEXT NOT NULL,
  PRIMARY KEY(server_key, user_key));
)";

// Since workspace version 4: the selection holds disk items too, which are
// no rows of the store, by their namespace path; the items selected before
// stay selected, in their order.
constexpr const char* kSelectedTable = R"(
CREATE TABLE IF NOT EXISTS main.selected(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, handle INTEGER UNIQUE, disk_path TEXT UNIQUE,
  CHECK((handle IS NULL) <> (disk_path IS NULL)));
)";
constexpr const char* kSelectionMoved = R"(
INSERT OR IGNORE INTO main.selected(seq, handle) SELECT seq, handle FROM main.selection ORDER BY seq;
DROP TABLE main.selection;
)";

bool HasTable(Database& db, const char* table) {
    Statement s = db.Prepare("SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?");
    s.Bind(1, std::string_view(table));
    return s.Step();
}

// Since server version 2: the log-ons of its users, each by the hash of
// its ticket. An earlier build would ignore them and let anybody act, so
// the version moves and such a build refuses the database.
constexpr const char* kServerTicketsTable = R"(
CREATE TABLE IF NOT EXISTS %.tickets(
  hash TEXT PRIMARY KEY, user TEXT NOT NULL, user_key TEXT NOT NULL, workspace TEXT NOT NULL,
  expires INTEGER NOT NULL);
)";

// Since workspace version 4: how each copy's file looked when its bytes
// were last written or hashed (CopyStat); a record from before has none,
// so its copy is read once and the record completed.
constexpr const char* kCopyStatColumns = R"(
ALTER TABLE main.copies ADD COLUMN size INTEGER NOT NULL DEFAULT -1;
ALTER TABLE main.copies ADD COLUMN mtime_ns INTEGER NOT NULL DEFAULT 0;
ALTER TABLE main.copies ADD COLUMN ctime_ns INTEGER NOT NULL DEFAULT 0;
ALTER TABLE main.copies ADD COLUMN inode INTEGER NOT NULL DEFAULT 0;
ALTER TABLE main.copies ADD COLUMN device INTEGER NOT NULL DEFAULT 0;
ALTER TABLE main.copies ADD COLUMN seen_ns INTEGER NOT NULL DEFAULT 0;
)";

// Since server version 3: the comment a user gave a check-out, shown to
// the others with who holds the file.
constexpr const char* kCheckOutComment = R"(
ALTER TABLE %.checkouts ADD COLUMN comment TEXT NOT NULL DEFAULT '';
)";

constexpr const char* kRegistryTables = R"(
CREATE TABLE IF NOT EXISTS servers(idx INTEGER PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE);
)";

// Tables and sequences of the id ranges of a server: the first id of each
// is (index << kServerShift) + 1.
constexpr const char* kRangedTables[] = {"items", "props", "versions", "labels", "refs"};

constexpr int kLowestSchemaVersion = 1; // what the first step records

// The version `schema` records (0 for a new database); a later one than
// `known` is refused, naming `what`.
int SchemaVersionOf(Database& db, const std::string& schema, const char* what, int known) {
    db.Exec("CREATE TABLE IF NOT EXISTS " + schema + ".meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    Statement s = db.Prepare("SELECT value FROM " + schema + ".meta WHERE key = 'schema_version'");
    if (!s.Step()) return 0;
    const int version =
        static_cast<int>(StoredNumber(s.Utf8(0), kLowestSchemaVersion, INT32_MAX, db.FileOf(schema), "schema_version"));
    if (version > known) {
        throw StoreError(kStoreTooNew, std::string("the ") + what + " has schema version " + std::to_string(version) +
                                           "; this service knows versions up to " + std::to_string(known));
    }
    return version;
}

void PutMeta(Database& db, const std::string& schema, const char* key, const std::string& value) {
    Statement s = db.Prepare("INSERT OR REPLACE INTO " + schema + ".meta(key, value) VALUES(?, ?)");
    s.Bind(1, std::string_view(key)).Bind(2, std::string_view(value)).Run();
}

// The server_index of `schema`'s meta table, nullopt when none is there.
std::optional<ServerId> ServerIndexIn(Database& db, const std::string& schema) {
    Statement s = db.Prepare("SELECT value FROM " + schema + ".meta WHERE key = 'server_index'");
    if (!s.Step()) return std::nullopt;
    return static_cast<ServerId>(StoredNumber(s.Utf8(0), 0, kMaxServers - 1, db.FileOf(schema), "server_index"));
}

void SeedSequence(Database& db, const std::string& schema, const char* table, long long last) {
    Statement s = db.Prepare("INSERT INTO " + schema + ".sqlite_sequence(name, seq) VALUES(?, ?)");
    s.Bind(1, std::string_view(table)).Bind(2, last).Run();
}

} // namespace

std::string ForSchema(const char* sql, const std::string& schema) {
    std::string out;
    for (const char* c = sql; *c; ++c) {
        if (*c == '%') {
            out += schema;
        } else {
            out += *c;
        }
    }
    return out;
}

std::string NameKey(std::u16string_view name) { return ToUtf8(LowerCase(name)); }

std::string SchemaName(ServerId server) { return "s" + std::to_string(server); }

void MakeRegistrySchema(Database& registry) {
    InTransaction(registry, [&] { registry.Exec(kRegistryTables); });
}

void MakeAbsentServerTables(Database& db) {
    db.Exec(ForSchema(kNodeTables, "temp"));
    db.Exec(ForSchema(kServerTables, "temp"));
    db.Exec(ForSchema(kServerTicketsTable, "temp"));
    db.Exec(ForSchema(kCheckOutComment, "temp"));
}

void MigrateWorkspace(Database& db) {
    const int from = SchemaVersionOf(db, "main", "workspace database", kWorkspaceSchemaVersion);
    for (int next = from + 1; next <= kWorkspaceSchemaVersion; ++next) {
        if (next == 1) {
            db.Exec(ForSchema(kNodeTables, "main"));
            db.Exec(kWorkspaceTables);
            // Local handles count from kLocalHandleBase.
            SeedSequence(db, "main", "items", kLocalHandleBase - 1);
        }
        // Copies written before have no record: the model takes one equal
        // to a version as made from it.
        if (next == 2) db.Exec(kCopiesTable);
        if (next == 3) db.Exec(kClientTicketsTable);
        if (next == 4) db.Exec(kCopyStatColumns);
        if (next == 5) {
            db.Exec(kSelectedTable);
            if (HasTable(db, "selection")) db.Exec(kSelectionMoved);
        }
        PutMeta(db, "main", "schema_version", std::to_string(next));
    }
}

void MigrateServer(Database& db, const std::string& schema, ServerId id, const Text& name) {
    const int from = SchemaVersionOf(db, schema, "server database", kServerSchemaVersion);
    for (int next = from + 1; next <= kServerSchemaVersion; ++next) {
        if (next == 1) {
            db.Exec(ForSchema(kNodeTables, schema));
            db.Exec(ForSchema(kServerTables, schema));
            if (id != 0) {
                for (const char* table : kRangedTables) {
                    SeedSequence(db, schema, table, static_cast<long long>(id) << kServerShift);
                }
            }
        }
        if (next == 2) db.Exec(ForSchema(kServerTicketsTable, schema));
        if (next == 3) db.Exec(ForSchema(kCheckOutComment, schema));
        PutMeta(db, schema, "schema_version", std::to_string(next));
    }
    if (std::optional<ServerId> recorded = ServerIndexIn(db, schema)) {
        if (*recorded != id) {
            throw StoreError(kStoreFailed, "store: server " + ToUtf8(name) + " records index " +
                                               std::to_string(*recorded) + " but the registry gives it " +
                                               std::to_string(id));
        }
        return;
    }
    PutMeta(db, schema, "server_index", std::to_string(id));
}

std::optional<ServerId> RecordedServerIndex(const std::filesystem::path& file) {
    Database probe(file.string());
    Statement table = probe.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!table.Step() || table.Int(0) == 0) return std::nullopt;
    table.Reset();
    return ServerIndexIn(probe, "main");
}

} // namespace qelsvc
