/*
 * Reads and writes the rows of the store on SQLite: a method picks the schema that holds a
 * handle's rows, prepares a statement for it and turns the columns into row structs by position.
 * Local nodes, working copies, the selection, settings and client tickets are in "main", while
 * server items and what belongs to them are in the attached server schemas. Reads of an item whose
 * server is not open find empty tables, and changes to it throw. Stepping through children in a
 * read transaction fills windows that answer later lookups without a statement, until something
 * changes. OpenRoots has to run before the methods that compare with m_workspace.
 */
#include "model/sqlite/Rows.h"

#include <cassert>
#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "model/sqlite/Schema.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// A row of "SELECT item, user, machine, workspace, exclusive, time" of check-outs.
CheckOutRow ReadCheckOut(Statement& s) {
    // Column 6 is the comment of the check-out, so a SELECT for this reader has to list it right
    // after the time; further columns may follow, as the rowid does in CheckOuts.
    return CheckOutRow{
        static_cast<win::LONG>(s.Int(0)), s.Text16(1), s.Text16(2), s.Utf8(3), s.Int(4) != 0, s.Int(5), s.Text16(6)};
}

// The columns ReadRow, ReadVersion, ReadLabel and ReadCopy read, in their order.
constexpr const char* kNodeColumns = "id, parent, kind, name, type_path, icon, deleted";
// The same columns in the same order under the alias "i", for a join with main.loaded. ReadRow
// goes by position, so a change to one list has to be made in the other.
constexpr const char* kNodeColumnsI = "i.id, i.parent, i.kind, i.name, i.type_path, i.icon, i.deleted";
// ReadVersion goes by position, so further columns may be appended behind these, as LatestVersions
// does with max(number), but none put between them.
constexpr const char* kVersionColumns = "id, item, number, time, user, comment, size, checksum";
constexpr const char* kLabelColumns = "id, item, name, version, time, user, comment";
// Serves the SELECTs and the INSERT of PutCopy alike, so its order also fixes the order in which
// PutCopy binds its ten values.
constexpr const char* kCopyColumns = "item, version, checksum, path, size, mtime_ns, ctime_ns, inode, device, seen_ns";

// The kinds whose rows go to a server's schema; AddNode puts a node of another kind in "main".
bool IsServerKind(NodeKind kind) {
    return kind == NodeKind::Project || kind == NodeKind::Folder || kind == NodeKind::File ||
           kind == NodeKind::UserManagement;
}

// Writes the form StoredIcon reads back: {1, -2, 3, 4} becomes "1,-2,3,4".
std::string IconText(const std::array<win::LONG, 4>& icon) {
    return std::to_string(icon[0]) + ',' + std::to_string(icon[1]) + ',' + std::to_string(icon[2]) + ',' +
           std::to_string(icon[3]);
}

} // namespace

// These two properties are kept in "main" even for a server item, so that they stay with this
// client instead of going into the server's database; see PropertySchema.
bool IsClientProperty(std::u16string_view name) {
    return EqualNoCase(name, contract::prop::kLocalPath) || EqualNoCase(name, contract::prop::kWorkingPath);
}

// Splits the text at its commas: for "1,-2,3,4" the parts start at 0, 2, 5 and 7. An empty text is
// an item without an icon and no error.
std::optional<std::array<win::LONG, 4>> StoredIcon(std::string_view text, std::string_view database, win::LONG handle) {
    if (text.empty()) return std::nullopt;
    std::array<win::LONG, 4> icon{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < icon.size(); ++i) {
        const bool last = i + 1 == icon.size();
        // The last part takes all that is left instead of looking for a comma, so in "1,2,3,4,5"
        // it is "4,5", which is no whole number.
        const std::size_t cut = last ? text.size() : text.find(',', start);
        std::optional<long long> part;
        // With too few commas `cut` is npos and `part` stays empty, so the text is reported below
        // before npos could be used in reckoning the next start.
        if (cut != std::string_view::npos) part = WholeNumber(text.substr(start, cut - start), INT32_MIN, INT32_MAX);
        if (!part) {
            // Has to leave by an exception, since `part` is dereferenced right after it.
            BadStoredValue(database, "icon of item " + std::to_string(handle), text,
                           "four 32-bit whole numbers joined by \",\"");
        }
        icon[i] = static_cast<win::LONG>(*part);
        start = cut + 1;
    }
    return icon;
}

namespace {

// Every row of a statement, and the first (nullopt for none).
template <class Read>
auto All(Statement& s, Read read) -> std::vector<decltype(read(s))> {
    std::vector<decltype(read(s))> out;
    while (s.Step()) out.push_back(read(s));
    return out;
}
template <class Read>
auto First(Statement& s, Read read) -> std::optional<decltype(read(s))> {
    if (!s.Step()) return std::nullopt;
    return read(s);
}

VersionRow ReadVersion(Statement& s) {
    return VersionRow{static_cast<win::LONG>(s.Int(0)),
                      static_cast<win::LONG>(s.Int(1)),
                      static_cast<win::LONG>(s.Int(2)),
                      s.Int(3),
                      s.Text16(4),
                      s.Text16(5),
                      s.Int(6),
                      s.Utf8(7)};
}

CopyRow ReadCopy(Statement& s) {
    // The last six columns fill CopyStat in the order size, mtime, ctime, inode, device, seen,
    // which is also the order PutCopy binds them in.
    return CopyRow{static_cast<win::LONG>(s.Int(0)), static_cast<win::LONG>(s.Int(1)), s.Utf8(2), s.Utf8(3),
                   CopyStat{s.Int(4), s.Int(5), s.Int(6), s.Int(7), s.Int(8), s.Int(9)}};
}

LabelRow ReadLabel(Statement& s) {
    return LabelRow{static_cast<win::LONG>(s.Int(0)),
                    static_cast<win::LONG>(s.Int(1)),
                    s.Text16(2),
                    static_cast<win::LONG>(s.Int(3)),
                    s.Int(4),
                    s.Text16(5),
                    s.Text16(6)};
}

} // namespace

void SqliteRows::Clear() {
    // One transaction covers the emptying and the new roots, so that a failure in between does not
    // leave a workspace without its root nodes.
    InTransaction(m_db, [&] {
        for (const char* table :
             {"main.items", "main.props", "main.loaded", "main.selected", "main.copies", "main.tickets"}) {
            m_db.Exec(std::string("DELETE FROM ") + table);
        }
        // Reaches the servers open here; one that is registered but not attached keeps its rows.
        for (const auto& [id, name] : m_servers.Open()) {
            for (const char* table : {"items", "props", "versions", "checkouts", "labels", "refs", "users", "members",
                                      "rights", "tickets"}) {
                m_db.Exec("DELETE FROM " + SchemaName(id) + "." + table);
            }
        }
        // The key "workspace_id" is not among those deleted, so the workspace keeps its identity
        // although its nodes are made anew.
        m_db.Exec("DELETE FROM main.settings WHERE key IN ('root', 'workspace') OR key LIKE 'connection:%'");
        // Must come after the deletions, which would otherwise take the new root rows and their
        // settings with them.
        MakeRoots();
    });
}

// Gives a row marked deleted as well; a caller that wants live nodes checks `deleted`, as
// LoadedAfter does.
std::optional<NodeRow> SqliteRows::Node(win::LONG handle) {
    const std::string schema = m_servers.SchemaOf(handle);
    Statement s = m_db.Prepare(std::string("SELECT ") + kNodeColumns + " FROM " + schema + ".items WHERE id = ?");
    s.Bind(1, handle);
    return ReadRow(s, schema);
}

std::optional<NodeRow> SqliteRows::Child(win::LONG parent, std::u16string_view name) {
    std::string key = NameKey(name);
    if (parent == m_workspace) {
        // The loaded project of that name (the first loaded, should
        // two servers' projects share it); a server has one live
        // project of a name at most.
        std::optional<NodeRow> found;
        // The lowest seq seen so far, that is the project loaded first. If two servers both have a
        // loaded "Demo" with seq 5 and 2, the second replaces the first.
        long long foundSeq = 0;
        for (const auto& [id, open] : m_servers.Open()) {
            Statement p = m_db.Prepare(std::string("SELECT ") + kNodeColumnsI + ", l.seq FROM " + SchemaName(id) +
                                       ".items i JOIN main.loaded l ON l.project = i.id"
                                       " WHERE i.parent = 0 AND i.name_key = ? AND i.deleted = 0");
            p.Bind(1, std::string_view(key));
            // Column 7 is l.seq, behind the seven node columns. It can still be read here because
            // ReadRow leaves the statement on its row.
            if (auto row = ReadRow(p, SchemaName(id)); row && (!found || p.Int(7) < foundSeq)) {
                found = row;
                foundSeq = p.Int(7);
            }
        }
        // With no project of that name the search goes on in "main", where local nodes below the
        // workspace are.
        if (found) return found;
    } else if (!IsLocal(parent)) {
        // A child on the server comes before a local one of the same name, in keeping with the
        // order in which FirstChild and NextChild list them.
        if (auto row = ChildIn(m_servers.SchemaOf(parent), parent, key)) return row;
    }
    return ChildIn("main", parent, key);
}

// Of several deleted children with the name, the one with the highest id is given.
std::optional<NodeRow> SqliteRows::DeletedChild(win::LONG parent, std::u16string_view name) {
    const std::string key = NameKey(name);
    auto deletedIn = [&](const std::string& schema, win::LONG under) {
        Statement s = m_db.Prepare(std::string("SELECT ") + kNodeColumns + " FROM " + schema +
                                   ".items WHERE parent = ? AND name_key = ? AND deleted = 1 ORDER BY id DESC LIMIT 1");
        s.Bind(1, under).Bind(2, std::string_view(key));
        return ReadRow(s, schema);
    };
    if (parent == m_workspace) {
        // A project's row sits at the top of its server.
        std::optional<NodeRow> found;
        for (const auto& [id, open] : m_servers.Open()) {
            // Ids of different servers lie in separate ranges, so the handles never tie and one
            // row is picked for sure.
            if (auto row = deletedIn(SchemaName(id), 0); row && (!found || row->handle > found->handle)) found = row;
        }
        return found;
    }
    return deletedIn(IsLocal(parent) ? std::string("main") : m_servers.SchemaOf(parent), parent);
}

// Children come in two runs: those from servers first, then the local ones in "main". The 0 stands
// for "before the first", as rows count from 1.
std::optional<NodeRow> SqliteRows::FirstChild(win::LONG parent) {
    if (parent == m_workspace) {
        if (auto row = LoadedAfter(0)) return row;
    } else if (!IsLocal(parent)) {
        if (auto row = ChildAfter(m_servers.SchemaOf(parent), parent, 0)) return row;
    }
    return ChildAfter("main", parent, 0);
}

std::optional<NodeRow> SqliteRows::NextChild(win::LONG parent, win::LONG current) {
    // A local child belongs to the second run, so the server side is done and need not be asked
    // again.
    if (IsLocal(current)) return ChildAfter("main", parent, current);
    if (parent == m_workspace) {
        Statement seq = m_db.Prepare("SELECT seq FROM main.loaded WHERE project = ?");
        seq.Bind(1, current);
        // A project no longer loaded has no place in the order to go on from, so the walk ends
        // here, without the local nodes.
        if (!seq.Step()) return std::nullopt;
        long long after = seq.Int(0);
        seq.Reset();
        if (auto row = LoadedAfter(after)) return row;
    } else if (auto row = ChildAfter(m_servers.SchemaOf(parent), parent, current)) {
        return row;
    }
    // The server run is over, so the local one starts from its beginning. With server children 5
    // and 7 and a local child L, the steps give 5, 7, L and then nothing.
    return ChildAfter("main", parent, 0);
}

std::vector<NodeRow> SqliteRows::RowsBelow(win::LONG parent) {
    std::vector<NodeRow> rows;
    if (parent == m_workspace || IsLocal(parent)) {
        // The loaded projects of every server, local nodes: step by step.
        std::vector<win::LONG> above{parent};
        // Goes by index because `above` grows inside the loop, which may move its elements. The
        // result is level by level: with A and B below the parent and C below A, it is A, B, C.
        for (std::size_t at = 0; at < above.size(); ++at) {
            for (auto row = FirstChild(above[at]); row; row = NextChild(above[at], row->handle)) {
                above.push_back(row->handle);
                rows.push_back(*row);
            }
        }
        return rows;
    }
    // Below a server item two recursive statements do the work, however many nodes there are: one
    // in the server's schema and one in "main".
    rows = ServerRowsBelow(parent);
    // Local nodes may hang below a server item (each parent's come after
    // its server children, as NextChild gives them), and below those only
    // local ones.
    std::string above = "[" + std::to_string(parent);
    // Builds a JSON array of the parent and all server nodes found, such as "[5,7,9]", so that one
    // bound text can stand for a list of any length.
    for (const NodeRow& row : rows) above += "," + std::to_string(row.handle);
    above += "]";
    // Starts from the live local children of any node in the array and then descends within
    // "main". A deleted node is not entered, so what hangs below it is left out too.
    Statement s = m_db.Prepare(std::string("WITH RECURSIVE below(id) AS (SELECT id FROM main.items WHERE deleted = 0"
                                           " AND parent IN (SELECT value FROM json_each(?))"
                                           " UNION ALL SELECT i.id FROM main.items i JOIN below b ON i.parent = b.id"
                                           " WHERE i.deleted = 0) SELECT ") +
                               kNodeColumns + " FROM main.items WHERE id IN below ORDER BY id");
    s.Bind(1, std::string_view(above));
    CountTreeRead();
    while (std::optional<NodeRow> row = ReadRow(s, "main")) rows.push_back(std::move(*row));
    return rows;
}

std::vector<NodeRow> SqliteRows::ServerRowsBelow(win::LONG parent) {
    const std::string schema = m_servers.SchemaOf(parent);
    // The parent itself is not in the result. A deleted node ends its branch even if the nodes
    // below it are not marked. Rows come by id, so a child may stand before its parent if its id
    // is lower.
    Statement s = On(std::string("WITH RECURSIVE below(id) AS (SELECT id FROM %.items WHERE parent = ? AND deleted = 0"
                                 " UNION ALL SELECT i.id FROM %.items i JOIN below b ON i.parent = b.id"
                                 " WHERE i.deleted = 0) SELECT ") +
                         kNodeColumns + " FROM %.items WHERE id IN below ORDER BY id",
                     schema);
    s.Bind(1, parent);
    CountTreeRead();
    std::vector<NodeRow> rows;
    while (std::optional<NodeRow> row = ReadRow(s, schema)) rows.push_back(std::move(*row));
    return rows;
}

// Counts the same two runs FirstChild and NextChild walk: loaded projects or server children, and
// then the local nodes.
long long SqliteRows::ChildCount(win::LONG parent) {
    long long count = 0;
    if (parent == m_workspace) {
        // A loaded project is found in the one server schema that has its id, so the sums do not
        // count it twice; one whose server is not open is not counted.
        for (const auto& [id, open] : m_servers.Open()) {
            Statement s = m_db.Prepare("SELECT count(*) FROM main.loaded l JOIN " + SchemaName(id) +
                                       ".items i ON i.id = l.project WHERE i.deleted = 0");
            if (s.Step()) count += s.Int(0);
        }
    } else if (!IsLocal(parent)) {
        count += CountIn(m_servers.SchemaOf(parent), parent);
    }
    return count + CountIn("main", parent);
}

// Picks the schema from the kind, the given handle and the parent, and returns the handle of the
// new row. A handle of 0 asks SQLite to choose one.
win::LONG SqliteRows::AddNode(win::LONG parent, NodeKind kind, std::u16string_view name, std::u16string_view typePath,
                              win::LONG handle, ServerId server) {
    std::string schema = "main";
    if (IsServerKind(kind)) {
        if (handle != 0) {
            // An item has to be in the same server database as its parent, or lookups by the
            // parent's schema would miss it. A project is exempt because its parent here is the
            // workspace, which is a local node.
            if (kind != NodeKind::Project && (IsLocal(parent) || ServerOfHandle(parent) != ServerOfHandle(handle))) {
                throw StoreError(kStoreFailed, "store: handle " + std::to_string(handle) +
                                                   " is not in the range of its parent's server");
            }
            schema = m_servers.OpenSchema(ServerOfHandle(handle));
        } else if (kind == NodeKind::Project) {
            schema = m_servers.OpenSchema(server);
        } else {
            // Without a handle the item follows its parent; below a local parent that means
            // "main".
            schema = m_servers.WritableSchemaOf(parent);
        }
    }
    // The workspace is a node of this client alone, so a project's row in the server database has
    // 0 as its parent, which is what Child, ServerProject and ServerProjects look for.
    win::LONG storedParent = kind == NodeKind::Project ? 0 : parent;
    Statement s = m_db.Prepare("INSERT INTO " + schema +
                               ".items(parent, kind, name, name_key, type_path, id) VALUES(?, ?, ?, ?, ?, ?)");
    s.Bind(1, storedParent).Bind(2, static_cast<long long>(kind)).Bind(3, name);
    s.Bind(4, std::string_view(NameKey(name))).Bind(5, typePath);
    if (handle != 0) {
        s.Bind(6, handle);
    } else {
        // A NULL id makes SQLite assign the next one, which LastInsertId then reads back.
        s.BindNull(6);
    }
    s.Run();
    handle = static_cast<win::LONG>(m_db.LastInsertId());
    // A project can be seen below the workspace only through main.loaded, so a new one is entered
    // there at once.
    if (kind == NodeKind::Project) SetLoaded(handle, true);
    return handle;
}

void SqliteRows::SetTypePath(win::LONG handle, std::u16string_view typePath) {
    Statement s =
        m_db.Prepare("UPDATE " + m_servers.WritableSchemaOf(handle) + ".items SET type_path = ? WHERE id = ?");
    s.Bind(1, typePath).Bind(2, handle).Run();
}

void SqliteRows::SetIcon(win::LONG handle, const std::array<win::LONG, 4>& icon) {
    Statement s = m_db.Prepare("UPDATE " + m_servers.WritableSchemaOf(handle) + ".items SET icon = ? WHERE id = ?");
    s.Bind(1, std::string_view(IconText(icon))).Bind(2, handle).Run();
}

// The key has to change along with the name: Child finds nodes by name_key, not by name.
void SqliteRows::Rename(win::LONG handle, std::u16string_view name) {
    Statement s =
        m_db.Prepare("UPDATE " + m_servers.WritableSchemaOf(handle) + ".items SET name = ?, name_key = ? WHERE id = ?");
    s.Bind(1, name).Bind(2, std::string_view(NameKey(name))).Bind(3, handle).Run();
}

// Only this row is marked. Nodes below it keep their own flag and drop out of sight because the
// walks do not enter a deleted node; clearing the flag brings them back.
void SqliteRows::SetDeleted(win::LONG handle, bool deleted) {
    Statement s = m_db.Prepare("UPDATE " + m_servers.WritableSchemaOf(handle) + ".items SET deleted = ? WHERE id = ?");
    s.Bind(1, deleted ? 1 : 0).Bind(2, handle).Run();
}

// Deletes the row for good, along with the nodes below it and the rows that refer to it. The order
// is children first, so that no child outlives its parent if the walk fails.
void SqliteRows::Remove(win::LONG handle) {
    const std::string schema = m_servers.WritableSchemaOf(handle);
    std::vector<win::LONG> below;
    // A server item can have children in its own schema and local ones in "main", so both are
    // searched. For a local handle the two are the same, and the break keeps the children from
    // being listed twice.
    for (const std::string& from : {schema, std::string("main")}) {
        Statement s = m_db.Prepare("SELECT id FROM " + from + ".items WHERE parent = ?");
        s.Bind(1, handle);
        while (s.Step()) below.push_back(static_cast<win::LONG>(s.Int(0)));
        if (from == "main") break;
    }
    // Removing the workspace takes its own row away but leaves the local nodes below it alone.
    if (handle == m_workspace) below.clear();
    // The ids were all read beforehand, so no SELECT is still running over the rows that the
    // recursion deletes.
    for (win::LONG child : below) Remove(child);
    // Each entry is the middle of a statement: "main.copies WHERE item" becomes "DELETE FROM
    // main.copies WHERE item = ?" below. The client's own rows in "main" are cleared for a server
    // item too.
    std::vector<std::string> tables{schema + ".items WHERE id",   schema + ".props WHERE item",
                                    "main.props WHERE item",      "main.loaded WHERE project",
                                    "main.selected WHERE handle", "main.copies WHERE item"};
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

std::optional<NodeRow> SqliteRows::ServerProject(ServerId server, std::u16string_view name) {
    // Looks below parent 0, where the projects of a server are, whether or not they are loaded
    // here.
    return ChildIn(m_servers.OpenSchema(server), 0, NameKey(name));
}

std::vector<NodeRow> SqliteRows::ServerProjects(ServerId server) {
    const std::string schema = m_servers.OpenSchema(server);
    Statement s = m_db.Prepare(std::string("SELECT ") + kNodeColumns + " FROM " + schema +
                               ".items WHERE parent = 0 AND deleted = 0 ORDER BY id");
    std::vector<NodeRow> out;
    while (auto row = ReadRow(s, schema)) out.push_back(*row);
    return out;
}

void SqliteRows::SetLoaded(win::LONG project, bool loaded) {
    // OR IGNORE leaves the row of a project that is already loaded as it is, so the project keeps
    // its seq and with it its place below the workspace.
    Statement s = m_db.Prepare(loaded ? "INSERT OR IGNORE INTO main.loaded(project) VALUES(?)"
                                      : "DELETE FROM main.loaded WHERE project = ?");
    s.Bind(1, project).Run();
}

// --- properties ---
std::vector<Property> SqliteRows::Properties(win::LONG handle) {
    // Client properties from "main" come first, then those in the server's schema. For a local
    // handle both would be the same table, so it is read once.
    std::vector<Property> out;
    auto read = [&](const std::string& schema) {
        Statement s = m_db.Prepare("SELECT name, value, flags FROM " + schema + ".props WHERE item = ? ORDER BY id");
        s.Bind(1, handle);
        while (s.Step()) out.push_back(Property{s.Text16(0), s.Text16(1), static_cast<win::LONG>(s.Int(2))});
    };
    read("main");
    if (!IsLocal(handle)) read(m_servers.SchemaOf(handle));
    return out;
}

// Asks the window of the item first, if there is one. The window knows which keys exist but not
// their values, so a missing key is answered at once and a present one still takes a statement.
std::optional<Property> SqliteRows::FindProperty(win::LONG handle, std::u16string_view name) {
    const std::string schema = PropertySchema(handle, name, false);
    const std::string key = NameKey(name);
    if (const ChildWindow* window = WindowOf(handle)) {
        if (schema == "main" && !window->mainProps.count({handle, key})) return std::nullopt;
        // Compares with the window's own schema because `props` was read from that one; for
        // another schema the set says nothing.
        if (schema == window->schema && !window->props.count({handle, key})) return std::nullopt;
    }
    Statement s = m_db.Prepare("SELECT name, value, flags FROM " + schema + ".props WHERE item = ? AND name_key = ?");
    s.Bind(1, handle).Bind(2, std::string_view(key));
    if (!s.Step()) return std::nullopt;
    return Property{s.Text16(0), s.Text16(1), static_cast<win::LONG>(s.Int(2))};
}

std::unordered_set<win::LONG> SqliteRows::ItemsWithClientProperty(std::u16string_view name) {
    // The search covers main.props alone, so for any other property it would miss the server items
    // that have it.
    assert(IsClientProperty(name));
    Statement s = m_db.Prepare("SELECT item FROM main.props WHERE name_key = ?");
    s.Bind(1, std::string_view(NameKey(name)));
    std::unordered_set<win::LONG> items;
    while (s.Step()) items.insert(static_cast<win::LONG>(s.Int(0)));
    return items;
}

void SqliteRows::SetProperty(win::LONG handle, const Property& property) {
    // A conflict replaces value and flags but not the name, so a property keeps the spelling it
    // was first given and its place in Properties.
    Statement s = m_db.Prepare("INSERT INTO " + PropertySchema(handle, property.name, true) +
                               ".props(item, name, name_key, value, flags) VALUES(?, ?, ?, ?, ?)"
                               " ON CONFLICT(item, name_key) DO UPDATE SET value = excluded.value,"
                               " flags = excluded.flags");
    s.Bind(1, handle).Bind(2, property.name).Bind(3, std::string_view(NameKey(property.name)));
    s.Bind(4, property.value).Bind(5, property.flags).Run();
}

// True if there was such a property to remove.
bool SqliteRows::RemoveProperty(win::LONG handle, std::u16string_view name) {
    Statement s =
        m_db.Prepare("DELETE FROM " + PropertySchema(handle, name, true) + ".props WHERE item = ? AND name_key = ?");
    s.Bind(1, handle).Bind(2, std::string_view(NameKey(name))).Run();
    return m_db.Changes() > 0;
}

// --- versions ---
template <class Key, class Read>
auto SqliteRows::FirstOfItem(const std::string& sql, win::LONG item, Key key, Read read) {
    // `sql` must take the item as its first parameter and `key` as its second, and should itself
    // pick the row wanted, since anything after the first row is not read.
    Statement s = On(sql, m_servers.SchemaOf(item));
    s.Bind(1, item).Bind(2, key);
    CountVersionControlRead();
    return Counted(First(s, read));
}

std::vector<VersionRow> SqliteRows::Versions(win::LONG item) {
    Statement s = On(std::string("SELECT ") + kVersionColumns +
                         " FROM %.versions"
                         " WHERE item = ? ORDER BY number",
                     m_servers.SchemaOf(item));
    s.Bind(1, item);
    CountVersionControlRead();
    return Counted(All(s, &ReadVersion));
}

std::optional<VersionRow> SqliteRows::Version(win::LONG id) {
    // Version ids are drawn from the server's range just as item handles are, so the id alone
    // leads to the right schema.
    Statement s =
        On(std::string("SELECT ") + kVersionColumns + " FROM %.versions WHERE id = ?", m_servers.SchemaOf(id));
    s.Bind(1, id);
    CountVersionControlRead();
    return Counted(First(s, &ReadVersion));
}

std::optional<VersionRow> SqliteRows::LatestVersion(win::LONG item) {
    Statement s = On(std::string("SELECT ") + kVersionColumns +
                         " FROM %.versions"
                         " WHERE item = ? ORDER BY number DESC LIMIT 1",
                     m_servers.SchemaOf(item));
    s.Bind(1, item);
    CountVersionControlRead();
    return Counted(First(s, &ReadVersion));
}

std::optional<VersionRow> SqliteRows::VersionByNumber(win::LONG item, win::LONG number) {
    return FirstOfItem(std::string("SELECT ") + kVersionColumns + " FROM %.versions WHERE item = ? AND number = ?",
                       item, number, &ReadVersion);
}

// Gives the version with the lowest number above `number`, so gaps in the numbering do not matter.
// Starting from 0 and passing on each number found walks through the history.
std::optional<VersionRow> SqliteRows::NextVersion(win::LONG item, win::LONG number) {
    // The window's list of items with versions is filled for server schemas only, hence the test
    // for "main". An item in the window but not on the list has no versions, and no statement is
    // needed.
    if (const ChildWindow* window = WindowOf(item); window && window->schema == m_servers.SchemaOf(item) &&
                                                    window->schema != "main" && !window->withVersions.count(item)) {
        return std::nullopt;
    }
    return FirstOfItem(std::string("SELECT ") + kVersionColumns +
                           " FROM %.versions WHERE item = ? AND number > ? ORDER BY number LIMIT 1",
                       item, number, &ReadVersion);
}

long long SqliteRows::VersionCount(win::LONG item) {
    Statement s = On("SELECT COUNT(*) FROM %.versions WHERE item = ?", m_servers.SchemaOf(item));
    s.Bind(1, item);
    CountVersionControlRead();
    return s.Step() ? s.Int(0) : 0;
}

// The caller chooses `number`; the id is assigned by SQLite and returned.
win::LONG SqliteRows::AddVersion(const VersionRow& v) {
    Statement s =
        On("INSERT INTO %.versions(item, number, time, user, comment, size, checksum)"
           " VALUES(?, ?, ?, ?, ?, ?, ?)",
           m_servers.WritableSchemaOf(v.item));
    s.Bind(1, v.item).Bind(2, v.number).Bind(3, v.time).Bind(4, v.user).Bind(5, v.comment).Bind(6, v.size);
    s.Bind(7, std::string_view(v.checksum)).Run();
    return static_cast<win::LONG>(m_db.LastInsertId());
}

// --- check-outs ---
std::vector<CheckOutRow> SqliteRows::CheckOuts(win::LONG item) {
    // The same short cut as in NextVersion: an item of the window that is not listed as checked
    // out has no check-outs.
    if (const ChildWindow* window = WindowOf(item); window && window->schema == m_servers.SchemaOf(item) &&
                                                    window->schema != "main" && !window->withCheckOuts.count(item)) {
        return {};
    }
    // In the order of their time, then of their rows, sorted here: "ORDER BY"
    // would start SQLite's sorter (a large allocation) for every item, and
    // an item has a few check-outs at most.
    Statement s =
        On("SELECT item, user, machine, workspace, exclusive, time, comment, rowid FROM %.checkouts"
           " WHERE item = ?",
           m_servers.SchemaOf(item));
    s.Bind(1, item);
    CountVersionControlRead();
    // Pairs each check-out with its rowid, which CheckOutRow has no field for but the sort below
    // needs.
    std::vector<std::pair<long long, CheckOutRow>> read;
    while (s.Step()) read.emplace_back(s.Int(7), ReadCheckOut(s));
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) {
        // Equal times fall back to the rowid: two check-outs at time 10 with rowids 4 and 2 come
        // out as 2, then 4. This has to match the ORDER BY in FileStates, so that both give one
        // item's check-outs in the same order.
        return std::tie(a.second.time, a.first) < std::tie(b.second.time, b.first);
    });
    std::vector<CheckOutRow> out;
    out.reserve(read.size());
    for (auto& [rowid, row] : read) out.push_back(std::move(row));
    return out;
}

// Groups the items by schema as JSON arrays for json_each. Items 3 and 4 of one server and 90 of
// another give "[3,4]" and "[90]". An entry exists only once an item has been added, so no list is
// empty and closing them all at the end is enough.
std::map<std::string, std::string> SqliteRows::ItemsBySchema(const std::vector<win::LONG>& items) const {
    std::map<std::string, std::string> bySchema;
    for (const win::LONG item : items) {
        // The first item of a schema creates an empty text here, which is how the next line knows
        // to open the bracket.
        std::string& list = bySchema[m_servers.SchemaOf(item)];
        list += list.empty() ? "[" : ",";
        list += std::to_string(item);
    }
    for (auto& entry : bySchema) entry.second += "]";
    return bySchema;
}

FileStateRows SqliteRows::FileStates(const std::vector<win::LONG>& items) {
    // The items of each server as one JSON array bound to one statement,
    // so that the number of statements does not grow with the files.
    FileStateRows out;
    // Each schema takes two statements, and CopiesOf one more for all items together. An item
    // without versions or check-outs has no entry in the maps.
    for (const auto& [schema, list] : ItemsBySchema(items)) {
        // Each row of `sql` (its "%" the schema, "?" the items) to `take`.
        auto each = [&, &list = list, &schema = schema](const char* sql, auto take) {
            Statement s = On(sql, schema);
            s.Bind(1, std::string_view(list));
            CountVersionControlRead();
            while (s.Step()) take(s);
        };
        std::size_t rows = 0;
        // Sorted by number within an item, so that each item's list in `versions` runs from its
        // oldest to its newest.
        each(
            "SELECT item, number, time FROM %.versions"
            " WHERE item IN (SELECT value FROM json_each(?)) ORDER BY item, number",
            [&](Statement& s) {
                out.versions[static_cast<win::LONG>(s.Int(0))].emplace_back(static_cast<win::LONG>(s.Int(1)), s.Int(2));
                ++rows;
            });
        // `rows` is complete only after the statement has run to its end, so the count is reported
        // here and not from the callback.
        CountHistoryRows(rows);
        each(
            "SELECT item, user, machine, workspace, exclusive, time, comment FROM %.checkouts"
            " WHERE item IN (SELECT value FROM json_each(?)) ORDER BY item, time, rowid",
            [&](Statement& s) {
                CheckOutRow row = ReadCheckOut(s);
                out.checkOuts[row.item].push_back(std::move(row));
            });
    }
    // Outside the loop, because copies are in "main" whatever server the items are on.
    CopiesOf(items, out);
    return out;
}

void SqliteRows::CopiesOf(const std::vector<win::LONG>& items, FileStateRows& out) {
    // This client root's records of the copies of all the items, in one
    // read of the workspace database.
    std::string all = "[";
    // The list starts as "[", so a length above 1 means an item is already in it and a comma is
    // due. With no items it becomes "[]", which matches nothing.
    for (const win::LONG item : items) all += (all.size() > 1 ? "," : "") + std::to_string(item);
    all += "]";
    Statement copies = m_db.Prepare(std::string("SELECT ") + kCopyColumns +
                                    " FROM main.copies WHERE item IN (SELECT value FROM json_each(?))");
    copies.Bind(1, std::string_view(all));
    while (copies.Step()) {
        CopyRow row = ReadCopy(copies);
        // The key is a plain number, so moving the row does not spoil it. An item without a
        // recorded copy gets no entry.
        out.copies.emplace(row.item, std::move(row));
    }
}

// Does for many items what LatestVersion does for one, with one statement per schema. Items
// without a version are missing from the result.
std::unordered_map<win::LONG, VersionRow> SqliteRows::LatestVersions(const std::vector<win::LONG>& items) {
    std::unordered_map<win::LONG, VersionRow> out;
    for (const auto& [schema, list] : ItemsBySchema(items)) {
        // The row of the highest number per item (SQLite takes the bare
        // columns from the row that holds the max).
        Statement s = On(std::string("SELECT ") + kVersionColumns +
                             ", max(number) FROM %.versions"
                             " WHERE item IN (SELECT value FROM json_each(?)) GROUP BY item",
                         schema);
        s.Bind(1, std::string_view(list));
        CountVersionControlRead();
        std::size_t rows = 0;
        while (s.Step()) {
            // Reads the first eight columns; max(number) comes after them and serves only to
            // choose the row.
            VersionRow row = ReadVersion(s);
            out.emplace(row.item, std::move(row));
            ++rows;
        }
        CountHistoryRows(rows);
    }
    return out;
}

// A plain INSERT, so a check-out that breaks a unique index is an error and does not replace the
// one that is there.
void SqliteRows::AddCheckOut(const CheckOutRow& c) {
    Statement s =
        On("INSERT INTO %.checkouts(item, user, user_key, machine, workspace, exclusive, time, comment)"
           " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
           m_servers.WritableSchemaOf(c.item));
    s.Bind(1, c.item).Bind(2, c.user).Bind(3, std::string_view(NameKey(c.user))).Bind(4, c.machine);
    s.Bind(5, std::string_view(c.workspace)).Bind(6, c.exclusive ? 1 : 0).Bind(7, c.time).Bind(8, c.comment).Run();
}

// The user is matched by key, so the case of the name does not matter. The machine is not part of
// the match.
bool SqliteRows::RemoveCheckOut(win::LONG item, std::u16string_view user, const std::string& workspace) {
    Statement s = On("DELETE FROM %.checkouts WHERE item = ? AND user_key = ? AND workspace = ?",
                     m_servers.WritableSchemaOf(item));
    s.Bind(1, item).Bind(2, std::string_view(NameKey(user))).Bind(3, std::string_view(workspace)).Run();
    return m_db.Changes() > 0;
}

// --- working copies ---
std::optional<CopyRow> SqliteRows::Copy(win::LONG item) {
    Statement s = m_db.Prepare(std::string("SELECT ") + kCopyColumns + " FROM main.copies WHERE item = ?");
    s.Bind(1, item);
    return First(s, &ReadCopy);
}

std::vector<CopyRow> SqliteRows::CopiesBelow(const fs::path& folder) {
    // Normalized by its text alone, without looking at the disk. PutCopy stores paths as they are
    // given, so they have to be in the same form to be found.
    const std::string at = folder.lexically_normal().string();
    const std::string below = at.ends_with('/') ? at : at + '/';
    // Paths below `below` sort between it and the same text ending in
    // the character after "/".
    const std::string end = below.substr(0, below.size() - 1) + static_cast<char>('/' + 1);
    // For "/w/a" the range is from "/w/a/" up to "/w/a0". "/w/a/x" is inside it, while "/w/a-b"
    // sorts before and "/w/ab" after. The first condition adds a copy recorded at the folder's own
    // path.
    Statement s = m_db.Prepare(std::string("SELECT ") + kCopyColumns +
                               " FROM main.copies WHERE path = ? OR (path >= ? AND path < ?) ORDER BY path");
    s.Bind(1, std::string_view(at)).Bind(2, std::string_view(below)).Bind(3, std::string_view(end));
    return All(s, &ReadCopy);
}

// Replaces the whole earlier record of the item, so every field of `c` has to be filled in and not
// just the changed ones.
void SqliteRows::PutCopy(const CopyRow& c) {
    Statement s = m_db.Prepare(std::string("INSERT OR REPLACE INTO main.copies(") + kCopyColumns +
                               ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, c.item).Bind(2, c.version).Bind(3, std::string_view(c.checksum));
    s.Bind(4, std::string_view(c.path.string())).Bind(5, c.stat.size).Bind(6, c.stat.mtime).Bind(7, c.stat.ctime);
    s.Bind(8, c.stat.inode).Bind(9, c.stat.device).Bind(10, c.stat.seen).Run();
}

bool SqliteRows::RemoveCopy(win::LONG item) {
    Statement s = m_db.Prepare("DELETE FROM main.copies WHERE item = ?");
    s.Bind(1, item).Run();
    return m_db.Changes() > 0;
}

// --- labels and references ---
std::vector<LabelRow> SqliteRows::Labels(win::LONG item) {
    Statement s = On(std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE item = ? ORDER BY id",
                     m_servers.SchemaOf(item));
    s.Bind(1, item);
    return Counted(All(s, &ReadLabel));
}

std::optional<LabelRow> SqliteRows::Label(win::LONG id) {
    Statement s = On(std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE id = ?", m_servers.SchemaOf(id));
    s.Bind(1, id);
    return Counted(First(s, &ReadLabel));
}

std::optional<LabelRow> SqliteRows::LabelByName(win::LONG item, std::u16string_view name) {
    const std::string key = NameKey(name);
    // The name is compared by its key, as AddLabel stores it.
    return FirstOfItem(std::string("SELECT ") + kLabelColumns + " FROM %.labels WHERE item = ? AND name_key = ?", item,
                       std::string_view(key), &ReadLabel);
}

// Walks an item's labels by id, in the order Labels lists them; 0 for `id` gives the first one.
std::optional<LabelRow> SqliteRows::NextLabel(win::LONG item, win::LONG id) {
    // As in NextVersion, an item of the window that is not listed as labelled is answered without
    // a statement.
    if (const ChildWindow* window = WindowOf(item); window && window->schema == m_servers.SchemaOf(item) &&
                                                    window->schema != "main" && !window->withLabels.count(item)) {
        return std::nullopt;
    }
    // Without a further label MIN gives NULL, and as no id equals NULL the outer SELECT has no row
    // and the result is nullopt. The numbered parameters keep the item at 1 and the id at 2, as
    // FirstOfItem binds them.
    return FirstOfItem(
        // The least id by MIN, not "ORDER BY id LIMIT 1" (a temporary table per step).
        std::string("SELECT ") + kLabelColumns +
            " FROM %.labels WHERE id = (SELECT MIN(id) FROM %.labels WHERE item = ?1 AND id > ?2)",
        item, id, &ReadLabel);
}

win::LONG SqliteRows::AddLabel(const LabelRow& l) {
    Statement s =
        On("INSERT INTO %.labels(item, name, name_key, version, time, user, comment)"
           " VALUES(?, ?, ?, ?, ?, ?, ?)",
           m_servers.WritableSchemaOf(l.item));
    s.Bind(1, l.item).Bind(2, l.name).Bind(3, std::string_view(NameKey(l.name))).Bind(4, l.version);
    s.Bind(5, l.time).Bind(6, l.user).Bind(7, l.comment).Run();
    return static_cast<win::LONG>(m_db.LastInsertId());
}

// The label's id lies in its server's range, so DeleteWhere finds the schema without being told
// the item.
bool SqliteRows::RemoveLabel(win::LONG id) { return DeleteWhere("DELETE FROM %.labels WHERE id = ?", id); }

std::vector<ReferenceRow> SqliteRows::References(win::LONG item) {
    Statement s =
        On("SELECT id, item, v1, v2, v3, v4 FROM %.refs WHERE item = ? ORDER BY id", m_servers.SchemaOf(item));
    s.Bind(1, item);
    std::vector<ReferenceRow> out;
    while (s.Step()) {
        out.push_back(ReferenceRow{static_cast<win::LONG>(s.Int(0)),
                                   static_cast<win::LONG>(s.Int(1)),
                                   {s.Text16(2), s.Text16(3), s.Text16(4), s.Text16(5)}});
    }
    return out;
}

win::LONG SqliteRows::AddReference(const ReferenceRow& r) {
    Statement s =
        On("INSERT INTO %.refs(item, v1, v2, v3, v4) VALUES(?, ?, ?, ?, ?)", m_servers.WritableSchemaOf(r.item));
    s.Bind(1, r.item);
    // Parameter 1 is the item, so values[0] goes to parameter 2 and values[3] to parameter 5.
    for (int i = 0; i < 4; ++i) s.Bind(i + 2, r.values[static_cast<std::size_t>(i)]);
    s.Run();
    return static_cast<win::LONG>(m_db.LastInsertId());
}

bool SqliteRows::RemoveReference(win::LONG id) { return DeleteWhere("DELETE FROM %.refs WHERE id = ?", id); }

// --- users, groups and rights ---
std::optional<UserRow> SqliteRows::User(ServerId server, std::u16string_view name) {
    // The user, group and server ticket methods go by a server and not by an item. OpenSchema
    // throws for one that is not open, so it cannot pass for a server without users.
    Statement s = On("SELECT name, password_hash, admin FROM %.users WHERE name_key = ?", m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(NameKey(name)));
    if (!s.Step()) return std::nullopt;
    return UserRow{s.Text16(0), s.Utf8(1), s.Int(2) != 0};
}

std::vector<UserRow> SqliteRows::Users(ServerId server) {
    Statement s = On("SELECT name, password_hash, admin FROM %.users ORDER BY rowid", m_servers.OpenSchema(server));
    std::vector<UserRow> out;
    while (s.Step()) out.push_back(UserRow{s.Text16(0), s.Utf8(1), s.Int(2) != 0});
    return out;
}

// Updates a known user in place instead of replacing the row, so that the user's rowid stays and
// with it the place in Users. The stored name takes on the new spelling.
void SqliteRows::PutUser(ServerId server, const UserRow& u) {
    Statement s =
        On("INSERT INTO %.users(name_key, name, password_hash, admin) VALUES(?, ?, ?, ?)"
           " ON CONFLICT(name_key) DO UPDATE SET name = excluded.name,"
           " password_hash = excluded.password_hash, admin = excluded.admin",
           m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(NameKey(u.name))).Bind(2, u.name).Bind(3, std::string_view(u.passwordHash));
    s.Bind(4, u.admin ? 1 : 0).Run();
}

// Returns whether the user existed, and takes the user out of every group as well. Tickets are
// left to RemoveServerTicketsOf.
bool SqliteRows::RemoveUser(ServerId server, std::u16string_view name) {
    const std::string schema = m_servers.OpenSchema(server);
    Statement s = On("DELETE FROM %.users WHERE name_key = ?", schema);
    s.Bind(1, std::string_view(NameKey(name))).Run();
    // Taken before the second DELETE, whose own count would replace this one.
    bool removed = m_db.Changes() > 0;
    Statement m = On("DELETE FROM %.members WHERE user_key = ?", schema);
    m.Bind(1, std::string_view(NameKey(name))).Run();
    return removed;
}

// A group is nothing but its member rows: the first member brings it into being, and it is gone
// with the last. Adding a member again changes nothing.
void SqliteRows::AddToGroup(ServerId server, std::u16string_view group, std::u16string_view user) {
    Statement s =
        On("INSERT OR IGNORE INTO %.members(group_key, group_name, user_key, user_name)"
           " VALUES(?, ?, ?, ?)",
           m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(NameKey(group))).Bind(2, group).Bind(3, std::string_view(NameKey(user))).Bind(4, user);
    s.Run();
}

std::vector<Text> SqliteRows::GroupsOf(ServerId server, std::u16string_view user) {
    Statement s =
        On("SELECT group_name FROM %.members WHERE user_key = ? ORDER BY rowid", m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(NameKey(user)));
    std::vector<Text> out;
    while (s.Step()) out.push_back(s.Text16(0));
    return out;
}

// Rows (A, x), (B, y), (A, z) give A with x and z, then B with y. Groups stand in the order of
// their first row, which also supplies the spelling of the name.
std::vector<std::pair<Text, std::vector<Text>>> SqliteRows::Groups(ServerId server) {
    Statement s =
        On("SELECT group_name, group_key, user_name FROM %.members ORDER BY rowid", m_servers.OpenSchema(server));
    std::vector<std::pair<Text, std::vector<Text>>> out;
    std::vector<std::string> keys;
    while (s.Step()) {
        std::string key = s.Utf8(1);
        // keys[i] belongs to out[i], so the position found in one is good for the other. A new
        // group has to be added to both.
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

void SqliteRows::SetRights(win::LONG item, std::u16string_view principal, win::LONG mask) {
    const std::string schema = m_servers.WritableSchemaOf(item);
    // A mask of 0 is stored as no row at all, so Rights does not list principals whose rights were
    // taken away.
    if (mask == 0) {
        Statement s = On("DELETE FROM %.rights WHERE item = ? AND principal_key = ?", schema);
        s.Bind(1, item).Bind(2, std::string_view(NameKey(principal))).Run();
        return;
    }
    // Setting rights again changes the mask alone; the principal keeps its first spelling and its
    // place in Rights.
    Statement s =
        On("INSERT INTO %.rights(item, principal, principal_key, mask) VALUES(?, ?, ?, ?)"
           " ON CONFLICT(item, principal_key) DO UPDATE SET mask = excluded.mask",
           schema);
    s.Bind(1, item).Bind(2, principal).Bind(3, std::string_view(NameKey(principal))).Bind(4, mask).Run();
}

std::vector<std::pair<Text, win::LONG>> SqliteRows::Rights(win::LONG item) {
    Statement s = On("SELECT principal, mask FROM %.rights WHERE item = ? ORDER BY rowid", m_servers.SchemaOf(item));
    s.Bind(1, item);
    std::vector<std::pair<Text, win::LONG>> out;
    while (s.Step()) out.emplace_back(s.Text16(0), static_cast<win::LONG>(s.Int(1)));
    return out;
}

// --- tickets ---
std::optional<ServerTicketRow> SqliteRows::ServerTicket(ServerId server, const std::string& hash) {
    Statement s =
        On("SELECT hash, user, workspace, expires FROM %.tickets WHERE hash = ?", m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(hash));
    return First(s, [](Statement& row) {
        return ServerTicketRow{row.Utf8(0), row.Text16(1), row.Utf8(2), row.Int(3)};
    });
}

void SqliteRows::PutServerTicket(ServerId server, const ServerTicketRow& ticket) {
    Statement s = On("INSERT OR REPLACE INTO %.tickets(hash, user, user_key, workspace, expires) VALUES(?, ?, ?, ?, ?)",
                     m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(ticket.hash))
        .Bind(2, std::u16string_view(ticket.user))
        .Bind(3, std::string_view(NameKey(ticket.user)))
        .Bind(4, std::string_view(ticket.workspace))
        .Bind(5, ticket.expires)
        .Run();
}

bool SqliteRows::RemoveServerTicket(ServerId server, const std::string& hash) {
    Statement s = On("DELETE FROM %.tickets WHERE hash = ?", m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(hash)).Run();
    return m_db.Changes() > 0;
}

// Matches by the user's key, which PutServerTicket stores next to the name for this purpose.
void SqliteRows::RemoveServerTicketsOf(ServerId server, std::u16string_view user) {
    Statement s = On("DELETE FROM %.tickets WHERE user_key = ?", m_servers.OpenSchema(server));
    s.Bind(1, std::string_view(NameKey(user))).Run();
}

std::vector<ClientTicketRow> SqliteRows::ClientTickets(ServerId server) {
    // This client's own tickets are in "main" and go by the key of the server's name, not by its
    // index. The server therefore need not be open for them to be read.
    Statement s = m_db.Prepare("SELECT user, ticket FROM main.tickets WHERE server_key = ? ORDER BY rowid");
    s.Bind(1, std::string_view(NameKey(ServerName(server))));
    return All(s, [](Statement& row) { return ClientTicketRow{row.Text16(0), row.Utf8(1)}; });
}

void SqliteRows::PutClientTicket(ServerId server, const ClientTicketRow& ticket) {
    Statement s =
        m_db.Prepare("INSERT OR REPLACE INTO main.tickets(server_key, user_key, user, ticket) VALUES(?, ?, ?, ?)");
    s.Bind(1, std::string_view(NameKey(ServerName(server))))
        .Bind(2, std::string_view(NameKey(ticket.user)))
        .Bind(3, std::u16string_view(ticket.user))
        .Bind(4, std::string_view(ticket.ticket))
        .Run();
}

bool SqliteRows::RemoveClientTicket(ServerId server, std::u16string_view user) {
    Statement s = m_db.Prepare("DELETE FROM main.tickets WHERE server_key = ? AND user_key = ?");
    s.Bind(1, std::string_view(NameKey(ServerName(server)))).Bind(2, std::string_view(NameKey(user))).Run();
    return m_db.Changes() > 0;
}

// --- selection ---
std::vector<SelectedRow> SqliteRows::Selection() {
    // Nodes and disk items share one table and one seq, so the result has them mixed in the order
    // they were selected.
    Statement s = m_db.Prepare("SELECT handle, disk_path FROM main.selected ORDER BY seq");
    std::vector<SelectedRow> out;
    while (s.Step()) {
        // A NULL handle marks a disk item, given as handle 0 with its path; a node is given as its
        // handle with an empty path.
        out.push_back(s.IsNull(0) ? SelectedRow{0, s.Text16(1)} : SelectedRow{static_cast<win::LONG>(s.Int(0)), {}});
    }
    return out;
}

// False if the node was selected already: the ignored insert changes no row, and the node keeps
// its place in the order.
bool SqliteRows::AddSelected(win::LONG handle) {
    Statement s = m_db.Prepare("INSERT OR IGNORE INTO main.selected(handle) VALUES(?)");
    s.Bind(1, handle).Run();
    return m_db.Changes() > 0;
}

bool SqliteRows::AddSelectedDiskItem(std::u16string_view path) {
    Statement s = m_db.Prepare("INSERT OR IGNORE INTO main.selected(disk_path) VALUES(?)");
    s.Bind(1, path).Run();
    return m_db.Changes() > 0;
}

bool SqliteRows::RemoveSelected(win::LONG handle) {
    Statement s = m_db.Prepare("DELETE FROM main.selected WHERE handle = ?");
    s.Bind(1, handle).Run();
    return m_db.Changes() > 0;
}

bool SqliteRows::RemoveSelectedDiskItem(std::u16string_view path) {
    Statement s = m_db.Prepare("DELETE FROM main.selected WHERE disk_path = ?");
    s.Bind(1, path).Run();
    return m_db.Changes() > 0;
}

void SqliteRows::ClearSelection() { m_db.Exec("DELETE FROM main.selected"); }

// nullopt means the key is not there, which differs from a stored empty text.
std::optional<Text> SqliteRows::Setting(std::string_view key) {
    Statement s = m_db.Prepare("SELECT value FROM main.settings WHERE key = ?");
    s.Bind(1, key);
    if (!s.Step()) return std::nullopt;
    return s.Text16(0);
}

void SqliteRows::PutSetting(std::string_view key, std::u16string_view value) {
    // A store opened only to read (each run of a tool records the machine)
    // writes nothing when the value is already there.
    if (const std::optional<Text> held = Setting(key); held && *held == value) return;
    Statement s = m_db.Prepare("INSERT OR REPLACE INTO main.settings(key, value) VALUES(?, ?)");
    s.Bind(1, key).Bind(2, value).Run();
}

// Steps the statement itself, so each call gives the next row and nullopt marks the end. It reads
// the first seven columns, so a caller may put more behind them.
std::optional<NodeRow> SqliteRows::ReadRow(Statement& s, const std::string& schema) {
    if (!s.Step()) return std::nullopt;
    NodeRow row;
    row.handle = static_cast<win::LONG>(s.Int(0));
    row.parent = static_cast<win::LONG>(s.Int(1));
    row.kind = static_cast<NodeKind>(s.Int(2));
    row.name = s.Text16(3);
    row.typePath = s.Text16(4);
    // Most rows have no icon; the file is named only for a bad one.
    if (const std::string icon = s.Utf8(5); !icon.empty()) row.icon = StoredIcon(icon, m_db.FileOf(schema), row.handle);
    row.deleted = s.Int(6) != 0;
    return row;
}

// Since "%" marks the schema, SQL sent through here cannot contain a LIKE pattern like the one in
// Clear.
Statement SqliteRows::On(const std::string& sql, const std::string& schema) {
    return m_db.Prepare(ForSchema(sql.c_str(), schema));
}

bool SqliteRows::DeleteWhere(const char* sql, win::LONG id) {
    Statement s = On(sql, m_servers.WritableSchemaOf(id));
    s.Bind(1, id).Run();
    return m_db.Changes() > 0;
}

// Local nodes have all their properties in "main", and server items just the client ones. For a
// server that is not open, a read is sent to the empty tables while a write throws.
std::string SqliteRows::PropertySchema(win::LONG handle, std::u16string_view name, bool write) const {
    if (IsLocal(handle) || IsClientProperty(name)) return "main";
    return write ? m_servers.WritableSchemaOf(handle) : m_servers.SchemaOf(handle);
}

std::optional<NodeRow> SqliteRows::ChildIn(const std::string& schema, win::LONG parent, const std::string& key) {
    Statement s = m_db.Prepare(std::string("SELECT ") + kNodeColumns + " FROM " + schema +
                               ".items WHERE parent = ? AND name_key = ? AND deleted = 0");
    s.Bind(1, parent).Bind(2, std::string_view(key));
    return ReadRow(s, schema);
}

// The next live child by id in one schema, from a window if one can tell and otherwise by a single
// statement. `after` is 0 for the first child.
std::optional<NodeRow> SqliteRows::ChildAfter(const std::string& schema, win::LONG parent, win::LONG after) {
    // The outer optional says whether the windows know the answer, the inner one whether there is
    // a next child. An inner nullopt is a real answer, "no more", and must not lead to the
    // statement below.
    if (std::optional<std::optional<NodeRow>> windowed = FromWindows(schema, parent, after)) return *windowed;
    Statement s = m_db.Prepare(std::string("SELECT ") + kNodeColumns + " FROM " + schema +
                               ".items WHERE parent = ? AND deleted = 0 AND id > ? ORDER BY id LIMIT 1");
    s.Bind(1, parent).Bind(2, after);
    CountTreeRead();
    std::optional<NodeRow> row = ReadRow(s, schema);
    // Remembers the step so that FromWindows can tell when the caller goes on from this very row.
    // Outside a read transaction windows are not used, so nothing is noted.
    if (row && m_db.InTransaction() && !m_db.Writing()) {
        m_lastStep = LastStep{schema, parent, row->handle, m_db.Snapshots(), m_db.TotalChanges()};
    }
    return row;
}

// Relies on the rows being in the order of their ids, as ReadWindow reads them. The search stops
// at the first handle not below `item`, so it still has to be compared.
bool SqliteRows::ChildWindow::Holds(win::LONG item) const {
    auto at = std::lower_bound(rows.begin(), rows.end(), item,
                               [](const NodeRow& row, win::LONG handle) { return row.handle < handle; });
    return at != rows.end() && at->handle == item;
}

// Checking the first window is enough: outdated ones are all dropped before another is added, so
// those in the list share one snapshot and one change count.
bool SqliteRows::WindowsHold() {
    if (m_windows.empty()) return false;
    // A window belongs to its snapshot and to the rows as they were: any
    // change of this connection's (or a write) ends it.
    if (!m_db.InTransaction() || m_db.Writing() || m_windows.front().snapshot != m_db.Snapshots() ||
        m_windows.front().changes != m_db.TotalChanges()) {
        m_windows.clear();
        return false;
    }
    return true;
}

// The pointer holds until the list of windows next changes, so use it at once and do not keep it
// across a step to another child.
const SqliteRows::ChildWindow* SqliteRows::WindowOf(win::LONG item) {
    if (!WindowsHold()) return nullptr;
    for (const ChildWindow& window : m_windows) {
        if (window.Holds(item)) return &window;
    }
    return nullptr;
}

std::optional<std::optional<NodeRow>> SqliteRows::FromWindows(const std::string& schema, win::LONG parent,
                                                              win::LONG after) {
    // Only inside a read snapshot: a write's reads and writes see each row as it is.
    if (!m_db.InTransaction() || m_db.Writing()) return std::nullopt;
    // Called to drop outdated windows; its result is not needed, since the loop then simply finds
    // none.
    WindowsHold();
    // For a window from 0 with the rows 3, 5 and 8, `after` 0 gives 3 and 5 gives 8. After 8 the
    // answer is "no more" if the window is the last one, and otherwise this window cannot tell.
    for (ChildWindow& window : m_windows) {
        if (window.schema != schema || window.parent != parent) continue;
        if (after == window.from) {
            if (!window.rows.empty()) return window.rows.front();
            if (window.last) return std::optional<NodeRow>();
            continue;
        }
        auto at = std::lower_bound(window.rows.begin(), window.rows.end(), after,
                                   [](const NodeRow& row, win::LONG handle) { return row.handle < handle; });
        // Not in this window; another one of the same parent may hold it.
        if (at == window.rows.end() || at->handle != after) continue;
        if (++at != window.rows.end()) return *at;
        if (window.last) return std::optional<NodeRow>();
    }
    // A parent in a window that has no children there has none at all.
    if (after == 0) {
        // Answers the first step into a node that was itself listed in a window, which saves a
        // statement for each leaf of the tree.
        if (const ChildWindow* holding = WindowOf(parent)) {
            // Children in "main" and in the server's schema are noted in separate sets, because a
            // server item may have either kind without the other.
            const bool main = schema == "main";
            if (main && !holding->withMainChildren.count(parent)) return std::optional<NodeRow>();
            if (!main && schema == holding->schema && !holding->withChildren.count(parent)) {
                return std::optional<NodeRow>();
            }
        }
    }
    // A window is read once the children are stepped through: the step
    // after the one a single statement answered in this snapshot.
    const LastStep stepping{schema, parent, after, m_db.Snapshots(), m_db.TotalChanges()};
    // Say a single statement gave child 3: asking for the one after 3 matches and a window is
    // read, whereas a caller who wants just the first child never pays for one. Past the end of a
    // full window the same happens again, one single statement and then the next window.
    if (!(m_lastStep == stepping)) return std::nullopt;
    ReadWindow(schema, parent, after);
    const ChildWindow& read = m_windows.back();
    if (!read.rows.empty()) return read.rows.front();
    // No rows is fewer than the limit, so there is no further child.
    return std::optional<NodeRow>();
}

void SqliteRows::ReadWindow(const std::string& schema, win::LONG parent, win::LONG after) {
    // The oldest window makes room for the new one, which keeps the memory bounded on a walk
    // through a large tree.
    if (m_windows.size() >= kMostWindows) m_windows.erase(m_windows.begin());
    // This reference stays good because nothing below adds to or removes from m_windows.
    ChildWindow& window = m_windows.emplace_back();
    window.schema = schema;
    window.parent = parent;
    window.from = after;
    window.snapshot = m_db.Snapshots();
    window.changes = m_db.TotalChanges();
    // The window's children as the outer loop of each statement below (a
    // co-routine: "IN (window)" would build a temporary table per statement
    // and "DISTINCT" another), each looked up by its index.
    const std::string windowIds = "SELECT w.id FROM (SELECT id FROM " + schema +
                                  ".items WHERE parent = ?1 AND deleted = 0 AND id > ?2 ORDER BY id LIMIT " +
                                  std::to_string(kWindowRows) + ") w";
    {
        // Has the same conditions, order and limit as `windowIds`, so that the sets filled below
        // describe exactly these rows. Change the two together, or a child missing from a set
        // would wrongly pass for one without versions or properties.
        Statement s = m_db.Prepare(std::string("SELECT ") + kNodeColumns + " FROM " + schema +
                                   ".items WHERE parent = ? AND deleted = 0 AND id > ? ORDER BY id LIMIT " +
                                   std::to_string(kWindowRows));
        s.Bind(1, parent).Bind(2, after);
        CountTreeRead();
        while (std::optional<NodeRow> row = ReadRow(s, schema)) window.rows.push_back(std::move(*row));
    }
    // Fewer rows than asked for means the children ended here. With exactly kWindowRows that is
    // not known, and a later step has to find out.
    window.last = window.rows.size() < kWindowRows;
    if (window.rows.empty()) return;
    // The children of the window that have a row in `table` whose `column` names them.
    auto having = [&](const std::string& table, const char* column, const char* alsoWhere,
                      std::unordered_set<win::LONG>& into) {
        // `alsoWhere` goes inside the EXISTS, so for child nodes a parent whose children are all
        // deleted counts as having none.
        Statement s = m_db.Prepare(windowIds + " WHERE EXISTS (SELECT 1 FROM " + table + " c WHERE c." + column +
                                   " = w.id" + alsoWhere + ")");
        s.Bind(1, parent).Bind(2, after);
        while (s.Step()) into.insert(static_cast<win::LONG>(s.Int(0)));
    };
    auto keys = [&](const std::string& props, std::set<std::pair<win::LONG, std::string>>& into) {
        // SQLite does not reorder a CROSS JOIN, so the window's rows stay the outer loop and the
        // properties are looked up for each.
        Statement s = m_db.Prepare("SELECT p.item, p.name_key FROM (" + windowIds + ") v CROSS JOIN " + props +
                                   " p ON p.item = v.id");
        s.Bind(1, parent).Bind(2, after);
        while (s.Step()) into.emplace(static_cast<win::LONG>(s.Int(0)), s.Utf8(1));
    };
    having(schema + ".items", "parent", " AND c.deleted = 0", window.withChildren);
    having("main.items", "parent", " AND c.deleted = 0", window.withMainChildren);
    keys(schema + ".props", window.props);
    keys("main.props", window.mainProps);
    // For local nodes the three sets below stay empty without meaning anything, which is why
    // CheckOuts, NextVersion and NextLabel rule out "main" before they trust them.
    if (schema == "main") return;
    // One count for each of the three statements that follow.
    for (int statement = 0; statement < 3; ++statement) CountVersionControlRead();
    having(schema + ".checkouts", "item", "", window.withCheckOuts);
    having(schema + ".versions", "item", "", window.withVersions);
    having(schema + ".labels", "item", "", window.withLabels);
}

// Passes over entries of main.loaded whose project is deleted, gone or on a server that is not
// open, and goes on to the next one instead of ending the walk.
std::optional<NodeRow> SqliteRows::LoadedAfter(long long seq) {
    Statement s = m_db.Prepare("SELECT project FROM main.loaded WHERE seq > ? ORDER BY seq");
    s.Bind(1, seq);
    while (s.Step()) {
        auto row = Node(static_cast<win::LONG>(s.Int(0)));
        if (row && !row->deleted && row->kind == NodeKind::Project) return row;
    }
    return std::nullopt;
}

long long SqliteRows::CountIn(const std::string& schema, win::LONG parent) {
    Statement s = m_db.Prepare("SELECT count(*) FROM " + schema + ".items WHERE parent = ? AND deleted = 0");
    s.Bind(1, parent);
    return s.Step() ? s.Int(0) : 0;
}

// Takes the stored roots, or makes them on first use, and then does the same for the workspace's
// id.
void SqliteRows::OpenRoots() {
    if (!ReadRoots()) MakeRoots();
    if (auto id = Setting("workspace_id")) {
        m_workspaceId = ToUtf8(*id);
        return;
    }
    std::random_device random;
    const char* digits = "0123456789abcdef";
    // Makes 32 hexadecimal digits. They are appended, so m_workspaceId has to be empty until now.
    // The id is stored right after and read back at later starts.
    for (int i = 0; i < 32; ++i) m_workspaceId += digits[random() % 16];
    PutSetting("workspace_id", FromUtf8(m_workspaceId));
}

bool SqliteRows::ReadRoots() {
    auto root = Setting("root");
    auto workspace = Setting("workspace");
    // Both settings are needed; if one is missing, OpenRoots makes both nodes anew.
    if (!root || !workspace) return false;
    const std::string database = m_db.FileOf();
    // Handles are positive 32-bit numbers, so the bounds keep the cast from changing the value.
    m_root = static_cast<win::LONG>(StoredNumber(ToUtf8(*root), 1, INT32_MAX, database, "setting root"));
    m_workspace = static_cast<win::LONG>(StoredNumber(ToUtf8(*workspace), 1, INT32_MAX, database, "setting workspace"));
    return true;
}

// The root comes first because the workspace needs its handle as parent. Neither is of a server
// kind, so AddNode puts both in "main" and the server passed has no effect.
void SqliteRows::MakeRoots() {
    m_root = AddNode(0, NodeKind::Root, u"", u"", 0, kDefaultServer);
    m_workspace = AddNode(m_root, NodeKind::Workspace, u"Workspace", u"\\Workspace\\Workspace\\", 0, kDefaultServer);
    // Records the two handles for ReadRoots; without them the next start would make a second pair
    // of roots.
    PutSetting("root", DecimalText(m_root));
    PutSetting("workspace", DecimalText(m_workspace));
    SetProperty(m_root, Property{Text(contract::prop::kNamespaceVersionMajor), u"4", 0});
    SetProperty(m_root, Property{Text(contract::prop::kNamespaceVersionMinor), u"0", 0});
}

} // namespace qelsvc
