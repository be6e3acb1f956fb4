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

    // Nested transactions: the outermost Begin takes the write lock
    // (IMMEDIATE), the matching Commit makes everything durable at once.
    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_depth > 0; }
    // A read snapshot: several statements under one lock of the database
    // (inside a transaction, nothing more happens). Only reads belong in
    // it: a write would have to upgrade the read, which SQLite refuses at
    // once while another process writes instead of waiting.
    void BeginRead();
    void EndRead();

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
    // Exec, retrying while busy for as long as a statement would wait.
    void ExecWaiting(const std::string& sql);

    sqlite3* m_db = nullptr;
    int m_busyMs = 0;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    int m_depth = 0;
    bool m_failed = false; // an inner level rolled back: the outer commit rolls back too
};

// Runs a body as one transaction: committed when it returns, rolled back
// when it throws.
template <class Body>
auto InTransaction(Database& db, Body&& body) {
    db.Begin();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.Commit();
        } else {
            auto result = body();
            db.Commit();
            return result;
        }
    } catch (...) {
        db.Rollback();
        throw;
    }
}

} // namespace qelsvc
