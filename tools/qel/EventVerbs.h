// The event and menu verbs of qel: `watch [EVENT…]` prints the namespace's
// events as they arrive (from this client root's other processes, and from
// other client roots for the projects loaded here) until Ctrl-C, `--json`
// one object per line; `menu PATH` shows the context menu of PATH (greyed
// and default entries marked) and `menu PATH ENTRY` runs an entry, named
// by its key or caption.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "QelHost.h"

namespace qelhost {

class EventVerbs {
public:
    explicit EventVerbs(CLI::App& app);
    std::vector<CLI::App*> Verbs() const { return {m_watch, m_menu}; }
    std::vector<Verb> Table();

private:
    int Watch(Host& host);
    int Menu(Host& host);

    std::vector<std::string> m_events;
    bool m_json = false;
    long m_count = 0;
    std::string m_path;
    std::string m_entry;
    CLI::App* m_watch;
    CLI::App* m_menu;
};

} // namespace qelhost
