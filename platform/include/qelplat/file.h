// File-system queries of the paths the library handles: attributes and the
// short form of a path. Paths are 8-bit text in the active code page (a
// path with "/" separators names the Linux file); they reach the file
// system as UTF-8, and a path the code page cannot spell fails with
// ERROR_NO_UNICODE_TRANSLATION.
#pragma once

#include <filesystem>
#include <optional>

#include "qelplat/types.h"

#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN
namespace win {

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;

// The attributes of an existing file or directory; INVALID_FILE_ATTRIBUTES
// (and the thread's last error) when there is none.
DWORD GetFileAttributesA(const char* path);

// What GetFileAttributesExA tells of a file (GetFileExInfoStandard).
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime; // the time of the last status change: Linux keeps no creation time
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
// The attributes, times and size of an existing file or directory (links
// followed); FALSE with the last error set when there is none.
BOOL GetFileAttributesExA(const char* path, GET_FILEEX_INFO_LEVELS level, void* information);

// The path with every symbolic link and every "." and ".." resolved, for
// as much of it as exists (the rest appended as it is): the folder a link
// leads into. The length written without the terminator; the size needed
// (terminator included) when `size` is too small; 0 with the last error
// set for an empty or relative path.
DWORD GetFinalPathNameA(const char* path, char* buffer, DWORD size);

// Linux has no short names: the short form of an existing path is the path
// itself. The number of bytes written without the terminator; the size
// needed (terminator included) when `size` is too small; 0 with the last
// error set when the path does not exist.
DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size);

// The file an 8-bit path of the active code page names, as the functions
// above find it; nothing (ERROR_NO_UNICODE_TRANSLATION as last error) when
// the code page cannot spell it. For tools that take paths as 8-bit text.
std::optional<std::filesystem::path> FileSystemPath(const char* path);

} // namespace win
QEL_PLATFORM_API_END
