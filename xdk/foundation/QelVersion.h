// The library's own version, checked by hosts and by the integrator.
#pragma once
#include "foundation/QelExport.h"

namespace Qel {
// "1.2.3"
QEL_XDK_API const char* LibraryVersionText();
constexpr int kLibraryVersionMajor = 1;
constexpr int kLibraryVersionMinor = 2;
constexpr int kLibraryVersionPatch = 3;
} // namespace Qel
