/*
 * Maps server names to the small indexes that tell their id ranges apart, and keeps that mapping
 * in a SQLite table other processes may change too. A lookup first rereads the table, then tries
 * the server's folder on disk, and only then takes a new index, if the caller allows one.
 * Registration repeats the name check inside its transaction, since the earlier read may be stale
 * by then. The cached map is refilled as a whole by each read.
 */
#include "model/sqlite/ServerRegistry.h"

#include <system_error>

#include "model/sqlite/Schema.h"

namespace qelsvc {

namespace fs = std::filesystem;

// An empty root gives a registry in memory, with no folders to search.
ServerRegistry::ServerRegistry(fs::path serverRoot)
    : m_serverRoot(std::move(serverRoot)),
      m_db(m_serverRoot.empty() ? std::string(":memory:") : (m_serverRoot / "servers.db").string()) {
    try {
        MakeRegistrySchema(m_db);
    } catch (const StoreError& error) {
        throw NamingFile(m_db.FileOf(), error);
    }
}

// The returned reference is to the cached map, which the next call clears and refills, so don't
// hold iterators into it across calls.
const std::map<ServerId, Text>& ServerRegistry::Read() {
    Statement s = m_db.Prepare("SELECT idx, name FROM servers ORDER BY idx");
    m_names.clear();
    while (s.Step()) m_names[static_cast<ServerId>(s.Int(0))] = s.Text16(1);
    return m_names;
}

bool ServerRegistry::Changed() {
    // SQLite moves this number when another connection commits, not for this connection's own
    // writes. While the cached map is empty the answer stays true.
    Statement version = m_db.Prepare("PRAGMA data_version");
    long long now = version.Step() ? version.Int(0) : 0;
    version.Reset();
    if (now == m_dataVersion && !m_names.empty()) return false;
    m_dataVersion = now;
    return true;
}

fs::path ServerRegistry::Folder(std::u16string_view name) const {
    return m_serverRoot.empty() ? fs::path() : m_serverRoot / ToUtf8(name);
}

std::optional<ServerId> ServerRegistry::Lookup(std::u16string_view name, bool create) {
    if (std::optional<ServerId> id = RegisteredIndex(name)) return id;
    // A server made before the registry: its folder is there.
    fs::path file = m_serverRoot.empty() ? fs::path() : Folder(name) / "server.db";
    std::error_code ec;
    bool found = !file.empty() && fs::exists(file, ec);
    if (!found && !create) return std::nullopt;
    // A server.db found on disk is registered even when `create` is false. It keeps its recorded
    // index because its row ids were started from that index.
    return Register(name, found ? RecordedServerIndex(file) : std::nullopt, found);
}

std::optional<ServerId> ServerRegistry::RegisteredIndex(std::u16string_view name) {
    for (const auto& [id, known] : Read()) {
        if (EqualNoCase(known, name)) return id;
    }
    return std::nullopt;
}

// Whether the server root holds a server.db that is not registered and
// records no index (one made before the registry).
bool ServerRegistry::HasServerWithoutIndex(const std::map<ServerId, Text>& registered) const {
    if (m_serverRoot.empty()) return false;
    // With the error code, a root that can't be opened yields an empty listing and so false.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_serverRoot, ec)) {
        const fs::path file = entry.path() / "server.db";
        const Text name = FromUtf8(entry.path().filename().string());
        bool known = false;
        for (const auto& [index, other] : registered) known = known || EqualNoCase(other, name);
        if (!known && fs::exists(file, ec) && !RecordedServerIndex(file)) return true;
    }
    return false;
}

// Registers a server: under `wanted` (the index its server.db records),
// else the lowest free index; a server.db found without index takes 0.
// One transaction of the registry, so that two processes never take one
// index.
ServerId ServerRegistry::Register(std::u16string_view name, std::optional<ServerId> wanted, bool existing) {
    ServerId id = InTransaction(m_db, [&]() -> ServerId {
        std::map<ServerId, Text> taken;
        Statement s = m_db.Prepare("SELECT idx, name FROM servers ORDER BY idx");
        while (s.Step()) taken[static_cast<ServerId>(s.Int(0))] = s.Text16(1);
        for (const auto& [index, known] : taken) {
            if (EqualNoCase(known, name)) return index; // made by another process meanwhile
        }
        if (existing && !wanted) wanted = 0;
        ServerId chosen = -1;
        if (wanted) {
            // A taken index is refused rather than replaced by a free one, since the database's
            // ids already lie in that range.
            if (taken.count(*wanted)) {
                throw StoreError(kStoreFailed,
                                 "store: server " + ToUtf8(name) + " has index " + std::to_string(*wanted) +
                                     (existing && *wanted == 0 ? " (it was made before servers had indexes)" : "") +
                                     ", which server " + ToUtf8(taken[*wanted]) + " holds");
            }
            chosen = *wanted;
        } else {
            // Index 0 stays free for a server made before the registry.
            const ServerId lowest = !taken.count(0) && HasServerWithoutIndex(taken) ? 1 : 0;
            for (ServerId index = lowest; index < kMaxServers && chosen < 0; ++index) {
                if (!taken.count(index)) chosen = index;
            }
        }
        if (chosen < 0) {
            throw StoreError(kTooManyServers, "store: a server root holds at most " + std::to_string(kMaxServers) +
                                                  " servers; " + ToUtf8(name) + " would be one more");
        }
        Statement add = m_db.Prepare("INSERT INTO servers(idx, name, name_key) VALUES(?, ?, ?)");
        add.Bind(1, chosen).Bind(2, name).Bind(3, std::string_view(NameKey(name))).Run();
        return chosen;
    });
    // Brings the new row into the cached map, as Changed does not report this connection's own
    // insert.
    Read();
    return id;
}

} // namespace qelsvc
