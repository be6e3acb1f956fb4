// The project verbs of qel: project new|load|insert|unload|remove|list,
// login PROJECT, labels PROJECT, users PROJECT and server add|list. A password is never an argument (other users
// can read command lines): login asks for it on the terminal without echo,
// or reads one line of standard input with --password-stdin.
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
    std::vector<CLI::App*> Verbs() const;
    std::optional<int> Run(Host& host);

private:
    int RunServer();
    int RunUsers(Host& host);

    std::string m_name;
    std::string m_user;
    bool m_passwordStdin = false;
    CLI::App* m_project;
    CLI::App* m_new;
    CLI::App* m_load;
    CLI::App* m_insert;
    CLI::App* m_unload;
    CLI::App* m_remove;
    CLI::App* m_list;
    CLI::App* m_login;
    CLI::App* m_labels;
    CLI::App* m_users;
    CLI::App* m_server;
    CLI::App* m_serverAdd;
    CLI::App* m_serverList;
};

} // namespace qelhost
