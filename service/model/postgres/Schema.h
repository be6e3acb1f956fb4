// The schema of the server databases on PostgreSQL: one database holds a
// server root's registry (schema "qel": the servers, the change counter)
// and each server in a schema of its own ("qel_s<index>": the nodes,
// versions, check-outs, labels, users, rights, tickets and content objects
// of that server). The role the store connects as needs only the rights
// postgres/role.sql grants.
#pragma once

#include <optional>
#include <string>

#include "model/Postgres.h"
#include "model/Store.h"

namespace qelsvc {

// The version of the schemas on PostgreSQL this build writes; counted
// apart from the SQLite ones, with the same rule: a later one is refused
// with kStoreTooNew, an earlier one migrated one step at a time.
constexpr int kPostgresSchemaVersion = 2;

// The schema of a server's tables ("qel_s<index>").
std::string PgServerSchema(ServerId server);
// `sql` with every "%" replaced by `schema`.
std::string ForPgSchema(std::string_view sql, const std::string& schema);

// Makes or migrates the registry (in its own transaction, one client at a
// time).
void MigratePgRegistry(PgConnection& db);
// Makes or migrates the tables of server `id`; inside the caller's
// transaction. `name` is what a refusal names.
void MigratePgServer(PgConnection& db, ServerId id, const Text& name);

// The sequence every committed write moves, so that each client sees at
// its next snapshot that something changed.
constexpr const char* kPgChanges = "qel.changes";

} // namespace qelsvc
