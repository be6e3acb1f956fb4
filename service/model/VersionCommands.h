// The version-control commands of the reference service (check out, check
// in, get latest, undo, import, rename, delete, folders, references,
// versions and labels). The meaning of their parameter slots is described
// in docs/service.md ("Version-control commands").
#pragma once

#include "model/CommandEngine.h"

namespace qelsvc {

// Refused check-ins without a comment where the project asks for one.
constexpr win::HRESULT kCommentRequired = static_cast<win::HRESULT>(0x8007000Du); // ERROR_INVALID_DATA

CommandTable VersionControlCommands();

// Seconds since 1970 from the namespace's time text (decimal 100-ns ticks
// since 1601); false when the text is not such a number.
bool ParseStorageTime(std::u16string_view text, long long& seconds);

} // namespace qelsvc
