/*
 * Walks a store's databases and object folders, either to report what is wrong or to delete what
 * is left over. Both entry points take the servers from the registry file and handle them one
 * after another, adding lines and totals to a report passed by reference. A server's version rows
 * are used only after SQLite's integrity check found nothing in that database: the check skips a
 * damaged server, the collection stops with an exception. Collection lists its candidates without
 * a lock and decides again under the write lock before it deletes an object.
 */
#include "model/StoreUpkeep.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "model/ContentStore.h"
#include "model/Sqlite.h"

namespace qelsvc {

namespace {

namespace fs = std::filesystem;

// Two characters name the subfolder, the other 62 the file inside it.
constexpr std::size_t kObjectNameLength = 64;
constexpr int kMaxPathDepth = 1024; // a cycle in a damaged items table ends here

struct ServerEntry {
    std::string name;
    fs::path folder;
};

fs::path WorkspaceFile(const StoreLocation& location) { return location.workspaceDir / "workspace.db"; }
fs::path RegistryFile(const StoreLocation& location) { return location.serverRoot / "servers.db"; }
fs::path ServerFile(const ServerEntry& server) { return server.folder / "server.db"; }

// An error counts as "no file", so a path that cannot be examined is treated like a missing one.
bool IsFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// The registry's servers by index; those whose server.db is missing are
// left to the check to report.
std::vector<ServerEntry> RegisteredServers(const StoreLocation& location) {
    std::vector<ServerEntry> servers;
    // Without a registry the list is empty, and callers simply go on with no servers.
    if (!IsFile(RegistryFile(location))) return servers;
    Database registry(RegistryFile(location).string());
    Statement listed = registry.Prepare("SELECT name FROM servers ORDER BY idx");
    while (listed.Step()) servers.push_back({listed.Utf8(0), location.serverRoot / listed.Utf8(0)});
    return servers;
}

// Every object name a version of the server references.
std::set<std::string> ReferencedObjects(Database& server) {
    std::set<std::string> names;
    Statement versions = server.Prepare("SELECT DISTINCT checksum FROM versions");
    while (versions.Step()) names.insert(versions.Utf8(0));
    return names;
}

// The objects below a server's objects folder: name, file.
std::map<std::string, fs::path> StoredObjects(const fs::path& objects) {
    std::map<std::string, fs::path> found;
    std::error_code ec;
    for (const auto& prefix : fs::directory_iterator(objects, ec)) {
        const std::string head = prefix.path().filename().string();
        // Objects lie in folders with two-character names. This also passes over "tmp", whose
        // files must not be taken for objects.
        if (head.size() != 2 || !prefix.is_directory(ec) || prefix.is_symlink(ec)) continue;
        for (const auto& entry : fs::directory_iterator(prefix.path(), ec)) {
            const std::string name = head + entry.path().filename().string();
            // With the two characters of the folder, the file's own name must have 62. Anything
            // else is left out of the map and therefore cannot be collected as unreferenced.
            if (name.size() == kObjectNameLength && entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
                found.emplace(name, entry.path());
            }
        }
    }
    return found;
}

// SQLite's integrity check of one database file: a problem line each.
void CheckDatabase(const fs::path& file, CheckReport& report) {
    // Counted before the file is looked for, so a missing database is part of the total.
    ++report.databases;
    if (!IsFile(file)) {
        report.problems.push_back(file.string() + ": is missing");
        return;
    }
    try {
        Database db(file.string());
        Statement check = db.Prepare("PRAGMA integrity_check");
        while (check.Step()) {
            // A sound database gives the single row "ok"; otherwise the rows describe the damage.
            if (check.Utf8(0) != "ok") report.problems.push_back(file.string() + ": " + check.Utf8(0));
        }
    } catch (const StoreError& error) {
        // A database that cannot be opened or read becomes a problem line, so the caller can go on
        // to the next one.
        report.problems.push_back(file.string() + ": " + error.what());
    }
}

// The path below "\Workspace" of each server item, for naming a version's file.
class ItemPaths {
public:
    // Loads the whole table once, so that naming many versions costs no further queries.
    explicit ItemPaths(Database& server) {
        Statement items = server.Prepare("SELECT id, parent, name FROM items");
        while (items.Step()) m_items[items.Int(0)] = {items.Int(1), items.Utf8(2)};
    }
    // Climbs the parent links and puts each name in front, until an id has no row, which marks the
    // top. With item 7 = (parent 3, "a.txt"), item 3 = (parent 0, "src") and no item 0, item 7
    // gives "\Workspace\src\a.txt". An item without a row of its own gives just "\Workspace".
    std::string Of(long long item) const {
        std::string path;
        for (int depth = 0; depth < kMaxPathDepth; ++depth) {
            auto it = m_items.find(item);
            if (it == m_items.end()) return "\\Workspace" + path;
            path = "\\" + it->second.second + path;
            item = it->second.first;
        }
        return "(item in a cycle)" + path;
    }

private:
    std::map<long long, std::pair<long long, std::string>> m_items;
};

void CheckVersions(const ServerEntry& server, Database& db, CheckReport& report) {
    const ItemPaths paths(db);
    const fs::path objects = server.folder / "objects";
    std::map<std::pair<std::string, long long>, std::string> verdicts; // one read per object and size
    Statement versions = db.Prepare("SELECT item, number, size, checksum FROM versions ORDER BY item, number");
    while (versions.Step()) {
        ++report.versions;
        const std::string name = versions.Utf8(3);
        const long long size = versions.Int(2);
        // The size belongs to the key because two rows may name the same object with different
        // sizes, and each claim needs its own verdict.
        auto [verdict, fresh] = verdicts.try_emplace({name, size});
        // A name starting with "ab" is looked for in objects/ab under its remaining 62 characters.
        // A name of another length leaves the path empty, which below means there is no file to
        // read.
        const fs::path file =
            name.size() == kObjectNameLength ? objects / name.substr(0, 2) / name.substr(2) : fs::path();
        if (fresh) {
            verdict->second = file.empty() ? "names no object (\"" + name + "\")" : ObjectProblem(file, name, size);
            ++report.objects;
        }
        // An empty verdict means the object is in order. A bad one is reported for each version
        // that uses it, though the object was examined once.
        if (verdict->second.empty()) continue;
        report.problems.push_back("server " + server.name + ": " + paths.Of(versions.Int(0)) + " version " +
                                  std::to_string(versions.Int(1)) + ": the object " +
                                  (file.empty() ? std::string() : file.string() + " ") + verdict->second);
    }
}

// Measures a symbolic link itself, not its target, and gives 0 when the file cannot be examined.
long long SizeOf(const fs::path& file) {
    struct stat st;
    return ::lstat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Removes a temporary file of a process no longer running.
void RemoveIfOrphaned(const fs::path& file, CollectReport& report) {
    // The file name tells which process wrote it. A name that tells none is left alone, as is the
    // file of a process that may still be writing.
    const std::optional<long> writer = TemporaryWriter(file.filename().string());
    if (!writer || !ProcessGone(*writer)) return;
    // Taken before the removal, since afterwards there is nothing left to measure.
    const long long size = SizeOf(file);
    std::error_code ec;
    // False when another run removed the file first, so the totals hold only what this call
    // deleted.
    if (fs::remove(file, ec)) {
        ++report.temporaries;
        report.temporaryBytes += size;
    }
}

// A file that cannot be examined counts as too young and is kept. The limit itself is old enough:
// with a grace of 3600 seconds, a file written at 10:00:00 qualifies from 11:00:00 on.
bool OlderThan(const fs::path& file, std::chrono::seconds grace) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return false;
    const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    return written + grace <= std::chrono::system_clock::now();
}

void CollectServer(const ServerEntry& server, const CollectOptions& options, CollectReport& report) {
    const fs::path objects = server.folder / "objects";
    std::error_code ec;
    // Needs no database, so it comes first and also happens for a server whose database is missing
    // or damaged.
    for (const auto& entry : fs::directory_iterator(objects / "tmp", ec)) RemoveIfOrphaned(entry.path(), report);
    // Without the database nothing tells which objects are in use, so none may be removed.
    if (!IsFile(ServerFile(server))) return;
    // Rows SQLite finds damaged could leave objects unreferenced that are not.
    CheckReport damage;
    CheckDatabase(ServerFile(server), damage);
    if (!damage.problems.empty()) {
        throw StoreError(kStoreFailed, "gc removes nothing of server " + server.name + ": " + damage.problems.front());
    }
    Database db(ServerFile(server).string());
    std::map<std::string, fs::path> unreferenced = StoredObjects(objects);
    // What remains are candidates only; a version committed from here on may still refer to one of
    // them.
    for (const std::string& name : ReferencedObjects(db)) unreferenced.erase(name);
    if (options.listed) options.listed();
    // Spares the server a write lock when there is nothing to remove.
    if (unreferenced.empty()) return;
    // Under the write lock no command sits between writing an object and
    // recording its version, so what is unreferenced now stays so.
    InTransaction(db, [&] {
        // Read again because a command may have committed since the first listing. If it reused a
        // listed object, that name is in this set now and the object stays.
        const std::set<std::string> referenced = ReferencedObjects(db);
        for (const auto& [name, file] : unreferenced) {
            if (referenced.count(name) || !OlderThan(file, options.grace)) continue;
            const long long size = SizeOf(file);
            // Deleting a file is not undone if the transaction rolls back, so both conditions must
            // be settled before this point.
            if (fs::remove(file, ec)) {
                ++report.objects;
                report.objectBytes += size;
            }
        }
    });
}

// The working folders of this client root: its own, and every local path
// stored in its workspace database, with the folders its copies went to.
std::set<fs::path> WorkingFolders(const StoreLocation& location) {
    std::set<fs::path> folders{location.workspaceDir / "files"};
    if (!IsFile(WorkspaceFile(location))) return folders;
    Database workspace(WorkspaceFile(location).string());
    Statement local = workspace.Prepare("SELECT value FROM main.props WHERE name_key = 'localpath'");
    while (local.Step()) {
        // A relative path would be looked up from this process's current directory, which has
        // nothing to do with the workspace.
        if (fs::path(local.Utf8(0)).is_absolute()) folders.insert(local.Utf8(0));
    }
    Statement copies = workspace.Prepare("SELECT path FROM main.copies");
    while (copies.Step()) folders.insert(fs::path(copies.Utf8(0)).parent_path());
    return folders;
}

void CollectWorkingTemporaries(const StoreLocation& location, CollectReport& report) {
    // Working folders can lie inside one another: with /w and /w/src both in the set, a file in
    // /w/src is met twice but handled once.
    std::set<fs::path> seen;
    for (const fs::path& folder : WorkingFolders(location)) {
        std::error_code ec;
        // A folder that is missing or cannot be opened sets the error and is skipped. The walk
        // does not enter symbolic links to folders.
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_symlink(ec) || !it->is_regular_file(ec) || !seen.insert(it->path()).second) continue;
            // Both tests must hold: a leading dot and a name that tells a writer which is gone.
            // Other files in the user's folders are not touched.
            if (it->path().filename().string().starts_with(".")) RemoveIfOrphaned(it->path(), report);
        }
    }
}

} // namespace

CheckReport CheckStore(const StoreLocation& location) {
    CheckReport report;
    CheckDatabase(WorkspaceFile(location), report);
    CheckDatabase(RegistryFile(location), report);
    std::vector<ServerEntry> servers;
    try {
        // If this throws, the list stays empty and the report still carries what was found so far.
        servers = RegisteredServers(location);
    } catch (const StoreError& error) {
        report.problems.push_back(RegistryFile(location).string() + ": the servers cannot be listed: " + error.what());
    }
    for (const ServerEntry& server : servers) {
        ++report.servers;
        // The report is shared by all servers, so only growth from here on tells whether this
        // server's own database failed.
        const std::size_t before = report.problems.size();
        CheckDatabase(ServerFile(server), report);
        if (report.problems.size() != before) continue; // its rows are not to be trusted
        try {
            Database db(ServerFile(server).string());
            CheckVersions(server, db, report);
        } catch (const StoreError& error) {
            report.problems.push_back("server " + server.name + ": " + error.what());
        }
    }
    return report;
}

// A damaged registry or server database throws out of here; servers after it and the working
// folders are then not visited.
CollectReport CollectGarbage(const StoreLocation& location, const CollectOptions& options) {
    CollectReport report;
    for (const ServerEntry& server : RegisteredServers(location)) CollectServer(server, options, report);
    CollectWorkingTemporaries(location, report);
    return report;
}

} // namespace qelsvc
