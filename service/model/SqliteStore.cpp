// The store on SQLite: the workspace database is the connection's main
// schema and each open server database is attached as "s<index>", so that
// one transaction covers a command's changes to all of them. The registry
// of servers (servers.db in the server root) has a connection of its own.
#include <filesystem>
#include <map>
#include <set>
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
CREATE TABLE IF NOT EXISTS %.versions(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, number INTEGER NOT NULL, time INTEGER NOT NULL,
  user TEXT NOT NULL, comment TEXT NOT NULL, size INTEGER NOT NULL, checksum TEXT NOT NULL, UNIQUE(item, number));
CREATE TABLE IF NOT EXISTS %.checkouts(
  item INTEGER NOT NULL, user TEXT NOT NULL, user_key TEXT NOT NULL, machine TEXT NOT NULL,
  workspace TEXT NOT NULL, exclusive INTEGER NOT NULL, time INTEGER NOT NULL,
  PRIMARY KEY(item, user_key, workspace));
CREATE TABLE IF NOT EXISTS %.labels(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  version INTEGER NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL, comment TEXT NOT NULL,
  UNIQUE(item, name_key));
CREATE TABLE IF NOT EXISTS %.refs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, item INTEGER NOT NULL, v1 TEXT, v2 TEXT, v3 TEXT, v4 TEXT);
CREATE INDEX IF NOT EXISTS %.refs_by_item ON refs(item, id);
CREATE TABLE IF NOT EXISTS %.users(
  name_key TEXT PRIMARY KEY, name TEXT NOT NULL, password_hash TEXT NOT NULL, admin INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS %.members(
  group_key TEXT NOT NULL, group_name TEXT NOT NULL, user_key TEXT NOT NULL, user_name TEXT NOT NULL,
  PRIMARY KEY(group_key, user_key));
CREATE INDEX IF NOT EXISTS %.members_by_user ON members(user_key);
CREATE TABLE IF NOT EXISTS %.rights(
  item INTEGER NOT NULL, principal TEXT NOT NULL, principal_key TEXT NOT NULL, mask INTEGER NOT NULL,
  PRIMARY KEY(item, principal_key));
)";

constexpr const char* kWorkspaceTables = R"(
CREATE TABLE IF NOT EXISTS main.loaded(seq INTEGER PRIMARY KEY AUTOINCREMENT, project INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS main.selection(seq INTEGER PRIMARY KEY AUTOINCREMENT, handle INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS main.settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

// Since version 2: the working copies this client root wrote.
constexpr const char* kCopiesTable = R"(
CREATE TABLE IF NOT EXISTS main.copies(
  item INTEGER PRIMARY KEY, version INTEGER NOT NULL, checksum TEXT NOT NULL, path TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS main.copies_by_path ON copies(path);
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
std::string SchemaName(ServerId server) { return "s" + std::to_string(server); }

// Tables and sequences of the id ranges of a server: the first id of each
// is (index << kServerShift) + 1.
constexpr const char* kRangedTables[] = {"items", "props", "versions", "labels", "refs"};

constexpr const char* kRegistryTables = R"(
CREATE TABLE IF NOT EXISTS servers(idx INTEGER PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE);
)";

// A server's name becomes a folder of the server root: one plain name.
bool IsServerName(std::u16string_view name) {
    if (name.empty() || name.size() > 64 || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':') return false;
    }
    return true;
}

// Properties that belong to one client root even on a server item.
bool IsClientProperty(std::u16string_view name) {
    return EqualNoCase(name, u"LocalPath") || EqualNoCase(name, u"WorkingPath");
}

class SqliteStore final : public Store {
public:
    // `serverRoot` empty: everything in memory.
    SqliteStore(const std::string& workspaceFile, fs::path serverRoot, const std::string& defaultServer)
        : m_db(workspaceFile),
          m_serverRoot(std::move(serverRoot)),
          m_registry(m_serverRoot.empty() ? std::string(":memory:") : (m_serverRoot / "servers.db").string()) {
        InTransaction(m_registry, [&] { m_registry.Exec(kRegistryTables); });
        // Reads of a server that is not open here meet these empty tables.
        m_db.Exec(ForSchema(kNodeTables, "temp"));
        m_db.Exec(ForSchema(kServerTables, "temp"));
        Migrate();
        auto server = UseServer(FromUtf8(defaultServer), true);
        m_default = *server;
        // The servers of the loaded projects, then every other one there is room for.
        std::vector<ServerId> loaded;
        {
            Statement s = m_db.Prepare("SELECT project FROM main.loaded ORDER BY seq");
            while (s.Step()) loaded.push_back(ServerOfHandle(static_cast<win::LONG>(s.Int(0))));
        }
        ReadRegistry();
        for (ServerId id : loaded) {
            auto name = m_names.find(id);
            if (name != m_names.end() && !m_open.count(id)) OpenServer(id, name->second);
        }
        OpenRegistered();
    }

    void Begin() override {
        if (!m_db.InTransaction()) OpenRegistered();
        m_db.Begin();
    }
    void BeginRead() override { m_db.BeginRead(); }
    void EndRead() override { m_db.EndRead(); }
    void Commit() override { m_db.Commit(); }
    void Rollback() override {
        m_db.Rollback();
        if (!m_db.InTransaction()) ReadRoots();
    }
    fs::path ObjectFolder(ServerId server) const override {
        if (m_serverRoot.empty()) return {};
        ServerId id = server == kDefaultServer ? m_default : server;
        auto name = m_names.find(id);
        if (name == m_names.end()) return {};
        return m_serverRoot / ToUtf8(name->second) / "objects";
    }

    // --- servers ---
    ServerId DefaultServer() const override { return m_default; }

    Text ServerName(ServerId server) override {
        ServerId id = server == kDefaultServer ? m_default : server;
        if (!m_names.count(id)) ReadRegistry();
        auto name = m_names.find(id);
        return name == m_names.end() ? Text() : name->second;
    }

    std::vector<ServerInfo> Servers() override {
        ReadRegistry();
        std::vector<ServerInfo> out;
        for (const auto& [id, name] : m_names) out.push_back(ServerInfo{id, name});
        return out;
    }

    std::vector<ServerInfo> OpenServers() const override {
        std::vector<ServerInfo> out;
        for (const auto& [id, name] : m_open) out.push_back(ServerInfo{id, name});
        return out;
    }

    std::optional<ServerId> UseServer(std::u16string_view name, bool create) override {
        if (!IsServerName(name)) {
            throw StoreError(kBadServerName, "a server's name is one plain name: \"" + ToUtf8(name) + "\"");
        }
        for (const auto& [id, open] : m_open) {
            if (EqualNoCase(open, name)) {
                m_spare.erase(id);
                return id;
            }
        }
        std::optional<ServerId> id = RegisteredIndex(name);
        if (!id) {
            // A server made before the registry: its folder is there.
            fs::path file = m_serverRoot.empty() ? fs::path() : m_serverRoot / ToUtf8(name) / "server.db";
            std::error_code ec;
            bool found = !file.empty() && fs::exists(file, ec);
            if (!found && !create) return std::nullopt;
            id = Register(name, found ? RecordedIndex(file, name) : std::nullopt, found);
        }
        if (static_cast<int>(m_open.size()) >= kMaxOpenServers) CloseSpare();
        OpenServer(*id, m_names.at(*id));
        m_spare.erase(*id);
        return id;
    }

    // Made when the store opens: reads (the check-out flags) ask for it,
    // and a write inside a read could not wait for another process.
    std::string WorkspaceId() override { return m_workspaceId; }

    void Clear() override {
        InTransaction(m_db, [&] {
            for (const char* table : {"main.items", "main.props", "main.loaded", "main.selection", "main.copies"}) {
                m_db.Exec(std::string("DELETE FROM ") + table);
            }
            for (const auto& [id, name] : m_open) {
                for (const char* table : {"items", "props", "versions", "checkouts", "labels", "refs", "users",
                                          "members", "rights"}) {
                    m_db.Exec("DELETE FROM " + SchemaName(id) + "." + table);
                }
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
            // The loaded project of that name (the first loaded, should
            // two servers' projects share it); a server has one live
            // project of a name at most.
            std::optional<NodeRow> found;
            long long foundSeq = 0;
            for (const auto& [id, open] : m_open) {
                Statement p = m_db.Prepare(std::string("SELECT ") + kColumnsI + ", l.seq FROM " + SchemaName(id) +
                                           ".items i JOIN main.loaded l ON l.project = i.id"
                                           " WHERE i.parent = 0 AND i.name_key = ? AND i.deleted = 0");
                p.Bind(1, std::string_view(key));
                if (auto row = ReadRow(p); row && (!found || p.Int(7) < foundSeq)) {
                    found = row;
                    foundSeq = p.Int(7);
                }
            }
            if (found) return found;
        } else if (!IsLocal(parent)) {
            if (auto row = ChildIn(SchemaOf(parent), parent, key)) return row;
        }
        return ChildIn("main", parent, key);
    }

    std::optional<NodeRow> FirstChild(win::LONG parent) override {
        if (parent == m_workspace) {
            if (auto row = LoadedAfter(0)) return row;
        } else if (!IsLocal(parent)) {
            if (auto row = ChildAfter(SchemaOf(parent), parent, 0)) return row;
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
        } else if (auto row = ChildAfter(SchemaOf(parent), parent, current)) {
            return row;
        }
        return ChildAfter("main", parent, 0);
    }

    long long ChildCount(win::LONG parent) override {
        long long count = 0;
        if (parent == m_workspace) {
            for (const auto& [id, open] : m_open) {
                Statement s = m_db.Prepare("SELECT count(*) FROM main.loaded l JOIN " + SchemaName(id) +
                                           ".items i ON i.id = l.project WHERE i.deleted = 0");
                if (s.Step()) count += s.Int(0);
            }
        } else if (!IsLocal(parent)) {
            count += CountIn(SchemaOf(parent), parent);
        }
        return count + CountIn("main", parent);
    }

    win::LONG AddNode(win::LONG parent, NodeKind kind, std::u16string_view name, std::u16string_view typePath,
                      win::LONG handle, ServerId server) override {
        std::string schema = "main";
        if (IsServerKind(kind)) {
            if (handle != 0) {
                if (kind != NodeKind::Project && (IsLocal(parent) || ServerOfHandle(parent) != ServerOfHandle(handle))) {
                    throw StoreError(kStoreFailed, "store: handle " + std::to_string(handle) +
                                                       " is not in the range of its parent's server");
                }
                schema = OpenSchema(ServerOfHandle(handle));
            } else if (kind == NodeKind::Project) {
                schema = OpenSchema(server);
            } else {
                schema = WritableSchemaOf(parent);
            }
        }
        win::LONG storedParent = kind == NodeKind::Project ? 0 : parent;
        Statement s = m_db.Prepare("INSERT INTO " + schema +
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
        Statement s = m_db.Prepare("UPDATE " + WritableSchemaOf(handle) + ".items SET type_path = ? WHERE id = ?");
        s.Bind(1, typePath).Bind(2, handle).Run();
    }

    void SetIcon(win::LONG handle, const std::array<win::LONG, 4>& icon) override {
        Statement s = m_db.Prepare("UPDATE " + WritableSchemaOf(handle) + ".items SET icon = ? WHERE id = ?");
        s.Bind(1, std::string_view(IconText(icon))).Bind(2, handle).Run();
    }

    void Rename(win::LONG handle, std::u16string_view name) override {
        Statement s = m_db.Prepare("UPDATE " + WritableSchemaOf(handle) +
                                   ".items SET name = ?, name_key = ? WHERE id = ?");
        s.Bind(1, name).Bind(2, std::string_view(Key(name))).Bind(3, handle).Run();
    }

    void SetDeleted(win::LONG handle, bool deleted) override {
        Statement s = m_db.Prepare("UPDATE " + WritableSchemaOf(handle) + ".items SET deleted = ? WHERE id = ?");
        s.Bind(1, deleted ? 1 : 0).Bind(2, handle).Run();
    }

    void Remove(win::LONG handle) override {
        const std::string schema = WritableSchemaOf(handle);
        std::vector<win::LONG> below;
        for (const std::string& from : {schema, std::string("main")}) {
            Statement s = m_db.Prepare("SELECT id FROM " + from + ".items WHERE parent = ?");
            s.Bind(1, handle);
            while (s.Step()) below.push_back(static_cast<win::LONG>(s.Int(0)));
            if (from == "main") break;
        }
        if (handle == m_workspace) below.clear();
        for (win::LONG child : below) Remove(child);
        std::vector<std::string> tables{schema + ".items WHERE id", schema + ".props WHERE item",
                                        "main.props WHERE item", "main.loaded WHERE project",
                                        "main.selection WHERE handle", "main.copies WHERE item"};
        if (!IsLocal(handle)) {
            for (const char* table : {"versions", "checkouts", "labels", "refs", "rights"}) {
                tables.push_back(schema + "." + table + " WHERE item");
            }
        }
        for (const std::string& table : tables) {
            Statement s = m_db.Prepare("DELETE FROM " + table + " = ?");
            s.Bind(1, handle).Run();
        }
    }

    std::optional<NodeRow> ServerProject(ServerId server, std::u16string_view name) override {
        return ChildIn(OpenSchema(server), 0, Key(name));
    }

    std::vector<NodeRow> ServerProjects(ServerId server) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns + " FROM " + OpenSchema(server) +
                                   ".items WHERE parent = 0 AND deleted = 0 ORDER BY id");
        std::vector<NodeRow> out;
        while (auto row = ReadRow(s)) out.push_back(*row);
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
        auto read = [&](const std::string& schema) {
            Statement s = m_db.Prepare("SELECT name, value, flags FROM " + schema +
                                       ".props WHERE item = ? ORDER BY id");
            s.Bind(1, handle);
            while (s.Step()) out.push_back(Property{s.Text16(0), s.Text16(1), static_cast<win::LONG>(s.Int(2))});
        };
        read("main");
        if (!IsLocal(handle)) read(SchemaOf(handle));
        return out;
    }

    std::optional<Property> FindProperty(win::LONG handle, std::u16string_view name) override {
        Statement s = m_db.Prepare("SELECT name, value, flags FROM " + PropertySchema(handle, name, false) +
                                   ".props WHERE item = ? AND name_key = ?");
        s.Bind(1, handle).Bind(2, std::string_view(Key(name)));
        if (!s.Step()) return std::nullopt;
        return Property{s.Text16(0), s.Text16(1), static_cast<win::LONG>(s.Int(2))};
    }

    void SetProperty(win::LONG handle, const Property& property) override {
        Statement s = m_db.Prepare("INSERT INTO " + PropertySchema(handle, property.name, true) +
                                   ".props(item, name, name_key, value, flags) VALUES(?, ?, ?, ?, ?)"
                                   " ON CONFLICT(item, name_key) DO UPDATE SET value = excluded.value,"
                                   " flags = excluded.flags");
        s.Bind(1, handle).Bind(2, property.name).Bind(3, std::string_view(Key(property.name)));
        s.Bind(4, property.value).Bind(5, property.flags).Run();
    }

    bool RemoveProperty(win::LONG handle, std::u16string_view name) override {
        Statement s = m_db.Prepare("DELETE FROM " + PropertySchema(handle, name, true) +
                                   ".props WHERE item = ? AND name_key = ?");
        s.Bind(1, handle).Bind(2, std::string_view(Key(name))).Run();
        return m_db.Changes() > 0;
    }

    // --- versions ---
    std::vector<VersionRow> Versions(win::LONG item) override {
        Statement s = On(std::string("SELECT ") + kVersionColumns + " FROM %.versions"
                         " WHERE item = ? ORDER BY number", SchemaOf(item));
        s.Bind(1, item);
        return All(s, &ReadVersion);
    }

    std::optional<VersionRow> Version(win::LONG id) override {
        Statement s = On(std::string("SELECT ") + kVersionColumns + " FROM %.versions WHERE id = ?",
                         SchemaOf(id));
        s.Bind(1, id);
        return First(s, &ReadVersion);
    }

    std::optional<VersionRow> LatestVersion(win::LONG item) override {
        Statement s = On(std::string("SELECT ") + kVersionColumns + " FROM %.versions"
                         " WHERE item = ? ORDER BY number DESC LIMIT 1", SchemaOf(item));
        s.Bind(1, item);
        return First(s, &ReadVersion);
    }

    win::LONG AddVersion(const VersionRow& v) override {
        Statement s = On("INSERT INTO %.versions(item, number, time, user, comment, size, checksum)"
                         " VALUES(?, ?, ?, ?, ?, ?, ?)", WritableSchemaOf(v.item));
        s.Bind(1, v.item).Bind(2, v.number).Bind(3, v.time).Bind(4, v.user).Bind(5, v.comment).Bind(6, v.size);
        s.Bind(7, std::string_view(v.checksum)).Run();
        return static_cast<win::LONG>(m_db.LastInsertId());
    }

    // --- check-outs ---
    std::vector<CheckOutRow> CheckOuts(win::LONG item) override {
        Statement s = On("SELECT item, user, machine, workspace, exclusive, time FROM %.checkouts WHERE item = ?"
                         " ORDER BY time, rowid", SchemaOf(item));
        s.Bind(1, item);
        std::vector<CheckOutRow> out;
        while (s.Step()) {
            out.push_back(CheckOutRow{static_cast<win::LONG>(s.Int(0)), s.Text16(1), s.Text16(2), s.Utf8(3),
                                      s.Int(4) != 0, s.Int(5)});
        }
        return out;
    }

    void AddCheckOut(const CheckOutRow& c) override {
        Statement s = On("INSERT INTO %.checkouts(item, user, user_key, machine, workspace, exclusive, time)"
                         " VALUES(?, ?, ?, ?, ?, ?, ?)", WritableSchemaOf(c.item));
        s.Bind(1, c.item).Bind(2, c.user).Bind(3, std::string_view(Key(c.user))).Bind(4, c.machine);
        s.Bind(5, std::string_view(c.workspace)).Bind(6, c.exclusive ? 1 : 0).Bind(7, c.time).Run();
    }

    bool RemoveCheckOut(win::LONG item, std::u16string_view user, const std::string& workspace) override {
        Statement s = On("DELETE FROM %.checkouts WHERE item = ? AND user_key = ? AND workspace = ?",
                         WritableSchemaOf(item));
        s.Bind(1, item).Bind(2, std::string_view(Key(user))).Bind(3, std::string_view(workspace)).Run();
        return m_db.Changes() > 0;
    }

    // --- working copies ---
    std::optional<CopyRow> Copy(win::LONG item) override {
        Statement s = m_db.Prepare(std::string("SELECT ") + kCopyColumns + " FROM main.copies WHERE item = ?");
        s.Bind(1, item);
        return First(s, &ReadCopy);
    }

    std::vector<CopyRow> CopiesBelow(const fs::path& folder) override {
        const std::string at = folder.lexically_normal().string();
        const std::string below = at.ends_with('/') ? at : at + '/';
        // Paths below `below` sort between it and the same text ending in
        // the character after "/".
        const std::string end = below.substr(0, below.size() - 1) + static_cast<char>('/' + 1);
        Statement s = m_db.Prepare(std::string("SELECT ") + kCopyColumns +
                                   " FROM main.copies WHERE path = ? OR (path >= ? AND path < ?) ORDER BY path");
        s.Bind(1, std::string_view(at)).Bind(2, std::string_view(below)).Bind(3, std::string_view(end));
        return All(s, &ReadCopy);
    }

    void PutCopy(const CopyRow& c) override {
        Statement s = m_db.Prepare("INSERT OR REPLACE INTO main.copies(item, version, checksum, path) VALUES(?, ?, ?, ?)");
        s.Bind(1, c.item).Bind(2, c.version).Bind(3, std::string_view(c.checksum));
        s.Bind(4, std::string_view(c.path.string())).Run();
    }

    bool RemoveCopy(win::LONG item) override {
        Statement s = m_db.Prepare("DELETE FROM main.copies WHERE item = ?");
        s.Bind(1, item).Run();
        return m_db.Changes() > 0;
    }

    // --- labels and references ---
    std::vector<LabelRow> Labels(win::LONG item) override {
        Statement s = On(std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE item = ? ORDER BY id",
                         SchemaOf(item));
        s.Bind(1, item);
        return All(s, &ReadLabel);
    }

    std::optional<LabelRow> Label(win::LONG id) override {
        Statement s = On(std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE id = ?",
                         SchemaOf(id));
        s.Bind(1, id);
        return First(s, &ReadLabel);
    }

    win::LONG AddLabel(const LabelRow& l) override {
        Statement s = On("INSERT INTO %.labels(item, name, name_key, version, time, user, comment)"
                         " VALUES(?, ?, ?, ?, ?, ?, ?)", WritableSchemaOf(l.item));
        s.Bind(1, l.item).Bind(2, l.name).Bind(3, std::string_view(Key(l.name))).Bind(4, l.version);
        s.Bind(5, l.time).Bind(6, l.user).Bind(7, l.comment).Run();
        return static_cast<win::LONG>(m_db.LastInsertId());
    }

    bool RemoveLabel(win::LONG id) override { return DeleteWhere("DELETE FROM %.labels WHERE id = ?", id); }

    std::vector<ReferenceRow> References(win::LONG item) override {
        Statement s = On("SELECT id, item, v1, v2, v3, v4 FROM %.refs WHERE item = ? ORDER BY id", SchemaOf(item));
        s.Bind(1, item);
        std::vector<ReferenceRow> out;
        while (s.Step()) {
            out.push_back(ReferenceRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)),
                                       {s.Text16(2), s.Text16(3), s.Text16(4), s.Text16(5)}});
        }
        return out;
    }

    win::LONG AddReference(const ReferenceRow& r) override {
        Statement s = On("INSERT INTO %.refs(item, v1, v2, v3, v4) VALUES(?, ?, ?, ?, ?)", WritableSchemaOf(r.item));
        s.Bind(1, r.item);
        for (int i = 0; i < 4; ++i) s.Bind(i + 2, r.values[static_cast<std::size_t>(i)]);
        s.Run();
        return static_cast<win::LONG>(m_db.LastInsertId());
    }

    bool RemoveReference(win::LONG id) override { return DeleteWhere("DELETE FROM %.refs WHERE id = ?", id); }

    // --- users, groups and rights ---
    std::optional<UserRow> User(ServerId server, std::u16string_view name) override {
        Statement s = On("SELECT name, password_hash, admin FROM %.users WHERE name_key = ?", OpenSchema(server));
        s.Bind(1, std::string_view(Key(name)));
        if (!s.Step()) return std::nullopt;
        return UserRow{s.Text16(0), s.Utf8(1), s.Int(2) != 0};
    }

    std::vector<UserRow> Users(ServerId server) override {
        Statement s = On("SELECT name, password_hash, admin FROM %.users ORDER BY rowid", OpenSchema(server));
        std::vector<UserRow> out;
        while (s.Step()) out.push_back(UserRow{s.Text16(0), s.Utf8(1), s.Int(2) != 0});
        return out;
    }

    void PutUser(ServerId server, const UserRow& u) override {
        Statement s = On("INSERT INTO %.users(name_key, name, password_hash, admin) VALUES(?, ?, ?, ?)"
                         " ON CONFLICT(name_key) DO UPDATE SET name = excluded.name,"
                         " password_hash = excluded.password_hash, admin = excluded.admin",
                         OpenSchema(server));
        s.Bind(1, std::string_view(Key(u.name))).Bind(2, u.name).Bind(3, std::string_view(u.passwordHash));
        s.Bind(4, u.admin ? 1 : 0).Run();
    }

    bool RemoveUser(ServerId server, std::u16string_view name) override {
        const std::string schema = OpenSchema(server);
        Statement s = On("DELETE FROM %.users WHERE name_key = ?", schema);
        s.Bind(1, std::string_view(Key(name))).Run();
        bool removed = m_db.Changes() > 0;
        Statement m = On("DELETE FROM %.members WHERE user_key = ?", schema);
        m.Bind(1, std::string_view(Key(name))).Run();
        return removed;
    }

    void AddToGroup(ServerId server, std::u16string_view group, std::u16string_view user) override {
        Statement s = On("INSERT OR IGNORE INTO %.members(group_key, group_name, user_key, user_name)"
                         " VALUES(?, ?, ?, ?)", OpenSchema(server));
        s.Bind(1, std::string_view(Key(group))).Bind(2, group).Bind(3, std::string_view(Key(user))).Bind(4, user);
        s.Run();
    }

    std::vector<Text> GroupsOf(ServerId server, std::u16string_view user) override {
        Statement s = On("SELECT group_name FROM %.members WHERE user_key = ? ORDER BY rowid", OpenSchema(server));
        s.Bind(1, std::string_view(Key(user)));
        std::vector<Text> out;
        while (s.Step()) out.push_back(s.Text16(0));
        return out;
    }

    std::vector<std::pair<Text, std::vector<Text>>> Groups(ServerId server) override {
        Statement s = On("SELECT group_name, group_key, user_name FROM %.members ORDER BY rowid", OpenSchema(server));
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
        const std::string schema = WritableSchemaOf(item);
        if (mask == 0) {
            Statement s = On("DELETE FROM %.rights WHERE item = ? AND principal_key = ?", schema);
            s.Bind(1, item).Bind(2, std::string_view(Key(principal))).Run();
            return;
        }
        Statement s = On("INSERT INTO %.rights(item, principal, principal_key, mask) VALUES(?, ?, ?, ?)"
                         " ON CONFLICT(item, principal_key) DO UPDATE SET mask = excluded.mask", schema);
        s.Bind(1, item).Bind(2, principal).Bind(3, std::string_view(Key(principal))).Bind(4, mask).Run();
    }

    std::vector<std::pair<Text, win::LONG>> Rights(win::LONG item) override {
        Statement s = On("SELECT principal, mask FROM %.rights WHERE item = ? ORDER BY rowid", SchemaOf(item));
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
        Statement s = m_db.Prepare("DELETE FROM main.selection WHERE handle = ?");
        s.Bind(1, handle).Run();
        return m_db.Changes() > 0;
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
    // The columns ReadVersion and ReadLabel read, in their order.
    static constexpr const char* kVersionColumns = "id, item, number, time, user, comment, size, checksum";
    static constexpr const char* kLabelColumns = "id, item, name, version, time, user, comment";
    static constexpr const char* kCopyColumns = "item, version, checksum, path";
    static constexpr const char* kColumnsI = "i.id, i.parent, i.kind, i.name, i.type_path, i.icon, i.deleted";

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

    // A statement whose "%" names `schema`.
    Statement On(const std::string& sql, const std::string& schema) {
        return m_db.Prepare(ForSchema(sql.c_str(), schema));
    }

    // Runs a DELETE of one row by its identifier on the identifier's server.
    bool DeleteWhere(const char* sql, win::LONG id) {
        Statement s = On(sql, WritableSchemaOf(id));
        s.Bind(1, id).Run();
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

    static CopyRow ReadCopy(Statement& s) {
        return CopyRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)), s.Utf8(2), s.Utf8(3)};
    }

    static LabelRow ReadLabel(Statement& s) {
        return LabelRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)), s.Text16(2),
                        static_cast<win::LONG>(s.Int(3)), s.Int(4), s.Text16(5), s.Text16(6)};
    }

    // --- where rows are ---
    // The schema of an open server (kDefaultServer: the default one);
    // throws for a server not open here.
    std::string OpenSchema(ServerId server) const {
        ServerId id = server == kDefaultServer ? m_default : server;
        if (!m_open.count(id)) {
            throw StoreError(kStoreFailed, "store: server " + std::to_string(id) + " is not open in this store");
        }
        return SchemaName(id);
    }
    // The schema of a handle's rows: "main" for local nodes, its server's
    // for the rest; reads of a server not open here meet the empty tables
    // of "temp".
    std::string SchemaOf(win::LONG handle) const {
        if (IsLocal(handle)) return "main";
        ServerId id = ServerOfHandle(handle);
        return m_open.count(id) ? SchemaName(id) : std::string("temp");
    }
    // The same for a change: a server not open here is an error.
    std::string WritableSchemaOf(win::LONG handle) const {
        return IsLocal(handle) ? std::string("main") : OpenSchema(ServerOfHandle(handle));
    }
    std::string PropertySchema(win::LONG handle, std::u16string_view name, bool write) const {
        if (IsLocal(handle) || IsClientProperty(name)) return "main";
        return write ? WritableSchemaOf(handle) : SchemaOf(handle);
    }

    std::optional<NodeRow> ChildIn(const std::string& schema, win::LONG parent, const std::string& key) {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns + " FROM " + schema +
                                   ".items WHERE parent = ? AND name_key = ? AND deleted = 0");
        s.Bind(1, parent).Bind(2, std::string_view(key));
        return ReadRow(s);
    }

    std::optional<NodeRow> ChildAfter(const std::string& schema, win::LONG parent, win::LONG after) {
        Statement s = m_db.Prepare(std::string("SELECT ") + kColumns + " FROM " + schema +
                                   ".items WHERE parent = ? AND deleted = 0 AND id > ? ORDER BY id LIMIT 1");
        s.Bind(1, parent).Bind(2, after);
        return ReadRow(s);
    }

    // The first live loaded project after load position `seq`, whichever
    // server it is on.
    std::optional<NodeRow> LoadedAfter(long long seq) {
        Statement s = m_db.Prepare("SELECT project FROM main.loaded WHERE seq > ? ORDER BY seq");
        s.Bind(1, seq);
        while (s.Step()) {
            auto row = Node(static_cast<win::LONG>(s.Int(0)));
            if (row && !row->deleted && row->kind == NodeKind::Project) return row;
        }
        return std::nullopt;
    }

    long long CountIn(const std::string& schema, win::LONG parent) {
        Statement s = m_db.Prepare("SELECT count(*) FROM " + schema + ".items WHERE parent = ? AND deleted = 0");
        s.Bind(1, parent);
        return s.Step() ? s.Int(0) : 0;
    }

    // --- the registry ---
    void ReadRegistry() {
        Statement s = m_registry.Prepare("SELECT idx, name FROM servers ORDER BY idx");
        m_names.clear();
        while (s.Step()) m_names[static_cast<ServerId>(s.Int(0))] = s.Text16(1);
    }

    std::optional<ServerId> RegisteredIndex(std::u16string_view name) {
        ReadRegistry();
        for (const auto& [id, known] : m_names) {
            if (EqualNoCase(known, name)) return id;
        }
        return std::nullopt;
    }

    // The index a server.db records, nullopt for one made before servers had indexes.
    static std::optional<ServerId> RecordedIndex(const fs::path& file, std::u16string_view name) {
        Database probe(file.string());
        Statement table = probe.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
        if (!table.Step() || table.Int(0) == 0) return std::nullopt;
        table.Reset();
        Statement s = probe.Prepare("SELECT value FROM meta WHERE key = 'server_index'");
        if (!s.Step()) return std::nullopt;
        int index = std::atoi(s.Utf8(0).c_str());
        if (index < 0 || index >= kMaxServers) {
            throw StoreError(kStoreFailed, "store: server " + ToUtf8(name) + " records a bad index " + s.Utf8(0));
        }
        return index;
    }

    // Whether the server root holds a server.db that is not registered and
    // records no index (one made before the registry).
    bool HasServerWithoutIndex(const std::map<ServerId, Text>& registered) const {
        if (m_serverRoot.empty()) return false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_serverRoot, ec)) {
            const fs::path file = entry.path() / "server.db";
            const Text name = FromUtf8(entry.path().filename().string());
            bool known = false;
            for (const auto& [index, other] : registered) known = known || EqualNoCase(other, name);
            if (!known && fs::exists(file, ec) && !RecordedIndex(file, name)) return true;
        }
        return false;
    }

    // Registers a server: under `wanted` (the index its server.db records),
    // else the lowest free index; a server.db found without index takes 0.
    // One transaction of the registry, so that two processes never take
    // one index.
    ServerId Register(std::u16string_view name, std::optional<ServerId> wanted, bool existing) {
        ServerId id = InTransaction(m_registry, [&]() -> ServerId {
            std::map<ServerId, Text> taken;
            Statement s = m_registry.Prepare("SELECT idx, name FROM servers ORDER BY idx");
            while (s.Step()) taken[static_cast<ServerId>(s.Int(0))] = s.Text16(1);
            for (const auto& [index, known] : taken) {
                if (EqualNoCase(known, name)) return index;  // made by another process meanwhile
            }
            if (existing && !wanted) wanted = 0;
            ServerId chosen = -1;
            if (wanted) {
                if (taken.count(*wanted)) {
                    throw StoreError(kStoreFailed, "store: server " + ToUtf8(name) + " has index " +
                                                       std::to_string(*wanted) + (existing && *wanted == 0
                                                           ? " (it was made before servers had indexes)" : "") +
                                                       ", which server " + ToUtf8(taken[*wanted]) + " holds");
                }
                chosen = *wanted;
            } else {
                // Index 0 stays free for a server made before the registry.
                const ServerId lowest = !taken.count(0) && HasServerWithoutIndex(taken) ? 1 : 0;
                for (ServerId index = lowest; index < kMaxServers && chosen < 0; ++index) {
                    if (!taken.count(index)) chosen = index;
                }
            }
            if (chosen < 0) {
                throw StoreError(kTooManyServers, "store: a server root holds at most " +
                                                      std::to_string(kMaxServers) + " servers; " + ToUtf8(name) +
                                                      " would be one more");
            }
            Statement add = m_registry.Prepare("INSERT INTO servers(idx, name, name_key) VALUES(?, ?, ?)");
            add.Bind(1, chosen).Bind(2, name).Bind(3, std::string_view(Key(name))).Run();
            return chosen;
        });
        ReadRegistry();
        return id;
    }

    // Opens the registered servers not yet open while there is room (at
    // the outermost Begin: a command finds every server there). One that
    // cannot be opened is left for UseServer to report.
    void OpenRegistered() {
        Statement version = m_registry.Prepare("PRAGMA data_version");
        long long now = version.Step() ? version.Int(0) : 0;
        version.Reset();
        if (now == m_registryVersion && !m_names.empty()) return;
        m_registryVersion = now;
        ReadRegistry();
        for (const auto& [id, name] : m_names) {
            if (m_open.count(id) || m_failed.count(id) || m_open.size() >= kMaxOpenServers) continue;
            try {
                OpenServer(id, name);
                m_spare.insert(id);
            } catch (const StoreError&) {
                m_failed.insert(id);
            }
        }
    }

    // Makes room: closes a server that only OpenRegistered opened and that
    // no loaded project is on (outside a transaction).
    void CloseSpare() {
        if (m_db.InTransaction()) return;
        std::set<ServerId> loaded;
        Statement s = m_db.Prepare("SELECT project FROM main.loaded");
        while (s.Step()) loaded.insert(ServerOfHandle(static_cast<win::LONG>(s.Int(0))));
        s.Reset();
        for (ServerId id : m_spare) {
            if (id == m_default || loaded.count(id)) continue;
            m_db.Exec("DETACH DATABASE " + SchemaName(id));
            m_open.erase(id);
            m_spare.erase(id);
            return;
        }
    }

    // Attaches a registered server, making and migrating its database.
    void OpenServer(ServerId id, const Text& name) {
        if (m_open.count(id)) return;
        if (m_db.InTransaction()) {
            throw StoreError(kStoreFailed, "store: server " + ToUtf8(name) + " opens only outside a transaction");
        }
        if (static_cast<int>(m_open.size()) >= kMaxOpenServers) {
            throw StoreError(kTooManyOpenServers, "store: at most " + std::to_string(kMaxOpenServers) +
                                                      " servers are open in one store; " + ToUtf8(name) +
                                                      " would be one more");
        }
        std::string file = ":memory:";
        if (!m_serverRoot.empty()) {
            fs::path folder = m_serverRoot / ToUtf8(name);
            std::error_code ec;
            fs::create_directories(folder / "objects", ec);
            if (ec) throw StoreError(kStoreFailed, "cannot make " + folder.string() + ": " + ec.message());
            file = (folder / "server.db").string();
        }
        const std::string schema = SchemaName(id);
        m_db.Attach(file, schema);
        try {
            InTransaction(m_db, [&] { MigrateServer(schema, id, name); });
        } catch (...) {
            m_db.Exec("DETACH DATABASE " + schema);
            throw;
        }
        m_open[id] = name;
        m_failed.erase(id);
    }

    int SchemaVersionOf(const std::string& schema, const char* what, int known) {
        m_db.Exec("CREATE TABLE IF NOT EXISTS " + schema + ".meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        Statement s = m_db.Prepare("SELECT value FROM " + schema + ".meta WHERE key = 'schema_version'");
        int version = s.Step() ? std::stoi(s.Utf8(0)) : 0;
        if (version > known) {
            throw StoreError(kStoreTooNew, std::string("the ") + what + " has schema version " +
                                               std::to_string(version) + "; this service knows versions up to " +
                                               std::to_string(known));
        }
        return version;
    }

    void PutMeta(const std::string& schema, const char* key, const std::string& value) {
        Statement s = m_db.Prepare("INSERT OR REPLACE INTO " + schema + ".meta(key, value) VALUES(?, ?)");
        s.Bind(1, std::string_view(key)).Bind(2, std::string_view(value)).Run();
    }

    // Brings the workspace database to kWorkspaceSchemaVersion, one step per
    // version, each step with the version it reaches in one transaction.
    void Migrate() {
        InTransaction(m_db, [&] {
            const int from = SchemaVersionOf("main", "workspace database", kWorkspaceSchemaVersion);
            for (int next = from + 1; next <= kWorkspaceSchemaVersion; ++next) {
                if (next == 1) {
                    m_db.Exec(ForSchema(kNodeTables, "main"));
                    m_db.Exec(kWorkspaceTables);
                    // Local handles count from kLocalHandleBase.
                    SeedSequence("main", "items", kLocalHandleBase - 1);
                }
                // Copies written before have no record: the model takes
                // one equal to a version as made from it.
                if (next == 2) m_db.Exec(kCopiesTable);
                PutMeta("main", "schema_version", std::to_string(next));
            }
            if (!ReadRoots()) MakeRoots();
            m_workspaceId = ReadOrMakeWorkspaceId();
        });
    }

    std::string ReadOrMakeWorkspaceId() {
        if (auto id = Setting("workspace_id")) return ToUtf8(*id);
        std::random_device random;
        std::string id;
        const char* digits = "0123456789abcdef";
        for (int i = 0; i < 32; ++i) id += digits[random() % 16];
        PutSetting("workspace_id", FromUtf8(id));
        return id;
    }

    // The same for a server database; a new one records its index and
    // starts its id ranges there.
    void MigrateServer(const std::string& schema, ServerId id, const Text& name) {
        const int from = SchemaVersionOf(schema, "server database", kServerSchemaVersion);
        for (int next = from + 1; next <= kServerSchemaVersion; ++next) {
            if (next == 1) {
                m_db.Exec(ForSchema(kNodeTables, schema));
                m_db.Exec(ForSchema(kServerTables, schema));
                if (id != 0) {
                    for (const char* table : kRangedTables) {
                        SeedSequence(schema, table, static_cast<long long>(id) << kServerShift);
                    }
                }
            }
            PutMeta(schema, "schema_version", std::to_string(next));
        }
        Statement s = m_db.Prepare("SELECT value FROM " + schema + ".meta WHERE key = 'server_index'");
        if (s.Step()) {
            if (std::atoi(s.Utf8(0).c_str()) != id) {
                throw StoreError(kStoreFailed, "store: server " + ToUtf8(name) + " records index " + s.Utf8(0) +
                                                   " but the registry gives it " + std::to_string(id));
            }
            return;
        }
        s.Reset();
        PutMeta(schema, "server_index", std::to_string(id));
    }

    void SeedSequence(const std::string& schema, const char* table, long long last) {
        Statement s = m_db.Prepare("INSERT INTO " + schema + ".sqlite_sequence(name, seq) VALUES(?, ?)");
        s.Bind(1, std::string_view(table)).Bind(2, last).Run();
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
        m_root = AddNode(0, NodeKind::Root, u"", u"", 0, kDefaultServer);
        m_workspace = AddNode(m_root, NodeKind::Workspace, u"Workspace", u"\\Workspace\\Workspace\\", 0, kDefaultServer);
        PutSetting("root", DecimalText(m_root));
        PutSetting("workspace", DecimalText(m_workspace));
        SetProperty(m_root, Property{u"NamespaceVersionMajor", u"4", 0});
        SetProperty(m_root, Property{u"NamespaceVersionMinor", u"0", 0});
    }

    Database m_db;
    fs::path m_serverRoot;
    Database m_registry;
    long long m_registryVersion = -1;
    ServerId m_default = 0;
    std::map<ServerId, Text> m_names;  // the registry as last read
    std::map<ServerId, Text> m_open;   // the servers attached here
    std::set<ServerId> m_spare;        // open only because there was room (see CloseSpare)
    std::set<ServerId> m_failed;       // registered ones that would not open
    win::LONG m_root = 0;
    win::LONG m_workspace = 0;
    std::string m_workspaceId;  // this client root's, see WorkspaceId
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const StoreLocation& location) {
    std::error_code ec;
    for (const fs::path& folder : {location.workspaceDir, location.serverRoot}) {
        fs::create_directories(folder, ec);
        if (ec) throw StoreError(kStoreFailed, "cannot make " + folder.string() + ": " + ec.message());
    }
    return std::make_unique<SqliteStore>((location.workspaceDir / "workspace.db").string(), location.serverRoot,
                                         location.server);
}

std::unique_ptr<Store> OpenMemoryStore() { return std::make_unique<SqliteStore>(":memory:", fs::path(), "local"); }

} // namespace qelsvc
