// The rows of the store on SQLite: nodes, properties, versions,
// check-outs, labels, references, users, rights, the working copies, the
// selection and the settings, each read from or written to the schema its
// handle's server is open under (model/sqlite/OpenServerSet.h). The
// servers and the transactions are left to the store that derives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/Sqlite.h"
#include "model/Store.h"
#include "model/sqlite/OpenServerSet.h"

namespace qelsvc {

// Properties that belong to one client root even on a server item (kept in
// its workspace database whichever database holds the item).
bool IsClientProperty(std::u16string_view name);
// The icon of item `handle` as stored ("a,b,c,d"; nullopt for ""); a text
// that is none is BadStoredValue naming `database`.
std::optional<std::array<win::LONG, 4>> StoredIcon(std::string_view text, std::string_view database, win::LONG handle);

class SqliteRows : public Store {
public:
    SqliteRows(Database& db, const OpenServerSet& servers) : m_db(db), m_servers(servers) {}

    void Clear() override;

    // --- nodes ---
    win::LONG RootHandle() override { return m_root; }
    win::LONG WorkspaceHandle() override { return m_workspace; }
    std::optional<NodeRow> Node(win::LONG handle) override;
    std::optional<NodeRow> Child(win::LONG parent, std::u16string_view name) override;
    std::optional<NodeRow> DeletedChild(win::LONG parent, std::u16string_view name) override;
    std::optional<NodeRow> FirstChild(win::LONG parent) override;
    std::optional<NodeRow> NextChild(win::LONG parent, win::LONG current) override;
    std::vector<NodeRow> RowsBelow(win::LONG parent) override;
    long long ChildCount(win::LONG parent) override;
    win::LONG AddNode(win::LONG parent, NodeKind kind, std::u16string_view name, std::u16string_view typePath,
                      win::LONG handle, ServerId server) override;
    void SetTypePath(win::LONG handle, std::u16string_view typePath) override;
    void SetIcon(win::LONG handle, const std::array<win::LONG, 4>& icon) override;
    void Rename(win::LONG handle, std::u16string_view name) override;
    void SetDeleted(win::LONG handle, bool deleted) override;
    void Remove(win::LONG handle) override;
    std::optional<NodeRow> ServerProject(ServerId server, std::u16string_view name) override;
    std::vector<NodeRow> ServerProjects(ServerId server) override;
    void SetLoaded(win::LONG project, bool loaded) override;

    // --- properties ---
    std::vector<Property> Properties(win::LONG handle) override;
    std::optional<Property> FindProperty(win::LONG handle, std::u16string_view name) override;
    std::unordered_set<win::LONG> ItemsWithClientProperty(std::u16string_view name) override;
    void SetProperty(win::LONG handle, const Property& property) override;
    bool RemoveProperty(win::LONG handle, std::u16string_view name) override;

    // --- version control ---
    std::vector<VersionRow> Versions(win::LONG item) override;
    std::optional<VersionRow> Version(win::LONG id) override;
    std::optional<VersionRow> LatestVersion(win::LONG item) override;
    std::optional<VersionRow> VersionByNumber(win::LONG item, win::LONG number) override;
    std::optional<VersionRow> NextVersion(win::LONG item, win::LONG number) override;
    long long VersionCount(win::LONG item) override;
    win::LONG AddVersion(const VersionRow& v) override;
    std::vector<CheckOutRow> CheckOuts(win::LONG item) override;
    void AddCheckOut(const CheckOutRow& c) override;
    FileStateRows FileStates(const std::vector<win::LONG>& items) override;
    std::unordered_map<win::LONG, VersionRow> LatestVersions(const std::vector<win::LONG>& items) override;
    bool RemoveCheckOut(win::LONG item, std::u16string_view user, const std::string& workspace) override;
    std::optional<CopyRow> Copy(win::LONG item) override;
    std::vector<CopyRow> CopiesBelow(const std::filesystem::path& folder) override;
    void PutCopy(const CopyRow& c) override;
    bool RemoveCopy(win::LONG item) override;
    std::vector<LabelRow> Labels(win::LONG item) override;
    std::optional<LabelRow> Label(win::LONG id) override;
    std::optional<LabelRow> LabelByName(win::LONG item, std::u16string_view name) override;
    std::optional<LabelRow> NextLabel(win::LONG item, win::LONG id) override;
    win::LONG AddLabel(const LabelRow& l) override;
    bool RemoveLabel(win::LONG id) override;
    std::vector<ReferenceRow> References(win::LONG item) override;
    win::LONG AddReference(const ReferenceRow& r) override;
    bool RemoveReference(win::LONG id) override;

    // --- users, groups and rights ---
    std::optional<UserRow> User(ServerId server, std::u16string_view name) override;
    std::vector<UserRow> Users(ServerId server) override;
    void PutUser(ServerId server, const UserRow& u) override;
    bool RemoveUser(ServerId server, std::u16string_view name) override;
    void AddToGroup(ServerId server, std::u16string_view group, std::u16string_view user) override;
    std::vector<Text> GroupsOf(ServerId server, std::u16string_view user) override;
    std::vector<std::pair<Text, std::vector<Text>>> Groups(ServerId server) override;
    void SetRights(win::LONG item, std::u16string_view principal, win::LONG mask) override;
    std::vector<std::pair<Text, win::LONG>> Rights(win::LONG item) override;

    // --- tickets ---
    std::optional<ServerTicketRow> ServerTicket(ServerId server, const std::string& hash) override;
    void PutServerTicket(ServerId server, const ServerTicketRow& ticket) override;
    bool RemoveServerTicket(ServerId server, const std::string& hash) override;
    void RemoveServerTicketsOf(ServerId server, std::u16string_view user) override;
    std::vector<ClientTicketRow> ClientTickets(ServerId server) override;
    void PutClientTicket(ServerId server, const ClientTicketRow& ticket) override;
    bool RemoveClientTicket(ServerId server, std::u16string_view user) override;

    // --- selection and settings ---
    std::vector<SelectedRow> Selection() override;
    bool AddSelected(win::LONG handle) override;
    bool AddSelectedDiskItem(std::u16string_view path) override;
    bool RemoveSelected(win::LONG handle) override;
    bool RemoveSelectedDiskItem(std::u16string_view path) override;
    void ClearSelection() override;
    std::optional<Text> Setting(std::string_view key) override;
    void PutSetting(std::string_view key, std::u16string_view value) override;
    // Made when the store opens: reads (the check-out flags) ask for it,
    // and a write inside a read could not wait for another process.
    std::string WorkspaceId() override { return m_workspaceId; }

protected:
    // Reads the root and "\Workspace" handles of the settings (making them
    // in a new workspace) and this client root's id; in a transaction.
    void OpenRoots();
    // Reads the root handles again (after a rollback); false when none
    // are stored.
    bool ReadRoots();
    // This client root's records of the copies of `items` into `out`, in
    // one read of the workspace database.
    void CopiesOf(const std::vector<win::LONG>& items, FileStateRows& out);
    // The live rows at every depth below the server item `parent` on its
    // server, by id (so each parent's children come in their order; the
    // local nodes below them are not among them).
    virtual std::vector<NodeRow> ServerRowsBelow(win::LONG parent);
    // `rows` (all of a statement, or its first), counted as history rows read.
    template <class Rows>
    Rows Counted(Rows rows) {
        if constexpr (requires { rows.size(); })
            CountHistoryRows(rows.size());
        else
            CountHistoryRows(rows ? 1 : 0);
        return rows;
    }

private:
    void MakeRoots();
    // One node of a statement that selects kNodeColumns from `schema`.
    std::optional<NodeRow> ReadRow(Statement& s, const std::string& schema);
    // The first row of `sql` on the item's server, binding the item and `key`.
    template <class Key, class Read>
    auto FirstOfItem(const std::string& sql, win::LONG item, Key key, Read read);
    // A statement whose "%" names `schema`.
    Statement On(const std::string& sql, const std::string& schema);
    // The items by the schema of their server, each a JSON array.
    std::map<std::string, std::string> ItemsBySchema(const std::vector<win::LONG>& items) const;
    // Runs a DELETE of one row by its identifier on the identifier's server.
    bool DeleteWhere(const char* sql, win::LONG id);
    std::string PropertySchema(win::LONG handle, std::u16string_view name, bool write) const;
    std::optional<NodeRow> ChildIn(const std::string& schema, win::LONG parent, const std::string& key);
    std::optional<NodeRow> ChildAfter(const std::string& schema, win::LONG parent, win::LONG after);
    // The first live loaded project after load position `seq`, whichever
    // server it is on.
    std::optional<NodeRow> LoadedAfter(long long seq);
    long long CountIn(const std::string& schema, win::LONG parent);

    // Within one read snapshot the children of a parent are read a window
    // of rows at a time, with which of them have children, check-outs,
    // stored properties, versions or labels at all, so that a walk runs a
    // few statements per window instead of several per node, and asks
    // again only where there is something.
    struct ChildWindow {
        std::string schema;
        win::LONG parent = 0;
        win::LONG from = 0; // the rows are the children after this one
        std::uint64_t snapshot = 0;
        std::uint64_t changes = 0;
        std::vector<NodeRow> rows; // by id
        bool last = false;         // no child of `parent` in `schema` follows them
        std::unordered_set<win::LONG> withChildren, withMainChildren, withCheckOuts, withVersions, withLabels;
        std::set<std::pair<win::LONG, std::string>> props, mainProps; // (item, name_key) stored
        bool Holds(win::LONG item) const;
    };
    static constexpr std::size_t kWindowRows = 64;
    // The windows open on a walk's way down (the oldest goes first).
    static constexpr std::size_t kMostWindows = 8;
    bool WindowsHold();
    // The window of this snapshot whose rows hold `item`; null for none.
    const ChildWindow* WindowOf(win::LONG item);
    // The child of `parent` after `after` from a window, reading the next
    // window where that is where it stands; nullopt when no window answers.
    std::optional<std::optional<NodeRow>> FromWindows(const std::string& schema, win::LONG parent, win::LONG after);
    void ReadWindow(const std::string& schema, win::LONG parent, win::LONG after);
    std::vector<ChildWindow> m_windows;
    // The child the last single step found, in its snapshot.
    struct LastStep {
        std::string schema;
        win::LONG parent = 0;
        win::LONG child = 0;
        std::uint64_t snapshot = 0;
        std::uint64_t changes = 0;
        bool operator==(const LastStep&) const = default;
    };
    LastStep m_lastStep;

    Database& m_db;
    const OpenServerSet& m_servers;
    win::LONG m_root = 0;
    win::LONG m_workspace = 0;
    std::string m_workspaceId; // this client root's, see WorkspaceId
};

} // namespace qelsvc
