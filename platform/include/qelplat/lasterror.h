// The calling thread's last-error value.
#pragma once

#include "types.h"

namespace win {
DWORD GetLastError();
void SetLastError(DWORD code);
} // namespace win
