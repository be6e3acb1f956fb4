// Moving a team: every server of a server root on SQLite (its registry,
// each server.db and the objects of its versions) copied into an empty
// database on PostgreSQL, row for row (handles, version and label
// identifiers, deleted items, check-outs, users with their Argon2id
// hashes, rights and log-on tickets as they are), and back again, then
// verified: the rows
// of every table counted on both sides, every version's object read back
// from the database and hashed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/StoreUpkeep.h"

namespace qelsvc {

struct MigrationReport {
    int servers = 0;
    long long rows = 0;
    long long objects = 0;
    long long objectBytes = 0;
};

// Copies `serverRoot` into the database `url`, which must hold no server
// yet, in one transaction; throws StoreError (nothing copied) when a
// server cannot be read, an object is missing or damaged, or the
// verification finds a difference.
MigrationReport MigrateToPostgres(const std::filesystem::path& serverRoot, const std::string& url);
// The way back: every server of the database `url` copied into the empty
// (or missing) server root `serverRoot`, verified the same way; on a
// failure what was copied is removed again.
MigrationReport MigrateFromPostgres(const std::string& url, const std::filesystem::path& serverRoot);

// `qel-service check` of servers on PostgreSQL: every version's object
// read back from the database (through `scratch`, emptied again) and
// hashed; the database's own consistency is its server's.
CheckReport CheckPostgres(const std::string& url, const std::filesystem::path& scratch);

} // namespace qelsvc
