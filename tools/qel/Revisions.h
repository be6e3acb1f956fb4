// Versions as users name them after a file's path: PATH@3, PATH@beta (a
// label), PATH@2027-01-03 or PATH@"2027-01-03 15:16" (the version of that
// time), PATH@latest. A name that holds "@" itself is reached with a
// trailing "@" (PATH@) or after "--" on the command line.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}
class CQelFile;
class CQelHistoryVersion;

namespace qelhost {

struct Revision {
    std::string path;
    std::string named; // what follows the "@"; "" when none was given: the latest
};

// The path and what follows its last "@"; "PATH@" is PATH with its own
// "@"s and no revision.
Revision SplitRevision(const std::string& text);

// The version of `file` that `named` names (a number, a label, a date or
// time, "latest"; "" the latest); a Failure naming what there is when
// none matches.
CQelHistoryVersion& ResolveRevision(CQelFile& file, const std::string& named);

// The paths (PATH, FOLDER, PARENT) of the parsed verb given after "--"
// that hold "@" get the trailing "@" that makes them plain names.
void MarkPlainNames(CLI::App& app, int argc, char** argv);

} // namespace qelhost
