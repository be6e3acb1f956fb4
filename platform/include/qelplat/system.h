// What the library asks of the system it runs on: environment variables,
// the file names of loadable libraries, the folder of a loaded module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "export.h"
#include "types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// As the Windows function: the value of `name` as text of the active code
// page (the process environment holds UTF-8) copied with its terminator into `buffer`, and its
// length without the terminator returned. When `size` is too small the
// size needed (with the terminator) is returned and nothing is copied. A
// variable that is not set gives 0 with ERROR_ENVVAR_NOT_FOUND; a null or
// empty name, or a name with '=', counts as not set; a value the code page
// cannot spell gives 0 with ERROR_NO_UNICODE_TRANSLATION.
DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);

// As the Windows function: the computer's name (the host name) as text of
// the active code page with its terminator in `buffer`, whose size
// `*size` holds; on success `*size` becomes the length without the
// terminator. A buffer too small: FALSE with ERROR_BUFFER_OVERFLOW and
// `*size` the size needed.
BOOL GetComputerNameA(char* buffer, DWORD* size);

// The value of an environment variable in the active code page, or
// `fallback` when it is not set (or cannot be spelled).
std::string EnvironmentValue(const char* name, std::string_view fallback = {});

// The file name that a loadable library called `baseName` has here
// ("Common_DE" -> "Common_DE.so").
std::string LibraryFileName(std::string_view baseName);

// The absolute folder of the module (shared object or main program) that
// holds `address`, as 8-bit text of the active code page (what the A
// functions take); empty when no module holds it.
std::string ModuleFolderOf(const void* address);

} // namespace win

QEL_PLATFORM_API_END
