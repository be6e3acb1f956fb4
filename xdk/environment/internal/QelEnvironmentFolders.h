// Folders and files of the client environment, shared by the environment
// and its settings wizard. Paths are 8-bit text of the active code page.
#pragma once

#include <filesystem>
#include <optional>

#include "foundation/QelString.h"

// The file-system path of `path`; nothing when the code page cannot spell it.
std::optional<std::filesystem::path> QelFileSystemPath(const CQelString& path);
bool QelPathExists(const CQelString& path);
bool QelIsFolder(const CQelString& path);
// Creates the folder `path` names with every missing parent; true when it
// exists afterwards. A bare drive root ("Z:\") is never created.
bool QelCreateFolderWithParents(const CQelString& path);
// Whether a new file can be made in `folder`: a probe "_qel_tempfile.tmp"
// (with "~" appended while an entry of that name exists) is created only
// if new, then removed again.
bool QelCanWriteFolder(const CQelString& folder);
// The working-folder root offered when none is stored (below QEL_ROOT).
CQelString QelDefaultWorkingRoot();
// A client program in the folder "ClientDir" names; "" when none is set.
CQelString QelClientProgram(const char* name);
// The folder drive letter `letter` stands for as the mapping program
// lists it; "" when it is not mapped or the list cannot be made.
CQelString QelSubstitutedTarget(char letter);
