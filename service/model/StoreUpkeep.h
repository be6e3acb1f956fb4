// Checks and clean-up of a store on SQLite, as qel-service check and gc
// run them: they read the databases and the objects folders themselves
// (every server of the registry, not only those a store keeps open) and
// never migrate, make or tighten anything.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/Store.h"

namespace qelsvc {

struct CheckReport {
    std::vector<std::string> problems; // one line each, naming the database, server, file and version
    int databases = 0;                 // checked by SQLite's integrity check
    int servers = 0;
    long long versions = 0;
    long long objects = 0; // distinct objects read and hashed
};

// SQLite's integrity check of the workspace database, the registry and
// every registered server database; every version's object there, of the
// version's size, its bytes matching its name.
CheckReport CheckStore(const StoreLocation& location);

struct CollectOptions {
    // Objects no version references are removed only once they are this
    // old (their last write or reuse by Put), for writers outside a
    // command, which write their object before taking the write lock.
    std::chrono::seconds grace{std::chrono::hours(1)};
    // A test control: called once the unreferenced objects of a server are
    // listed, before its write lock is taken.
    std::function<void()> listed;
};

struct CollectReport {
    long long objects = 0, objectBytes = 0;
    long long temporaries = 0, temporaryBytes = 0; // of processes no longer running
};

// Removes the objects no version of any registered server references and
// the temporaries of processes no longer running: object temporaries
// below each objects/tmp and working-copy temporaries in this client
// root's working folders. A server's objects are removed under its write
// lock, which a command holds from writing its object to its commit, each
// one only while no version references it then.
CollectReport CollectGarbage(const StoreLocation& location, const CollectOptions& options = {});

} // namespace qelsvc
