/*
 * Answers Win32-style file queries by name on a POSIX file system. Names arrive as 8-bit text of
 * the active code page and reach stat or std::filesystem as UTF-8. The attribute and short-name
 * queries share StatOf, which sets the last error when it fails, so they just return their own
 * failure value. No state is kept between calls.
 */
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
    // The conversion has already set the last error when it fails.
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
    // The owner's write bit decides, not what the caller may do: mode 0444 is read-only, while
    // 0644 leaves the mask at 0 and comes back as FILE_ATTRIBUTE_NORMAL.
    if ((status.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size) {
    struct stat status {};
    if (!StatOf(longPath, status)) return 0;
    std::size_t length = std::strlen(longPath);
    // The long name serves as its own short name. For 5 characters, a size of 5 returns 6, the
    // room needed with the terminator; a size of 6 copies and returns 5.
    if (!shortPath || size <= length) return static_cast<DWORD>(length + 1);
    // memmove, because the caller may pass one buffer as both source and target.
    std::memmove(shortPath, longPath, length + 1);
    return static_cast<DWORD>(length);
}

namespace {

constexpr long long kTicksPerSecond = 10000000;
constexpr long long kEpochTicks = 116444736000000000LL; // 1970-01-01 in ticks since 1601

FILETIME FileTimeOf(const struct timespec& time) {
    // One second and 250 ns after 1970 give 116444736000000000 + 10000000 + 2 ticks. The sum is
    // signed so that times before 1970 subtract.
    const unsigned long long ticks = static_cast<unsigned long long>(
        kEpochTicks + static_cast<long long>(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

BOOL GetFileAttributesExA(const char* path, GET_FILEEX_INFO_LEVELS level, void* information) {
    if (level != GetFileExInfoStandard || !information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status {};
    if (!StatOf(path, status)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes = GetFileAttributesA(path);
    data->ftCreationTime = FileTimeOf(status.st_ctim);
    data->ftLastAccessTime = FileTimeOf(status.st_atim);
    data->ftLastWriteTime = FileTimeOf(status.st_mtim);
    const auto size = static_cast<unsigned long long>(S_ISDIR(status.st_mode) ? 0 : status.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    return TRUE;
}

DWORD GetFinalPathNameA(const char* path, char* buffer, DWORD size) {
    std::string native;
    if (!path || !*path || !detail::FileNameFromAnsi(path, native)) {
        if (!path || !*path) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::filesystem::path given(native);
    if (!given.is_absolute()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::error_code ec;
    // Resolves links in the part of the path that exists and normalizes the rest, so the file need
    // not exist.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(given, ec);
    if (ec) resolved = given.lexically_normal();
    std::string text;
    if (!detail::AnsiFromFileName(resolved.string(), text)) return 0;
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

std::optional<std::filesystem::path> FileSystemPath(const char* path) {
    std::string native;
    // Null yields nullopt without a last error; an empty name converts to an empty path.
    if (!path || !detail::FileNameFromAnsi(path, native)) return std::nullopt;
    return std::filesystem::path(native);
}

} // namespace win
