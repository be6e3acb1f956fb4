// Local paths on qel's command line: an argument that names a node is a
// namespace path when it begins with "\Workspace" or "/Workspace" (any
// case); anything else is a local path, relative to the current folder,
// mapped offline to the namespace by the project mapper from the records
// of the projects loaded here. `qel map` shows the mapping.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QelHost.h"

namespace CLI {
class App;
}

namespace qelhost {

// "\Workspace", "/workspace/Art" and the root "/" or "\", not
// "/Workspaces" or "Art".
bool IsNamespacePath(const std::string& argument);
// The namespace path of a local path (relative to the current folder,
// links resolved where the text matches no working folder); none when it
// lies in no working folder of a project loaded here.
std::optional<std::string> MapLocalPath(const std::string& argument);

// Every node argument of the parsed verb (its options PATH, FOLDER and
// PARENT) as a namespace path; `qel status` without one shows the working
// folder it runs in. A local path in no working folder is a Failure (but
// for a project's name where the verb takes one, and an old-style
// "Workspace/…" without its leading slash).
void TranslateLocalPaths(CLI::App& app);

// `qel map LOCALPATH…`: the verb and what runs it, offline.
class MapVerb {
public:
    explicit MapVerb(CLI::App& app);
    CLI::App* Command() const { return m_map; }
    // One line per path: its namespace path, or "not managed"; 1 when a
    // path is not managed.
    int Run() const;

private:
    CLI::App* m_map = nullptr;
    std::vector<std::string> m_paths;
};

} // namespace qelhost
