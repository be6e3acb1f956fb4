#include "model/Postgres.h"

#include <cstdlib>
#include <memory>

#include "qelcontract/QelContract.h"

namespace qelsvc {

namespace {

using ConnInfo = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// The options of `url`, null when libpq cannot read it.
ConnInfo Parsed(std::string_view url) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(std::string(url).c_str(), &error);
    if (error) PQfreemem(error);
    return ConnInfo(options, &PQconninfoFree);
}

// A value in a key=value connection string.
std::string Quoted(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The options set in `options` as a key=value string without the password.
std::string WithoutPassword(const PQconninfoOption* options) {
    std::string out;
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        std::string_view key = o->keyword;
        std::string value = o->val ? o->val : "";
        if (value.empty() || key == "password") continue;
        if (!out.empty()) out += ' ';
        out += std::string(key) + '=' + Quoted(value);
    }
    return out;
}

bool IsUri(std::string_view url) { return url.starts_with("postgresql://") || url.starts_with("postgres://"); }

// How long a statement waits for a lock another client holds.
int BusyMs() {
    if (const char* text = std::getenv("QEL_STORE_BUSY_MS")) {
        const int value = std::atoi(text);
        if (value >= 0) return value;
    }
    return 5000;
}

// SQLSTATEs of a statement that lost to another client and may simply be
// run again: a deadlock, a serialization failure, a lock not granted in
// time, a statement cancelled by its timeout.
bool IsContention(std::string_view state) {
    return state == "40P01" || state == "40001" || state == "55P03" || state == "57014";
}

} // namespace

std::string RedactedUrl(std::string_view url) {
    if (IsUri(url)) {
        // postgresql://user:secret@host/db?password=secret
        std::string out(url);
        const std::size_t start = out.find("://") + 3;
        const std::size_t at = out.find('@', start);
        const std::size_t slash = out.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const std::size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
        }
        if (const std::size_t query = out.find('?'); query != std::string::npos) {
            std::string kept;
            std::size_t from = query + 1;
            while (from <= out.size()) {
                std::size_t end = out.find('&', from);
                if (end == std::string::npos) end = out.size();
                const std::string part = out.substr(from, end - from);
                if (!part.starts_with("password=") && !part.empty()) kept += (kept.empty() ? "" : "&") + part;
                from = end + 1;
            }
            out = out.substr(0, query) + (kept.empty() ? "" : "?" + kept);
        }
        return out;
    }
    const ConnInfo options = Parsed(url);
    if (!options) return "(a connection string that cannot be read)";
    // As the user wrote it where there is nothing to leave out.
    return CarriesPassword(url) ? WithoutPassword(options.get()) : std::string(url);
}

bool CarriesPassword(std::string_view url) {
    const ConnInfo options = Parsed(url);
    if (!options) return true;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) return true;
    }
    return false;
}

// --- PgResult ---

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        if (m_result) PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

PgResult::~PgResult() {
    if (m_result) PQclear(m_result);
}

long long PgResult::Int(int row, int column) const {
    return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
}

std::string PgResult::Utf8(int row, int column) const {
    return std::string(PQgetvalue(m_result, row, column), static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

std::string_view PgResult::Bytes(int row, int column) const {
    return std::string_view(PQgetvalue(m_result, row, column),
                            static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

long long PgResult::Affected() const {
    const char* text = m_result ? PQcmdTuples(m_result) : "";
    return *text ? std::strtoll(text, nullptr, 10) : 0;
}

// --- PgParams ---

PgParams& PgParams::Add(long long value) { return Add(std::string_view(std::to_string(value))); }

PgParams& PgParams::Add(bool value) { return Add(std::string_view(value ? "t" : "f")); }

PgParams& PgParams::Add(std::string_view utf8) {
    m_values.emplace_back(utf8);
    m_bytes.push_back(nullptr);
    m_lengths.push_back(0);
    m_formats.push_back(0);
    return *this;
}

PgParams& PgParams::Add(std::u16string_view text) { return Add(std::string_view(ToUtf8(text))); }

PgParams& PgParams::AddNull() {
    m_values.emplace_back();
    m_bytes.push_back(nullptr);
    m_lengths.push_back(0);
    m_formats.push_back(0);
    m_nulls.push_back(m_values.size() - 1);
    return *this;
}

PgParams& PgParams::AddBytes(const char* data, std::size_t size) {
    m_values.emplace_back();
    m_bytes.push_back(data);
    m_lengths.push_back(static_cast<int>(size));
    m_formats.push_back(1);
    return *this;
}

// --- PgConnection ---

PgConnection::PgConnection(const std::string& url) : m_url(url), m_shown(RedactedUrl(url)), m_busyMs(BusyMs()) {
    if (CarriesPassword(url)) {
        throw StoreError(kStoreFailed, "store: the server URL " + m_shown +
                                           " carries a password; keep it in libpq's password file (~/.pgpass or "
                                           "PGPASSFILE) or a service file (PGSERVICEFILE) instead");
    }
    Reconnect();
}

PgConnection::~PgConnection() {
    if (m_conn) PQfinish(m_conn);
}

void PgConnection::Reconnect() {
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) return;
    if (m_conn) PQfinish(m_conn);
    m_prepared.clear();
    m_conn = PQconnectdb(m_url.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string why = PQerrorMessage(m_conn);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        PQfinish(std::exchange(m_conn, nullptr));
        throw StoreError(kStoreFailed, "store: cannot reach the database server " + m_shown + ": " + why);
    }
    // The server's notices are no output of a host's (libpq would print them).
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    Exec("SET lock_timeout = " + std::to_string(m_busyMs));
}

void PgConnection::Fail(PGresult* result, std::string_view sql) {
    const char* stateField = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = stateField ? stateField : "";
    std::string why = result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (result) PQclear(result);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        throw StoreError(kStoreFailed, "store: the database server " + m_shown +
                                           " went away; nothing of this command was done: " + why);
    }
    if (IsContention(state)) throw StoreError(kStoreBusy, "the store is busy: " + why);
    // A name or check-out another client took between this command's look
    // and its write: what SQLite's one writer at a time would have told.
    if (state == "23505") {
        throw StoreError(qelcontract::results::kAlreadyExists, "store: another client made it meanwhile (" + why + ")");
    }
    std::string what(sql.substr(0, 80));
    throw StoreError(kStoreFailed, "store: " + why + " (in \"" + what + "\")");
}

bool PgConnection::Lost(PGresult* result) {
    if (m_depth > 0 || PQstatus(m_conn) == CONNECTION_OK) return false;
    // Outside a transaction nothing was begun: the server dropped the
    // connection (a restart, an administrator), so it is made again.
    PQclear(result);
    Reconnect();
    return true;
}

void PgConnection::Exec(const std::string& sql) {
    if (m_depth == 0) Reconnect();
    PGresult* result = PQexec(m_conn, sql.c_str());
    if (PQresultStatus(result) == PGRES_FATAL_ERROR && Lost(result)) result = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result, sql);
    PQclear(result);
}

PgResult PgConnection::Run(const std::string& sql, const PgParams& params, bool binary) {
    if (m_depth == 0) Reconnect();
    try {
        return RunOnce(sql, params, binary);
    } catch (const StoreError&) {
        if (m_depth > 0 || PQstatus(m_conn) == CONNECTION_OK) throw;
        Reconnect();
    }
    return RunOnce(sql, params, binary);
}

PgResult PgConnection::RunOnce(const std::string& sql, const PgParams& params, bool binary) {
    auto prepared = m_prepared.find(sql);
    if (prepared == m_prepared.end()) {
        const std::string name = "q" + std::to_string(m_prepared.size());
        PGresult* made = PQprepare(m_conn, name.c_str(), sql.c_str(), 0, nullptr);
        if (PQresultStatus(made) != PGRES_COMMAND_OK) Fail(made, sql);
        PQclear(made);
        prepared = m_prepared.emplace(sql, name).first;
    }
    const int count = static_cast<int>(params.m_values.size());
    std::vector<const char*> values(params.m_values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = params.m_bytes[i] ? params.m_bytes[i] : params.m_values[i].c_str();
    }
    for (std::size_t null : params.m_nulls) values[null] = nullptr;
    PGresult* result = PQexecPrepared(m_conn, prepared->second.c_str(), count, values.data(), params.m_lengths.data(),
                                      params.m_formats.data(), binary ? 1 : 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result, sql);
    return PgResult(result);
}

void PgConnection::CountWrite() {
    ++m_writes;
    if (m_depth == 0) {
        if (m_committed) m_committed();
    } else if (!m_writing) {
        m_readWrote = true;
    }
}

void PgConnection::Control(const char* sql) {
    PGresult* result = PQexec(m_conn, sql);
    if (PQresultStatus(result) == PGRES_FATAL_ERROR && Lost(result)) result = PQexec(m_conn, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) Fail(result, sql);
    PQclear(result);
}

void PgConnection::StartSnapshot() {
    m_readWrote = false;
    if (m_snapshot) m_snapshotValue = m_snapshot();
    Control("BEGIN ISOLATION LEVEL REPEATABLE READ");
    ++m_snapshots;
}

void PgConnection::BeginRead() {
    if (m_depth == 0) {
        Reconnect();
        m_failed = false;
        StartSnapshot();
    }
    ++m_depth;
}

void PgConnection::EndRead() {
    if (m_depth == 0) return;
    if (--m_depth > 0 || m_writing) return;
    PGresult* result = PQexec(m_conn, "COMMIT");
    const bool ended = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    // Ending a read loses nothing; what matters is that it ends.
    if (!ended) PQclear(PQexec(m_conn, "ROLLBACK"));
    if (ended && std::exchange(m_readWrote, false) && m_committed) m_committed();
}

void PgConnection::Begin() {
    if (!m_writing) {
        if (m_depth == 0) {
            Reconnect();
        } else {
            // The read around the write ends here; another begins after it.
            Control("COMMIT");
            if (std::exchange(m_readWrote, false) && m_committed) m_committed();
        }
        m_failed = false;
        Control("BEGIN");
        m_writing = true;
        m_writeBase = m_depth;
    }
    ++m_depth;
}

void PgConnection::EndWrite() {
    m_writing = false;
    ++m_ownChanges;
    if (m_depth > 0) StartSnapshot();
}

void PgConnection::Commit() {
    if (m_depth == 0) return;
    if (--m_depth > m_writeBase || !m_writing) return;
    if (m_failed) {
        PQclear(PQexec(m_conn, "ROLLBACK"));
        EndWrite();
        throw StoreError(kStoreFailed, "store: an inner step failed; nothing was changed");
    }
    PGresult* result = PQexec(m_conn, "COMMIT");
    // The server answers COMMIT of a transaction a statement failed in with
    // ROLLBACK: nothing of it was kept.
    const bool kept = PQresultStatus(result) == PGRES_COMMAND_OK && std::string_view(PQcmdStatus(result)) == "COMMIT";
    if (!kept) {
        m_writing = false;
        ++m_ownChanges;
        if (PQresultStatus(result) != PGRES_COMMAND_OK) Fail(result, "COMMIT");
        PQclear(result);
        throw StoreError(kStoreFailed,
                         "store: a step of this command failed on the database server; nothing was changed");
    }
    PQclear(result);
    if (m_committed) m_committed();
    EndWrite();
}

void PgConnection::Rollback() {
    if (m_depth == 0) return;
    if (--m_depth > m_writeBase || !m_writing) {
        m_failed = m_failed || m_writing;
        return;
    }
    PQclear(PQexec(m_conn, "ROLLBACK"));
    m_writing = false;
    ++m_ownChanges;
    if (m_depth > 0 && PQstatus(m_conn) == CONNECTION_OK) StartSnapshot();
}

} // namespace qelsvc
