/*
 * Attaches server databases to the store's SQLite connection and tells which schema holds the rows
 * of a handle. OpenServer is the one place that attaches: OpenAtStart, OpenRegistered and Use all
 * go through it, and m_open gains an entry after the migration succeeded. m_spare marks servers
 * that CloseSpare may detach again to make room, and m_failed keeps OpenRegistered from trying a
 * broken one over and over. Servers are attached and detached outside a transaction.
 */
#include "model/sqlite/OpenServerSet.h"

#include <system_error>

#include "model/ContentStore.h"
#include "model/sqlite/Schema.h"

namespace qelsvc {

namespace fs = std::filesystem;

// The length counts UTF-16 units, so a character beyond the basic plane takes two of the 64.
bool IsServerName(std::u16string_view name) {
    if (name.empty() || name.size() > 64 || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':') return false;
    }
    return true;
}

// The order matters because slots are limited: the default server and those of loaded projects
// come before the ones that are merely registered. An error from these first two groups reaches
// the caller, unlike one in OpenRegistered.
void OpenServerSet::OpenAtStart(std::u16string_view defaultServer) {
    m_default = *Use(defaultServer, true);
    const std::vector<ServerId> loaded = LoadedServers();
    const std::map<ServerId, Text>& names = m_registry.Read();
    for (ServerId id : loaded) {
        auto name = names.find(id);
        // Several loaded projects may be on one server, so its id can come up again after it was
        // opened.
        if (name != names.end() && !m_open.count(id)) OpenServer(id, name->second);
    }
    OpenRegistered();
}

void OpenServerSet::OpenRegistered() {
    if (!m_registry.Changed()) return;
    for (const auto& [id, name] : m_registry.Read()) {
        // A server in m_failed is passed over until Use opens it, which takes it off that list.
        if (m_open.count(id) || m_failed.count(id) || m_open.size() >= kMaxOpenServers) continue;
        try {
            OpenServer(id, name);
            m_spare.insert(id);
        } catch (const StoreError&) {
            m_failed.insert(id);
        }
    }
}

std::optional<ServerId> OpenServerSet::Use(std::u16string_view name, bool create) {
    if (!IsServerName(name)) {
        throw StoreError(kBadServerName, "a server's name is one plain name: \"" + ToUtf8(name) + "\"");
    }
    for (const auto& [id, open] : m_open) {
        if (EqualNoCase(open, name)) {
            // Once asked for by name, the server is no longer spare and CloseSpare leaves it
            // attached.
            m_spare.erase(id);
            return id;
        }
    }
    std::optional<ServerId> id = m_registry.Lookup(name, create);
    if (!id) return std::nullopt;
    // Comes after the lookup, so that an unknown name closes nothing. If no spare server can go,
    // OpenServer throws kTooManyOpenServers.
    if (static_cast<int>(m_open.size()) >= kMaxOpenServers) CloseSpare();
    OpenServer(*id, m_registry.Names().at(*id));
    m_spare.erase(*id);
    return id;
}

fs::path OpenServerSet::ObjectFolder(ServerId server) const {
    ServerId id = server == kDefaultServer ? m_default : server;
    auto name = m_registry.Names().find(id);
    if (name == m_registry.Names().end()) return {};
    fs::path folder = m_registry.Folder(name->second);
    return folder.empty() ? folder : folder / "objects";
}

// Gives one entry per loaded project, so a server can appear more than once. The server is worked
// out from the range of the project's handle.
std::vector<ServerId> OpenServerSet::LoadedServers() {
    std::vector<ServerId> out;
    Statement s = m_db.Prepare("SELECT project FROM main.loaded ORDER BY seq");
    while (s.Step()) out.push_back(ServerOfHandle(static_cast<win::LONG>(s.Int(0))));
    return out;
}

// Makes room: closes a server that only OpenRegistered opened and that no
// loaded project is on (outside a transaction).
void OpenServerSet::CloseSpare() {
    if (m_db.InTransaction()) return;
    const std::vector<ServerId> loaded = LoadedServers();
    const std::set<ServerId> inUse(loaded.begin(), loaded.end());
    for (ServerId id : m_spare) {
        if (id == m_default || inUse.count(id)) continue;
        m_db.Exec("DETACH DATABASE " + SchemaName(id));
        m_open.erase(id);
        // The loop must not go on after this, as its iterator stood on the erased element; one
        // free slot is all Use needs.
        m_spare.erase(id);
        return;
    }
}

// Attaches a registered server, making and migrating its database.
void OpenServerSet::OpenServer(ServerId id, const Text& name) {
    if (m_open.count(id)) return;
    if (m_db.InTransaction()) {
        throw StoreError(kStoreFailed, "store: server " + ToUtf8(name) + " opens only outside a transaction");
    }
    if (static_cast<int>(m_open.size()) >= kMaxOpenServers) {
        throw StoreError(kTooManyOpenServers, "store: at most " + std::to_string(kMaxOpenServers) +
                                                  " servers are open in one store; " + ToUtf8(name) +
                                                  " would be one more");
    }
    std::string file = ":memory:";
    if (fs::path folder = m_registry.Folder(name); !folder.empty()) {
        // SQLite creates a missing database file but not its folder, so the folders come before
        // Attach.
        MakePrivateFolder(folder);
        KeepTreePrivate(folder / "objects");
        MakePrivateFolder(folder / "objects");
        file = (folder / "server.db").string();
    }
    const std::string schema = SchemaName(id);
    m_db.Attach(file, schema);
    try {
        // If the migration fails, the database is detached again, which frees the schema name for
        // a later attempt.
        InTransaction(m_db, [&] { MigrateServer(m_db, schema, id, name); });
    } catch (const StoreError& error) {
        m_db.Exec("DETACH DATABASE " + schema);
        throw NamingFile(file, error);
    } catch (...) {
        m_db.Exec("DETACH DATABASE " + schema);
        throw;
    }
    m_open[id] = name;
    m_failed.erase(id);
}

std::string OpenServerSet::OpenSchema(ServerId server) const {
    ServerId id = server == kDefaultServer ? m_default : server;
    if (!m_open.count(id)) {
        throw StoreError(kStoreFailed, "store: server " + std::to_string(id) + " is not open in this store");
    }
    return SchemaName(id);
}

std::string OpenServerSet::SchemaOf(win::LONG handle) const {
    if (IsLocal(handle)) return "main";
    ServerId id = ServerOfHandle(handle);
    if (m_open.count(id)) return SchemaName(id);
    if (!m_absentTables) {
        // Made inside a transaction, they go with its rollback: only tables
        // made outside one are known to stay.
        Statement made = m_db.Prepare("SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = 'items'");
        if (!made.Step()) MakeAbsentServerTables(m_db);
        m_absentTables = m_db.Autocommit();
    }
    return "temp";
}

std::string OpenServerSet::WritableSchemaOf(win::LONG handle) const {
    return IsLocal(handle) ? std::string("main") : OpenSchema(ServerOfHandle(handle));
}

} // namespace qelsvc
