// A thin layer over SQLite: one connection, cached prepared statements,
// nested transactions and errors as exceptions that carry a result code.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/StoreError.h"
#include "model/InTransaction.h"
#include "model/Text.h"
#include "qelplat/types.h"

namespace qelsvc {

// `error` with its message naming `file` (the database it arose in).
StoreError NamingFile(const std::string& file, const StoreError& error);

// Numbers the store keeps as text (settings, meta values, the parts of an
// icon). A whole number is decimal and nothing else: no sign but '-', no
// blanks, nothing before or after it; nullopt for anything else or a
// value outside `lowest`..`highest`.
std::optional<long long> WholeNumber(std::string_view text, long long lowest, long long highest);
// A stored text that is not what `expected` says: StoreError naming the
// database, the key and the text.
[[noreturn]] void BadStoredValue(std::string_view database, std::string_view key, std::string_view text,
                                 std::string_view expected);
// The stored number under `key` of `database`, else BadStoredValue.
long long StoredNumber(std::string_view text, long long lowest, long long highest, std::string_view database,
                       std::string_view key);

class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { Reset(); }

    // Binding by 1-based position; each returns *this for chaining.
    Statement& Bind(int index, long long value);
    Statement& Bind(int index, std::string_view utf8);
    Statement& Bind(int index, std::u16string_view text);
    Statement& BindNull(int index);
    Statement& BindBlob(int index, const void* data, std::size_t size);
    // One step: true while a row is there.
    bool Step();
    // Runs the statement to its end.
    void Run();
    long long Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string Utf8(int column) const;
    Text Text16(int column) const { return FromUtf8(Utf8(column)); }
    void Reset();

private:
    sqlite3_stmt* m_stmt;
};

class Database {
public:
    // Opens the file, in WAL mode with bounded busy waits (also for the
    // switch into WAL mode). A file is made only where none is there;
    // anything else that is no database (empty, truncated, garbage) is
    // refused naming it. Database files are the owner's alone (0600).
    // ":memory:" gives a private database.
    explicit Database(const std::string& file);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Attaches another file under `schema`, made and refused as above, also
    // in WAL mode.
    void Attach(const std::string& file, const std::string& schema);
    void Exec(const std::string& sql);
    // A cached statement: reset when the Statement handle goes out of
    // scope, so one statement serves one use at a time.
    Statement Prepare(const std::string& sql);
    // The file behind `schema` ("main", an attached name), ":memory:" for
    // a private database; what a message names.
    std::string FileOf(const std::string& schema = "main") const;
    long long LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    int Changes() const { return sqlite3_changes(m_db); }
    // Rows this connection inserted, changed or deleted since it opened.
    std::uint64_t TotalChanges() const { return static_cast<std::uint64_t>(sqlite3_total_changes64(m_db)); }

    // Nested transactions: the outermost Begin takes the write lock
    // (IMMEDIATE), the matching Commit makes everything durable at once.
    // A Begin inside a read snapshot ends the snapshot first and waits for
    // the write lock like any writer (SQLite refuses at once to upgrade a
    // read while another process writes); the snapshot begins anew after
    // the matching Commit or Rollback, so the reads after the write see it.
    // (While a statement of the read still runs, the read cannot end: the
    // write then goes into its transaction, committed when the read ends.)
    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_depth > 0; }
    // No transaction of SQLite's is open (neither a write nor a read
    // snapshot): what is done now stays whatever happens after.
    bool Autocommit() const { return sqlite3_get_autocommit(m_db) != 0; }
    bool Writing() const { return m_writing; }
    // A read snapshot: several statements under one lock of the database
    // (inside a transaction, nothing more happens).
    void BeginRead();
    void EndRead();

    // Counts what this connection did that may change what it reads:
    // write transactions ended, databases attached, snapshots begun (so a
    // value worked out under one snapshot is known to belong to it).
    std::uint64_t OwnChanges() const { return m_ownChanges; }
    std::uint64_t Snapshots() const { return m_snapshots; }
    // SQLite's data_version of `schema`: it moves when another connection
    // commits a change to that database. It starts the read of `schema`
    // in the current snapshot, so that what follows reads the same state.
    long long DataVersion(const std::string& schema);

    // Turns a result code of SQLite into an exception (never returns for
    // an error).
    void Check(int rc, const char* what) const;

private:
    // SQLite's message for `rc` with the system's error where a system
    // call failed.
    std::string CauseOf(int rc, const char* message) const;
    // Opens the outermost level with `begin`; inner levels only count.
    void Enter(const char* begin);
    // The result of running `sql`, SQLite's message in `what`.
    int TryExec(const std::string& sql, std::string& what);
    // Leaves the -wal and -shm files of `schema` in place when it closes.
    void KeepWalFiles(const std::string& schema);
    // Exec, retrying while busy for as long as a statement would wait.
    void ExecWaiting(const std::string& sql);
    // Runs a cached statement of transaction control ("BEGIN", "COMMIT").
    void Control(const char* sql);
    // The end of the write transaction: a snapshot begins again where reads
    // were open around it.
    void EndWrite();

    sqlite3* m_db = nullptr;
    int m_busyMs = 0;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    int m_depth = 0;
    bool m_failed = false; // an inner level rolled back: the outer commit rolls back too
    bool m_writing = false;
    int m_writeBase = 0; // the depth the write transaction began at (reads open around it)
    std::uint64_t m_ownChanges = 0;
    std::uint64_t m_snapshots = 0;
};

} // namespace qelsvc
