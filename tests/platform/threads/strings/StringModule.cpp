// A shared object with one long string resource, loaded and unloaded by
// the tests of string loading while modules come and go.
#include <cstring>

#include "qelplat/resource.h"

namespace {

constexpr std::uint32_t kLength = 65535;
char g_text[kLength + 1];

__attribute__((constructor)) void FillText() { std::memset(g_text, 'x', kLength); }

const win::QEL_STRING_ENTRY kEntries[] = {{1u, kLength, g_text}};

} // namespace

QEL_STRING_TABLE_EXPORT const win::QEL_STRING_TABLE QelStringTable = {win::QEL_STRING_TABLE_MAGIC, 1u, kEntries};
