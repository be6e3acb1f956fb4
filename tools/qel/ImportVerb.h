// qel import: local files and folder trees into a folder of the database
// in one command of the service (docs/service.md, "Import").
#pragma once

#include <string>
#include <vector>

class CQelDbFolder;
class CQelEventManager;

namespace qelhost {

struct ImportOptions {
    std::string comment;
    // Resumes an import: what is there with the same bytes is passed over.
    bool skipExisting = false;
    // No progress bar.
    bool quiet = false;
    // Where the service's progress comes from (null: no bar, no stop).
    CQelEventManager* events = nullptr;
};

// Prints what was imported; 0, 1 when files there already differ, or
// kExitInterrupted when Ctrl-C stopped it at a file boundary (what went in
// stays; --skip-existing goes on).
// Throws a Failure when the service refuses the import.
int ImportPaths(CQelDbFolder& folder, const std::vector<std::string>& paths, const ImportOptions& options);

} // namespace qelhost
