// The files in working folders that are no items of the namespace, as a
// status shows them beside the files it knows.
#pragma once

#include <filesystem>
#include <vector>

#include "model/NamespaceModel.h"

namespace qelsvc {

struct UntrackedFile {
    Text path;                   // the namespace path it would have
    std::filesystem::path local; // where it lies
};

// In the working folders of `folders` (a project or folder and those
// below it, as Model::FilesWithWorkingFiles gives them, the item first):
// each regular file that no item names (ignoring case), in the order of
// the tree. Left out: what a ".qelignore" of that folder or one above it
// (up to the project's folder) names, symbolic links (never followed),
// what is neither file nor folder, names that are no UTF-8, and what lies
// where no copies of the project may (Model::MayHoldCopies).
std::vector<UntrackedFile> UntrackedBelow(Model& model, const std::vector<FolderBelow>& folders);

} // namespace qelsvc
