/*
 * Builds the PostgreSQL schemas of the registry and of single servers, and brings older ones up to
 * kPostgresSchemaVersion one step at a time. Both migrations take the same advisory lock first,
 * then read `schema_version` from a meta table, run the steps above it and record each one. The
 * SQL of a server is a template whose marks are filled in as plain text before it runs.
 * MigratePgRegistry opens its own transaction, while MigratePgServer relies on its caller's, so
 * that a failed step and its version number are undone together.
 */
#include "model/postgres/Schema.h"

#include "model/Sqlite.h"

namespace qelsvc {

namespace {

// Taken by every client that makes or migrates schemas, so that two never
// do it at once (CREATE ... IF NOT EXISTS alone races).
constexpr long long kSchemaLock = 0x71656C00; // "qel\0"

// Runs at each registry migration before the version is known, so every statement here must do no
// harm when repeated; qel.meta in particular has to exist before RecordedVersion selects from it.
constexpr const char* kRegistryTables = R"(
CREATE SCHEMA IF NOT EXISTS qel;
CREATE TABLE IF NOT EXISTS qel.meta(key text PRIMARY KEY, value text NOT NULL);
CREATE TABLE IF NOT EXISTS qel.servers(idx integer PRIMARY KEY CHECK (idx >= 0 AND idx < 16),
  name text NOT NULL, name_key text NOT NULL UNIQUE);
CREATE SEQUENCE IF NOT EXISTS qel.changes;
)";

// The tables of one server, as the SQLite server database holds them; the
// order of rows SQLite keeps by rowid is a `seq` column here. Handles and
// identifiers come from sequences in the server's range, which end where
// the range does; an exclusive check-out is one per file by the index.
constexpr const char* kServerTables = R"(
CREATE SCHEMA %;
CREATE TABLE %.meta(key text PRIMARY KEY, value text NOT NULL);
CREATE SEQUENCE %.items_id START WITH $FIRST MINVALUE $FIRST MAXVALUE $LAST;
CREATE SEQUENCE %.versions_id START WITH $FIRST MINVALUE $FIRST MAXVALUE $LAST;
CREATE SEQUENCE %.labels_id START WITH $FIRST MINVALUE $FIRST MAXVALUE $LAST;
CREATE SEQUENCE %.refs_id START WITH $FIRST MINVALUE $FIRST MAXVALUE $LAST;
CREATE TABLE %.items(id integer PRIMARY KEY DEFAULT nextval('%.items_id'), parent integer NOT NULL,
  kind integer NOT NULL, name text NOT NULL, name_key text NOT NULL, type_path text NOT NULL, icon text,
  deleted boolean NOT NULL DEFAULT false);
CREATE UNIQUE INDEX items_by_name ON %.items(parent, name_key) WHERE NOT deleted;
CREATE INDEX items_by_parent ON %.items(parent, deleted, id);
CREATE TABLE %.props(id bigserial PRIMARY KEY, item integer NOT NULL, name text NOT NULL, name_key text NOT NULL,
  value text NOT NULL, flags integer NOT NULL, UNIQUE(item, name_key));
CREATE TABLE %.versions(id integer PRIMARY KEY DEFAULT nextval('%.versions_id'), item integer NOT NULL,
  number integer NOT NULL, time bigint NOT NULL, "user" text NOT NULL, comment text NOT NULL, size bigint NOT NULL,
  checksum text NOT NULL, UNIQUE(item, number));
CREATE TABLE %.checkouts(seq bigserial, item integer NOT NULL, "user" text NOT NULL, user_key text NOT NULL,
  machine text NOT NULL, workspace text NOT NULL, exclusive boolean NOT NULL, time bigint NOT NULL,
  PRIMARY KEY(item, user_key, workspace));
CREATE UNIQUE INDEX checkouts_exclusive ON %.checkouts(item) WHERE exclusive;
CREATE TABLE %.labels(id integer PRIMARY KEY DEFAULT nextval('%.labels_id'), item integer NOT NULL,
  name text NOT NULL, name_key text NOT NULL, version integer NOT NULL, time bigint NOT NULL, "user" text NOT NULL,
  comment text NOT NULL, UNIQUE(item, name_key));
CREATE TABLE %.refs(id integer PRIMARY KEY DEFAULT nextval('%.refs_id'), item integer NOT NULL,
  v1 text, v2 text, v3 text, v4 text);
CREATE INDEX refs_by_item ON %.refs(item, id);
CREATE TABLE %.users(seq bigserial, name_key text PRIMARY KEY, name text NOT NULL, password_hash text NOT NULL,
  admin boolean NOT NULL);
CREATE TABLE %.members(seq bigserial, group_key text NOT NULL, group_name text NOT NULL, user_key text NOT NULL,
  user_name text NOT NULL, PRIMARY KEY(group_key, user_key));
CREATE INDEX members_by_user ON %.members(user_key);
CREATE TABLE %.rights(seq bigserial, item integer NOT NULL, principal text NOT NULL, principal_key text NOT NULL,
  mask integer NOT NULL, PRIMARY KEY(item, principal_key));
CREATE TABLE %.tickets(hash text PRIMARY KEY, "user" text NOT NULL, user_key text NOT NULL,
  workspace text NOT NULL, expires bigint NOT NULL);
CREATE TABLE %.objects(name text PRIMARY KEY, size bigint NOT NULL);
CREATE TABLE %.chunks(name text NOT NULL, seq integer NOT NULL, bytes bytea NOT NULL, PRIMARY KEY(name, seq));
)";

// The search goes on behind the inserted text, so `by` may itself contain `what` without being
// replaced again. "%.items" with "qel_s3" for "%" becomes "qel_s3.items". `what` must not be
// empty, as an empty text is found at every position.
std::string Replaced(std::string text, std::string_view what, const std::string& by) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size())) {
        text.replace(at, what.size(), by);
    }
    return text;
}

// The version `table` (a meta table) records, 0 for none; a later one than
// this build knows is refused, naming `what`.
int RecordedVersion(PgConnection& db, const std::string& table, const std::string& what) {
    PgResult r = db.Run("SELECT value FROM " + table + " WHERE key = 'schema_version'");
    if (r.Rows() == 0) return 0;
    // The lower bound is 1 because 0 is the answer for a meta table without a version; the upper
    // one lets the cast to int keep the value.
    const int version = static_cast<int>(StoredNumber(r.Utf8(0, 0), 1, INT32_MAX, db.Shown(), "schema_version"));
    if (version > kPostgresSchemaVersion) {
        throw StoreError(kStoreTooNew, "the " + what + " has schema version " + std::to_string(version) +
                                           "; this service knows versions up to " +
                                           std::to_string(kPostgresSchemaVersion));
    }
    return version;
}

// Inserts the key or overwrites its value, so the steps of one migration leave a single
// `schema_version` row that moves from 1 to 2.
void PutMeta(PgConnection& db, const std::string& table, const char* key, const std::string& value) {
    db.Run("INSERT INTO " + table + "(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
           PgParams().Add(key).Add(value));
}

} // namespace

// Lower case letters, "_" and digits need no quotes in SQL, so the same text serves in statements
// and in the comparison with pg_namespace: server 3 gives "qel_s3".
std::string PgServerSchema(ServerId server) { return "qel_s" + std::to_string(server); }

// No "%" survives, so SQL passed here cannot hold a LIKE pattern or a modulo.
std::string ForPgSchema(std::string_view sql, const std::string& schema) {
    return Replaced(std::string(sql), "%", schema);
}

void MigratePgRegistry(PgConnection& db) {
    InTransaction(db, [&] {
        // Held until the transaction ends: a second client waits here, then finds the finished
        // tables and the recorded version.
        db.Run("SELECT pg_advisory_xact_lock($1)", PgParams().Add(kSchemaLock));
        db.Exec(kRegistryTables);
        // Read after the tables are made; on a new database qel.meta has no version row yet and
        // this gives 0.
        const int from = RecordedVersion(db, "qel.meta", "registry of servers on " + db.Shown());
        // Which database this is, whatever URL names it (a client root's
        // workspace belongs to one).
        db.Exec(
            "INSERT INTO qel.meta(key, value) VALUES('database_id', md5(random()::text || clock_timestamp()::text))"
            " ON CONFLICT(key) DO NOTHING");
        // Steps past the first go here, each recording its version.
        for (int next = from + 1; next <= kPostgresSchemaVersion; ++next) {
            PutMeta(db, "qel.meta", "schema_version", std::to_string(next));
        }
    });
}

// Outside a transaction the lock would be gone as soon as its own statement ended, and a failure
// halfway would leave part of a schema behind.
void MigratePgServer(PgConnection& db, ServerId id, const Text& name) {
    db.Run("SELECT pg_advisory_xact_lock($1)", PgParams().Add(kSchemaLock));
    const std::string schema = PgServerSchema(id);
    // Asks the catalogue first, since a SELECT from a meta table that does not exist would make
    // PostgreSQL refuse the rest of the transaction.
    PgResult there = db.Run("SELECT 1 FROM pg_namespace WHERE nspname = $1", PgParams().Add(schema));
    int from = 0;
    if (there.Rows() > 0) from = RecordedVersion(db, schema + ".meta", "server database " + ToUtf8(name));
    // A new server runs steps 1 and 2, one at version 1 runs step 2 alone, and one at version 2
    // runs none.
    for (int next = from + 1; next <= kPostgresSchemaVersion; ++next) {
        if (next == 1) {
            // Server 0 gets the ids 1 to (1 << kServerShift) - 1, and server 1 starts at (1 <<
            // kServerShift) + 1. The multiple itself is nobody's id, which keeps 0 free. The shift
            // is done in 64 bits so that the upper end cannot overflow.
            const long long first = (static_cast<long long>(id) << kServerShift) + 1;
            const long long last = (static_cast<long long>(id + 1) << kServerShift) - 1;
            db.Exec(Replaced(Replaced(ForPgSchema(kServerTables, schema), "$FIRST", std::to_string(first)), "$LAST",
                             std::to_string(last)));
            PutMeta(db, schema + ".meta", "server_index", std::to_string(id));
        }
        // 2: a check-out keeps the comment its user gave it.
        if (next == 2) {
            // New servers come through here too, so kServerTables must stay without this column.
            // The default gives rows that are already there a value for NOT NULL.
            db.Exec(ForPgSchema("ALTER TABLE %.checkouts ADD COLUMN comment text NOT NULL DEFAULT ''", schema));
        }
        PutMeta(db, schema + ".meta", "schema_version", std::to_string(next));
    }
}

} // namespace qelsvc
