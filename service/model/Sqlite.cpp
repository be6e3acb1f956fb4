#include "model/Sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "model/PrivateFiles.h"

namespace qelsvc {

namespace {

constexpr std::string_view kMemory = ":memory:";
constexpr std::size_t kHeaderBytes = 100;
constexpr char kHeaderMagic[] = "SQLite format 3"; // with its terminating zero: 16 bytes

// Why `file` is no database to open, "" when it looks like one. Damage
// past the header SQLite itself finds (a page count beyond the file's
// end, a malformed page) when it reads.
std::string WhyNotADatabase(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return ErrnoText(errno);
    struct stat st;
    char header[kHeaderBytes];
    std::string why;
    if (::fstat(fd, &st) != 0) {
        why = ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
    } else if (st.st_size == 0) {
        why = "it is empty";
    } else if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        why = "it is truncated to " + std::to_string(st.st_size) + " bytes";
    } else if (std::memcmp(header, kHeaderMagic, sizeof kHeaderMagic) != 0) {
        why = "it does not begin as an SQLite database";
    }
    ::close(fd);
    return why;
}

// Makes a new database at `file`: made beside it and linked in once SQLite
// has written its first page, so no process ever meets an empty file there
// (which would be refused as damaged). Another process making it meanwhile
// wins; its database is as good.
void MakeDatabase(const std::string& file) {
    std::random_device random;
    const std::filesystem::path target(file);
    const std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(random()) + ".tmp"))
            .string();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError(kStoreFailed, "store: cannot make " + file + ": " + ErrnoText(errno));
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    std::string what = db ? sqlite3_errmsg(db) : "out of memory";
    const int error = db ? sqlite3_system_errno(db) : 0;
    sqlite3_close(db);
    if (rc == SQLITE_OK && ::link(temporary.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        rc = SQLITE_CANTOPEN;
        what = ErrnoText(errno);
    } else if (error != 0) {
        what += " (" + ErrnoText(error) + ")";
    }
    ::unlink(temporary.c_str());
    if (rc != SQLITE_OK) throw StoreError(kStoreFailed, "store: cannot make " + file + ": " + what);
}

// Makes `file` when no file is there and refuses one that is not a
// database; only the owner reads it and the -wal and -shm files SQLite
// makes with its mode.
void PrepareFile(const std::string& file) {
    if (file == kMemory || file.empty()) return;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) throw StoreError(kStoreFailed, "store: cannot open " + file + ": " + ErrnoText(errno));
        MakeDatabase(file);
    }
    if (std::string why = WhyNotADatabase(file); !why.empty()) {
        throw StoreError(kStoreFailed,
                         "store: " + file + " is not a database the store can open (" + why + "); it is left as it is");
    }
    for (const char* suffix : {"", "-wal", "-shm"}) KeepPrivate(file + suffix);
}

// How long a statement waits for another process's lock before it fails
// with kStoreBusy (QEL_STORE_BUSY_MS overrides).
int BusyTimeoutMs() {
    // With "250" the wait is 250 ms, "0" does not wait at all, and "-1" falls through to 5000.
    if (const char* text = std::getenv("QEL_STORE_BUSY_MS")) {
        int value = std::atoi(text);
        if (value >= 0) return value;
    }
    return 5000;
}

} // namespace

std::optional<long long> WholeNumber(std::string_view text, long long lowest, long long highest) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) return std::nullopt;
    return value;
}

void BadStoredValue(std::string_view database, std::string_view key, std::string_view text, std::string_view expected) {
    throw StoreError(kStoreFailed, "store: " + std::string(database) + " holds a bad " + std::string(key) + " \"" +
                                       std::string(text) + "\" (" + std::string(expected) + " was expected)");
}

long long StoredNumber(std::string_view text, long long lowest, long long highest, std::string_view database,
                       std::string_view key) {
    if (std::optional<long long> value = WholeNumber(text, lowest, highest)) return *value;
    BadStoredValue(database, key, text,
                   "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest));
}

Statement& Statement::Bind(int index, long long value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The UTF-16 overload depends on
    // it, since its converted string is gone once Bind returns.
    sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::Bind(int index, std::u16string_view text) { return Bind(index, std::string_view(ToUtf8(text))); }

Statement& Statement::BindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
    sqlite3_bind_blob(m_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
}

// On an error the message is copied first, because Reset and later calls on the connection may
// replace it.
bool Statement::Step() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(m_stmt);
    std::string what = sqlite3_errmsg(db);
    Reset();
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw StoreError(kStoreBusy, "the store is busy: " + what);
    throw StoreError(kStoreFailed, "store: " + what);
}

void Statement::Run() {
    while (Step()) {}
}

std::string Statement::Utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

// Ends the read the statement may hold and clears its parameters, so no value of one use carries
// over to the next.
void Statement::Reset() {
    if (!m_stmt) return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Database::Database(const std::string& file) {
    PrepareFile(file);
    // Only ":memory:" is ever made here; every file is made by PrepareFile.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (file == kMemory ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string what = m_db ? CauseOf(rc, sqlite3_errmsg(m_db)) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(kStoreFailed, "store: cannot open " + file + ": " + what);
    }
    sqlite3_extended_result_codes(m_db, 0);
    m_busyMs = BusyTimeoutMs();
    sqlite3_busy_timeout(m_db, m_busyMs);
    try {
        ExecWaiting("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
    } catch (const StoreError& error) {
        sqlite3_close(m_db);
        throw NamingFile(file, error);
    }
    KeepWalFiles("main");
}

void Database::KeepWalFiles(const std::string& schema) {
    // The last connection to close checkpoints the log into the database
    // either way; kept, its -wal file is not removed then and made again
    // by the next process, so a run that only reads writes nothing of its
    // own. Cut to nothing after that checkpoint, the kept log holds no
    // frames the next process would read back and copy into the database
    // once more. A private database has no such files and refuses the
    // request, which changes nothing.
    int keep = 1;
    (void)sqlite3_file_control(m_db, schema.c_str(), SQLITE_FCNTL_PERSIST_WAL, &keep);
    Exec("PRAGMA " + schema + ".journal_size_limit=0");
}

std::string Database::CauseOf(int rc, const char* message) const {
    std::string cause = message;
    // SQLite's text for a failing system call ("disk I/O error", "unable to
    // open database file") says nothing of why; errno does.
    const int error = sqlite3_system_errno(m_db);
    const int primary = rc & 0xFF;
    if (error != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                       primary == SQLITE_READONLY || primary == SQLITE_PERM)) {
        cause += " (" + ErrnoText(error) + ")";
    }
    return cause;
}

StoreError NamingFile(const std::string& file, const StoreError& error) {
    std::string what = error.what();
    constexpr std::string_view kPrefix = "store: ";
    if (what.compare(0, kPrefix.size(), kPrefix) == 0) what.erase(0, kPrefix.size());
    if (what.find(file) != std::string::npos) return error;
    return StoreError(error.Result(), "store: " + file + ": " + what);
}

Database::~Database() {
    // sqlite3_close refuses a connection that still has unfinalized statements.
    for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void Database::Check(int rc, const char* what) const {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::string message = std::string(what) + ": " + CauseOf(rc, sqlite3_errmsg(m_db));
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw StoreError(kStoreBusy, "the store is busy: " + message);
    throw StoreError(kStoreFailed, "store: " + message);
}

std::string Database::FileOf(const std::string& schema) const {
    const char* file = sqlite3_db_filename(m_db, schema.c_str());
    return file && *file ? std::string(file) : std::string(":memory:");
}

void Database::Attach(const std::string& file, const std::string& schema) {
    ++m_ownChanges;
    PrepareFile(file);
    try {
        Statement attach = Prepare("ATTACH DATABASE ? AS " + schema);
        attach.Bind(1, std::string_view(file)).Run();
    } catch (const StoreError& error) {
        throw NamingFile(file, error);
    }
    try {
        ExecWaiting("PRAGMA " + schema + ".journal_mode=WAL");
        Exec("PRAGMA " + schema + ".synchronous=FULL");
    } catch (const StoreError& error) {
        Exec("DETACH DATABASE " + schema);
        throw NamingFile(file, error);
    }
    KeepWalFiles(schema);
}

int Database::TryExec(const std::string& sql, std::string& what) {
    char* error = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    what = error ? error : "";
    sqlite3_free(error);
    return rc;
}

void Database::Exec(const std::string& sql) {
    std::string what;
    int rc = TryExec(sql, what);
    if (rc != SQLITE_OK) Check(rc, what.c_str());
}

// Switching a database into WAL mode reads it and then takes its write
// lock, a step SQLite never waits for (it would wait while holding a read
// lock): busy is retried here, within the same wait as every other lock.
void Database::ExecWaiting(const std::string& sql) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kLongestPause{50};
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_busyMs);
    std::chrono::milliseconds pause{1};
    for (;;) {
        std::string what;
        int rc = TryExec(sql, what);
        if (rc == SQLITE_OK) return;
        if (rc != SQLITE_BUSY || Clock::now() >= deadline) Check(rc, what.c_str());
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
}

Statement Database::Prepare(const std::string& sql) {
    // The SQL text is the key, so two live handles of one text would share one cursor and one set
    // of parameters.
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        Check(sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                 nullptr),
              sql.c_str());
        it = m_statements.emplace(sql, stmt).first;
    }
    return Statement(it->second);
}

void Database::Control(const char* sql) {
    // Prepared once: a snapshot begins and ends at every call of the
    // service (neither statement names a database).
    Statement statement = Prepare(sql);
    statement.Run();
}

void Database::BeginRead() {
    if (m_depth == 0) {
        m_failed = false;
        Control("BEGIN DEFERRED");
        ++m_snapshots;
    }
    ++m_depth;
}

void Database::EndRead() {
    if (m_depth == 0) return;
    if (--m_depth > 0 || m_writing) return;
    try {
        Control("COMMIT");
    } catch (const StoreError&) {
        // Ending a read loses nothing; what matters is that it ends.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Database::Begin() {
    if (!m_writing) {
        // Reads open around the write: their snapshot ends here. While a
        // statement of theirs is still running it cannot end; the write
        // then goes into the read's transaction, which its end commits.
        if (m_depth > 0 && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            ++m_depth;
            return;
        }
        m_failed = false;
        try {
            // Not a cached statement: one prepared before a server was
            // attached would leave that server's database unlocked.
            Exec("BEGIN IMMEDIATE");
        } catch (...) {
            if (m_depth > 0) {
                sqlite3_exec(m_db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
                ++m_snapshots;
            }
            throw;
        }
        m_writing = true;
        m_writeBase = m_depth;
    }
    ++m_depth;
}

void Database::EndWrite() {
    m_writing = false;
    ++m_ownChanges;
    if (m_depth > 0) {
        sqlite3_exec(m_db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        ++m_snapshots;
    }
}

void Database::Commit() {
    if (m_depth == 0) return;
    if (--m_depth > m_writeBase || !m_writing) return;
    if (m_failed) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        EndWrite();
        throw StoreError(kStoreFailed, "store: an inner step failed; nothing was changed");
    }
    try {
        Control("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        EndWrite();
        throw;
    }
    EndWrite();
}

void Database::Rollback() {
    if (m_depth == 0) return;
    if (--m_depth > m_writeBase || !m_writing) {
        m_failed = m_failed || m_writing;
        return;
    }
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    EndWrite();
}

long long Database::DataVersion(const std::string& schema) {
    Statement statement = Prepare("PRAGMA " + schema + ".data_version");
    return statement.Step() ? statement.Int(0) : 0;
}

} // namespace qelsvc
