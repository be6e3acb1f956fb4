/*
 * Supplies the version as a static literal that callers must not free.
 */
#include "foundation/QelVersion.h"

namespace Qel {
const char* LibraryVersionText() { return "1.2.3"; }
} // namespace Qel
