// Carrying registry-file operations out on the registry below QEL_ROOT, and
// reading keys back for writing them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RegFile.h"

namespace qelreg {

// Carries the operations out in order. Deleting a key or value that does
// not exist is no failure. A hive that cannot be read fails before any
// change; a later failure stops there (what went before stays done) and
// tells its line.
std::optional<Error> Apply(const std::vector<Operation>& operations);

// Reads `key` (and with `recursive` every key below it, depth first in
// enumeration order) into `out`; a Win32 error number on failure.
win::LSTATUS Read(const KeyName& key, bool recursive, std::vector<Key>& out);

// A value's name for messages: quoted, or "the default value".
std::string ValueLabel(const std::u16string& name);

// A short text for a Win32 error number of the registry.
std::string ErrorText(win::LSTATUS status);

} // namespace qelreg
