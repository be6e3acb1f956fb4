#include "qelplat/lasterror.h"

namespace win {
namespace {
// In the static TLS block: read and written around every string release.
[[gnu::tls_model("initial-exec")]] constinit thread_local DWORD t_lastError = 0;
} // namespace
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
} // namespace win
