// File names between the platform's text and the file system. Names on
// disk are UTF-8; 8-bit names of the platform are text of the active code
// page. Every name crosses through 16-bit text, so a name means the same
// file whichever code page is active; a name that has no spelling on the
// other side fails with ERROR_NO_UNICODE_TRANSLATION (set as last error).
#pragma once

#include <cstddef>
#include <string>

#include "qelplat/types.h"

namespace win::detail {

// A zero-terminated name in the active code page as the file system's name.
bool FileNameFromAnsi(const char* name, std::string& utf8);
// `units` of 16-bit text as the file system's name.
bool FileNameFromWide(const WCHAR* name, std::size_t units, std::string& utf8);
// A name of the file system in the active code page.
bool AnsiFromFileName(const std::string& utf8, std::string& ansi);

} // namespace win::detail
