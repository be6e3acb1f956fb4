// The import of local files and folder trees into the database in one
// command: every source is planned first (the folders walked without
// following any symbolic link, ".qelignore" patterns applied, the store's
// own places left out: its databases, objects and registry), names that
// one folder would hold twice ignoring case refuse the whole import before
// anything is written, and then each file goes in through Model::Import
// in the command's one transaction.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/NamespaceModel.h"

namespace qelsvc {

struct ImportRequest {
    std::vector<std::filesystem::path> sources; // local files and folders
    Text name;                                  // the name of a single source in the database ("" its own)
    Text comment;
    // Items already there: a file with the same bytes is passed over, one
    // with other bytes reported, a folder imported into. Without it, an
    // item already there refuses the import.
    bool skipExisting = false;
    // Called with the files imported so far and all of them.
    std::function<void(std::size_t done, std::size_t total)> progress;
};

struct ImportReport {
    // Local paths of names one folder would hold twice ignoring case, and
    // (without skipExisting) of items already there: nothing was imported.
    std::vector<std::string> collisions;
    std::vector<std::string> differing; // already there with other bytes (skipExisting)
    std::vector<std::string> leftOut;   // links, names no node may have, no file or folder, the store's places
    std::size_t imported = 0;
    std::size_t passedOver = 0;
    Text lastPath; // the namespace path of the last new file
};

// S_OK; S_FALSE when files were reported as differing; kAlreadyExists
// with `report.collisions`; kNoWorkingCopy for a source that is not there
// or is neither a file nor a folder; kAccessDenied for a source in one of
// the store's places; the model's results otherwise.
[[nodiscard]] win::HRESULT ImportSources(Model& model, Node& target, const ImportRequest& request,
                                         ImportReport& report);

} // namespace qelsvc
