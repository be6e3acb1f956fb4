// The project verbs of qel: project new|load|insert|unload|remove|list,
// login PROJECT, labels PROJECT, users PROJECT and server add|list.
// Projects live on the servers below the server root: `project new
// --server S` makes one on S, `project list` names each project's server,
// login logs on to the project's server. A password is never an argument
// (other users can read command lines): login and server add ask for it on
// the terminal without echo, or read one line of standard input with
// --password-stdin.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "QelHost.h"

namespace qelhost {

class ProjectVerbs {
public:
    explicit ProjectVerbs(CLI::App& app);
    // The subcommands, for `qel help VERB`.
    std::vector<CLI::App*> Verbs() const;
    // What runs each verb.
    std::vector<Verb> Table();

private:
    int New(Host& host);
    int Load(Host& host);
    int Insert(Host& host);
    int Unload(Host& host);
    int Remove(Host& host);
    int List(Host& host);
    int Login(Host& host);
    int Logout(Host& host);
    std::string ServerNamed(Host& host);
    int Labels(Host& host);
    int Users(Host& host);
    int ServerAdd(Host& host);
    int ServerList(Host& host);

    std::string m_name;
    std::string m_user;
    std::string m_serverName;
    bool m_passwordStdin = false;
    CLI::App* m_project;
    CLI::App* m_new;
    CLI::App* m_load;
    CLI::App* m_insert;
    CLI::App* m_unload;
    CLI::App* m_remove;
    CLI::App* m_list;
    CLI::App* m_login;
    CLI::App* m_logout;
    CLI::App* m_labels;
    CLI::App* m_users;
    CLI::App* m_server;
    CLI::App* m_serverAdd;
    CLI::App* m_serverList;
};

} // namespace qelhost
