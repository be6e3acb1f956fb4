// The store of the reference service: one interface for everything the
// model keeps, so that another kind of server database (a team's database
// server) can stand behind the same model and command handlers.
//
// A store is the workspace database of one client root (its root and
// "\Workspace" nodes, disk and other local nodes, the projects it has
// loaded, properties that belong to this client such as local paths, the
// selection and its settings) and the server databases it uses (projects,
// folders, files, the user administration below projects, versions,
// check-outs, labels, references, users, groups and rights), which several client roots may share. The servers below
// one server root are listed in its registry, each with an index
// 0..kMaxServers-1; the store's default server is the one it was opened
// for, and the others are opened as they are needed.
//
// Handles are the row identifiers of the nodes and never reused. Items of
// the server of index i count from (i << kServerShift) + 1 (so those of
// index 0 from 1), local nodes from kLocalHandleBase; history, version
// and label nodes are not stored as nodes: their handles are
// kHistoryHandleBase + the file's handle, kVersionHandleBase + the
// version's and kLabelHandleBase + the label's identifier, and version,
// label and reference identifiers count in their server's range too, so
// every handle tells its server (ServerOfHandle).
//
// Every member may throw StoreError (model/Sqlite.h). Changes made between
// Begin and Commit become visible to every other process at once on
// Commit, or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/Text.h"
#include "qelplat/types.h"

namespace qelsvc {

// The value of a kind is stored: new kinds go at the end.
enum class NodeKind {
    Root,
    Workspace,
    Project,
    Folder,
    File,
    DiskFolder,
    DiskFile,
    Other,
    History,
    Version,
    Label,
    // The user administration below a project ("System", "Users", its
    // groups and user entries): server rows that follow from the users and
    // groups of the server (model/UserTree.h).
    UserManagement,
};

constexpr win::LONG kHistoryHandleBase = 0x10000000;
constexpr win::LONG kVersionHandleBase = 0x20000000;
constexpr win::LONG kLabelHandleBase = 0x30000000;
constexpr win::LONG kLocalHandleBase = 0x40000000;

// A server of the store: its index in the server root's registry.
using ServerId = int;
constexpr int kMaxServers = 16;
constexpr int kServerShift = 24;
// How many servers one store keeps open at once (SQLite's limit of
// attached databases).
constexpr int kMaxOpenServers = 10;
// Stands for the store's default server where a member takes a server.
constexpr ServerId kDefaultServer = -1;

// The server of an item, history, version or label handle, or of a
// version, label or reference identifier (not of a local handle).
constexpr ServerId ServerOfHandle(win::LONG handle) { return (handle >> kServerShift) & (kMaxServers - 1); }

constexpr win::HRESULT kTooManyServers = static_cast<win::HRESULT>(0x80070044u);     // ERROR_TOO_MANY_NAMES
constexpr win::HRESULT kTooManyOpenServers = static_cast<win::HRESULT>(0x80070004u); // ERROR_TOO_MANY_OPEN_FILES
constexpr win::HRESULT kBadServerName = static_cast<win::HRESULT>(0x8007007Bu);      // ERROR_INVALID_NAME

struct ServerInfo {
    ServerId id = 0;
    Text name;
};

struct Property {
    Text name;
    Text value;
    win::LONG flags = 0;
};

struct NodeRow {
    win::LONG handle = 0;
    win::LONG parent = 0; // 0 for the root and for projects (their parent is "\Workspace")
    NodeKind kind = NodeKind::Other;
    Text name;
    Text typePath;
    std::optional<std::array<win::LONG, 4>> icon;
    bool deleted = false;
};

struct VersionRow {
    win::LONG id = 0;
    win::LONG item = 0;
    win::LONG number = 0;
    long long time = 0; // seconds since 1970 (UTC)
    Text user;
    Text comment;
    long long size = 0;
    std::string checksum; // hexadecimal name of the content object
};

struct CheckOutRow {
    win::LONG item = 0;
    Text user;
    Text machine;
    std::string workspace; // identifier of the client root
    bool exclusive = false;
    long long time = 0;
    Text comment; // what the user gave the check-out
};

struct LabelRow {
    win::LONG id = 0;
    win::LONG item = 0;
    Text name;
    win::LONG version = 0; // the version number it marks
    long long time = 0;
    Text user;
    Text comment;
};

struct ReferenceRow {
    win::LONG id = 0;
    win::LONG item = 0;
    std::array<Text, 4> values;
};

// What a working copy's file looked like when its bytes were last written
// or hashed, so that a copy whose file still looks so need not be read.
// Times in nanoseconds since 1970; `seen` is when the look was taken.
struct CopyStat {
    long long size = -1; // -1: nothing known (the bytes must be read)
    long long mtime = 0;
    long long ctime = 0;
    long long inode = 0;
    long long device = 0;
    long long seen = 0;

    bool Known() const { return size >= 0; }
    // The same file with the same size and times (`seen` aside).
    bool SameFile(const CopyStat& other) const {
        return size == other.size && mtime == other.mtime && ctime == other.ctime && inode == other.inode &&
               device == other.device;
    }
};

// A working copy this client root wrote: the version it was made from, the
// name of the content object of the bytes written and where they went.
// One object of the selection: an item of the store (handle) or a disk item (handle 0, its path).
struct SelectedRow {
    win::LONG handle = 0;
    Text diskPath;
};

struct CopyRow {
    win::LONG item = 0;
    win::LONG version = 0;
    std::string checksum;
    std::filesystem::path path;
    CopyStat stat; // of the file holding `checksum`'s bytes
};

// What the status of many files needs of their versions and check-outs:
// per file, its (number, time) of each version by number, its check-outs
// in the order CheckOuts gives them and the record of its working copy.
struct FileStateRows {
    std::unordered_map<win::LONG, std::vector<std::pair<win::LONG, long long>>> versions;
    std::unordered_map<win::LONG, std::vector<CheckOutRow>> checkOuts;
    std::unordered_map<win::LONG, CopyRow> copies;
};

struct UserRow {
    Text name;
    std::string passwordHash; // Argon2id string, empty: no password set
    bool admin = false;
};

// A log-on of a user from a client root as its server keeps it: by the
// hash of the ticket, never the ticket.
struct ServerTicketRow {
    std::string hash; // hexadecimal crypto_generichash of the ticket
    Text user;
    std::string workspace; // identifier of the client root
    long long expires = 0; // seconds since 1970 (UTC)
};

// A ticket this client root holds for a user of a server.
struct ClientTicketRow {
    Text user;
    std::string ticket; // hexadecimal
};

// Where a store lives: the workspace database in `workspaceDir`, the
// registry of servers in `serverRoot`/servers.db, each server in
// `serverRoot`/<server>/ (server.db and the content objects below
// objects/); `server` is the default one. With a `serverUrl` (a libpq
// connection string or postgresql:// URI) the registry, the servers and
// their contents are on that database server instead, and the workspace
// keeps a cache of the contents it read in `workspaceDir`/server-objects.
struct StoreLocation {
    std::filesystem::path workspaceDir;
    std::filesystem::path serverRoot;
    std::string server = "local";
    std::string serverUrl = {};
};

class ObjectServer;

// The state a store's reads see: while it is equal, so is every row, in
// this process or any other (a change by any connection moves it).
struct ReadStamp {
    std::uint64_t own = 0;                                  // this store's writes, attached servers
    std::vector<std::pair<std::string, long long>> schemas; // each database's data version
    bool operator==(const ReadStamp&) const = default;
};

class Store {
public:
    virtual ~Store() = default;

    // The stamp of what the reads see now; nullopt inside a write
    // transaction, whose own changes move no stamp until they end. Asked
    // inside a read snapshot it is worked out once per snapshot.
    virtual std::optional<ReadStamp> Stamp() = 0;
    // Which read snapshot is open (each one numbered anew, and again after
    // a row was changed inside it); nullopt outside one and inside a write
    // transaction.
    virtual std::optional<std::uint64_t> SnapshotSerial() = 0;

    // Rows of versions and labels read so far: what a test of a walk's cost counts.
    std::uint64_t HistoryRowsRead() const { return m_historyRowsRead; }
    // Statements run on versions and check-outs: what a test of the cost
    // of a status of many files counts.
    std::uint64_t VersionControlReads() const { return m_versionControlReads; }
    // Statements run that list children or a subtree: what a test of the
    // cost of a walk below an item counts.
    std::uint64_t TreeReads() const { return m_treeReads; }

    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Several reads under one snapshot (nothing to do inside a transaction).
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;

    // The folder of a server's content objects; empty for a store in memory.
    virtual std::filesystem::path ObjectFolder(ServerId server = kDefaultServer) const = 0;
    // Where a server's objects are besides that folder, which then caches
    // them (model/ContentStore.h); null: the folder is all.
    virtual ObjectServer* SharedObjects(ServerId /*server*/) { return nullptr; }
    // Where the servers are, as a user is shown it: the server root (the
    // objects live in <server root>/<server>/objects), or the database
    // server's URL without its password.
    virtual std::string ServersShown() const { return ObjectFolder().parent_path().parent_path().string(); }

    // --- servers ---
    virtual ServerId DefaultServer() const = 0;
    // The server of a handle (the default server for a local one).
    ServerId ServerOf(win::LONG handle) const {
        return handle >= kLocalHandleBase || handle <= 0 ? DefaultServer() : ServerOfHandle(handle);
    }
    // The name of a server this store knows ("" for none).
    virtual Text ServerName(ServerId server) = 0;
    // The servers of the registry, by index (read again each time).
    virtual std::vector<ServerInfo> Servers() = 0;
    // The servers open in this store, by index.
    virtual std::vector<ServerInfo> OpenServers() const = 0;
    // The server of that name (ignoring case), opened in this store; with
    // `create` one not yet registered is made (with the lowest free index).
    // nullopt for an unknown server. A server can be opened only outside
    // a transaction (SQLite attaches no database inside one): the
    // outermost Begin opens every registered server while kMaxOpenServers
    // allow, so that a command finds them there; outside a transaction a
    // server opened only for that room is closed to make room when needed.
    // Throws kBadServerName for a name that is not one plain folder name,
    // kTooManyServers past kMaxServers, kTooManyOpenServers past
    // kMaxOpenServers.
    virtual std::optional<ServerId> UseServer(std::u16string_view name, bool create = false) = 0;
    // The identifier of this client root (stable, made on first use).
    virtual std::string WorkspaceId() = 0;

    // Removes every node, property, version, check-out, label, reference,
    // user, group, right, log-on ticket and the selection of the workspace
    // and of every open server, and makes a fresh root and "\Workspace". Handles are
    // not reused.
    virtual void Clear() = 0;

    // --- nodes ---
    virtual win::LONG RootHandle() = 0;
    virtual win::LONG WorkspaceHandle() = 0;
    // The node of a handle (deleted ones too, marked so), nullopt for none.
    virtual std::optional<NodeRow> Node(win::LONG handle) = 0;
    // The live child of that name, ignoring case.
    virtual std::optional<NodeRow> Child(win::LONG parent, std::u16string_view name) = 0;
    // Live children in order: the first, and the one after `current`.
    virtual std::optional<NodeRow> FirstChild(win::LONG parent) = 0;
    virtual std::optional<NodeRow> NextChild(win::LONG parent, win::LONG current) = 0;
    virtual long long ChildCount(win::LONG parent) = 0;
    // The live nodes at every depth below `parent` (none below a deleted
    // one), each node's children in the order FirstChild and NextChild
    // give them; the nodes of a server item's subtree in one statement.
    virtual std::vector<NodeRow> RowsBelow(win::LONG parent) = 0;
    // A new node; projects go to `server` (or the server of `handle`) and
    // are loaded into this workspace, folders and files to the server of
    // their parent, the rest stays local. `handle` not 0: the node takes
    // that handle (which must be free and in the range of its kind).
    virtual win::LONG AddNode(win::LONG parent, NodeKind kind, std::u16string_view name, std::u16string_view typePath,
                              win::LONG handle = 0, ServerId server = kDefaultServer) = 0;
    virtual void SetTypePath(win::LONG handle, std::u16string_view typePath) = 0;
    virtual void SetIcon(win::LONG handle, const std::array<win::LONG, 4>& icon) = 0;
    virtual void Rename(win::LONG handle, std::u16string_view name) = 0;
    // Deleted nodes leave the tree but keep their rows, so that the delete
    // can be undone.
    virtual void SetDeleted(win::LONG handle, bool deleted) = 0;
    // The deleted child of that name (ignoring case) made last; nullopt for none.
    virtual std::optional<NodeRow> DeletedChild(win::LONG parent, std::u16string_view name) = 0;
    // Removes the node and everything below it for good.
    virtual void Remove(win::LONG handle) = 0;
    // Projects of a server, loaded or not, and loading one into (or out of) this workspace.
    virtual std::optional<NodeRow> ServerProject(ServerId server, std::u16string_view name) = 0;
    std::optional<NodeRow> ServerProject(std::u16string_view name) { return ServerProject(kDefaultServer, name); }
    // The live projects of a server, by handle.
    virtual std::vector<NodeRow> ServerProjects(ServerId server) = 0;
    virtual void SetLoaded(win::LONG project, bool loaded) = 0;

    // --- properties (in the order they were first set) ---
    virtual std::vector<Property> Properties(win::LONG handle) = 0;
    virtual std::optional<Property> FindProperty(win::LONG handle, std::u16string_view name) = 0;
    // The items holding the client property `name` ("LocalPath",
    // "WorkingPath"), which this client root keeps, in one statement.
    virtual std::unordered_set<win::LONG> ItemsWithClientProperty(std::u16string_view name) = 0;
    virtual void SetProperty(win::LONG handle, const Property& property) = 0;
    virtual bool RemoveProperty(win::LONG handle, std::u16string_view name) = 0;

    // --- versions ---
    virtual std::vector<VersionRow> Versions(win::LONG item) = 0;
    virtual std::optional<VersionRow> Version(win::LONG id) = 0;
    virtual std::optional<VersionRow> LatestVersion(win::LONG item) = 0;
    // One indexed read each, so that a walk of a history costs the same per step at any length.
    virtual std::optional<VersionRow> VersionByNumber(win::LONG item, win::LONG number) = 0;
    // The version numbered next above `number` (nullopt after the last).
    virtual std::optional<VersionRow> NextVersion(win::LONG item, win::LONG number) = 0;
    virtual long long VersionCount(win::LONG item) = 0;
    virtual win::LONG AddVersion(const VersionRow& version) = 0;

    // --- check-outs ---
    virtual std::vector<CheckOutRow> CheckOuts(win::LONG item) = 0;
    virtual void AddCheckOut(const CheckOutRow& checkOut) = 0;
    // The versions and check-outs of all these files, read in one
    // statement per table and server whatever their number.
    virtual FileStateRows FileStates(const std::vector<win::LONG>& items) = 0;
    // The latest version of each of the items that has one, in one
    // statement per server.
    virtual std::unordered_map<win::LONG, VersionRow> LatestVersions(const std::vector<win::LONG>& items) = 0;
    virtual bool RemoveCheckOut(win::LONG item, std::u16string_view user, const std::string& workspace) = 0;

    // --- working copies this client root wrote (Remove drops the records
    // of what it removes) ---
    virtual std::optional<CopyRow> Copy(win::LONG item) = 0;
    // The records of copies at or below `folder`.
    virtual std::vector<CopyRow> CopiesBelow(const std::filesystem::path& folder) = 0;
    virtual void PutCopy(const CopyRow& copy) = 0;
    virtual bool RemoveCopy(win::LONG item) = 0;

    // --- labels and references ---
    virtual std::vector<LabelRow> Labels(win::LONG item) = 0;
    virtual std::optional<LabelRow> Label(win::LONG id) = 0;
    // The label of that name, in any letter case.
    virtual std::optional<LabelRow> LabelByName(win::LONG item, std::u16string_view name) = 0;
    // The label added next after label `id` (0: the first).
    virtual std::optional<LabelRow> NextLabel(win::LONG item, win::LONG id) = 0;
    virtual win::LONG AddLabel(const LabelRow& label) = 0;
    virtual bool RemoveLabel(win::LONG id) = 0;
    virtual std::vector<ReferenceRow> References(win::LONG item) = 0;
    virtual win::LONG AddReference(const ReferenceRow& reference) = 0;
    virtual bool RemoveReference(win::LONG id) = 0;

    // --- users and groups of a server; rights on items ---
    virtual std::optional<UserRow> User(ServerId server, std::u16string_view name) = 0;
    virtual std::vector<UserRow> Users(ServerId server) = 0;
    virtual void PutUser(ServerId server, const UserRow& user) = 0;
    virtual bool RemoveUser(ServerId server, std::u16string_view name) = 0;
    virtual void AddToGroup(ServerId server, std::u16string_view group, std::u16string_view user) = 0;
    virtual std::vector<Text> GroupsOf(ServerId server, std::u16string_view user) = 0;
    // Groups with their members, for writing a store out.
    virtual std::vector<std::pair<Text, std::vector<Text>>> Groups(ServerId server) = 0;
    // The same on the default server.
    std::optional<UserRow> User(std::u16string_view name) { return User(kDefaultServer, name); }
    std::vector<UserRow> Users() { return Users(kDefaultServer); }
    void PutUser(const UserRow& user) { PutUser(kDefaultServer, user); }
    bool RemoveUser(std::u16string_view name) { return RemoveUser(kDefaultServer, name); }
    void AddToGroup(std::u16string_view group, std::u16string_view user) { AddToGroup(kDefaultServer, group, user); }
    std::vector<Text> GroupsOf(std::u16string_view user) { return GroupsOf(kDefaultServer, user); }
    std::vector<std::pair<Text, std::vector<Text>>> Groups() { return Groups(kDefaultServer); }
    // Rights of a user or group on an item (bits of Right); 0 removes them.
    virtual void SetRights(win::LONG item, std::u16string_view principal, win::LONG mask) = 0;
    // Every principal's rights on the item itself; empty when none are set.
    virtual std::vector<std::pair<Text, win::LONG>> Rights(win::LONG item) = 0;

    // --- tickets of log-ons: the server's hashes, and this client root's
    // tickets by server and user (ignoring case) ---
    virtual std::optional<ServerTicketRow> ServerTicket(ServerId server, const std::string& hash) = 0;
    virtual void PutServerTicket(ServerId server, const ServerTicketRow& ticket) = 0;
    virtual bool RemoveServerTicket(ServerId server, const std::string& hash) = 0;
    // Every ticket of the user, whichever client root holds it.
    virtual void RemoveServerTicketsOf(ServerId server, std::u16string_view user) = 0;
    virtual std::vector<ClientTicketRow> ClientTickets(ServerId server) = 0;
    virtual void PutClientTicket(ServerId server, const ClientTicketRow& ticket) = 0;
    virtual bool RemoveClientTicket(ServerId server, std::u16string_view user) = 0;

    // --- selection (in the order added: items by handle, disk items, which
    // are no rows, by namespace path) ---
    virtual std::vector<SelectedRow> Selection() = 0;
    virtual bool AddSelected(win::LONG handle) = 0;
    virtual bool AddSelectedDiskItem(std::u16string_view path) = 0;
    virtual bool RemoveSelected(win::LONG handle) = 0;
    virtual bool RemoveSelectedDiskItem(std::u16string_view path) = 0;
    virtual void ClearSelection() = 0;

    // --- settings of this client root ---
    virtual std::optional<Text> Setting(std::string_view key) = 0;
    virtual void PutSetting(std::string_view key, std::u16string_view value) = 0;

protected:
    void CountHistoryRows(std::size_t rows) { m_historyRowsRead += rows; }
    void CountVersionControlRead() { ++m_versionControlReads; }
    void CountTreeRead() { ++m_treeReads; }

private:
    std::uint64_t m_historyRowsRead = 0;
    std::uint64_t m_versionControlReads = 0;
    std::uint64_t m_treeReads = 0;
};

// The store on SQLite at `location` (folders are made as needed).
std::unique_ptr<Store> OpenSqliteStore(const StoreLocation& location);
// The store whose servers are on the database server `location.serverUrl`
// (model/PostgresStore.cpp); the workspace stays in SQLite.
std::unique_ptr<Store> OpenPostgresStore(const StoreLocation& location);
// The one of the two that `location` asks for.
inline std::unique_ptr<Store> OpenStore(const StoreLocation& location) {
    return location.serverUrl.empty() ? OpenSqliteStore(location) : OpenPostgresStore(location);
}
// A private store in memory (no content objects); its servers (the
// default one "local" and those made by UseServer) are in memory too.
std::unique_ptr<Store> OpenMemoryStore();

// The versions of the schemas this build writes; a database of a later
// version is refused with kStoreTooNew, an earlier one is migrated. They
// move apart, so that a change of the workspace database leaves the server
// databases (which other client roots share) readable by earlier builds.
constexpr int kWorkspaceSchemaVersion = 5;
constexpr int kServerSchemaVersion = 3;

} // namespace qelsvc
