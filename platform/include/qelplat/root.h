// The one directory below which every effect on the machine happens:
// $QEL_ROOT, or a per-user data folder when it is not set.
#pragma once

#include <filesystem>

namespace win {
// Read anew on every call, so that tests may point it elsewhere.
std::filesystem::path QelRoot();
} // namespace win
