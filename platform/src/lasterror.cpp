#include "qelplat/lasterror.h"

namespace win {
namespace {
// Read and written around every string release: reached through a TLS
// descriptor (CMakeLists.txt), which is a static offset when the library
// is loaded with its program and still works when a host loads it later.
constinit thread_local DWORD t_lastError = 0;
} // namespace
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
} // namespace win
