/*
 * Declares the verbs for projects, log-ons, labels, users and servers, and runs them against a
 * Host. The constructor binds the options to shared members such as m_name, m_serverName and
 * m_user; the parser fills these, and Table pairs each runnable command with the method that reads
 * them. A method does its work through the workspace or the Host, prints plain lines and puts the
 * same result into JsonReport under the keys JsonOutput presets for that verb. Failures leave as
 * exceptions, so the methods themselves return only 0.
 */
#include "ProjectVerbs.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "JsonOutput.h"
#include "Password.h"
#include "QelUser.h"
#include "QelWorkspace.h"
#include "Times.h"
#include "VersionVerbs.h"

namespace qelhost {

namespace {

using nlohmann::ordered_json;
using qeltool::Secret;

// One line of standard input; from a terminal with the echo off.
void AskPassword(bool fromStdin, Secret& secret) {
    // Checked before reading, so that a run without a terminal ends with a hint at the option that
    // helps.
    if (!qeltool::CanAskPassword(fromStdin))
        throw Failure("no terminal to ask for the password on (use --password-stdin)");
    qeltool::ReadPassword(fromStdin, secret);
}

CQelWorkspace& WorkspaceOf(Host& host) {
    // The cast gives null both for a missing node and for one of another type, so a single test
    // covers the two.
    auto* workspace = dynamic_cast<CQelWorkspace*>(host.Find("\\Workspace"));
    if (!workspace) throw Failure("no workspace");
    return *workspace;
}

// Ignores case, for project names as well as server names.
bool SameName(const std::string& a, const std::string& b) { return Q(a).CompareNoCase(Q(b)) == 0; }

// The name of the server a project is on: the loaded project's, else the
// first server that has one of that name (the default server first); ""
// for none.
std::string ServerOfProject(Host& host, CQelWorkspace& workspace, const std::string& name) {
    // A loaded project settles the question without asking for the list of servers.
    if (CQelProject* loaded = workspace.GetProject(Q(name))) return Utf8(loaded->GetHostName());
    std::vector<ServerEntry> servers = host.Servers().servers;
    // Moves the default server to the front and leaves the rest in order: A, B (default), C
    // becomes B, A, C. With the same project name on several servers, this order decides which one
    // is taken.
    std::stable_partition(servers.begin(), servers.end(), [](const ServerEntry& server) { return server.isDefault; });
    for (const ServerEntry& server : servers) {
        // No count means the server could not be opened, so it is not asked for its project names.
        if (!server.projects) continue;
        for (const std::string& project : host.ServerProjects(server.name)) {
            if (SameName(project, name)) return server.name;
        }
    }
    return {};
}

// Finds only projects the workspace holds; one that merely exists on a server ends in the failure.
// The reference returned relies on Fail not coming back, as `project` would be null.
CQelProject& ProjectOf(CQelWorkspace& workspace, const std::string& name) {
    CQelProject* project = workspace.GetProject(Q(name));
    if (!project) Fail("no project " + name, workspace);
    return *project;
}

// The groups of `group`, each followed by its members one step in, then
// its users; the same as {"groups": [...], "users": [...]}, nested.
ordered_json PrintUsers(CQelUserGroup& group, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    ordered_json members{{"groups", ordered_json::array()}, {"users", ordered_json::array()}};
    // Each level of the recursion has its own iterator, so walking an inner group does not disturb
    // the place in the outer one.
    CQelNodeIterator groups;
    for (CQelUserGroup* inner = group.GetFirstGroup(&groups); inner; inner = group.GetNextGroup(&groups)) {
        std::cout << indent << "group " << Utf8(inner->GetName()) << "\n";
        // Prints as well as collects, so it has to follow the line of the group it belongs to. A
        // group at depth 1 is indented by two spaces, its members by four.
        ordered_json one = PrintUsers(*inner, depth + 1);
        members["groups"].push_back(
            ordered_json{{"name", Utf8(inner->GetName())}, {"groups", one["groups"]}, {"users", one["users"]}});
    }
    CQelNodeIterator users;
    for (CQelUser* user = group.GetFirstUser(&users); user; user = group.GetNextUser(&users)) {
        std::cout << indent << "user " << Utf8(user->GetName()) << "\n";
        // Users are plain strings in the document, while groups are objects, because only groups
        // have members to nest.
        members["users"].push_back(Utf8(user->GetName()));
    }
    return members;
}

// A project of the workspace as the project verbs report it.
ordered_json ProjectJson(CQelProject& project) {
    return ordered_json{{"name", Utf8(project.GetName())}, {"server", Utf8(project.GetHostName())}};
}

} // namespace

ProjectVerbs::ProjectVerbs(CLI::App& app) {
    m_project = app.add_subcommand("project", "projects of the workspace: new, load, insert, unload, remove, list");
    // Exactly one subcommand must follow, so "qel project" alone is a usage error.
    m_project->require_subcommand(1);
    // The verbs made here all write to the same m_name, which works because one run takes only one
    // of them.
    auto named = [&](const char* verb, const char* what) {
        CLI::App* sub = m_project->add_subcommand(verb, what);
        sub->add_option("NAME", m_name, "the project's name")->required();
        return sub;
    };
    m_new = named("new", "makes a new project on a server and loads it");
    // Of the project subcommands only this one takes a server.
    m_new->add_option("-s,--server", m_serverName, "the server (default: QEL_SERVER, else local)");
    m_load = named("load", "loads a project of the server into the workspace");
    m_insert = named("insert", "inserts a project of the server into the workspace");
    m_unload = named("unload", "takes a project out of the workspace (the server keeps it)");
    m_remove = named("remove", "removes a project from the workspace (the server keeps it)");
    m_list = m_project->add_subcommand("list", "the projects of the workspace");

    m_login = app.add_subcommand(
        "login", "logs on to the server of PROJECT and loads it, or to --server (asks for the password)");
    m_login->add_option("-s,--server", m_serverName, "the server (default: the one that has PROJECT)");
    // Not required, since --server can stand alone; ServerNamed refuses a call that gives neither.
    m_login->add_option("PROJECT", m_name, "the project");
    m_login->add_option("-u,--user", m_user, "the user (default: QEL_USER, else the login name)");
    m_login->add_flag("--password-stdin", m_passwordStdin, "reads the password as one line of standard input");

    m_logout =
        app.add_subcommand("logout", "ends the log-on to the server of PROJECT, or to --server, from this client root");
    m_logout->add_option("-s,--server", m_serverName, "the server (default: the one that has PROJECT)");
    m_logout->add_option("PROJECT", m_name, "the project");
    m_logout->add_option("-u,--user", m_user, "the user (default: the one acting there)");

    m_labels = app.add_subcommand("labels", "the labels of a project, in the order they were made");
    m_labels->add_option("PROJECT", m_name, "the project")->required();

    m_users = app.add_subcommand("users", "the user groups with their members, then the users, of a project");
    m_users->add_option("PROJECT", m_name, "the project")->required();

    m_server = app.add_subcommand("server", "servers below the server root: add, list");
    m_server->require_subcommand(1);
    m_serverAdd =
        m_server->add_subcommand("add", "makes a server with its first user, an administrator (asks for the password)");
    m_serverAdd->add_option("NAME", m_name, "the server's name")->required();
    // Required here, unlike at login, because the new server needs a first user to be made with.
    m_serverAdd->add_option("-u,--user", m_user, "the first user")->required();
    m_serverAdd->add_flag("--password-stdin", m_passwordStdin, "reads the password as one line of standard input");
    m_serverList = m_server->add_subcommand("list", "the servers below the server root");
}

// The top-level commands only. The runnable leaves are in Table: m_new is found there, its parent
// m_project only here.
std::vector<CLI::App*> ProjectVerbs::Verbs() const {
    return {m_project, m_login, m_logout, m_labels, m_users, m_server};
}

// A subcommand declared in the constructor also needs its row here, or it parses without being
// paired with a method.
std::vector<Verb> ProjectVerbs::Table() {
    const auto verb = [this](CLI::App* command, int (ProjectVerbs::*run)(Host&)) { return Bound(command, this, run); };
    return {verb(m_new, &ProjectVerbs::New),
            verb(m_load, &ProjectVerbs::Load),
            verb(m_insert, &ProjectVerbs::Insert),
            verb(m_unload, &ProjectVerbs::Unload),
            verb(m_remove, &ProjectVerbs::Remove),
            verb(m_list, &ProjectVerbs::List),
            verb(m_login, &ProjectVerbs::Login),
            verb(m_logout, &ProjectVerbs::Logout),
            verb(m_labels, &ProjectVerbs::Labels),
            verb(m_users, &ProjectVerbs::Users),
            verb(m_serverAdd, &ProjectVerbs::ServerAdd),
            verb(m_serverList, &ProjectVerbs::ServerList)};
}

int ProjectVerbs::New(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    const auto none = CQelString("");
    // An empty server name is passed on as it is; the messages then leave the server out.
    if (!workspace.NewProjectEx(Q(m_name), Q(m_serverName), none, none, none, none, none, none)) {
        Fail("cannot make project " + m_name + (m_serverName.empty() ? "" : " on server " + m_serverName), workspace);
    }
    std::cout << "made project " << m_name << (m_serverName.empty() ? "" : " on server " + m_serverName) << "\n";
    // The call tells only whether it succeeded, so the project is looked up again for its server.
    // If the lookup finds nothing, the key keeps its preset null and the verb still succeeds.
    if (CQelProject* made = workspace.GetProject(Q(m_name))) JsonReport::Get().Set("made_project", ProjectJson(*made));
    return 0;
}

int ProjectVerbs::Load(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    if (!workspace.LoadProject(Q(m_name))) Fail("cannot load project " + m_name, workspace);
    std::cout << "loaded project " << m_name << "\n";
    // As in New, the lookup serves the document alone and its failure does not fail the verb.
    if (CQelProject* loaded = workspace.GetProject(Q(m_name))) JsonReport::Get().Set("loaded", ProjectJson(*loaded));
    return 0;
}

int ProjectVerbs::Insert(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    const auto none = CQelString("");
    // Gives the project itself, so no second lookup is needed, and the output shows the project's
    // own name instead of the word typed.
    CQelProject* project = workspace.InsertProject(Q(m_name), none, none, none);
    if (!project) Fail("cannot insert project " + m_name, workspace);
    std::cout << "inserted project " << Utf8(project->GetName()) << "\n";
    JsonReport::Get().Set("inserted", ProjectJson(*project));
    return 0;
}

int ProjectVerbs::Unload(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    CQelProject* project = &ProjectOf(workspace, m_name);
    // Taken before the call, because `project` is not to be relied on once it has left the
    // workspace. It is reported only after success, so a failed unload leaves the key null.
    const ordered_json unloaded = ProjectJson(*project);
    if (!workspace.UnloadProject(project)) Fail("cannot unload project " + m_name, workspace);
    JsonReport::Get().Set("unloaded", unloaded);
    std::cout << "unloaded project " << m_name << "\n";
    return 0;
}

int ProjectVerbs::Remove(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    CQelProject* project = &ProjectOf(workspace, m_name);
    // Name and server are read while the project is still there, as in Unload.
    const ordered_json removed = ProjectJson(*project);
    if (!workspace.RemoveProject(project, false)) Fail("cannot remove project " + m_name, workspace);
    JsonReport::Get().Set("removed", removed);
    std::cout << "removed project " << m_name << "\n";
    return 0;
}

// Each project with its server.
int ProjectVerbs::List(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    for (CQelNode* child = workspace.GetFirstChild(nullptr); child; child = workspace.GetNextChild(nullptr)) {
        // The workspace may hold other kinds of nodes; passing them over is also what makes the
        // static_cast below valid.
        if (!child->IsOfType(CQelProject::GetType())) continue;
        auto* project = static_cast<CQelProject*>(child);
        std::cout << Utf8(project->GetName()) << "\t" << Utf8(project->GetHostName()) << "\n";
        JsonReport::Get().Add("projects", ProjectJson(*project));
    }
    return 0;
}

// The server of --server, else the one that has PROJECT.
std::string ProjectVerbs::ServerNamed(Host& host) {
    if (m_name.empty() && m_serverName.empty()) throw Failure("name a project or a server (--server)");
    CQelWorkspace& workspace = WorkspaceOf(host);
    const std::string server = m_serverName.empty() ? ServerOfProject(host, workspace, m_name) : m_serverName;
    // Reached with an empty result only when the search by project found nothing, so m_name is set
    // and the message can name it.
    if (server.empty()) throw Failure("no project " + m_name + " on any server");
    return server;
}

int ProjectVerbs::Login(Host& host) {
    CQelWorkspace& workspace = WorkspaceOf(host);
    // Resolved before the password is asked for, so a mistyped project name fails without a
    // prompt.
    const std::string server = ServerNamed(host);
    Secret password;
    AskPassword(m_passwordStdin, password);
    // Without a project there is nothing to load, so only the log-on is made, and the document
    // shows a null project.
    if (m_name.empty()) {
        // No result is tested here, so a refused log-on has to arrive as an exception.
        host.LogOnToServer(server, m_user, password.Text());
        std::cout << "logged on to server " << server << "\n";
        JsonReport::Get().Set("logged_on", ordered_json{{"server", server}, {"project", nullptr}});
        return 0;
    }
    CQelString text = Q(password.Text());
    CQelProject* project = workspace.LoadProjectEx(Q(m_name), Q(m_user), text, Q(server), false, eQelTimeSyncAsk);
    // Wipes this copy of the password before the result is looked at, since Fail would leave the
    // method without reaching a later line.
    QelWipeString(text);
    if (!project) Fail("cannot log on to project " + m_name, workspace);
    std::cout << "logged on to project " << Utf8(project->GetName()) << "\n";
    JsonReport::Get().Set("logged_on", ordered_json{{"server", server}, {"project", Utf8(project->GetName())}});
    return 0;
}

int ProjectVerbs::Logout(Host& host) {
    const std::string server = ServerNamed(host);
    // Having had no log-on is not an error: the line says so, "was_logged_on" is false and the
    // status stays 0. An empty m_user is passed on as it is.
    const bool had = host.LogOffServer(server, m_user);
    std::cout << (had ? "logged off server " : "was not logged on to server ") << server << "\n";
    JsonReport::Get().Set("logged_off", ordered_json{{"server", server}, {"was_logged_on", had}});
    return 0;
}

int ProjectVerbs::Labels(Host& host) {
    CQelProject& project = ProjectOf(WorkspaceOf(host), m_name);
    CQelArray<CQelLabelInfo> labels;
    // A failed call is told apart from a project without labels, which prints nothing and leaves
    // the preset empty list.
    if (!project.EnumLabels(labels)) Fail("cannot list the labels of " + m_name, project);
    for (long i = 0; i < labels.GetCount(); ++i) {
        const CQelLabelInfo& label = labels.GetAt(i);
        std::cout << Utf8(label.m_strName) << "\t" << Utf8(label.m_strUser) << "\t" << Utf8(label.m_strComment) << "\n";
        // The time goes into the document only; the text line has name, user and comment,
        // separated by tabs.
        JsonReport::Get().Add("labels", ordered_json{{"label", Utf8(label.m_strName)},
                                                     {"user", Utf8(label.m_strUser)},
                                                     {"time", TimeJson(Seconds(label.m_Time))},
                                                     {"comment", Utf8(label.m_strComment)}});
    }
    return 0;
}

int ProjectVerbs::Users(Host& host) {
    CQelProject& project = ProjectOf(host, m_name);
    CQelUserGroup* users = project.GetUsers();
    if (!users) Fail("project " + m_name + " has no user list", project);
    ordered_json members = PrintUsers(*users, 0);
    // Set replaces each preset list as a whole. A project with no groups still gets an empty
    // array, because PrintUsers starts from one.
    JsonReport::Get().Set("groups", members["groups"]);
    JsonReport::Get().Set("users", members["users"]);
    return 0;
}

// Each server of the registry with the number of its projects ("?" for
// one that cannot be opened here).
int ProjectVerbs::ServerList(Host& host) {
    const ServerListing listing = host.Servers();
    // Set before the loop, so the root is reported even when it has no servers.
    JsonReport::Get().Set("server_root", listing.serverRoot);
    for (const ServerEntry& server : listing.servers) {
        const std::string projects = server.projects ? std::to_string(*server.projects) : "?";
        // Only exactly "1" takes the singular; "0" and "?" read "projects".
        std::cout << server.name << "\t" << projects << (projects == "1" ? " project\n" : " projects\n");
        JsonReport::Get().Add("servers", ordered_json{{"name", server.name},
                                                      {"default", server.isDefault},
                                                      {"projects", server.projects ? ordered_json(*server.projects)
                                                                                   : ordered_json(nullptr)},
                                                      {"administrators", server.administrators}});
    }
    return 0;
}

int ProjectVerbs::ServerAdd(Host& host) {
    // Named before the password is asked for.
    for (const ServerEntry& server : host.Servers().servers) {
        // The comparison ignores case, so "Art" is refused when "art" exists.
        if (SameName(server.name, m_name)) throw Failure("server " + m_name + " exists");
    }
    Secret password;
    AskPassword(m_passwordStdin, password);
    // As with the log-on in Login, failure has to come as an exception; the lines after this take
    // the server as made.
    host.AddServer(m_name, m_user, password.Text());
    std::cout << "made server " << m_name << " with user " << m_user << "\n";
    JsonReport::Get().Set("made_server", ordered_json{{"name", m_name}, {"user", m_user}});
    return 0;
}

} // namespace qelhost
