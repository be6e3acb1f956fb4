// The store with its server databases on PostgreSQL: the workspace of the
// client root stays the local SQLite database its rows are on
// (model/sqlite/Rows.h, with no server attached), and every server row is
// read from and written to the database server, the server of a handle in
// schema "qel_s<index>" (model/postgres/Schema.h). The content objects are
// there too, in chunks; the client keeps those it read or wrote in a folder
// of its own, each checked by its hash when read.
//
// Concurrency is the database server's: a command is one transaction on
// each side (the server's committed first); in a write transaction the
// first read of a file's versions or check-outs locks the file's row, so two
// clients that check out, check in or label one file run one after the
// other and the second sees what the first did.
#include <filesystem>
#include <map>
#include <set>

#include "model/ContentStore.h"
#include "model/Postgres.h"
#include "model/Sqlite.h"
#include "model/Store.h"
#include "model/postgres/Objects.h"
#include "model/postgres/Schema.h"
#include "model/sqlite/OpenServerSet.h"
#include "model/sqlite/Rows.h"
#include "model/sqlite/Schema.h"
#include "model/sqlite/ServerRegistry.h"

namespace qelsvc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNodeColumns = "id, parent, kind, name, type_path, icon, deleted";
constexpr const char* kVersionColumns = "id, item, number, time, \"user\", comment, size, checksum";
constexpr const char* kLabelColumns = "id, item, name, version, time, \"user\", comment";
constexpr const char* kCheckOutColumns = "item, \"user\", machine, workspace, exclusive, time, comment";

bool IsServerKind(NodeKind kind) {
    return kind == NodeKind::Project || kind == NodeKind::Folder || kind == NodeKind::File ||
           kind == NodeKind::UserManagement;
}

// A list of handles as one array parameter ("{1,2,3}").
std::string ArrayOf(const std::vector<win::LONG>& handles) {
    std::string out = "{";
    for (win::LONG handle : handles) out += (out.size() > 1 ? "," : "") + std::to_string(handle);
    return out + "}";
}

VersionRow ReadVersion(const PgResult& r, int i) {
    return VersionRow{static_cast<win::LONG>(r.Int(i, 0)),
                      static_cast<win::LONG>(r.Int(i, 1)),
                      static_cast<win::LONG>(r.Int(i, 2)),
                      r.Int(i, 3),
                      r.Text16(i, 4),
                      r.Text16(i, 5),
                      r.Int(i, 6),
                      r.Utf8(i, 7)};
}

LabelRow ReadLabel(const PgResult& r, int i) {
    return LabelRow{static_cast<win::LONG>(r.Int(i, 0)),
                    static_cast<win::LONG>(r.Int(i, 1)),
                    r.Text16(i, 2),
                    static_cast<win::LONG>(r.Int(i, 3)),
                    r.Int(i, 4),
                    r.Text16(i, 5),
                    r.Text16(i, 6)};
}

CheckOutRow ReadCheckOut(const PgResult& r, int i) {
    return CheckOutRow{static_cast<win::LONG>(r.Int(i, 0)),
                       r.Text16(i, 1),
                       r.Text16(i, 2),
                       r.Utf8(i, 3),
                       r.Bool(i, 4),
                       r.Int(i, 5),
                       r.Text16(i, 6)};
}

template <class Row, class Read>
std::vector<Row> AllOf(const PgResult& r, Read read) {
    std::vector<Row> out;
    for (int i = 0; i < r.Rows(); ++i) out.push_back(read(r, i));
    return out;
}

template <class Read>
auto FirstOf(const PgResult& r, Read read) -> std::optional<decltype(read(r, 0))> {
    if (r.Rows() == 0) return std::nullopt;
    return read(r, 0);
}

// What the rows stand on, made before them (a base ahead of SqliteRows):
// the workspace database with no server attached (server handles meet the
// empty tables of "temp" there) and the connection to the database server.
struct PgConnectionSet {
    PgConnectionSet(const std::string& workspaceFile, const std::string& url)
        : db(workspaceFile), registry(fs::path()), servers(db, registry), pg(url) {}
    Database db;
    ServerRegistry registry; // in memory, empty: no server is on SQLite
    OpenServerSet servers;
    PgConnection pg;
};

class PostgresStore final : private PgConnectionSet, public SqliteRows {
public:
    PostgresStore(const std::string& workspaceFile, const std::string& url, const std::string& defaultServer,
                  fs::path cacheRoot)
        : PgConnectionSet(workspaceFile, url), SqliteRows(db, servers), m_cacheRoot(std::move(cacheRoot)) {
        pg.OnCommitted([this] { pg.Run(std::string("SELECT nextval('") + kPgChanges + "')"); });
        pg.OnSnapshot([this] { return pg.Run(std::string("SELECT last_value FROM ") + kPgChanges).Int(0, 0); });
        MigratePgRegistry(pg);
        MakeAbsentServerTables(db);
        ReadNames();
        for (const auto& [id, name] : std::map<ServerId, Text>(m_names)) Migrated(id);
        std::optional<ServerId> chosen = UseServer(FromUtf8(defaultServer), true);
        m_default = *chosen;
        try {
            InTransaction(db, [&] {
                MigrateWorkspace(db);
                OpenRoots();
                KeepToOneDatabase();
            });
        } catch (const StoreError& error) {
            throw NamingFile(workspaceFile, error);
        }
    }

    // --- transactions: the server's side committed first ---
    void Begin() override {
        db.Begin();
        try {
            const bool outermost = !pg.InTransaction() || !pg.Writing();
            pg.Begin();
            if (outermost) {
                m_locked.clear();
                ReadNames(); // a server made by another client is found here
            }
        } catch (...) {
            db.Rollback();
            throw;
        }
    }
    void Commit() override {
        try {
            pg.Commit();
        } catch (...) {
            db.Rollback();
            throw;
        }
        db.Commit();
    }
    void Rollback() override {
        pg.Rollback();
        db.Rollback();
        if (!db.InTransaction()) ReadRoots();
    }
    void BeginRead() override {
        db.BeginRead();
        try {
            pg.BeginRead();
        } catch (...) {
            db.EndRead();
            throw;
        }
    }
    void EndRead() override {
        pg.EndRead();
        db.EndRead();
    }

    std::optional<ReadStamp> Stamp() override {
        if (db.Writing() || pg.Writing()) return std::nullopt;
        const bool inSnapshot = pg.InTransaction();
        const std::uint64_t own = db.OwnChanges() + db.TotalChanges() + pg.OwnChanges() + pg.Writes();
        if (inSnapshot && m_stamp && m_stampSnapshot == pg.Snapshots() && m_stamp->own == own) return m_stamp;
        ReadStamp stamp;
        stamp.own = own;
        stamp.schemas.emplace_back("main", db.DataVersion("main"));
        stamp.schemas.emplace_back(
            "server",
            inSnapshot ? pg.SnapshotValue() : pg.Run(std::string("SELECT last_value FROM ") + kPgChanges).Int(0, 0));
        if (inSnapshot) {
            m_stamp = stamp;
            m_stampSnapshot = pg.Snapshots();
        }
        return stamp;
    }
    std::optional<std::uint64_t> SnapshotSerial() override {
        if (!pg.InTransaction() || pg.Writing() || db.Writing()) return std::nullopt;
        const std::uint64_t changes = db.TotalChanges() + pg.Writes();
        const std::uint64_t snapshots = pg.Snapshots() + db.Snapshots();
        if (snapshots != m_serialSnapshot || changes != m_serialChanges) {
            m_serialSnapshot = snapshots;
            m_serialChanges = changes;
            ++m_serial;
        }
        return m_serial;
    }

    // --- servers ---
    fs::path ObjectFolder(ServerId server) const override {
        const ServerId id = server == kDefaultServer ? m_default : server;
        return m_cacheRoot / std::to_string(id) / "objects";
    }
    ObjectServer* SharedObjects(ServerId server) override {
        const ServerId id = Resolved(server);
        auto& objects = m_objects[id];
        if (!objects) objects = std::make_unique<PgObjects>(pg, id);
        return objects.get();
    }
    std::string ServersShown() const override { return pg.Shown(); }
    ServerId DefaultServer() const override { return m_default; }
    Text ServerName(ServerId server) override {
        const ServerId id = server == kDefaultServer ? m_default : server;
        if (!Known(id)) return Text();
        return m_names.at(id);
    }
    std::vector<ServerInfo> Servers() override {
        ReadNames();
        return OpenServers();
    }
    std::vector<ServerInfo> OpenServers() const override {
        std::vector<ServerInfo> out;
        for (const auto& [id, name] : m_names) out.push_back(ServerInfo{id, name});
        return out;
    }
    std::optional<ServerId> UseServer(std::u16string_view name, bool create) override;

    void Clear() override;

    // --- nodes ---
    std::optional<NodeRow> Node(win::LONG handle) override {
        if (IsLocal(handle) || handle <= 0) return SqliteRows::Node(handle);
        if (!Known(ServerOfHandle(handle))) return std::nullopt;
        return ReadNode(
            Run(handle, std::string("SELECT ") + kNodeColumns + " FROM %.items WHERE id = $1", PgParams().Add(handle)));
    }
    std::optional<NodeRow> Child(win::LONG parent, std::u16string_view name) override;
    std::optional<NodeRow> DeletedChild(win::LONG parent, std::u16string_view name) override;
    std::optional<NodeRow> FirstChild(win::LONG parent) override {
        if (parent != WorkspaceHandle() && IsServerHandle(parent)) {
            if (auto row = ChildAfter(parent, 0)) return row;
        }
        return SqliteRows::FirstChild(parent);
    }
    std::optional<NodeRow> NextChild(win::LONG parent, win::LONG current) override {
        if (!IsLocal(current) && parent != WorkspaceHandle() && IsServerHandle(parent)) {
            if (auto row = ChildAfter(parent, current)) return row;
        }
        return SqliteRows::NextChild(parent, current);
    }
    long long ChildCount(win::LONG parent) override;
    std::vector<NodeRow> ServerRowsBelow(win::LONG parent) override {
        CountTreeRead();
        const PgResult r = Run(parent,
                               std::string("WITH RECURSIVE below(id) AS (SELECT id FROM %.items WHERE parent = $1 AND"
                                           " NOT deleted UNION ALL SELECT i.id FROM %.items i JOIN below b ON"
                                           " i.parent = b.id WHERE NOT i.deleted) SELECT ") +
                                   kNodeColumns + " FROM %.items WHERE id IN (SELECT id FROM below) ORDER BY id",
                               PgParams().Add(parent));
        std::vector<NodeRow> rows;
        for (int i = 0; i < r.Rows(); ++i) rows.push_back(NodeAt(r, i));
        return rows;
    }
    win::LONG AddNode(win::LONG parent, NodeKind kind, std::u16string_view name, std::u16string_view typePath,
                      win::LONG handle, ServerId server) override;
    void SetTypePath(win::LONG handle, std::u16string_view typePath) override {
        if (IsLocal(handle)) return SqliteRows::SetTypePath(handle, typePath);
        Write(handle, "UPDATE %.items SET type_path = $1 WHERE id = $2", PgParams().Add(typePath).Add(handle));
    }
    void SetIcon(win::LONG handle, const std::array<win::LONG, 4>& icon) override {
        if (IsLocal(handle)) return SqliteRows::SetIcon(handle, icon);
        const std::string text = std::to_string(icon[0]) + ',' + std::to_string(icon[1]) + ',' +
                                 std::to_string(icon[2]) + ',' + std::to_string(icon[3]);
        Write(handle, "UPDATE %.items SET icon = $1 WHERE id = $2", PgParams().Add(text).Add(handle));
    }
    void Rename(win::LONG handle, std::u16string_view name) override {
        if (IsLocal(handle)) return SqliteRows::Rename(handle, name);
        Write(handle, "UPDATE %.items SET name = $1, name_key = $2 WHERE id = $3",
              PgParams().Add(name).Add(NameKey(name)).Add(handle));
    }
    void SetDeleted(win::LONG handle, bool deleted) override {
        if (IsLocal(handle)) return SqliteRows::SetDeleted(handle, deleted);
        Write(handle, "UPDATE %.items SET deleted = $1 WHERE id = $2", PgParams().Add(deleted).Add(handle));
    }
    void Remove(win::LONG handle) override;
    std::optional<NodeRow> ServerProject(ServerId server, std::u16string_view name) override {
        return ReadNode(Run(
            ProjectHandleOf(server),
            std::string("SELECT ") + kNodeColumns + " FROM %.items WHERE parent = 0 AND name_key = $1 AND NOT deleted",
            PgParams().Add(NameKey(name))));
    }
    std::vector<NodeRow> ServerProjects(ServerId server) override {
        PgResult r = Run(ProjectHandleOf(server), std::string("SELECT ") + kNodeColumns +
                                                      " FROM %.items WHERE parent = 0 AND NOT deleted ORDER BY id");
        std::vector<NodeRow> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back(NodeAt(r, i));
        return out;
    }

    // --- properties: a client's own stay in the workspace ---
    std::vector<Property> Properties(win::LONG handle) override {
        std::vector<Property> out = SqliteRows::Properties(handle);
        if (!IsServerHandle(handle)) return out;
        PgResult r =
            Run(handle, "SELECT name, value, flags FROM %.props WHERE item = $1 ORDER BY id", PgParams().Add(handle));
        for (int i = 0; i < r.Rows(); ++i) {
            out.push_back(Property{r.Text16(i, 0), r.Text16(i, 1), static_cast<win::LONG>(r.Int(i, 2))});
        }
        return out;
    }
    std::optional<Property> FindProperty(win::LONG handle, std::u16string_view name) override {
        if (!IsServerHandle(handle) || IsClientProperty(name)) return SqliteRows::FindProperty(handle, name);
        PgResult r = Run(handle, "SELECT name, value, flags FROM %.props WHERE item = $1 AND name_key = $2",
                         PgParams().Add(handle).Add(NameKey(name)));
        if (r.Rows() == 0) return std::nullopt;
        return Property{r.Text16(0, 0), r.Text16(0, 1), static_cast<win::LONG>(r.Int(0, 2))};
    }
    void SetProperty(win::LONG handle, const Property& p) override {
        if (IsLocal(handle) || IsClientProperty(p.name)) return SqliteRows::SetProperty(handle, p);
        Write(handle,
              "INSERT INTO %.props(item, name, name_key, value, flags) VALUES($1, $2, $3, $4, $5)"
              " ON CONFLICT(item, name_key) DO UPDATE SET value = excluded.value, flags = excluded.flags",
              PgParams().Add(handle).Add(p.name).Add(NameKey(p.name)).Add(p.value).Add(p.flags));
    }
    bool RemoveProperty(win::LONG handle, std::u16string_view name) override {
        if (IsLocal(handle) || IsClientProperty(name)) return SqliteRows::RemoveProperty(handle, name);
        return Write(handle, "DELETE FROM %.props WHERE item = $1 AND name_key = $2",
                     PgParams().Add(handle).Add(NameKey(name))) > 0;
    }

    // --- versions, check-outs, labels, references ---
    std::vector<VersionRow> Versions(win::LONG item) override {
        return Counted(AllOf<VersionRow>(
            Locked(item, std::string("SELECT ") + kVersionColumns + " FROM %.versions WHERE item = $1 ORDER BY number",
                   PgParams().Add(item)),
            &ReadVersion));
    }
    std::optional<VersionRow> Version(win::LONG id) override {
        if (!IsServerHandle(id)) return std::nullopt;
        CountVersionControlRead();
        return Counted(FirstOf(
            Run(id, std::string("SELECT ") + kVersionColumns + " FROM %.versions WHERE id = $1", PgParams().Add(id)),
            &ReadVersion));
    }
    std::optional<VersionRow> LatestVersion(win::LONG item) override {
        return Counted(FirstOf(Locked(item,
                                      std::string("SELECT ") + kVersionColumns +
                                          " FROM %.versions WHERE item = $1 ORDER BY number DESC LIMIT 1",
                                      PgParams().Add(item)),
                               &ReadVersion));
    }
    std::optional<VersionRow> VersionByNumber(win::LONG item, win::LONG number) override {
        return Counted(FirstOf(
            Locked(item, std::string("SELECT ") + kVersionColumns + " FROM %.versions WHERE item = $1 AND number = $2",
                   PgParams().Add(item).Add(number)),
            &ReadVersion));
    }
    std::optional<VersionRow> NextVersion(win::LONG item, win::LONG number) override {
        return Counted(FirstOf(Locked(item,
                                      std::string("SELECT ") + kVersionColumns +
                                          " FROM %.versions WHERE item = $1 AND number > $2 ORDER BY number LIMIT 1",
                                      PgParams().Add(item).Add(number)),
                               &ReadVersion));
    }
    long long VersionCount(win::LONG item) override {
        PgResult r = Locked(item, "SELECT count(*) FROM %.versions WHERE item = $1", PgParams().Add(item));
        return r.Rows() ? r.Int(0, 0) : 0;
    }
    win::LONG AddVersion(const VersionRow& v) override {
        LockItem(v.item);
        return Inserted(
            v.item,
            "INSERT INTO %.versions(item, number, time, \"user\", comment, size, checksum)"
            " VALUES($1, $2, $3, $4, $5, $6, $7) RETURNING id",
            PgParams().Add(v.item).Add(v.number).Add(v.time).Add(v.user).Add(v.comment).Add(v.size).Add(v.checksum));
    }
    std::vector<CheckOutRow> CheckOuts(win::LONG item) override {
        return AllOf<CheckOutRow>(
            Locked(item,
                   std::string("SELECT ") + kCheckOutColumns + " FROM %.checkouts WHERE item = $1 ORDER BY time, seq",
                   PgParams().Add(item)),
            &ReadCheckOut);
    }
    void AddCheckOut(const CheckOutRow& c) override {
        LockItem(c.item);
        Write(c.item,
              "INSERT INTO %.checkouts(item, \"user\", user_key, machine, workspace, exclusive, time, comment)"
              " VALUES($1, $2, $3, $4, $5, $6, $7, $8)",
              PgParams()
                  .Add(c.item)
                  .Add(c.user)
                  .Add(NameKey(c.user))
                  .Add(c.machine)
                  .Add(c.workspace)
                  .Add(c.exclusive)
                  .Add(c.time)
                  .Add(c.comment));
    }
    FileStateRows FileStates(const std::vector<win::LONG>& items) override;
    std::unordered_map<win::LONG, VersionRow> LatestVersions(const std::vector<win::LONG>& items) override;
    bool RemoveCheckOut(win::LONG item, std::u16string_view user, const std::string& workspace) override {
        LockItem(item);
        return Write(item, "DELETE FROM %.checkouts WHERE item = $1 AND user_key = $2 AND workspace = $3",
                     PgParams().Add(item).Add(NameKey(user)).Add(workspace)) > 0;
    }
    std::vector<LabelRow> Labels(win::LONG item) override {
        if (!IsServerHandle(item)) return {};
        return Counted(AllOf<LabelRow>(
            Run(item, std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE item = $1 ORDER BY id",
                PgParams().Add(item)),
            &ReadLabel));
    }
    std::optional<LabelRow> Label(win::LONG id) override {
        if (!IsServerHandle(id)) return std::nullopt;
        return Counted(FirstOf(
            Run(id, std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE id = $1", PgParams().Add(id)),
            &ReadLabel));
    }
    std::optional<LabelRow> LabelByName(win::LONG item, std::u16string_view name) override {
        CountVersionControlRead();
        return Counted(FirstOf(
            Locked(item, std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE item = $1 AND name_key = $2",
                   PgParams().Add(item).Add(NameKey(name))),
            &ReadLabel));
    }
    std::optional<LabelRow> NextLabel(win::LONG item, win::LONG id) override {
        if (!IsServerHandle(item)) return std::nullopt;
        CountVersionControlRead();
        return Counted(FirstOf(Run(item,
                                   std::string("SELECT ") + kLabelColumns +
                                       " FROM %.labels WHERE item = $1 AND id > $2 ORDER BY id LIMIT 1",
                                   PgParams().Add(item).Add(id)),
                               &ReadLabel));
    }
    win::LONG AddLabel(const LabelRow& l) override {
        return Inserted(l.item,
                        "INSERT INTO %.labels(item, name, name_key, version, time, \"user\", comment)"
                        " VALUES($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                        PgParams()
                            .Add(l.item)
                            .Add(l.name)
                            .Add(NameKey(l.name))
                            .Add(l.version)
                            .Add(l.time)
                            .Add(l.user)
                            .Add(l.comment));
    }
    bool RemoveLabel(win::LONG id) override {
        return Write(id, "DELETE FROM %.labels WHERE id = $1", PgParams().Add(id)) > 0;
    }
    std::vector<ReferenceRow> References(win::LONG item) override {
        if (!IsServerHandle(item)) return {};
        PgResult r =
            Run(item, "SELECT id, item, v1, v2, v3, v4 FROM %.refs WHERE item = $1 ORDER BY id", PgParams().Add(item));
        std::vector<ReferenceRow> out;
        for (int i = 0; i < r.Rows(); ++i) {
            out.push_back(ReferenceRow{static_cast<win::LONG>(r.Int(i, 0)),
                                       static_cast<win::LONG>(r.Int(i, 1)),
                                       {r.Text16(i, 2), r.Text16(i, 3), r.Text16(i, 4), r.Text16(i, 5)}});
        }
        return out;
    }
    win::LONG AddReference(const ReferenceRow& ref) override {
        PgParams params;
        params.Add(ref.item);
        for (const Text& value : ref.values) params.Add(value);
        return Inserted(ref.item, "INSERT INTO %.refs(item, v1, v2, v3, v4) VALUES($1, $2, $3, $4, $5) RETURNING id",
                        params);
    }
    bool RemoveReference(win::LONG id) override {
        return Write(id, "DELETE FROM %.refs WHERE id = $1", PgParams().Add(id)) > 0;
    }

    // --- users, groups, rights, tickets of the servers ---
    std::optional<UserRow> User(ServerId server, std::u16string_view name) override {
        PgResult r = OnServer(server, "SELECT name, password_hash, admin FROM %.users WHERE name_key = $1",
                              PgParams().Add(NameKey(name)));
        if (r.Rows() == 0) return std::nullopt;
        return UserRow{r.Text16(0, 0), r.Utf8(0, 1), r.Bool(0, 2)};
    }
    std::vector<UserRow> Users(ServerId server) override {
        PgResult r = OnServer(server, "SELECT name, password_hash, admin FROM %.users ORDER BY seq");
        std::vector<UserRow> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back(UserRow{r.Text16(i, 0), r.Utf8(i, 1), r.Bool(i, 2)});
        return out;
    }
    void PutUser(ServerId server, const UserRow& u) override {
        OnServer(server,
                 "INSERT INTO %.users(name_key, name, password_hash, admin) VALUES($1, $2, $3, $4)"
                 " ON CONFLICT(name_key) DO UPDATE SET name = excluded.name,"
                 " password_hash = excluded.password_hash, admin = excluded.admin",
                 PgParams().Add(NameKey(u.name)).Add(u.name).Add(u.passwordHash).Add(u.admin));
        pg.CountWrite();
    }
    bool RemoveUser(ServerId server, std::u16string_view name) override {
        const bool removed =
            OnServer(server, "DELETE FROM %.users WHERE name_key = $1", PgParams().Add(NameKey(name))).Affected() > 0;
        OnServer(server, "DELETE FROM %.members WHERE user_key = $1", PgParams().Add(NameKey(name)));
        pg.CountWrite();
        return removed;
    }
    void AddToGroup(ServerId server, std::u16string_view group, std::u16string_view user) override {
        OnServer(server,
                 "INSERT INTO %.members(group_key, group_name, user_key, user_name) VALUES($1, $2, $3, $4)"
                 " ON CONFLICT DO NOTHING",
                 PgParams().Add(NameKey(group)).Add(group).Add(NameKey(user)).Add(user));
        pg.CountWrite();
    }
    std::vector<Text> GroupsOf(ServerId server, std::u16string_view user) override {
        PgResult r = OnServer(server, "SELECT group_name FROM %.members WHERE user_key = $1 ORDER BY seq",
                              PgParams().Add(NameKey(user)));
        std::vector<Text> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back(r.Text16(i, 0));
        return out;
    }
    std::vector<std::pair<Text, std::vector<Text>>> Groups(ServerId server) override {
        PgResult r = OnServer(server, "SELECT group_name, group_key, user_name FROM %.members ORDER BY seq");
        std::vector<std::pair<Text, std::vector<Text>>> out;
        std::vector<std::string> keys;
        for (int i = 0; i < r.Rows(); ++i) {
            const std::string key = r.Utf8(i, 1);
            std::size_t at = 0;
            while (at < keys.size() && keys[at] != key) ++at;
            if (at == keys.size()) {
                keys.push_back(key);
                out.emplace_back(r.Text16(i, 0), std::vector<Text>());
            }
            out[at].second.push_back(r.Text16(i, 2));
        }
        return out;
    }
    void SetRights(win::LONG item, std::u16string_view principal, win::LONG mask) override {
        if (mask == 0) {
            Write(item, "DELETE FROM %.rights WHERE item = $1 AND principal_key = $2",
                  PgParams().Add(item).Add(NameKey(principal)));
            return;
        }
        Write(item,
              "INSERT INTO %.rights(item, principal, principal_key, mask) VALUES($1, $2, $3, $4)"
              " ON CONFLICT(item, principal_key) DO UPDATE SET mask = excluded.mask",
              PgParams().Add(item).Add(principal).Add(NameKey(principal)).Add(mask));
    }
    std::vector<std::pair<Text, win::LONG>> Rights(win::LONG item) override {
        if (!IsServerHandle(item)) return {};
        PgResult r =
            Run(item, "SELECT principal, mask FROM %.rights WHERE item = $1 ORDER BY seq", PgParams().Add(item));
        std::vector<std::pair<Text, win::LONG>> out;
        for (int i = 0; i < r.Rows(); ++i) out.emplace_back(r.Text16(i, 0), static_cast<win::LONG>(r.Int(i, 1)));
        return out;
    }
    std::optional<ServerTicketRow> ServerTicket(ServerId server, const std::string& hash) override {
        PgResult r = OnServer(server, "SELECT hash, \"user\", workspace, expires FROM %.tickets WHERE hash = $1",
                              PgParams().Add(hash));
        if (r.Rows() == 0) return std::nullopt;
        return ServerTicketRow{r.Utf8(0, 0), r.Text16(0, 1), r.Utf8(0, 2), r.Int(0, 3)};
    }
    void PutServerTicket(ServerId server, const ServerTicketRow& t) override {
        OnServer(server,
                 "INSERT INTO %.tickets(hash, \"user\", user_key, workspace, expires) VALUES($1, $2, $3, $4, $5)"
                 " ON CONFLICT(hash) DO UPDATE SET \"user\" = excluded.\"user\", user_key = excluded.user_key,"
                 " workspace = excluded.workspace, expires = excluded.expires",
                 PgParams().Add(t.hash).Add(t.user).Add(NameKey(t.user)).Add(t.workspace).Add(t.expires));
        pg.CountWrite();
    }
    bool RemoveServerTicket(ServerId server, const std::string& hash) override {
        const bool removed =
            OnServer(server, "DELETE FROM %.tickets WHERE hash = $1", PgParams().Add(hash)).Affected() > 0;
        pg.CountWrite();
        return removed;
    }
    void RemoveServerTicketsOf(ServerId server, std::u16string_view user) override {
        OnServer(server, "DELETE FROM %.tickets WHERE user_key = $1", PgParams().Add(NameKey(user)));
        pg.CountWrite();
    }

private:
    // The loaded projects and the records of working copies of a workspace
    // name handles of one server database: another database's handles
    // would name other items, so a client root keeps to the first one it
    // opened (a workspace used with a server root before is taken as it is:
    // `qel-service migrate` keeps every handle).
    void KeepToOneDatabase() {
        const Text id = pg.Run("SELECT value FROM qel.meta WHERE key = 'database_id'").Text16(0, 0);
        const std::optional<Text> kept = Setting("server_database");
        if (!kept) {
            PutSetting("server_database", id);
        } else if (*kept != id) {
            throw StoreError(kStoreFailed,
                             "store: this client root's workspace holds the projects and working copies "
                             "of another server database than " +
                                 pg.Shown() +
                                 "; give that database a client root of its own (QEL_ROOT), or name "
                                 "the database this one was made with in QEL_SERVER_URL");
        }
    }
    bool IsServerHandle(win::LONG handle) { return !IsLocal(handle) && handle > 0 && Known(ServerOfHandle(handle)); }
    // Whether server `id` is registered (the registry read again once
    // when it is not known yet).
    bool Known(ServerId id) {
        if (id < 0 || id >= kMaxServers) return false;
        if (m_names.count(id)) return true;
        ReadNames();
        return m_names.count(id) > 0;
    }
    ServerId Resolved(ServerId server) {
        const ServerId id = server == kDefaultServer ? m_default : server;
        if (!Known(id)) {
            throw StoreError(kStoreFailed, "store: server " + std::to_string(id) + " is not open in this store");
        }
        return id;
    }
    // A handle of server `server`, for statements that run on its schema.
    win::LONG ProjectHandleOf(ServerId server) {
        return static_cast<win::LONG>((static_cast<long long>(Resolved(server)) << kServerShift) + 1);
    }
    void ReadNames() {
        PgResult r = pg.Run("SELECT idx, name FROM qel.servers ORDER BY idx");
        m_names.clear();
        for (int i = 0; i < r.Rows(); ++i) m_names[static_cast<ServerId>(r.Int(i, 0))] = r.Text16(i, 1);
    }
    // Brings server `id`'s tables to this build's version (once per store).
    void Migrated(ServerId id) {
        if (m_migrated.count(id)) return;
        InTransaction(pg, [&] { MigratePgServer(pg, id, m_names[id]); });
        m_migrated.insert(id);
    }

    // `sql` on the schema of `handle`'s server ("%").
    PgResult Run(win::LONG handle, const std::string& sql, const PgParams& params = {}) {
        if (!IsServerHandle(handle)) {
            throw StoreError(kStoreFailed,
                             "store: handle " + std::to_string(handle) + " is on no server of this store");
        }
        return pg.Run(ForPgSchema(sql, PgServerSchema(ServerOfHandle(handle))), params);
    }
    PgResult OnServer(ServerId server, const std::string& sql, const PgParams& params = {}) {
        return pg.Run(ForPgSchema(sql, PgServerSchema(Resolved(server))), params);
    }
    // A change: the rows it touched.
    long long Write(win::LONG handle, const std::string& sql, const PgParams& params) {
        const long long rows = Run(handle, sql, params).Affected();
        pg.CountWrite();
        return rows;
    }
    win::LONG Inserted(win::LONG handle, const std::string& sql, const PgParams& params) {
        PgResult r = Run(handle, sql, params);
        pg.CountWrite();
        return static_cast<win::LONG>(r.Int(0, 0));
    }
    // In a write transaction, the first read of a file's version control
    // takes the lock of its row, held to the end: whoever changes the file
    // on another client waits for this command and then sees its changes.
    void LockItem(win::LONG item) {
        if (!pg.Writing() || !IsServerHandle(item) || !m_locked.insert(item).second) return;
        Run(item, "SELECT 1 FROM %.items WHERE id = $1 FOR UPDATE", PgParams().Add(item));
    }
    PgResult Locked(win::LONG item, const std::string& sql, const PgParams& params) {
        CountVersionControlRead();
        if (!IsServerHandle(item)) return PgResult();
        LockItem(item);
        return Run(item, sql, params);
    }

    NodeRow NodeAt(const PgResult& r, int i) {
        NodeRow row;
        row.handle = static_cast<win::LONG>(r.Int(i, 0));
        row.parent = static_cast<win::LONG>(r.Int(i, 1));
        row.kind = static_cast<NodeKind>(r.Int(i, 2));
        row.name = r.Text16(i, 3);
        row.typePath = r.Text16(i, 4);
        if (!r.IsNull(i, 5) && !r.Utf8(i, 5).empty()) row.icon = StoredIcon(r.Utf8(i, 5), pg.Shown(), row.handle);
        row.deleted = r.Bool(i, 6);
        return row;
    }
    std::optional<NodeRow> ReadNode(const PgResult& r) {
        if (r.Rows() == 0) return std::nullopt;
        return NodeAt(r, 0);
    }
    std::optional<NodeRow> ChildAfter(win::LONG parent, win::LONG after) {
        CountTreeRead();
        return ReadNode(Run(parent,
                            std::string("SELECT ") + kNodeColumns +
                                " FROM %.items WHERE parent = $1 AND NOT deleted AND id > $2 ORDER BY id LIMIT 1",
                            PgParams().Add(parent).Add(after)));
    }
    // The projects loaded here, by server, with their load positions.
    std::map<ServerId, std::vector<std::pair<win::LONG, long long>>> LoadedByServer() {
        std::map<ServerId, std::vector<std::pair<win::LONG, long long>>> out;
        Statement s = db.Prepare("SELECT project, seq FROM main.loaded ORDER BY seq");
        while (s.Step()) {
            const auto project = static_cast<win::LONG>(s.Int(0));
            if (IsServerHandle(project)) out[ServerOfHandle(project)].emplace_back(project, s.Int(1));
        }
        return out;
    }

    fs::path m_cacheRoot;
    ServerId m_default = 0;
    std::map<ServerId, Text> m_names; // the registry as last read
    std::set<ServerId> m_migrated;
    std::set<win::LONG> m_locked; // files locked in this write transaction
    std::map<ServerId, std::unique_ptr<PgObjects>> m_objects;
    std::uint64_t m_serial = 0;
    std::uint64_t m_serialSnapshot = 0;
    std::uint64_t m_serialChanges = 0;
    std::optional<ReadStamp> m_stamp;
    std::uint64_t m_stampSnapshot = 0;
};

std::optional<ServerId> PostgresStore::UseServer(std::u16string_view name, bool create) {
    if (!IsServerName(name)) {
        throw StoreError(kBadServerName, "a server's name is one plain name: \"" + ToUtf8(name) + "\"");
    }
    auto registered = [&]() -> std::optional<ServerId> {
        ReadNames();
        for (const auto& [id, known] : m_names) {
            if (EqualNoCase(known, name)) return id;
        }
        return std::nullopt;
    };
    std::optional<ServerId> id = registered();
    if (!id && create) {
        // One client at a time takes the lowest free index.
        id = InTransaction(pg, [&]() -> ServerId {
            pg.Exec("LOCK TABLE qel.servers IN EXCLUSIVE MODE");
            if (std::optional<ServerId> made = registered()) return *made; // by another client meanwhile
            ServerId chosen = 0;
            while (chosen < kMaxServers && m_names.count(chosen)) ++chosen;
            if (chosen == kMaxServers) {
                throw StoreError(kTooManyServers, "store: a server root holds at most " + std::to_string(kMaxServers) +
                                                      " servers; " + ToUtf8(name) + " would be one more");
            }
            pg.Run("INSERT INTO qel.servers(idx, name, name_key) VALUES($1, $2, $3)",
                   PgParams().Add(chosen).Add(name).Add(NameKey(name)));
            MigratePgServer(pg, chosen, Text(name));
            pg.CountWrite();
            return chosen;
        });
        m_migrated.insert(*id);
        ReadNames();
    }
    if (id) Migrated(*id);
    return id;
}

void PostgresStore::Clear() {
    Begin();
    try {
        for (const auto& [id, name] : m_names) {
            for (const char* table : {"items", "props", "versions", "checkouts", "labels", "refs", "users", "members",
                                      "rights", "tickets"}) {
                pg.Exec("DELETE FROM " + PgServerSchema(id) + "." + table);
            }
        }
        pg.CountWrite();
        SqliteRows::Clear();
    } catch (...) {
        Rollback();
        throw;
    }
    Commit();
}

std::optional<NodeRow> PostgresStore::Child(win::LONG parent, std::u16string_view name) {
    const std::string key = NameKey(name);
    if (parent == WorkspaceHandle()) {
        // The loaded project of that name (the first loaded, should two
        // servers' projects share it).
        std::optional<NodeRow> found;
        long long foundSeq = 0;
        for (const auto& [server, projects] : LoadedByServer()) {
            std::vector<win::LONG> handles;
            for (const auto& [project, seq] : projects) handles.push_back(project);
            PgResult r = Run(projects.front().first,
                             std::string("SELECT ") + kNodeColumns +
                                 " FROM %.items WHERE id = ANY($1::integer[]) AND parent = 0 AND name_key = $2"
                                 " AND NOT deleted",
                             PgParams().Add(ArrayOf(handles)).Add(key));
            for (int i = 0; i < r.Rows(); ++i) {
                NodeRow row = NodeAt(r, i);
                for (const auto& [project, seq] : projects) {
                    if (project == row.handle && (!found || seq < foundSeq)) {
                        found = row;
                        foundSeq = seq;
                    }
                }
            }
        }
        if (found) return found;
    } else if (IsServerHandle(parent)) {
        if (auto row = ReadNode(Run(parent,
                                    std::string("SELECT ") + kNodeColumns +
                                        " FROM %.items WHERE parent = $1 AND name_key = $2 AND NOT deleted",
                                    PgParams().Add(parent).Add(key)))) {
            return row;
        }
    }
    return SqliteRows::Child(parent, name);
}

std::optional<NodeRow> PostgresStore::DeletedChild(win::LONG parent, std::u16string_view name) {
    const std::string sql = std::string("SELECT ") + kNodeColumns +
                            " FROM %.items WHERE parent = $1 AND name_key = $2 AND deleted ORDER BY id DESC LIMIT 1";
    if (parent == WorkspaceHandle()) {
        // A project's row sits at the top of its server.
        std::optional<NodeRow> found;
        for (const auto& [id, server] : std::map<ServerId, Text>(m_names)) {
            auto row = ReadNode(OnServer(id, sql, PgParams().Add(0).Add(NameKey(name))));
            if (row && (!found || row->handle > found->handle)) found = row;
        }
        return found;
    }
    if (!IsServerHandle(parent)) return SqliteRows::DeletedChild(parent, name);
    return ReadNode(Run(parent, sql, PgParams().Add(parent).Add(NameKey(name))));
}

long long PostgresStore::ChildCount(win::LONG parent) {
    long long count = 0;
    if (parent == WorkspaceHandle()) {
        for (const auto& [server, projects] : LoadedByServer()) {
            std::vector<win::LONG> handles;
            for (const auto& [project, seq] : projects) handles.push_back(project);
            count += Run(projects.front().first,
                         "SELECT count(*) FROM %.items WHERE id = ANY($1::integer[]) AND parent = 0 AND NOT deleted",
                         PgParams().Add(ArrayOf(handles)))
                         .Int(0, 0);
        }
    } else if (IsServerHandle(parent)) {
        count += Run(parent, "SELECT count(*) FROM %.items WHERE parent = $1 AND NOT deleted", PgParams().Add(parent))
                     .Int(0, 0);
    }
    return count + SqliteRows::ChildCount(parent);
}

win::LONG PostgresStore::AddNode(win::LONG parent, NodeKind kind, std::u16string_view name,
                                 std::u16string_view typePath, win::LONG handle, ServerId server) {
    if (!IsServerKind(kind) || (kind != NodeKind::Project && handle == 0 && IsLocal(parent))) {
        return SqliteRows::AddNode(parent, kind, name, typePath, handle, server);
    }
    if (handle != 0 && kind != NodeKind::Project &&
        (IsLocal(parent) || ServerOfHandle(parent) != ServerOfHandle(handle))) {
        throw StoreError(kStoreFailed,
                         "store: handle " + std::to_string(handle) + " is not in the range of its parent's server");
    }
    const ServerId on = handle != 0                 ? ServerOfHandle(handle)
                        : kind == NodeKind::Project ? Resolved(server)
                                                    : ServerOfHandle(parent);
    const win::LONG at = ProjectHandleOf(on);
    const win::LONG storedParent = kind == NodeKind::Project ? 0 : parent;
    PgParams params;
    params.Add(storedParent).Add(static_cast<int>(kind)).Add(name).Add(NameKey(name)).Add(typePath);
    win::LONG made = 0;
    if (handle != 0) {
        params.Add(handle);
        made = Inserted(at,
                        "INSERT INTO %.items(parent, kind, name, name_key, type_path, id)"
                        " VALUES($1, $2, $3, $4, $5, $6) RETURNING id",
                        params);
        // Later handles count on from the highest given.
        Run(at, "SELECT setval('%.items_id', GREATEST(last_value, $1)) FROM %.items_id", PgParams().Add(handle));
    } else {
        made = Inserted(at,
                        "INSERT INTO %.items(parent, kind, name, name_key, type_path)"
                        " VALUES($1, $2, $3, $4, $5) RETURNING id",
                        params);
    }
    if (kind == NodeKind::Project) SetLoaded(made, true);
    return made;
}

void PostgresStore::Remove(win::LONG handle) {
    if (!IsServerHandle(handle)) return SqliteRows::Remove(handle);
    // The node and all below it on the server in one statement.
    PgResult removed = Run(handle,
                           "WITH RECURSIVE below(id) AS (SELECT $1::integer"
                           " UNION SELECT i.id FROM %.items i JOIN below ON i.parent = below.id),"
                           " p AS (DELETE FROM %.props WHERE item IN (SELECT id FROM below)),"
                           " v AS (DELETE FROM %.versions WHERE item IN (SELECT id FROM below)),"
                           " c AS (DELETE FROM %.checkouts WHERE item IN (SELECT id FROM below)),"
                           " l AS (DELETE FROM %.labels WHERE item IN (SELECT id FROM below)),"
                           " r AS (DELETE FROM %.refs WHERE item IN (SELECT id FROM below)),"
                           " g AS (DELETE FROM %.rights WHERE item IN (SELECT id FROM below))"
                           " DELETE FROM %.items WHERE id IN (SELECT id FROM below) RETURNING id",
                           PgParams().Add(handle));
    pg.CountWrite();
    // What this client keeps of them, and local nodes below them.
    for (int i = 0; i < removed.Rows(); ++i) {
        const auto id = static_cast<win::LONG>(removed.Int(i, 0));
        std::vector<win::LONG> local;
        Statement below = db.Prepare("SELECT id FROM main.items WHERE parent = ?");
        below.Bind(1, id);
        while (below.Step()) local.push_back(static_cast<win::LONG>(below.Int(0)));
        below.Reset();
        for (win::LONG child : local) SqliteRows::Remove(child);
        for (const char* sql :
             {"DELETE FROM main.props WHERE item = ?", "DELETE FROM main.loaded WHERE project = ?",
              "DELETE FROM main.selected WHERE handle = ?", "DELETE FROM main.copies WHERE item = ?"}) {
            Statement s = db.Prepare(sql);
            s.Bind(1, id).Run();
        }
    }
}

std::unordered_map<win::LONG, VersionRow> PostgresStore::LatestVersions(const std::vector<win::LONG>& items) {
    std::map<ServerId, std::vector<win::LONG>> byServer;
    for (const win::LONG item : items) {
        if (IsServerHandle(item)) byServer[ServerOfHandle(item)].push_back(item);
    }
    std::unordered_map<win::LONG, VersionRow> out;
    for (const auto& [server, handles] : byServer) {
        CountVersionControlRead();
        PgResult r = OnServer(server,
                              std::string("SELECT DISTINCT ON (item) ") + kVersionColumns +
                                  " FROM %.versions WHERE item = ANY($1::integer[]) ORDER BY item, number DESC",
                              PgParams().Add(ArrayOf(handles)));
        for (int i = 0; i < r.Rows(); ++i) {
            VersionRow row = ReadVersion(r, i);
            out.emplace(row.item, std::move(row));
        }
        CountHistoryRows(static_cast<std::size_t>(r.Rows()));
    }
    return out;
}

FileStateRows PostgresStore::FileStates(const std::vector<win::LONG>& items) {
    std::map<ServerId, std::vector<win::LONG>> byServer;
    for (const win::LONG item : items) {
        if (IsServerHandle(item)) byServer[ServerOfHandle(item)].push_back(item);
    }
    FileStateRows out;
    for (const auto& [server, handles] : byServer) {
        const std::string list = ArrayOf(handles);
        CountVersionControlRead();
        PgResult versions = OnServer(server,
                                     "SELECT item, number, time FROM %.versions WHERE item = ANY($1::integer[])"
                                     " ORDER BY item, number",
                                     PgParams().Add(list));
        for (int i = 0; i < versions.Rows(); ++i) {
            out.versions[static_cast<win::LONG>(versions.Int(i, 0))].emplace_back(
                static_cast<win::LONG>(versions.Int(i, 1)), versions.Int(i, 2));
        }
        CountHistoryRows(static_cast<std::size_t>(versions.Rows()));
        CountVersionControlRead();
        PgResult checkOuts = OnServer(server,
                                      std::string("SELECT ") + kCheckOutColumns +
                                          " FROM %.checkouts WHERE item = ANY($1::integer[]) ORDER BY item, time, seq",
                                      PgParams().Add(list));
        for (int i = 0; i < checkOuts.Rows(); ++i) {
            CheckOutRow row = ReadCheckOut(checkOuts, i);
            out.checkOuts[row.item].push_back(std::move(row));
        }
    }
    CopiesOf(items, out);
    return out;
}

} // namespace

std::unique_ptr<Store> OpenPostgresStore(const StoreLocation& location) {
    std::error_code ec;
    fs::create_directories(location.workspaceDir, ec);
    if (ec)
        throw StoreError(kStoreFailed, "store: cannot make " + location.workspaceDir.string() + ": " + ec.message());
    // The objects this client read or wrote: its own, like the server root.
    const fs::path cache = location.workspaceDir / "server-objects";
    MakePrivateFolder(cache);
    return std::make_unique<PostgresStore>((location.workspaceDir / "workspace.db").string(), location.serverUrl,
                                           location.server, cache);
}

} // namespace qelsvc
