// The store on SQLite: the workspace database is the connection's main
// schema and the server database is attached as "srv", so that one
// transaction covers a command's changes to both.
#include <filesystem>
#include <random>
#include <system_error>

#include "model/Sqlite.h"
#include "model/Store.h"

namespace qelsvc {

namespace {

namespace fs = std::filesystem;

// Tables both databases hold: nodes and their properties.
constexpr const char* kNodeTables = R"(
CREATE TABLE IF NOT EXISTS %.items(
  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, kind INTEGER NOT NULL,
  name TEXT NOT NULL, name_key TEXT NOT NULL, type_path TEXT NOT NULL, icon TEXT,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS %.items_by_name ON items(parent, name_key) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS %.items_by_parent ON items(parent, deleted, id);
CREATE TABLE IF NOT EXISTS %.props(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  value TEXT NOT NULL, flags INTEGER NOT NULL, UNIQUE(item, name_key));
)";

constexpr const char* kServerTables = R"(
CREATE TABLE IF NOT EXISTS srv.versions(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, number INTEGER NOT NULL, time INTEGER NOT NULL,
  user TEXT NOT NULL, comment TEXT NOT NULL, size INTEGER NOT NULL, checksum TEXT NOT NULL, UNIQUE(item, number));
CREATE TABLE IF NOT EXISTS srv.checkouts(
  item INTEGER NOT NULL, user TEXT NOT NULL, user_key TEXT NOT NULL, machine TEXT NOT NULL,
  workspace TEXT NOT NULL, exclusive INTEGER NOT NULL, time INTEGER NOT NULL,
  PRIMARY KEY(item, user_key, workspace));
CREATE TABLE IF NOT EXISTS srv.labels(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  version INTEGER NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL, comment TEXT NOT NULL,
  UNIQUE(item, name_key));
CREATE TABLE IF NOT EXISTS srv.refs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, v1 TEXT, v2 TEXT, v3 TEXT, v4 TEXT);
CREATE INDEX IF NOT EXISTS srv.refs_by_item ON refs(item, id);
CREATE TABLE IF NOT EXISTS srv.users(
  name_key TEXT PRIMARY KEY, name TEXT NOT NULL, password_hash TEXT NOT NULL, admin INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS srv.members(
  group_key TEXT NOT NULL, group_name TEXT NOT NULL, user_key TEXT NOT NULL, user_name TEXT NOT NULL,
  PRIMARY KEY(group_key, user_key));
CREATE INDEX IF NOT EXISTS srv.members_by_user ON members(user_key);
CREATE TABLE IF NOT EXISTS srv.rights(
  item INTEGER NOT NULL, principal TEXT NOT NULL, principal_key TEXT NOT NULL, mask INTEGER NOT NULL,
  PRIMARY KEY(item, principal_key));
)";

constexpr const char* kWorkspaceTables = R"(
CREATE TABLE IF NOT EXISTS main.loaded(seq INTEGER PRIMARY KEY AUTOINCREMENT, project INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS main.selection(seq INTEGER PRIMARY KEY AUTOINCREMENT, handle INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS main.settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

std::string ForSchema(const char* sql, const std::string& schema) {
    std::string out;
    for (const char* c = sql; *c; ++c) {
        if (*c == '%') {
            out += schema;
        } else {
            out += *c;
        }
    }
    return out;
}

std::string Key(std::u16string_view name) { return ToUtf8(LowerCase(name)); }

std::string IconText(const std::array<win::LONG, 4>& icon) {
    return std::to_string(icon[0]) + ',' + std::to_string(icon[1]) + ',' + std::to_string(icon[2]) + ',' +
           std::to_string(icon[3]);
}

std::optional<std::array<win::LONG, 4>> ParseIconText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::array<win::LONG, 4> icon{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < icon.size(); ++i) {
        std::size_t cut = text.find(',', start);
        icon[i] = static_cast<win::LONG>(std::stol(text.substr(start, cut - start)));
        start = cut == std::string::npos ? text.size() : cut + 1;
    }
    return icon;
}

bool IsLocal(win::LONG handle) { return handle >= kLocalHandleBase; }
bool IsServerKind(NodeKind kind) {
    return kind == NodeKind::Project || kind == NodeKind::Folder || kind == NodeKind::File ||
           kind == NodeKind::UserManagement;
}
const char* SchemaOf(win::LONG handle) { return IsLocal(handle) ? "main" : "srv"; }

// Properties that belong to one client root even on a server item.
bool IsClientProperty(std::u16string_view name) {
    return EqualNoCase(name, u"LocalPath") || EqualNoCase(name, u"WorkingPath");
}

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& workspaceFile, const std::string& serverFile, fs::path objects)
        : m_db(workspaceFile), m_objects(std::move(objects)) {
        m_db.Attach(serverFile, "srv");
        Migrate();
    }

    void Begin() override { m_db.Begin(); }
    void BeginRead() override { m_db.BeginRead(); }
    void EndRead() override { m_db.EndRead(); }
    void Commit() override { m_db.Commit(); }
    void Rollback() override {
        m_db.Rollback();
        if (!m_db.InTransaction()) ReadRoots();
    }
    fs::path ObjectFolder() const override { return m_objects; }

    std::string WorkspaceId() override {
        if (auto id = Setting("workspace_id")) return ToUtf8(*id);
        std::random_device random;
        std::string id;
        const char* digits = "0123456789abcdef";
        for (int i = 0; i < 32; ++i) id += digits[random() % 16];
        PutSetting("workspace_id", FromUtf8(id));
        return id;
    }

    void Clear() override {
        InTransaction(m_db, [&] {
            for (const char* table : {"main.items", "main.props", "main.loaded", "main.selection", "srv.items",
                                      "srv.props", "srv.versions", "srv.checkouts", "srv.labels", "srv.refs",
                                      "srv.users", "srv.members", "srv.rights"}) {
                m_db.Exec(std::string("DELETE FROM ") + table);
            }
            m_db.Exec("DELETE FROM main.settings WHERE key IN ('root', 'workspace') OR key LIKE 'connection:%'");
            MakeRoots();
        });
    }

    win::LONG RootHandle() override { return m_root; }
    win::LONG WorkspaceHandle() override { return m_workspace; }

    std::optional<NodeRow> Node(win::LONG handle) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns + " FROM " + SchemaOf(handle) +
                                   ".items WHERE id = ?");
        s.Bind(1, handle);
        return ReadRow(s);
    }

    std::optional<NodeRow> Child(win::LONG parent, std::u16string_view name) override {
        std::string key = Key(name);
        if (parent == m_workspace) {
            Statement p = m_db.Prepare(std::string("SELECT ") + kColumnsI +
                                       " FROM srv.items i JOIN main.loaded l ON l.project = i.id"
                                       " WHERE i.parent = 0 AND i.name_key = ? AND i.deleted = 0");
            p.Bind(1, std::string_view(key));
            if (auto row = ReadRow(p)) return row;
        } else if (!IsLocal(parent)) {
            if (auto row = ChildIn("srv", parent, key)) return row;
        }
        return ChildIn("main", parent, key);
    }

    std::optional<NodeRow> FirstChild(win::LONG parent) override {
        if (parent == m_workspace) {
            if (auto row = LoadedAfter(0)) return row;
        } else if (!IsLocal(parent)) {
            if (auto row = ChildAfter("srv", parent, 0)) return row;
        }
        return ChildAfter("main", parent, 0);
    }

    std::optional<NodeRow> NextChild(win::LONG parent, win::LONG current) override {
        if (IsLocal(current)) return ChildAfter("main", parent, current);
        if (parent == m_workspace) {
            Statement seq = m_db.Prepare("SELECT seq FROM main.loaded WHERE project = ?");
            seq.Bind(1, current);
            if (!seq.Step()) return std::nullopt;
            long long after = seq.Int(0);
            seq.Reset();
            if (auto row = LoadedAfter(after)) return row;
        } else if (auto row = ChildAfter("srv", parent, current)) {
            return row;
        }
        return ChildAfter("main", parent, 0);
    }

    long long ChildCount(win::LONG parent) override {
        long long count = 0;
        if (parent == m_workspace) {
            Statement s = m_db.Prepare(
                "SELECT count(*) FROM main.loaded l JOIN srv.items i ON i.id = l.project WHERE i.deleted = 0");
            if (s.Step()) count += s.Int(0);
        } else if (!IsLocal(parent)) {
            count += CountIn("srv", parent);
        }
        return count + CountIn("main", parent);
    }

    win::LONG AddNode(win::LONG parent, NodeKind kind, std::u16string_view name, std::u16string_view typePath,
                      win::LONG handle) override {
        bool server = IsServerKind(kind);
        const char* schema = server ? "srv" : "main";
        win::LONG storedParent = kind == NodeKind::Project ? 0 : parent;
        Statement s = m_db.Prepare(std::string("INSERT INTO ") + schema +
                                   ".items(parent, kind, name, name_key, type_path, id) VALUES(?, ?, ?, ?, ?, ?)");
        s.Bind(1, storedParent).Bind(2, static_cast<long long>(kind)).Bind(3, name);
        s.Bind(4, std::string_view(Key(name))).Bind(5, typePath);
        if (handle != 0) {
            s.Bind(6, handle);
        } else {
            s.BindNull(6);
        }
        s.Run();
        handle = static_cast<win::LONG>(m_db.LastInsertId());
        if (kind == NodeKind::Project) SetLoaded(handle, true);
        return handle;
    }

    void SetTypePath(win::LONG handle, std::u16string_view typePath) override {
        Statement s = m_db.Prepare(std::string("UPDATE ") + SchemaOf(handle) + ".items SET type_path = ? WHERE id = ?");
        s.Bind(1, typePath).Bind(2, handle).Run();
    }

    void SetIcon(win::LONG handle, const std::array<win::LONG, 4>& icon) override {
        Statement s = m_db.Prepare(std::string("UPDATE ") + SchemaOf(handle) + ".items SET icon = ? WHERE id = ?");
        s.Bind(1, std::string_view(IconText(icon))).Bind(2, handle).Run();
    }

    void Rename(win::LONG handle, std::u16string_view name) override {
        Statement s = m_db.Prepare(std::string("UPDATE ") + SchemaOf(handle) +
                                   ".items SET name = ?, name_key = ? WHERE id = ?");
        s.Bind(1, name).Bind(2, std::string_view(Key(name))).Bind(3, handle).Run();
    }

    void SetDeleted(win::LONG handle, bool deleted) override {
        Statement s = m_db.Prepare(std::string("UPDATE ") + SchemaOf(handle) + ".items SET deleted = ? WHERE id = ?");
        s.Bind(1, deleted ? 1 : 0).Bind(2, handle).Run();
    }

    void Remove(win::LONG handle) override {
        std::vector<win::LONG> below;
        for (const char* schema : {"srv", "main"}) {
            Statement s = m_db.Prepare(std::string("SELECT id FROM ") + schema + ".items WHERE parent = ?");
            s.Bind(1, handle);
            while (s.Step()) below.push_back(static_cast<win::LONG>(s.Int(0)));
        }
        if (handle == m_workspace) below.clear();
        for (win::LONG child : below) Remove(child);
        const char* schema = SchemaOf(handle);
        for (const char* table : {"items WHERE id", "props WHERE item"}) {
            Statement s = m_db.Prepare(std::string("DELETE FROM ") + schema + "." + table + " = ?");
            s.Bind(1, handle).Run();
        }
        const char* local[] = {"main.props WHERE item", "main.loaded WHERE project", "main.selection WHERE handle"};
        const char* server[] = {"srv.versions WHERE item", "srv.checkouts WHERE item", "srv.labels WHERE item",
                                "srv.refs WHERE item", "srv.rights WHERE item"};
        for (const char* table : local) {
            Statement s = m_db.Prepare(std::string("DELETE FROM ") + table + " = ?");
            s.Bind(1, handle).Run();
        }
        if (!IsLocal(handle)) {
            for (const char* table : server) {
                Statement s = m_db.Prepare(std::string("DELETE FROM ") + table + " = ?");
                s.Bind(1, handle).Run();
            }
        }
    }

    std::optional<NodeRow> ServerProject(std::u16string_view name) override {
        return ChildIn("srv", 0, Key(name));
    }

    std::vector<NodeRow> ServerProjects() override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns +
                                   " FROM srv.items WHERE parent = 0 AND deleted = 0 ORDER BY id");
        std::vector<NodeRow> out;
        while (auto row = ReadRow(s)) out.push_back(std::move(*row));
        return out;
    }

    void SetLoaded(win::LONG project, bool loaded) override {
        Statement s = m_db.Prepare(loaded ? "INSERT OR IGNORE INTO main.loaded(project) VALUES(?)"
                                          : "DELETE FROM main.loaded WHERE project = ?");
        s.Bind(1, project).Run();
    }

    // --- properties ---
    std::vector<Property> Properties(win::LONG handle) override {
        std::vector<Property> out;
        auto read = [&](const char* schema) {
            Statement s = m_db.Prepare(std::string("SELECT name, value, flags FROM ") + schema +
                                       ".props WHERE item = ? ORDER BY id");
            s.Bind(1, handle);
            while (s.Step()) out.push_back(Property{s.Text16(0), s.Text16(1), static_cast<win::LONG>(s.Int(2))});
        };
        read("main");
        if (!IsLocal(handle)) read("srv");
        return out;
    }

    std::optional<Property> FindProperty(win::LONG handle, std::u16string_view name) override {
        Statement s = m_db.Prepare(std::string("SELECT name, value, flags FROM ") + PropertySchema(handle, name) +
                                   ".props WHERE item = ? AND name_key = ?");
        s.Bind(1, handle).Bind(2, std::string_view(Key(name)));
        if (!s.Step()) return std::nullopt;
        return Property{s.Text16(0), s.Text16(1), static_cast<win::LONG>(s.Int(2))};
    }

    void SetProperty(win::LONG handle, const Property& property) override {
        Statement s = m_db.Prepare(std::string("INSERT INTO ") + PropertySchema(handle, property.name) +
                                   ".props(item, name, name_key, value, flags) VALUES(?, ?, ?, ?, ?)"
                                   " ON CONFLICT(item, name_key) DO UPDATE SET value = excluded.value,"
                                   " flags = excluded.flags");
        s.Bind(1, handle).Bind(2, property.name).Bind(3, std::string_view(Key(property.name)));
        s.Bind(4, property.value).Bind(5, property.flags).Run();
    }

    bool RemoveProperty(win::LONG handle, std::u16string_view name) override {
        Statement s = m_db.Prepare(std::string("DELETE FROM ") + PropertySchema(handle, name) +
                                   ".props WHERE item = ? AND name_key = ?");
        s.Bind(1, handle).Bind(2, std::string_view(Key(name))).Run();
        return m_db.Changes() > 0;
    }

    // --- versions ---
    std::vector<VersionRow> Versions(win::LONG item) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kVersionColumns +
                                   " FROM srv.versions WHERE item = ? ORDER BY number");
        s.Bind(1, item);
        return All(s, &ReadVersion);
    }

    std::optional<VersionRow> Version(win::LONG id) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kVersionColumns + " FROM srv.versions WHERE id = ?");
        s.Bind(1, id);
        return First(s, &ReadVersion);
    }

    std::optional<VersionRow> LatestVersion(win::LONG item) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kVersionColumns +
                                   " FROM srv.versions WHERE item = ? ORDER BY number DESC LIMIT 1");
        s.Bind(1, item);
        return First(s, &ReadVersion);
    }

    win::LONG AddVersion(const VersionRow& v) override {
        Statement s = m_db.Prepare(
            "INSERT INTO srv.versions(item, number, time, user, comment, size, checksum) VALUES(?, ?, ?, ?, ?, ?, ?)");
        s.Bind(1, v.item).Bind(2, v.number).Bind(3, v.time).Bind(4, v.user).Bind(5, v.comment).Bind(6, v.size);
        s.Bind(7, std::string_view(v.checksum)).Run();
        return static_cast<win::LONG>(m_db.LastInsertId());
    }

    // --- check-outs ---
    std::vector<CheckOutRow> CheckOuts(win::LONG item) override {
        Statement s = m_db.Prepare(
            "SELECT item, user, machine, workspace, exclusive, time FROM srv.checkouts WHERE item = ? ORDER BY time, "
            "rowid");
        s.Bind(1, item);
        std::vector<CheckOutRow> out;
        while (s.Step()) {
            out.push_back(CheckOutRow{static_cast<win::LONG>(s.Int(0)), s.Text16(1), s.Text16(2), s.Utf8(3),
                                      s.Int(4) != 0, s.Int(5)});
        }
        return out;
    }

    void AddCheckOut(const CheckOutRow& c) override {
        Statement s = m_db.Prepare(
            "INSERT INTO srv.checkouts(item, user, user_key, machine, workspace, exclusive, time)"
            " VALUES(?, ?, ?, ?, ?, ?, ?)");
        s.Bind(1, c.item).Bind(2, c.user).Bind(3, std::string_view(Key(c.user))).Bind(4, c.machine);
        s.Bind(5, std::string_view(c.workspace)).Bind(6, c.exclusive ? 1 : 0).Bind(7, c.time).Run();
    }

    bool RemoveCheckOut(win::LONG item, std::u16string_view user, const std::string& workspace) override {
        Statement s = m_db.Prepare("DELETE FROM srv.checkouts WHERE item = ? AND user_key = ? AND workspace = ?");
        s.Bind(1, item).Bind(2, std::string_view(Key(user))).Bind(3, std::string_view(workspace)).Run();
        return m_db.Changes() > 0;
    }

    // --- labels and references ---
    std::vector<LabelRow> Labels(win::LONG item) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kLabelColumns + " FROM srv.labels WHERE item = ? ORDER BY id");
        s.Bind(1, item);
        return All(s, &ReadLabel);
    }

    std::optional<LabelRow> Label(win::LONG id) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kLabelColumns + " FROM srv.labels WHERE id = ?");
        s.Bind(1, id);
        return First(s, &ReadLabel);
    }

    win::LONG AddLabel(const LabelRow& l) override {
        Statement s = m_db.Prepare(
            "INSERT INTO srv.labels(item, name, name_key, version, time, user, comment) VALUES(?, ?, ?, ?, ?, ?, ?)");
        s.Bind(1, l.item).Bind(2, l.name).Bind(3, std::string_view(Key(l.name))).Bind(4, l.version);
        s.Bind(5, l.time).Bind(6, l.user).Bind(7, l.comment).Run();
        return static_cast<win::LONG>(m_db.LastInsertId());
    }

    bool RemoveLabel(win::LONG id) override {
        return DeleteWhere("DELETE FROM srv.labels WHERE id = ?", id);
    }

    std::vector<ReferenceRow> References(win::LONG item) override {
        Statement s = m_db.Prepare("SELECT id, item, v1, v2, v3, v4 FROM srv.refs WHERE item = ? ORDER BY id");
        s.Bind(1, item);
        std::vector<ReferenceRow> out;
        while (s.Step()) {
            out.push_back(ReferenceRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)),
                                       {s.Text16(2), s.Text16(3), s.Text16(4), s.Text16(5)}});
        }
        return out;
    }

    win::LONG AddReference(const ReferenceRow& r) override {
        Statement s = m_db.Prepare("INSERT INTO srv.refs(item, v1, v2, v3, v4) VALUES(?, ?, ?, ?, ?)");
        s.Bind(1, r.item);
        for (int i = 0; i < 4; ++i) s.Bind(i + 2, r.values[static_cast<std::size_t>(i)]);
        s.Run();
        return static_cast<win::LONG>(m_db.LastInsertId());
    }

    bool RemoveReference(win::LONG id) override {
        return DeleteWhere("DELETE FROM srv.refs WHERE id = ?", id);
    }

    // --- users, groups and rights ---
    std::optional<UserRow> User(std::u16string_view name) override {
        Statement s = m_db.Prepare("SELECT name, password_hash, admin FROM srv.users WHERE name_key = ?");
        s.Bind(1, std::string_view(Key(name)));
        if (!s.Step()) return std::nullopt;
        return UserRow{s.Text16(0), s.Utf8(1), s.Int(2) != 0};
    }

    std::vector<UserRow> Users() override {
        Statement s = m_db.Prepare("SELECT name, password_hash, admin FROM srv.users ORDER BY rowid");
        std::vector<UserRow> out;
        while (s.Step()) out.push_back(UserRow{s.Text16(0), s.Utf8(1), s.Int(2) != 0});
        return out;
    }

    void PutUser(const UserRow& u) override {
        Statement s = m_db.Prepare(
            "INSERT INTO srv.users(name_key, name, password_hash, admin) VALUES(?, ?, ?, ?)"
            " ON CONFLICT(name_key) DO UPDATE SET name = excluded.name, password_hash = excluded.password_hash,"
            " admin = excluded.admin");
        s.Bind(1, std::string_view(Key(u.name))).Bind(2, u.name).Bind(3, std::string_view(u.passwordHash));
        s.Bind(4, u.admin ? 1 : 0).Run();
    }

    bool RemoveUser(std::u16string_view name) override {
        Statement s = m_db.Prepare("DELETE FROM srv.users WHERE name_key = ?");
        s.Bind(1, std::string_view(Key(name))).Run();
        bool removed = m_db.Changes() > 0;
        Statement m = m_db.Prepare("DELETE FROM srv.members WHERE user_key = ?");
        m.Bind(1, std::string_view(Key(name))).Run();
        return removed;
    }

    void AddToGroup(std::u16string_view group, std::u16string_view user) override {
        Statement s = m_db.Prepare(
            "INSERT OR IGNORE INTO srv.members(group_key, group_name, user_key, user_name) VALUES(?, ?, ?, ?)");
        s.Bind(1, std::string_view(Key(group))).Bind(2, group).Bind(3, std::string_view(Key(user))).Bind(4, user);
        s.Run();
    }

    std::vector<Text> GroupsOf(std::u16string_view user) override {
        Statement s = m_db.Prepare("SELECT group_name FROM srv.members WHERE user_key = ? ORDER BY rowid");
        s.Bind(1, std::string_view(Key(user)));
        std::vector<Text> out;
        while (s.Step()) out.push_back(s.Text16(0));
        return out;
    }

    std::vector<std::pair<Text, std::vector<Text>>> Groups() override {
        Statement s = m_db.Prepare("SELECT group_name, group_key, user_name FROM srv.members ORDER BY rowid");
        std::vector<std::pair<Text, std::vector<Text>>> out;
        std::vector<std::string> keys;
        while (s.Step()) {
            std::string key = s.Utf8(1);
            std::size_t at = 0;
            while (at < keys.size() && keys[at] != key) ++at;
            if (at == keys.size()) {
                keys.push_back(key);
                out.emplace_back(s.Text16(0), std::vector<Text>());
            }
            out[at].second.push_back(s.Text16(2));
        }
        return out;
    }

    void SetRights(win::LONG item, std::u16string_view principal, win::LONG mask) override {
        if (mask == 0) {
            Statement s = m_db.Prepare("DELETE FROM srv.rights WHERE item = ? AND principal_key = ?");
            s.Bind(1, item).Bind(2, std::string_view(Key(principal))).Run();
            return;
        }
        Statement s = m_db.Prepare(
            "INSERT INTO srv.rights(item, principal, principal_key, mask) VALUES(?, ?, ?, ?)"
            " ON CONFLICT(item, principal_key) DO UPDATE SET mask = excluded.mask");
        s.Bind(1, item).Bind(2, principal).Bind(3, std::string_view(Key(principal))).Bind(4, mask).Run();
    }

    std::vector<std::pair<Text, win::LONG>> Rights(win::LONG item) override {
        Statement s = m_db.Prepare("SELECT principal, mask FROM srv.rights WHERE item = ? ORDER BY rowid");
        s.Bind(1, item);
        std::vector<std::pair<Text, win::LONG>> out;
        while (s.Step()) out.emplace_back(s.Text16(0), static_cast<win::LONG>(s.Int(1)));
        return out;
    }

    // --- selection ---
    std::vector<win::LONG> Selection() override {
        Statement s = m_db.Prepare("SELECT handle FROM main.selection ORDER BY seq");
        std::vector<win::LONG> out;
        while (s.Step()) out.push_back(static_cast<win::LONG>(s.Int(0)));
        return out;
    }

    bool AddSelected(win::LONG handle) override {
        Statement s = m_db.Prepare("INSERT OR IGNORE INTO main.selection(handle) VALUES(?)");
        s.Bind(1, handle).Run();
        return m_db.Changes() > 0;
    }

    bool RemoveSelected(win::LONG handle) override {
        return DeleteWhere("DELETE FROM main.selection WHERE handle = ?", handle);
    }

    void ClearSelection() override { m_db.Exec("DELETE FROM main.selection"); }

    std::optional<Text> Setting(std::string_view key) override {
        Statement s = m_db.Prepare("SELECT value FROM main.settings WHERE key = ?");
        s.Bind(1, key);
        if (!s.Step()) return std::nullopt;
        return s.Text16(0);
    }

    void PutSetting(std::string_view key, std::u16string_view value) override {
        Statement s = m_db.Prepare("INSERT OR REPLACE INTO main.settings(key, value) VALUES(?, ?)");
        s.Bind(1, key).Bind(2, value).Run();
    }

private:
    static constexpr const char* kColumns = "id, parent, kind, name, type_path, icon, deleted";
    static constexpr const char* kColumnsI = "i.id, i.parent, i.kind, i.name, i.type_path, i.icon, i.deleted";
    static constexpr const char* kVersionColumns = "id, item, number, time, user, comment, size, checksum";
    static constexpr const char* kLabelColumns = "id, item, name, version, time, user, comment";

    static std::optional<NodeRow> ReadRow(Statement& s) {
        if (!s.Step()) return std::nullopt;
        NodeRow row;
        row.handle = static_cast<win::LONG>(s.Int(0));
        row.parent = static_cast<win::LONG>(s.Int(1));
        row.kind = static_cast<NodeKind>(s.Int(2));
        row.name = s.Text16(3);
        row.typePath = s.Text16(4);
        row.icon = ParseIconText(s.Utf8(5));
        row.deleted = s.Int(6) != 0;
        return row;
    }

    // Runs a DELETE with one number; whether it removed anything.
    bool DeleteWhere(const char* sql, long long value) {
        Statement s = m_db.Prepare(sql);
        s.Bind(1, value).Run();
        return m_db.Changes() > 0;
    }

    // Every row of a statement, and the first (nullopt for none).
    template <class Read> static auto All(Statement& s, Read read) -> std::vector<decltype(read(s))> {
        std::vector<decltype(read(s))> out;
        while (s.Step()) out.push_back(read(s));
        return out;
    }
    template <class Read> static auto First(Statement& s, Read read) -> std::optional<decltype(read(s))> {
        if (!s.Step()) return std::nullopt;
        return read(s);
    }

    static VersionRow ReadVersion(Statement& s) {
        return VersionRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)),
                          static_cast<win::LONG>(s.Int(2)), s.Int(3), s.Text16(4), s.Text16(5), s.Int(6), s.Utf8(7)};
    }

    static LabelRow ReadLabel(Statement& s) {
        return LabelRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)), s.Text16(2),
                        static_cast<win::LONG>(s.Int(3)), s.Int(4), s.Text16(5), s.Text16(6)};
    }

    const char* PropertySchema(win::LONG handle, std::u16string_view name) const {
        return IsLocal(handle) || IsClientProperty(name) ? "main" : "srv";
    }

    std::optional<NodeRow> ChildIn(const char* schema, win::LONG parent, const std::string& key) {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns + " FROM " + schema +
                                   ".items WHERE parent = ? AND name_key = ? AND deleted = 0");
        s.Bind(1, parent).Bind(2, std::string_view(key));
        return ReadRow(s);
    }

    std::optional<NodeRow> ChildAfter(const char* schema, win::LONG parent, win::LONG after) {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns + " FROM " + schema +
                                   ".items WHERE parent = ? AND deleted = 0 AND id > ? ORDER BY id LIMIT 1");
        s.Bind(1, parent).Bind(2, after);
        return ReadRow(s);
    }

    std::optional<NodeRow> LoadedAfter(long long seq) {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumnsI +
                                   " FROM main.loaded l JOIN srv.items i ON i.id = l.project"
                                   " WHERE l.seq > ? AND i.deleted = 0 ORDER BY l.seq LIMIT 1");
        s.Bind(1, seq);
        return ReadRow(s);
    }

    long long CountIn(const char* schema, win::LONG parent) {
        Statement s = m_db.Prepare(std::string("SELECT count(*) FROM ") + schema +
                                   ".items WHERE parent = ? AND deleted = 0");
        s.Bind(1, parent);
        return s.Step() ? s.Int(0) : 0;
    }

    int SchemaVersionOf(const std::string& schema) {
        m_db.Exec("CREATE TABLE IF NOT EXISTS " + schema + ".meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        Statement s = m_db.Prepare("SELECT value FROM " + schema + ".meta WHERE key = 'schema_version'");
        return s.Step() ? std::stoi(s.Utf8(0)) : 0;
    }

    // Brings both databases to kSchemaVersion, one step per version, each
    // step with the version it reaches in one transaction.
    void Migrate() {
        InTransaction(m_db, [&] {
            for (const std::string schema : {"main", "srv"}) {
                int version = SchemaVersionOf(schema);
                if (version > kSchemaVersion) {
                    throw StoreError(kStoreTooNew, "the " + std::string(schema == "srv" ? "server" : "workspace") +
                                                       " database has schema version " + std::to_string(version) +
                                                       "; this service knows versions up to " +
                                                       std::to_string(kSchemaVersion));
                }
                for (int next = version + 1; next <= kSchemaVersion; ++next) {
                    MigrateTo(schema, next);
                    Statement s = m_db.Prepare("INSERT OR REPLACE INTO " + schema +
                                               ".meta(key, value) VALUES('schema_version', ?)");
                    s.Bind(1, std::string_view(std::to_string(next))).Run();
                }
            }
            if (!ReadRoots()) MakeRoots();
        });
    }

    void MigrateTo(const std::string& schema, int version) {
        if (version == 1) {
            m_db.Exec(ForSchema(kNodeTables, schema));
            if (schema == "srv") {
                m_db.Exec(kServerTables);
            } else {
                m_db.Exec(kWorkspaceTables);
                // Local handles count from kLocalHandleBase.
                m_db.Exec("INSERT INTO main.sqlite_sequence(name, seq) VALUES('items', " +
                          std::to_string(kLocalHandleBase - 1) + ")");
            }
        }
    }

    bool ReadRoots() {
        auto root = Setting("root");
        auto workspace = Setting("workspace");
        if (!root || !workspace) return false;
        m_root = static_cast<win::LONG>(std::stol(ToUtf8(*root)));
        m_workspace = static_cast<win::LONG>(std::stol(ToUtf8(*workspace)));
        return true;
    }

    void MakeRoots() {
        m_root = AddNode(0, NodeKind::Root, u"", u"", 0);
        m_workspace = AddNode(m_root, NodeKind::Workspace, u"Workspace", u"\\Workspace\\Workspace\\", 0);
        PutSetting("root", DecimalText(m_root));
        PutSetting("workspace", DecimalText(m_workspace));
        SetProperty(m_root, Property{u"NamespaceVersionMajor", u"4", 0});
        SetProperty(m_root, Property{u"NamespaceVersionMinor", u"0", 0});
    }

    Database m_db;
    fs::path m_objects;
    win::LONG m_root = 0;
    win::LONG m_workspace = 0;
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const StoreLocation& location) {
    std::error_code ec;
    fs::path server = location.serverRoot / location.server;
    fs::create_directories(location.workspaceDir, ec);
    if (ec) throw StoreError(kStoreFailed, "cannot make " + location.workspaceDir.string() + ": " + ec.message());
    fs::create_directories(server / "objects", ec);
    if (ec) throw StoreError(kStoreFailed, "cannot make " + server.string() + ": " + ec.message());
    return std::make_unique<SqliteStore>((location.workspaceDir / "workspace.db").string(),
                                         (server / "server.db").string(), server / "objects");
}

std::unique_ptr<Store> OpenMemoryStore() { return std::make_unique<SqliteStore>(":memory:", ":memory:", fs::path()); }

} // namespace qelsvc
