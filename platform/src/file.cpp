#include "qelplat/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "filename.h"
#include "qelplat/lasterror.h"

namespace win {

namespace {

DWORD ErrorOfErrno(int error) {
    switch (error) {
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        default:
            return ERROR_FILE_NOT_FOUND;
    }
}

// The file's status; false (last error set) when it cannot be read.
bool StatOf(const char* path, struct stat& status) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string native;
    if (!detail::FileNameFromAnsi(path, native)) return false;
    if (::stat(native.c_str(), &status) != 0) {
        SetLastError(ErrorOfErrno(errno));
        return false;
    }
    return true;
}

} // namespace

DWORD GetFileAttributesA(const char* path) {
    struct stat status {};
    if (!StatOf(path, status)) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((status.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size) {
    struct stat status {};
    if (!StatOf(longPath, status)) return 0;
    std::size_t length = std::strlen(longPath);
    if (!shortPath || size <= length) return static_cast<DWORD>(length + 1);
    std::memmove(shortPath, longPath, length + 1);
    return static_cast<DWORD>(length);
}

std::optional<std::filesystem::path> FileSystemPath(const char* path) {
    std::string native;
    if (!path || !detail::FileNameFromAnsi(path, native)) return std::nullopt;
    return std::filesystem::path(native);
}

} // namespace win
