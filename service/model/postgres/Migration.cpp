/*
 * Copies servers between SQLite files and a PostgreSQL database in either direction, and checks
 * the objects of servers on PostgreSQL. Both directions take the servers in order of idx, make
 * each server's schema, copy the tables of ServerTables and compare row counts, then take the
 * objects its versions name, once for each checksum, and read the copies back. MigrateToPostgres
 * does this inside one transaction on the target; MigrateFromPostgres reads one state of the
 * source and deletes the files it made when something throws. CheckPostgres shares
 * ObjectProblemOnServer with the upload, but collects problems where the migrations throw.
 */
#include "model/postgres/Migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "model/ContentStore.h"
#include "model/PrivateFiles.h"
#include "model/Postgres.h"
#include "model/Sqlite.h"
#include "model/Store.h"
#include "model/postgres/Objects.h"
#include "model/postgres/Schema.h"
#include "model/sqlite/Schema.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// How a column reads in SQLite and is written to PostgreSQL.
enum class Kind { Number, Text, Flag, MaybeText };

// The name goes into the SQL text as it stands, for both databases. `user` is a reserved word in
// PostgreSQL, so it carries its double quotes here; SQLite reads those as an identifier too.
struct Column {
    const char* name;
    Kind kind;
};

// A table of a server, its columns in both schemas, the order its rows are
// read in (that of their `seq` where PostgreSQL has one) and its sequence
// of identifiers, if any.
struct Table {
    const char* name;
    // Their order fixes the positions: column i here is result column i of the SELECT and
    // parameter i + 1 of the INSERT. A column not listed, such as seq, is not carried over.
    std::vector<Column> columns;
    // ORDER BY text for SQLite, and for PostgreSQL too unless pgOrder is set. Rows are inserted in
    // the order they are read, and that alone carries over the order of rowid or seq, since
    // neither is among the columns.
    const char* order;
    // The PostgreSQL name, which CopyRows hands to setval. CopyRowsBack looks just at whether it
    // is set and names the SQLite counter after the table. A table that has one needs an id
    // column, as both take max(id).
    const char* sequence = nullptr;
    // Needed where `order` names rowid, which PostgreSQL tables do not have; null means that
    // `order` serves both.
    const char* pgOrder = nullptr; // where PostgreSQL's differs
};

// Built at the first call and shared after that. The lists must fit the two schema versions the
// migrations insist on: a column added to both schemas but not here would be left out of the
// copies, and equal row counts would not show it.
const std::vector<Table>& ServerTables() {
    using K = Kind;
    static const std::vector<Table> tables = {
        {"items",
         {{"id", K::Number},
          {"parent", K::Number},
          {"kind", K::Number},
          {"name", K::Text},
          {"name_key", K::Text},
          {"type_path", K::Text},
          {"icon", K::MaybeText},
          {"deleted", K::Flag}},
         "id",
         "items_id"},
        {"props",
         {{"id", K::Number},
          {"item", K::Number},
          {"name", K::Text},
          {"name_key", K::Text},
          {"value", K::Text},
          {"flags", K::Number}},
         "id",
         "props_id_seq"},
        {"versions",
         {{"id", K::Number},
          {"item", K::Number},
          {"number", K::Number},
          {"time", K::Number},
          {"\"user\"", K::Text},
          {"comment", K::Text},
          {"size", K::Number},
          {"checksum", K::Text}},
         "id",
         "versions_id"},
        {"checkouts",
         {{"item", K::Number},
          {"\"user\"", K::Text},
          {"user_key", K::Text},
          {"machine", K::Text},
          {"workspace", K::Text},
          {"exclusive", K::Flag},
          {"time", K::Number},
          {"comment", K::Text}},
         "time, rowid",
         nullptr,
         "time, seq"},
        {"labels",
         {{"id", K::Number},
          {"item", K::Number},
          {"name", K::Text},
          {"name_key", K::Text},
          {"version", K::Number},
          {"time", K::Number},
          {"\"user\"", K::Text},
          {"comment", K::Text}},
         "id",
         "labels_id"},
        {"refs",
         {{"id", K::Number},
          {"item", K::Number},
          {"v1", K::MaybeText},
          {"v2", K::MaybeText},
          {"v3", K::MaybeText},
          {"v4", K::MaybeText}},
         "id",
         "refs_id"},
        {"users",
         {{"name_key", K::Text}, {"name", K::Text}, {"password_hash", K::Text}, {"admin", K::Flag}},
         "rowid",
         nullptr,
         "seq"},
        {"members",
         {{"group_key", K::Text}, {"group_name", K::Text}, {"user_key", K::Text}, {"user_name", K::Text}},
         "rowid",
         nullptr,
         "seq"},
        {"rights",
         {{"item", K::Number}, {"principal", K::Text}, {"principal_key", K::Text}, {"mask", K::Number}},
         "rowid",
         nullptr,
         "seq"},
        {"tickets",
         {{"hash", K::Text},
          {"\"user\"", K::Text},
          {"user_key", K::Text},
          {"workspace", K::Text},
          {"expires", K::Number}},
         "hash"},
    };
    return tables;
}

// The same text serves the SELECT and the INSERT, so values meet their columns whatever order
// either schema declares them in.
std::string ColumnList(const Table& table) {
    std::string out;
    for (const Column& column : table.columns) out += (out.empty() ? "" : ", ") + std::string(column.name);
    return out;
}

long long CountOf(Database& db, const std::string& table) {
    Statement s = db.Prepare("SELECT count(*) FROM " + table);
    return s.Step() ? s.Int(0) : 0;
}

// Copies the rows of `table` from the server database `source` into
// `schema`; gives their number.
long long CopyRows(Database& source, PgConnection& target, const std::string& schema, const Table& table) {
    const std::string columns = ColumnList(table);
    std::string placeholders;
    // PostgreSQL numbers its parameters from 1: the four columns of rights give "$1, $2, $3, $4".
    for (std::size_t i = 1; i <= table.columns.size(); ++i) placeholders += (i > 1 ? ", $" : "$") + std::to_string(i);
    const std::string insert =
        "INSERT INTO " + schema + "." + table.name + "(" + columns + ") VALUES(" + placeholders + ")";
    Statement rows = source.Prepare("SELECT " + columns + " FROM " + table.name + " ORDER BY " + table.order);
    long long copied = 0;
    while (rows.Step()) {
        PgParams params;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const int at = static_cast<int>(i);
            switch (table.columns[i].kind) {
                case Kind::Number:
                    params.Add(rows.Int(at));
                    break;
                case Kind::Flag:
                    // SQLite keeps a flag as a number, PostgreSQL takes a boolean: 0 becomes false
                    // and any other value true, so a 2 here would come back as 1 through
                    // CopyRowsBack.
                    params.Add(rows.Int(at) != 0);
                    break;
                case Kind::Text:
                    params.Add(rows.Utf8(at));
                    break;
                case Kind::MaybeText:
                    // NULL is sent as NULL, so that an item without an icon stays apart from one
                    // whose icon is an empty text.
                    if (rows.IsNull(at)) {
                        params.AddNull();
                    } else {
                        params.Add(rows.Utf8(at));
                    }
                    break;
            }
        }
        target.Run(insert, params);
        ++copied;
    }
    // On an empty table max(id) is NULL and there is nothing to count on from, so the sequence is
    // left alone. With 41 as the highest id copied, a sequence stepping by one gives 42 next.
    if (table.sequence && copied > 0) {
        // New identifiers count on from the highest copied.
        target.Exec("SELECT setval('" + schema + "." + table.sequence + "', (SELECT max(id) FROM " + schema + "." +
                    table.name + "))");
    }
    return copied;
}

// Copies the rows of `table` from `schema` into the server database
// `target`; gives their number.
long long CopyRowsBack(PgConnection& source, const std::string& schema, Database& target, const Table& table) {
    const std::string columns = ColumnList(table);
    std::string placeholders;
    for (std::size_t i = 0; i < table.columns.size(); ++i) placeholders += i ? ", ?" : "?";
    // checkouts is read by "time, seq" here, where CopyRows reads it by "time, rowid"; items has
    // no pgOrder and is read by id both ways.
    PgResult rows = source.Run("SELECT " + columns + " FROM " + schema + "." + table.name + " ORDER BY " +
                               (table.pgOrder ? table.pgOrder : table.order));
    for (int row = 0; row < rows.Rows(); ++row) {
        Statement insert =
            target.Prepare(std::string("INSERT INTO ") + table.name + "(" + columns + ") VALUES(" + placeholders + ")");
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const int at = static_cast<int>(i);
            switch (table.columns[i].kind) {
                case Kind::Number:
                    // SQLite parameters count from 1 and result columns from 0, hence at + 1
                    // throughout this switch.
                    insert.Bind(at + 1, rows.Int(row, at));
                    break;
                case Kind::Flag:
                    insert.Bind(at + 1, rows.Bool(row, at) ? 1LL : 0LL);
                    break;
                case Kind::Text:
                case Kind::MaybeText:
                    // Unlike in CopyRows, the two text kinds are treated alike: a NULL in either
                    // goes over as NULL.
                    if (rows.IsNull(row, at)) {
                        insert.BindNull(at + 1);
                    } else {
                        insert.Bind(at + 1, std::string_view(rows.Utf8(row, at)));
                    }
                    break;
            }
        }
        insert.Run();
    }
    if (table.sequence && rows.Rows() > 0) {
        // New identifiers count on from the highest copied.
        Statement next = target.Prepare(
            "INSERT OR REPLACE INTO sqlite_sequence(name, seq) VALUES(?, max(coalesce((SELECT seq FROM "
            "sqlite_sequence WHERE name = ?), 0), (SELECT max(id) FROM " +
            std::string(table.name) + ")))");
        next.Bind(1, std::string_view(table.name)).Bind(2, std::string_view(table.name)).Run();
    }
    return rows.Rows();
}

// The object `name` as the database holds it, fetched back through a
// content store of its own (which hashes it piece by piece as it arrives):
// "" when it is whole, else what is wrong.
std::string ObjectProblemOnServer(PgObjects& objects, const fs::path& scratch, const std::string& name,
                                  long long size) {
    // Asked first, so that an object missing or recorded with another size is reported without
    // fetching its bytes.
    if (!objects.Has(name, size)) return "is not there at its size";
    ContentStore check(scratch);
    check.ShareWith(&objects);
    // CopyTo needs a descriptor to write to. What matters is that the bytes pass through the store
    // and its hash, so the output itself is thrown away.
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) return "cannot be read back (" + ErrnoText(errno) + ")";
    std::string problem;
    // A StoreError becomes the text of the problem, which lets CheckPostgres go on to the next
    // object while MigrateToPostgres throws with the same text.
    try {
        if (!check.CopyTo(name, sink)) problem = "cannot be read back";
    } catch (const StoreError& error) {
        problem = error.what();
    }
    ::close(sink);
    // The fetched copy goes at once, so that scratch does not fill up with all the objects of a
    // large server. A removal that fails does not change the verdict.
    std::error_code ec;
    fs::remove(check.PathOf(name), ec);
    return problem;
}

// Whether `folder` holds nothing.
bool IsEmptyFolder(const fs::path& folder) {
    // A missing folder counts as empty, a plain file at the name does not.
    std::error_code ec;
    return !fs::exists(folder, ec) || (fs::is_directory(folder, ec) && fs::is_empty(folder, ec));
}

} // namespace

// The order matters: the registry, then for each server its tables in one transaction, then its
// objects, whose list is read from the versions just copied. A throw once the read has begun ends
// in the catch below, which removes the files again.
MigrationReport MigrateFromPostgres(const std::string& url, const fs::path& serverRoot) {
    MigrationReport report;
    // Refused before anything is made, because the clean-up after a failure removes whatever lies
    // in this folder.
    if (!IsEmptyFolder(serverRoot)) {
        throw StoreError(kStoreFailed, "migrate: the server root " + serverRoot.string() +
                                           " is not empty; a database is copied into an empty one");
    }
    PgConnection source(url);
    MigratePgRegistry(source);
    // What is copied is one state of the database.
    source.BeginRead();
    try {
        // From here to EndRead the rows, the counts and the object chunks come from the same
        // state, so a version added meanwhile can neither upset a count nor turn up without its
        // object.
        PgResult servers = source.Run("SELECT idx, name FROM qel.servers ORDER BY idx");
        MakePrivateFolder(serverRoot);
        {
            // In a block of its own, so that the registry is closed before the servers are copied.
            Database registry((serverRoot / "servers.db").string());
            MakeRegistrySchema(registry);
            InTransaction(registry, [&] {
                for (int i = 0; i < servers.Rows(); ++i) {
                    Statement add = registry.Prepare("INSERT INTO servers(idx, name, name_key) VALUES(?, ?, ?)");
                    add.Bind(1, servers.Int(i, 0)).Bind(2, std::string_view(servers.Utf8(i, 1)));
                    // name_key is worked out anew from the name and not read from qel.servers,
                    // while idx is taken over unchanged.
                    add.Bind(3, std::string_view(ToUtf8(LowerCase(servers.Text16(i, 1))))).Run();
                }
            });
        }
        for (int i = 0; i < servers.Rows(); ++i) {
            const auto id = static_cast<ServerId>(servers.Int(i, 0));
            const std::string name = servers.Utf8(i, 1);
            const std::string schema = PgServerSchema(id);
            PgResult version = source.Run("SELECT value FROM " + schema + ".meta WHERE key = 'schema_version'");
            // A missing row is refused like a different version: ServerTables describes one set of
            // columns, and another schema may not have them.
            if (version.Rows() == 0 || version.Utf8(0, 0) != std::to_string(kPostgresSchemaVersion)) {
                throw StoreError(kStoreFailed, "migrate: server " + name + " is not of schema version " +
                                                   std::to_string(kPostgresSchemaVersion));
            }
            const fs::path folder = serverRoot / name;
            MakePrivateFolder(folder);
            MakePrivateFolder(folder / "objects");
            Database target((folder / "server.db").string());
            InTransaction(target, [&] {
                // Runs first, as it makes the tables the rows go into, and in the same transaction
                // as the rows.
                MigrateServer(target, "main", id, FromUtf8(name));
                for (const Table& table : ServerTables()) {
                    const long long copied = CopyRowsBack(source, schema, target, table);
                    // Three numbers must agree: rows inserted, rows now in server.db and rows in
                    // the database. With 12 inserted and 13 counted in server.db, a row stood
                    // there that was not copied, and the migration stops.
                    if (copied != CountOf(target, table.name) ||
                        copied != source.Run("SELECT count(*) FROM " + schema + "." + table.name).Int(0, 0)) {
                        throw StoreError(kStoreFailed, "migrate: server " + name + ": table " + table.name +
                                                           " does not have the same rows on both sides");
                    }
                    report.rows += copied;
                }
            });
            // Each object fetched in chunks into the server's objects,
            // hashed as it arrives, then checked where it lies.
            PgObjects objects(source, id);
            // Holds the address of `objects` once ShareWith has run; declared after it, the store
            // is destroyed first.
            ContentStore contents(folder / "objects");
            contents.ShareWith(&objects);
            std::set<std::string> done;
            Statement versions = target.Prepare("SELECT checksum, size FROM versions ORDER BY id");
            while (versions.Step()) {
                const std::string object = versions.Utf8(0);
                const long long size = versions.Int(1);
                // Versions with the same checksum share one object: checksums A, B, A make two
                // objects, and the bytes of A are added to the report once.
                if (!done.insert(object).second) continue;
                // The objects folder was made just now, so an object can come from nowhere but the
                // database.
                if (!contents.Holds(object, size)) {
                    throw StoreError(kDamagedObject, "migrate: server " + name + ": the database lacks object " +
                                                         object + " of " + std::to_string(size) + " bytes");
                }
                // CopyTo is called for its effect of bringing the object into the folder; the
                // bytes it writes out are not wanted. Without a sink `copied` is false, and the
                // object is reported as one that cannot be read.
                const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                const bool copied = sink >= 0 && contents.CopyTo(object, sink);
                if (sink >= 0) ::close(sink);
                // Looks at the file that stays in the folder, not at the bytes that streamed past;
                // both must be right for the object to count.
                const std::string problem = ObjectProblem(contents.PathOf(object), object, size);
                if (!copied || !problem.empty()) {
                    throw StoreError(kDamagedObject, "migrate: server " + name + ": the copy of object " + object +
                                                         " " + (problem.empty() ? "cannot be read" : problem));
                }
                ++report.objects;
                report.objectBytes += size;
            }
            ++report.servers;
        }
    } catch (...) {
        source.EndRead();
        // Nothing half copied stays: the server root was empty.
        std::error_code ec;
        // Takes the entries but leaves serverRoot itself, so another try finds an empty folder.
        // The databases opened above were closed by the unwinding, and removal errors go to `ec`
        // so that the caller gets the first exception.
        for (const auto& entry : fs::directory_iterator(serverRoot, ec)) fs::remove_all(entry.path(), ec);
        throw;
    }
    source.EndRead();
    return report;
}

// Needs no clean-up of its own in the database: a throw leaves InTransaction, and the schemas,
// rows and chunks made inside it go with the transaction.
MigrationReport MigrateToPostgres(const fs::path& serverRoot, const std::string& url) {
    MigrationReport report;
    const fs::path registryFile = serverRoot / "servers.db";
    std::error_code ec;
    // Asked before connecting, so that a mistyped folder leaves the database untouched.
    if (!fs::is_regular_file(registryFile, ec)) {
        throw StoreError(kStoreFailed, "migrate: " + registryFile.string() + " is no registry of servers");
    }
    PgConnection target(url);
    MigratePgRegistry(target);
    Database registry(registryFile.string());
    std::vector<std::pair<ServerId, std::string>> servers;
    {
        Statement s = registry.Prepare("SELECT idx, name FROM servers ORDER BY idx");
        while (s.Step()) servers.emplace_back(static_cast<ServerId>(s.Int(0)), s.Utf8(1));
    }
    // Where objects read back are hashed, removed at the end.
    const fs::path scratch = serverRoot / ":migrate-check";
    // A destructor, so that the scratch folder goes on a normal return and on a throw alike. It
    // swallows errors, since an exception leaving it during unwinding would end the program.
    struct Removed {
        fs::path folder;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removed{scratch};
    InTransaction(target, [&] {
        // This mode shuts out other writers of the table but lets plain reads go on. Taken before
        // the count, it keeps the answer "no servers" true until the transaction ends; a second
        // migration started meanwhile waits here.
        target.Exec("LOCK TABLE qel.servers IN EXCLUSIVE MODE");
        if (target.Run("SELECT count(*) FROM qel.servers").Int(0, 0) > 0) {
            throw StoreError(kStoreFailed, "migrate: the database " + target.Shown() +
                                               " holds servers already; a server root is copied into an empty one");
        }
        for (const auto& [id, name] : servers) {
            const fs::path folder = serverRoot / name;
            Database source((folder / "server.db").string());
            {
                Statement version = source.Prepare("SELECT value FROM meta WHERE key = 'schema_version'");
                // Checked before the server gets its row and schema in the database; a meta table
                // without the key is refused as well.
                if (!version.Step() || version.Utf8(0) != std::to_string(kServerSchemaVersion)) {
                    throw StoreError(kStoreFailed, "migrate: server " + name + " is not of schema version " +
                                                       std::to_string(kServerSchemaVersion) +
                                                       "; open it once with this build (qel-service check) first");
                }
            }
            // The idx is kept, and PgServerSchema derives the schema's name from the same number,
            // so the row and the schema belong together.
            target.Run("INSERT INTO qel.servers(idx, name, name_key) VALUES($1, $2, $3)",
                       PgParams().Add(id).Add(name).Add(ToUtf8(LowerCase(FromUtf8(name)))));
            MigratePgServer(target, id, FromUtf8(name));
            const std::string schema = PgServerSchema(id);
            for (const Table& table : ServerTables()) {
                const long long copied = CopyRows(source, target, schema, table);
                const long long there = target.Run("SELECT count(*) FROM " + schema + "." + table.name).Int(0, 0);
                // SQLite is counted again after the copy, so a row added to server.db between the
                // copy and this count stops the migration too.
                if (there != CountOf(source, table.name) || there != copied) {
                    throw StoreError(kStoreFailed, "migrate: server " + name + ": table " + table.name + " has " +
                                                       std::to_string(there) + " rows in the database, " +
                                                       std::to_string(CountOf(source, table.name)) + " in " +
                                                       (folder / "server.db").string());
                }
                report.rows += copied;
            }
            // Every version's object, uploaded in chunks and read back.
            PgObjects objects(target, id);
            const ContentStore contents(folder / "objects");
            std::set<std::string> done;
            Statement versions = source.Prepare("SELECT checksum, size FROM versions ORDER BY id");
            while (versions.Step()) {
                const std::string object = versions.Utf8(0);
                const long long size = versions.Int(1);
                if (!done.insert(object).second) continue;
                // The local file is checked before the upload, so that damage already there is
                // reported with its path and not blamed on the copy.
                const std::string local = ObjectProblem(contents.PathOf(object), object, size);
                if (!local.empty()) {
                    throw StoreError(kDamagedObject, "migrate: server " + name + ": the object " +
                                                         contents.PathOf(object).string() + " " + local);
                }
                // Upload and the check after it use the connection that holds the transaction, so
                // the new chunks can be read back although nothing is committed yet.
                objects.Upload(object, contents.PathOf(object));
                if (const std::string problem = ObjectProblemOnServer(objects, scratch, object, size);
                    !problem.empty()) {
                    throw StoreError(kDamagedObject,
                                     "migrate: server " + name + ": the copy of object " + object + " " + problem);
                }
                ++report.objects;
                report.objectBytes += size;
            }
            ++report.servers;
        }
        target.CountWrite();
    });
    return report;
}

CheckReport CheckPostgres(const std::string& url, const fs::path& scratch) {
    CheckReport report;
    PgConnection db(url);
    MigratePgRegistry(db);
    // Holds one state for the lists and the chunks: otherwise an object removed after the versions
    // were listed would be reported as missing.
    db.BeginRead();
    PgResult servers = db.Run("SELECT idx, name FROM qel.servers ORDER BY idx");
    for (int i = 0; i < servers.Rows(); ++i) {
        const auto id = static_cast<ServerId>(servers.Int(i, 0));
        const std::string name = servers.Utf8(i, 1);
        PgObjects objects(db, id);
        PgResult versions =
            db.Run("SELECT item, number, checksum, size FROM " + PgServerSchema(id) + ".versions ORDER BY id");
        std::set<std::string> done;
        for (int v = 0; v < versions.Rows(); ++v) {
            ++report.versions;
            const std::string object = versions.Utf8(v, 2);
            // `versions` counts all rows, `objects` the distinct checksums. A problem therefore
            // names the first version, by id, that has the object; later ones sharing it are not
            // listed.
            if (!done.insert(object).second) continue;
            ++report.objects;
            if (std::string problem = ObjectProblemOnServer(objects, scratch, object, versions.Int(v, 3));
                !problem.empty()) {
                report.problems.push_back(db.Shown() + ": server " + name + ": version " + versions.Utf8(v, 1) +
                                          " of item " + versions.Utf8(v, 0) + ": object " + object + " " + problem);
            }
        }
        ++report.servers;
    }
    db.EndRead();
    std::error_code ec;
    // Removes the folder itself with all its contents, so the caller must pass one that holds
    // nothing else.
    fs::remove_all(scratch, ec);
    // The servers are schemas of one PostgreSQL database, so this is 1 however many there are.
    report.databases = 1;
    return report;
}

} // namespace qelsvc
