// A thin layer over libpq: one connection to a database server, prepared
// statements cached by their text, nested transactions and errors as
// StoreError, the way model/Sqlite.h does it for SQLite.
//
// Passwords never pass through here: a connection string that carries one
// is refused (libpq takes it from its password file or a service file), and
// every text this layer shows names the server by RedactedUrl.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/StoreError.h"
#include "model/InTransaction.h"
#include "model/Text.h"

namespace qelsvc {

// `url` (a libpq connection string or a postgresql:// URI) as it may be
// shown: the same with any password left out.
std::string RedactedUrl(std::string_view url);
// Whether `url` carries a password (or cannot be read at all).
bool CarriesPassword(std::string_view url);

// The rows of a statement; columns in text form, bytea ones as raw bytes
// where the statement asked for binary results.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* result) : m_result(result) {}
    PgResult(PgResult&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    int Rows() const { return m_result ? PQntuples(m_result) : 0; }
    bool IsNull(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }
    long long Int(int row, int column) const;
    bool Bool(int row, int column) const { return Utf8(row, column) == "t"; }
    std::string Utf8(int row, int column) const;
    Text Text16(int row, int column) const { return FromUtf8(Utf8(row, column)); }
    std::string_view Bytes(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    long long Affected() const;

private:
    PGresult* m_result = nullptr;
};

// The parameters of one statement, in text form ($1, $2, … in order).
class PgParams {
public:
    PgParams& Add(long long value);
    PgParams& Add(int value) { return Add(static_cast<long long>(value)); }
    PgParams& Add(bool value);
    PgParams& Add(std::string_view utf8);
    PgParams& Add(const char* utf8) { return Add(std::string_view(utf8)); }
    PgParams& Add(const std::string& utf8) { return Add(std::string_view(utf8)); }
    PgParams& Add(std::u16string_view text);
    PgParams& Add(const Text& text) { return Add(std::u16string_view(text)); }
    PgParams& AddNull();
    // Bytes handed over as they are (a bytea), not copied.
    PgParams& AddBytes(const char* data, std::size_t size);

private:
    friend class PgConnection;
    std::vector<std::string> m_values;
    std::vector<const char*> m_bytes; // non-null: a binary parameter's bytes
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
    std::vector<std::size_t> m_nulls; // positions of NULL parameters
};

class PgConnection {
public:
    // Connects; StoreError (kStoreFailed) naming the redacted URL when the
    // server cannot be reached or `url` carries a password. Lock waits
    // last at most QEL_STORE_BUSY_MS milliseconds, as SQLite's.
    explicit PgConnection(const std::string& url);
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection();

    // Runs statements without parameters (several joined by ";").
    void Exec(const std::string& sql);
    // Runs one statement, prepared once per connection; `binary` asks for
    // the columns in binary form (for bytea).
    PgResult Run(const std::string& sql, const PgParams& params = {}, bool binary = false);
    // What messages name: the URL without its password.
    const std::string& Shown() const { return m_shown; }

    // Nested transactions as Database's: a write transaction (READ
    // COMMITTED: each statement sees what others committed, row locks
    // decide between writers), read snapshots (REPEATABLE READ) around it.
    void Begin();
    void Commit();
    void Rollback();
    void BeginRead();
    void EndRead();
    bool InTransaction() const { return m_depth > 0; }
    bool Writing() const { return m_writing; }
    std::uint64_t OwnChanges() const { return m_ownChanges; }
    std::uint64_t Snapshots() const { return m_snapshots; }
    // Statements that changed rows (counted by the caller) since opening.
    std::uint64_t Writes() const { return m_writes; }
    // Notes a statement that changed rows: outside a transaction it is
    // committed already, inside a read snapshot it is when the read ends.
    void CountWrite();
    // Runs at the end of every write transaction that committed (and after
    // a write outside a transaction): what tells the other clients.
    void OnCommitted(std::function<void()> hook) { m_committed = std::move(hook); }
    // Runs just before a snapshot begins; the value it gives is kept for
    // the snapshot (SnapshotValue).
    void OnSnapshot(std::function<long long()> hook) { m_snapshot = std::move(hook); }
    long long SnapshotValue() const { return m_snapshotValue; }

private:
    [[noreturn]] void Fail(PGresult* result, std::string_view sql);
    // Connects again after the server went away, outside a transaction.
    void Reconnect();
    // Whether `result` (then freed) failed because the server dropped the
    // connection outside a transaction, which is made again.
    bool Lost(PGresult* result);
    PgResult RunOnce(const std::string& sql, const PgParams& params, bool binary);
    void Control(const char* sql);
    void StartSnapshot();
    void EndWrite();

    PGconn* m_conn = nullptr;
    std::string m_url;
    std::string m_shown;
    int m_busyMs = 5000;
    std::unordered_map<std::string, std::string> m_prepared; // text -> statement name
    int m_depth = 0;
    bool m_failed = false;
    bool m_writing = false;
    bool m_readWrote = false; // a write went into the read snapshot
    int m_writeBase = 0;
    std::uint64_t m_ownChanges = 0;
    std::uint64_t m_snapshots = 0;
    std::uint64_t m_writes = 0;
    long long m_snapshotValue = 0;
    std::function<void()> m_committed;
    std::function<long long()> m_snapshot;
};

} // namespace qelsvc
