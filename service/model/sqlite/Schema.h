// The schemas of the store's databases and the steps that bring an earlier
// one forward: the workspace database (kWorkspaceSchemaVersion), each
// server database (kServerSchemaVersion) and the registry of servers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/Sqlite.h"
#include "model/Store.h"

namespace qelsvc {

// `sql` with every "%" replaced by `schema`.
std::string ForSchema(const char* sql, const std::string& schema);
// The name_key column's form of a name: its lower case, which look-ups
// that ignore case compare.
std::string NameKey(std::u16string_view name);
// The name a server's database is attached under ("s<index>").
std::string SchemaName(ServerId server);

// The registry's table, made in a writing transaction of `registry`.
void MakeRegistrySchema(Database& registry);
// Empty server tables in "temp": what reads of a server not open meet.
void MakeAbsentServerTables(Database& db);

// Brings the main (workspace) database to kWorkspaceSchemaVersion, one
// step per version; runs inside the caller's transaction.
void MigrateWorkspace(Database& db);
// The same for the server database attached as `schema`; a new one
// records `id` as its index and starts its id ranges there, one that
// records another index is refused (naming the server `name`).
void MigrateServer(Database& db, const std::string& schema, ServerId id, const Text& name);

// The index a server.db records, nullopt for one made before servers had
// indexes.
std::optional<ServerId> RecordedServerIndex(const std::filesystem::path& file);

} // namespace qelsvc
