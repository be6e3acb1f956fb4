// The client environment's verbs of qel: `settings` shows the user's
// client settings (working-folder root, drive mapping, letter, team
// server) and, with options, changes them through the same settings pages
// and checks a plug-in's user meets; `log --follow` is the remote
// debugger's viewer: it prints the diagnostic log's records of this user's
// processes as they arrive (`--count N` stops after N, `--json` one
// object per line).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "QelHost.h"

namespace qelhost {

class EnvironmentVerbs {
public:
    explicit EnvironmentVerbs(CLI::App& app);
    std::vector<CLI::App*> Verbs() const { return {m_settings, m_log}; }
    std::vector<Verb> Table();
    CLI::App* LogCommand() const { return m_log; }
    // The viewer runs without the namespace service.
    int Log() const;

private:
    int Settings(Host& host);

    std::optional<std::string> m_root;
    std::optional<std::string> m_drive;
    std::optional<std::string> m_mapping;
    std::optional<std::string> m_server;
    bool m_follow = false;
    long m_count = 0;
    bool m_json = false;
    CLI::App* m_settings;
    CLI::App* m_log;
};

} // namespace qelhost
