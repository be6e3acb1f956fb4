// Carrying registry-file operations out on the registry below QEL_ROOT, and
// reading keys back for writing them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RegFile.h"

namespace qelreg {

// Carries the operations out in order, as one registry batch: each hive
// they change is written once, with all of them or none (see
// win::RegistryBatch). Deleting a key or value that does not exist is no
// failure. A failing operation tells its line and changes nothing; a
// failed write has line 0.
std::optional<Error> Apply(const std::vector<Operation>& operations);
// The same with every change written to its hive by itself: what went
// before a failure stays done.
std::optional<Error> ApplyEach(const std::vector<Operation>& operations);

// Reads `key` (and with `recursive` every key below it, depth first in
// enumeration order) into `out`; a Win32 error number on failure.
win::LSTATUS Read(const KeyName& key, bool recursive, std::vector<Key>& out);

// A value's name for messages: quoted, or "the default value".
std::string ValueLabel(const std::u16string& name);

// A short text for a Win32 error number of the registry.
std::string ErrorText(win::LSTATUS status);

} // namespace qelreg
