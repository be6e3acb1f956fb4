// The registry of the servers below one server root (servers.db, with a
// connection of its own): which index each server has, the lowest free one
// for a new server, and the look-up by name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>

#include "model/Sqlite.h"
#include "model/Store.h"

namespace qelsvc {

class ServerRegistry {
public:
    // `serverRoot` empty: a registry in memory.
    explicit ServerRegistry(std::filesystem::path serverRoot);

    // The registry as last read, by index.
    const std::map<ServerId, Text>& Names() const { return m_names; }
    // Reads it again.
    const std::map<ServerId, Text>& Read();
    // Whether another process may have changed it since the last call
    // (true at the first); then Read gives its state.
    bool Changed();
    // The index of the server of that name (ignoring case). One not yet
    // registered whose server.db is there (made before the registry) is
    // registered under the index it records; with `create` any other is
    // made with the lowest free index. nullopt for an unknown server.
    std::optional<ServerId> Lookup(std::u16string_view name, bool create);
    // The folder of a server (empty for a registry in memory).
    std::filesystem::path Folder(std::u16string_view name) const;

private:
    std::optional<ServerId> RegisteredIndex(std::u16string_view name);
    bool HasServerWithoutIndex(const std::map<ServerId, Text>& registered) const;
    ServerId Register(std::u16string_view name, std::optional<ServerId> wanted, bool existing);

    std::filesystem::path m_serverRoot;
    Database m_db;
    long long m_dataVersion = -1;
    std::map<ServerId, Text> m_names;
};

} // namespace qelsvc
