// What the client knows of its files at a glance: the derived properties
// "Locked By", "Locked On", "SMOT", "CMOT", "FileTimeServer" and
// "FileSizeServer" of files, and "GetFileStatuses", the status of many
// files of one project in one call (docs/service.md, "File status").
#pragma once

#include "model/CommandEngine.h"

namespace qelsvc {

CommandTable FileStatusCommands();

} // namespace qelsvc
