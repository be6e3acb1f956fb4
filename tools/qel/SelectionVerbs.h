// The namespace's global selection on qel's command line: `qel select
// PATH…` makes it those objects (--add adds them, --remove takes them out,
// --clear empties it), `qel selection` shows it. The selection is the
// client root's: another qel (or a plug-in) of the same client root sees
// it and hears it change ("SelectionChanged"). Every verb that takes
// several paths takes --selection for the objects selected.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "QelHost.h"

namespace qelhost {

class SelectionVerbs {
public:
    // Made after the other verbs: gives them --selection (AddSelectionFlags).
    explicit SelectionVerbs(CLI::App& app);
    std::vector<CLI::App*> Verbs() const { return {m_select, m_selection}; }
    std::vector<Verb> Table();

private:
    int Select(Host& host);
    int Show(Host& host);

    std::vector<std::string> m_paths;
    bool m_add = false;
    bool m_remove = false;
    bool m_clear = false;
    bool m_json = false;
    CLI::App* m_select;
    CLI::App* m_selection;
};

// Gives every verb whose PATH takes several paths the flag --selection;
// their PATH is then required only without it. Call when all verbs are made.
void AddSelectionFlags(CLI::App& app);
// The selected paths after those on the command line, for the parsed verb
// given --selection (a Failure when nothing is selected).
void ExpandSelection(CLI::App& app, Host& host);

} // namespace qelhost
