// The servers a store has open: each server database attached to the
// store's connection as "s<index>", at most kMaxOpenServers at once, and
// the schema that holds the rows of a handle.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "model/Sqlite.h"
#include "model/Store.h"
#include "model/sqlite/ServerRegistry.h"

namespace qelsvc {

class OpenServerSet {
public:
    OpenServerSet(Database& db, ServerRegistry& registry) : m_db(db), m_registry(registry) {}

    // Opens the default server (registering it when new), the servers of
    // the loaded projects, then every other registered one there is room for.
    void OpenAtStart(std::u16string_view defaultServer);
    // Opens the registered servers not yet open while there is room (at
    // the outermost Begin: a command finds every server there). One that
    // cannot be opened is left for Use to report.
    void OpenRegistered();
    // Store::UseServer.
    std::optional<ServerId> Use(std::u16string_view name, bool create);

    ServerId Default() const { return m_default; }
    // The open servers, by index.
    const std::map<ServerId, Text>& Open() const { return m_open; }
    // The folder of a server's content objects (empty in memory or for a
    // server not registered).
    std::filesystem::path ObjectFolder(ServerId server) const;

    // --- where rows are ---
    // The schema of an open server (kDefaultServer: the default one);
    // throws for a server not open here.
    std::string OpenSchema(ServerId server) const;
    // The schema of a handle's rows: "main" for local nodes, its server's
    // for the rest; reads of a server not open here meet the empty tables
    // of "temp" (made when first needed).
    std::string SchemaOf(win::LONG handle) const;
    // The same for a change: a server not open here is an error.
    std::string WritableSchemaOf(win::LONG handle) const;

private:
    void OpenServer(ServerId id, const Text& name);
    void CloseSpare();
    // The servers of the projects loaded here, in load order.
    std::vector<ServerId> LoadedServers();

    Database& m_db;
    ServerRegistry& m_registry;
    ServerId m_default = 0;
    std::map<ServerId, Text> m_open; // the servers attached here
    std::set<ServerId> m_spare;      // open only because there was room (see CloseSpare)
    // Whether the empty tables of "temp" are there for good: made at the
    // first read that meets a server not open here, not at every start.
    mutable bool m_absentTables = false;
    std::set<ServerId> m_failed; // registered ones that would not open
};

// A server's name becomes a folder of the server root: one plain name.
bool IsServerName(std::u16string_view name);

// Local handles: rows of the workspace database.
inline bool IsLocal(win::LONG handle) { return handle >= kLocalHandleBase; }

} // namespace qelsvc
