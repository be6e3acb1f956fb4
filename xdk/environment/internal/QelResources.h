// The string tables compiled into the library from the resource files of
// this folder (generate.cmake).
#pragma once

#include "qelplat/resource.h"

// QelIntegratorSDK.rc: the library's own texts, the string resources of
// its module (not exported: a host that links the library may export its
// own texts under the common name).
extern const win::QEL_STRING_TABLE g_QelLibraryStrings;
// Common.rc: the English texts of the "Common" module.
extern const win::QEL_STRING_TABLE g_QelCommonStrings;
