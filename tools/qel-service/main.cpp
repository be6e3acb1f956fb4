// qel-service register [--user] [server-file]
//                                 writes the class entries of the reference
//                                 namespace service into the registry below
//                                 QEL_ROOT (default: the service beside
//                                 this program); --user for this user only
// qel-service unregister [--user] removes what register wrote
// qel-service status [--user]     names the registered file and says
//                                 whether it exists and loads
// qel-service show <fixture>      prints the tree a fixture describes
// qel-service load <fixture>      replaces the store of QEL_ROOT by the
//                                 fixture's tree
// qel-service dump                writes the store as a fixture
// qel-service check               checks the databases and every version's
//                                 object; one line per problem, exit 1
// qel-service gc [--grace SECONDS] removes objects no version references
//                                 and temporaries of processes gone
// qel-service user add|passwd|remove|list [NAME] [--admin] [--server S]
//                                 [--password-stdin]
//                                 the users of a server (default: the
//                                 default one); the password is asked on
//                                 the terminal, or one line of standard
//                                 input, never an argument
// qel-service migrate --to URL    copies the server root (QEL_SERVER_ROOT)
//                                 into the empty PostgreSQL database URL
//                                 names and verifies the copy
// qel-service migrate --from URL  copies that database back into an empty
//                                 server root and verifies the copy
//
// Exit status: 0 done, 1 failed, 2 usage error.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "GuardedMain.h"
#include "Password.h"
#include "qelcontract/QelNamespaceContract.h"
#include "QelService.h"
#include "model/Sqlite.h"
#include "model/StoreUpkeep.h"
#include "model/Postgres.h"
#include "model/postgres/Migration.h"
#include "qelplat/file.h"
#include "qelplat/root.h"

namespace {

// Prints the one line a failed verb leaves on standard error and returns 1, so that a verb can end
// with `return Fail(...)`. Status 1 is for work that failed; a wrong command line gets 2 from Run
// instead.
int Fail(const std::string& what) {
    std::cerr << "qel-service: " << what << '\n';
    return 1;
}

// The same for a call that failed with an HRESULT: the code goes to the message in hexadecimal,
// the form such codes are usually looked up by.
int Fail(const char* what, win::HRESULT hr) {
    // "0x", eight digits and the terminator take 11 characters. The cast to unsigned matters
    // because failure codes are negative: E_FAIL prints as 0x80004005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return Fail(std::string(what) + " failed (" + code + ")");
}

// Prints a node, its properties and then its subtree, parents before children. Each level indents
// by two spaces and properties by four more, so at depth 2 the node starts after 4 spaces and its
// properties after 8.
void PrintNode(const qelsvc::Node& node, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::cout << indent << (node.Name().empty() ? std::string("(root)") : qelsvc::ToUtf8(node.Name())) << "  "
              << qelsvc::ToUtf8(node.TypePath()) << "  handle " << node.Handle() << '\n';
    // These four are asked for by name because a node can answer them without storing them, and
    // the walk over Properties() below would then not show them.
    const char* standard[] = {qelcontract::prop::kLocalPath, qelcontract::prop::kServerPath, qelcontract::prop::kDbPath,
                              qelcontract::prop::kWkspcFlags};
    for (const char* name : standard) {
        qelsvc::Text value;
        win::LONG flags = 0;
        // FindStored comes first: a stored value is left to the loop below, so it is neither
        // printed twice nor marked as derived. A name for which GetProperty has no answer prints
        // nothing.
        if (!node.FindStored(qelsvc::FromUtf8(name)) && node.GetProperty(qelsvc::FromUtf8(name), value, flags)) {
            std::cout << indent << "    " << name << " = " << qelsvc::ToUtf8(value) << "  (derived)\n";
        }
    }
    for (const qelsvc::Property& property : node.Properties()) {
        std::cout << indent << "    " << qelsvc::ToUtf8(property.name) << " = " << qelsvc::ToUtf8(property.value);
        if (property.flags) std::cout << "  flags " << property.flags;
        std::cout << '\n';
    }
    for (const qelsvc::Node* child : node.Children()) PrintNode(*child, depth + 1);
}

// `file` is text of the active code page, as every path argument.
bool ReadFixture(const std::string& file, std::string& text) {
    const std::optional<std::filesystem::path> path = win::FileSystemPath(file.c_str());
    if (!path) return false;
    // Binary mode keeps the line breaks as they are in the file; what they mean is left to the
    // fixture parser.
    std::ifstream in(*path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    // For an empty file this inserts nothing and sets the failbit of `buffer`, but str() still
    // gives "". An empty fixture therefore reaches the parser and is not reported as unreadable.
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Parses the fixture into a Model of its own and prints that. It does not go through
// Service::Instance(), as Load does, because showing a fixture must not replace the store.
int Show(const std::string& file) {
    std::string text;
    if (!ReadFixture(file, text)) return Fail("cannot read " + file);
    qelsvc::Model model;
    // A FixtureError that tests true means the parse failed. The message has the form file:line:
    // text, which editors can jump to, and nothing of the tree is printed.
    if (qelsvc::FixtureError error = qelsvc::LoadFixture(model, text)) {
        std::cerr << file << ':' << error.line << ": " << error.message << '\n';
        return 1;
    }
    PrintNode(model.Root(), 0);
    return 0;
}

// Hands the whole text to the service in one call, so parsing and replacing the store both happen
// there. A bad fixture comes back as an error with its line; a StoreError passes through to Run.
int Load(const std::string& file) {
    std::string text;
    if (!ReadFixture(file, text)) return Fail("cannot read " + file);
    if (qelsvc::FixtureError error = qelsvc::Service::Instance().Load(text)) {
        std::cerr << file << ':' << error.line << ": " << error.message << '\n';
        return 1;
    }
    return 0;
}

// Writes the service's model to standard output as fixture text, the form Load and Show read.
// Nothing else may be printed to standard output here, or it would become part of the fixture.
int Dump() {
    std::cout << qelsvc::WriteFixture(qelsvc::Service::Instance().GetModel());
    return std::cout.good() ? 0 : 1;
}

// Gives the number with the matching noun: 1 with "object" and "objects" gives "1 object", while 0
// and 2 give "0 objects" and "2 objects".
std::string Counted(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Problems go to standard output, one per line, and their sum to standard error through Fail, so a
// script can read the list without the summary. The counts of what was checked appear only when
// there is no problem.
int Check() {
    const qelsvc::StoreLocation location = qelsvc::DefaultStoreLocation();
    const qelsvc::CheckReport report =
        location.serverUrl.empty()
            ? qelsvc::CheckStore(location)
            : qelsvc::CheckPostgres(location.serverUrl, location.workspaceDir / "server-objects" / ":check");
    for (const std::string& problem : report.problems) std::cout << problem << '\n';
    if (!report.problems.empty()) {
        return Fail("the store has " + Counted(static_cast<long long>(report.problems.size()), "problem", "problems"));
    }
    std::cout << "the store is sound: " << Counted(report.databases, "database", "databases") << ", "
              << Counted(report.servers, "server", "servers") << ", " << Counted(report.versions, "version", "versions")
              << ", " << Counted(report.objects, "object", "objects") << " checked\n";
    return 0;
}

// Removes unreferenced objects and left-over temporaries from a local server root and prints how
// many and how many bytes. Run has already refused a negative grace period.
int Collect(long long graceSeconds) {
    // Tested before anything is removed: with a server URL set, the run ends here instead of
    // collecting a local root that the URL has put out of use.
    if (!qelsvc::DefaultStoreLocation().serverUrl.empty()) {
        return Fail(
            "gc removes what a server root on this machine keeps; the servers of QEL_SERVER_URL are on a "
            "database server, which this build does not collect (unset QEL_SERVER_URL for a server root)");
    }
    qelsvc::CollectOptions options;
    // Only the grace period is set; every other option keeps the default of CollectOptions.
    options.grace = std::chrono::seconds(graceSeconds);
    const qelsvc::CollectReport report = qelsvc::CollectGarbage(qelsvc::DefaultStoreLocation(), options);
    std::cout << "removed " << Counted(report.objects, "object", "objects") << " (" << report.objectBytes
              << " bytes) and " << Counted(report.temporaries, "temporary file", "temporary files") << " ("
              << report.temporaryBytes << " bytes)\n";
    return 0;
}

// What the command line said for one of the `user` verbs. A verb sets only the fields it has
// options for and the rest keep their defaults: `list` leaves the name empty, and `admin` can
// become true only with `add`.
struct UserRequest {
    std::string name;
    std::string server; // empty: the default server
    bool admin = false;
    bool passwordStdin = false;
};

// A new password: on a terminal asked twice, from standard input one line.
bool AskNewPassword(const UserRequest& request, qeltool::Secret& password, std::string& problem) {
    // Tested before the first prompt, so that a run with nowhere to ask ends with advice on
    // --password-stdin. On every false return `problem` holds the message for the caller to print.
    if (!qeltool::CanAskPassword(request.passwordStdin)) {
        problem = "no terminal to ask for the password on: give it as one line of standard input with --password-stdin";
        return false;
    }
    if (!qeltool::ReadPassword(request.passwordStdin, password, "New password: ")) {
        problem = "no password given: standard input ended";
        return false;
    }
    // Catches an empty line, which the read above accepts as a password. The caller has changed
    // nothing yet, so the message holds.
    if (password.Text().empty()) {
        problem = "the password is empty: nothing changed";
        return false;
    }
    // Typing on a terminal is blind and needs a second entry to catch a slip; a line of standard
    // input is taken as given. A second read that fails counts as a mismatch, so input that ends
    // at "Again: " also changes nothing.
    if (!request.passwordStdin) {
        qeltool::Secret again;
        if (!qeltool::ReadPassword(false, again, "Again: ") || again.Text() != password.Text()) {
            problem = "the two passwords differ: nothing changed";
            return false;
        }
    }
    return true;
}

// Serves the four `user` verbs. The order counts: find the server, answer `list`, test whether the
// user exists, admit the caller, ask for the password, and only then change anything. `verb` is
// the subcommand's name as Run registered it.
int Users(const std::string& verb, const UserRequest& request) {
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    qelsvc::Store& store = model.TheStore();
    // The default server is only a starting value, which --server replaces. Either lookup can come
    // back empty, and the test below covers both before `*server` is used.
    std::optional<qelsvc::ServerId> server = store.DefaultServer();
    if (!request.server.empty()) server = store.UseServer(qelsvc::FromUtf8(request.server));
    if (!server) return Fail("no server " + request.server + " below the server root (see: qel server list)");
    const std::string serverName = qelsvc::ToUtf8(store.ServerName(*server));
    const qelsvc::Text name = qelsvc::FromUtf8(request.name);

    // `list` returns before the existence test, since it has no name to look up, and before Admit,
    // so it needs no log-on. Of the password it tells only when none is set; the hash itself is
    // not printed.
    if (verb == "list") {
        for (const qelsvc::UserRow& user : store.Users(*server)) {
            std::cout << qelsvc::ToUtf8(user.name) << (user.admin ? "  administrator" : "")
                      << (user.passwordHash.empty() ? "  no password" : "") << '\n';
        }
        return 0;
    }
    // Tested before the log-on and the password prompt, so nobody types a password for a request
    // that cannot succeed: `add` needs a name still free, `passwd` and `remove` one that exists.
    const bool exists = store.User(*server, name).has_value();
    if (verb == "add" && exists) {
        return Fail("user " + request.name + " exists on server " + serverName +
                    ": to change the password, qel-service user passwd " + request.name);
    }
    if (verb != "add" && !exists) {
        return Fail("no user " + request.name + " on server " + serverName + " (see: qel-service user list)");
    }
    // The model trusts its caller: as the service's entry points do, this
    // admits only who logged on to the server from this client root.
    win::HRESULT hr = model.Admit(*server);
    // The expected refusal gets a sentence with the command that helps; any other failure is shown
    // as its code by the next test.
    if (hr == qelsvc::kNotLoggedOn) {
        return Fail("nobody is logged on to server " + serverName +
                    " from this client root: log on as an administrator first (qel login --server " + serverName + ")");
    }
    if (win::FAILED(hr)) return Fail(("log-on to server " + serverName).c_str(), hr);
    // Removing needs no password, so the prompt belongs to the other branch, which serves both
    // `add` and `passwd`.
    if (verb == "remove") {
        hr = model.RemoveUser(name, *server);
    } else {
        qeltool::Secret password;
        std::string problem;
        if (!AskNewPassword(request, password, problem)) return Fail(problem);
        const qelsvc::Text text = qelsvc::FromUtf8(password.Text());
        // The administrator flag goes only to PutUser. SetPassword takes none, so `passwd` has no
        // way to ask for a change of the user's rank.
        hr = verb == "add" ? model.PutUser(name, text, request.admin, *server) : model.SetPassword(name, text, *server);
    }
    // These two results stand before the general FAILED test so that they are explained in words;
    // after it they would show only as a hexadecimal code.
    if (hr == qelsvc::kAccessDenied) {
        return Fail("only an administrator of server " + serverName +
                    " may change its users: log on as one first (qel login --server " + serverName + ")");
    }
    if (hr == qelsvc::kBadArgument) return Fail("\"" + request.name + "\" is no user name");
    if (win::FAILED(hr)) return Fail((verb + " of user " + request.name).c_str(), hr);
    const char* done = verb == "add" ? "added" : verb == "remove" ? "removed" : "changed the password of";
    std::cout << done << " user " << request.name << (verb == "add" && request.admin ? " (administrator)" : "")
              << " on server " << serverName << '\n';
    return 0;
}

// Copies in the direction given by which string is filled: an empty `to` means --from was used.
// Run's option rules see to it that one of the two options is given, not both and not neither.
int Migrate(const std::string& to, const std::string& from) {
    const std::filesystem::path serverRoot = qelsvc::DefaultStoreLocation().serverRoot;
    const qelsvc::MigrationReport report =
        to.empty() ? qelsvc::MigrateFromPostgres(from, serverRoot) : qelsvc::MigrateToPostgres(serverRoot, to);
    // A database URL can carry a password, so it is printed only through RedactedUrl; the local
    // root is printed as it is. Source and target swap with the direction, so the summary always
    // reads from, then to.
    const std::string source = to.empty() ? qelsvc::RedactedUrl(from) : serverRoot.string();
    const std::string target = to.empty() ? serverRoot.string() : qelsvc::RedactedUrl(to);
    std::cout << "copied " << Counted(report.servers, "server", "servers") << " of " << source << " into " << target
              << ": " << Counted(report.rows, "row", "rows") << ", " << Counted(report.objects, "object", "objects")
              << " (" << report.objectBytes
              << " bytes); every table's rows counted and every object read back and hashed\n";
    return 0;
}

// Finds the library, tests that it can serve, and only then writes the class entries. An empty
// `server` stands for the library ServerPath() names.
int Register(std::string server, bool forUser) {
    if (server.empty()) {
        server = qelsvc::ServerPath();
    } else {
        // The error_code overloads report a bad path as a value, so it ends in the message below
        // and not in a filesystem exception.
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::absolute(server, ec);
        if (ec || !std::filesystem::is_regular_file(file, ec)) return Fail("no server file " + server);
        // Removes "." and ".." from the path: "./lib/../x.so" given in /opt is registered as
        // /opt/x.so.
        server = file.lexically_normal().string();
    }
    // The class entries name the server by absolute path, so that the
    // library finds it from any working folder.
    std::string why;
    // Done before RegisterServer, so that a file that cannot serve leaves the existing entries as
    // they were. `why` receives the reason for the message.
    if (!qelsvc::IsInprocServer(server, why)) return Fail(server + " is not an in-process server: " + why);
    win::HRESULT hr = qelsvc::RegisterServer(server, forUser);
    if (win::FAILED(hr)) return Fail("register", hr);
    std::cout << "registered " << server << (forUser ? " for this user" : "") << " below " << win::QelRoot().string()
              << '\n';
    return 0;
}

// Answers in three steps, each needing the one before: an entry is there, its file exists, the
// file loads. The exit status is 0 only when all three hold, so a script can test the registration
// by it.
int Status(bool forUser) {
    std::string server = qelsvc::RegisteredServer(forUser);
    if (server.empty()) {
        std::cout << "not registered below " << win::QelRoot().string() << '\n';
        return 1;
    }
    // The registry names the file in the active code page.
    std::error_code ec;
    const std::optional<std::filesystem::path> file = win::FileSystemPath(server.c_str());
    // A name that gives no path counts as a missing file; the && keeps the empty optional from
    // being dereferenced.
    bool exists = file && std::filesystem::is_regular_file(*file, ec);
    std::string why;
    // The library is tried only when its file exists. `why` is therefore filled only in that case,
    // and the line that prints it is guarded by the same condition.
    bool loads = exists && qelsvc::IsInprocServer(server, why);
    std::cout << "registered " << server << " below " << win::QelRoot().string() << '\n'
              << "  file " << (exists ? "exists" : "is missing") << '\n';
    if (exists) std::cout << "  " << (loads ? "loads as an in-process server" : "does not serve: " + why) << '\n';
    return loads ? 0 : 1;
}

} // namespace

// The verbs; main adds a last line for what escapes them.
static int Run(int argc, char** argv) {
    CLI::App app{"The reference namespace service: registration and its store below QEL_ROOT", "qel-service"};
    app.set_version_flag("--version", std::string("qel-service ") + QEL_VERSION);
    // Exactly one verb must be given. None at all is a parse error and ends with status 2.
    app.require_subcommand(1);

    // CLI11 writes into these variables while parsing, so they must live until the verb has run.
    // Several subcommands bind the same one, as the three --user flags do, which works because
    // only one subcommand is accepted per run.
    bool forUser = false;
    std::string server, fixture;
    CLI::App* reg = app.add_subcommand("register", "write the class entries of the service");
    reg->add_option("server-file", server, "the server's shared object (default: the one beside this program)");
    reg->add_flag("--user", forUser, "register for this user only (HKEY_CURRENT_USER)");
    CLI::App* unreg = app.add_subcommand("unregister", "remove what register wrote");
    unreg->add_flag("--user", forUser, "the entries made with register --user");
    CLI::App* status = app.add_subcommand("status", "name the registered file and whether it loads");
    status->add_flag("--user", forUser, "the entries made with register --user");
    CLI::App* show = app.add_subcommand("show", "print the tree a fixture describes");
    show->add_option("fixture", fixture, "fixture file")->required();
    CLI::App* load = app.add_subcommand("load", "replace the store by a fixture's tree");
    load->add_option("fixture", fixture, "fixture file")->required();
    CLI::App* dump = app.add_subcommand("dump", "write the store as a fixture");
    CLI::App* check = app.add_subcommand("check", "check the databases and every version's object");
    CLI::App* gc = app.add_subcommand("gc", "remove objects no version references and temporaries of processes gone");
    // Takes the default from CollectOptions, so that leaving out --grace means the library's own
    // period and the number is not repeated here.
    long long graceSeconds = std::chrono::duration_cast<std::chrono::seconds>(qelsvc::CollectOptions{}.grace).count();
    // A negative number is refused while parsing, so `--grace -5` is a usage error with status 2
    // and never reaches Collect.
    gc->add_option("--grace", graceSeconds, "keep unreferenced objects written or reused this recently (seconds)")
        ->check(CLI::NonNegativeNumber);

    UserRequest userRequest;
    CLI::App* user = app.add_subcommand("user", "the users of a server: add, passwd, remove, list");
    user->require_subcommand(1);
    CLI::App* userAdd = user->add_subcommand("add", "adds a user (asks for the password)");
    CLI::App* userPasswd = user->add_subcommand("passwd", "sets a user's password (asks for it)");
    CLI::App* userRemove = user->add_subcommand("remove", "removes a user and its group memberships");
    CLI::App* userList = user->add_subcommand("list", "the users, administrators marked");
    // `list` is left out here because it names no user; the other three cannot work without a
    // name. A new verb must be added to each of these loops whose option it needs, and to the
    // dispatch loop below.
    for (CLI::App* verb : {userAdd, userPasswd, userRemove}) {
        verb->add_option("name", userRequest.name, "the user's name")->required();
    }
    for (CLI::App* verb : {userAdd, userPasswd, userRemove, userList}) {
        verb->add_option("--server", userRequest.server, "the server (default: the default one)");
    }
    for (CLI::App* verb : {userAdd, userPasswd}) {
        verb->add_flag("--password-stdin", userRequest.passwordStdin,
                       "read the password as one line of standard input");
    }
    userAdd->add_flag("--admin", userRequest.admin, "the user administers the server");

    CLI::App* migrate =
        app.add_subcommand("migrate", "copy the server root into a PostgreSQL database, or back, and verify it");
    std::string to, from;
    CLI::Option* toOption =
        migrate->add_option("--to", to, "the empty database (a libpq connection string or URI, no password)");
    CLI::Option* fromOption = migrate->add_option("--from", from, "the database to copy into an empty server root");
    // Both options together are refused, and require_option(1) refuses neither, so Migrate can
    // tell the direction from one string being empty.
    toOption->excludes(fromOption);
    migrate->require_option(1);

    // CLI::Success derives from CLI::ParseError, so its handler must come first; the other way
    // round, --help would end with status 2. In the second handler the status CLI11 returns is
    // dropped for the documented 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done); // --help, --version: standard output, 0
    } catch (const CLI::ParseError& error) {
        app.exit(error); // standard error
        return 2;
    }
    // Runs the verb that was parsed. The verbs do not catch StoreError themselves; it ends here as
    // one line on standard error and status 1.
    try {
        if (reg->parsed()) return Register(server, forUser);
        if (unreg->parsed()) {
            win::HRESULT hr = qelsvc::UnregisterServer(forUser);
            return win::FAILED(hr) ? Fail("unregister", hr) : 0;
        }
        if (status->parsed()) return Status(forUser);
        if (show->parsed()) return Show(fixture);
        if (load->parsed()) return Load(fixture);
        if (dump->parsed()) return Dump();
        if (check->parsed()) return Check();
        if (gc->parsed()) return Collect(graceSeconds);
        for (CLI::App* verb : {userAdd, userPasswd, userRemove, userList}) {
            // The subcommand's registered name is the `verb` that Users compares with "add",
            // "list" and "remove". Renaming a subcommand above means changing those comparisons
            // too.
            if (verb->parsed()) return Users(verb->get_name(), userRequest);
        }
        if (migrate->parsed()) return Migrate(to, from);
    } catch (const qelsvc::StoreError& error) {
        return Fail(error.what());
    }
    return 2;
}

// Run handles only parse errors and StoreError; any other exception leaves it and is GuardedMain's
// to deal with.
int main(int argc, char** argv) { return qeltool::GuardedMain("qel-service", &Run, argc, argv); }
