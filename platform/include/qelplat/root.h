// The one directory below which every effect on the machine happens:
// $QEL_ROOT, or a per-user data folder when it is not set.
#pragma once

#include <filesystem>
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {
// Read anew on every call, so that tests may point it elsewhere.
std::filesystem::path QelRoot();
} // namespace win

QEL_PLATFORM_API_END
