// The calling thread's last-error value.
#pragma once

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {
DWORD GetLastError();
void SetLastError(DWORD code);
} // namespace win

QEL_PLATFORM_API_END
