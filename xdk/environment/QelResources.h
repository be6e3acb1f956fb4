// The string tables compiled into the library from the resource files of
// this folder (generate.cmake).
#pragma once

#include "qelplat/resource.h"

// QelIntegratorSDK.rc: the library's own texts, its exported resource table.
QEL_STRING_TABLE_EXPORT const win::QEL_STRING_TABLE QelStringTable;
// Common.rc: the English texts of the "Common" module.
extern const win::QEL_STRING_TABLE g_QelCommonStrings;
