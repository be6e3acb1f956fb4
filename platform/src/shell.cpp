#include "qelplat/shell.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <system_error>

#include "filename.h"
#include "qelplat/lasterror.h"
#include "qelplat/root.h"

namespace win {

namespace {

namespace fs = std::filesystem;

DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (buffer == nullptr || size < needed) return needed;
    std::memcpy(buffer, text.c_str(), needed);
    return needed - 1;
}

} // namespace

fs::path DriveLinkPath(char letter) {
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    if (upper < 'A' || upper > 'Z') return {};
    return QelRoot() / "drives" / std::string(1, static_cast<char>(upper));
}

UINT GetDriveTypeA(const char* rootPath) {
    if (rootPath == nullptr || rootPath[0] == '\0' || rootPath[1] != ':') return DRIVE_UNKNOWN;
    const char rest = rootPath[2];
    if (rest != '\0' && !((rest == '\\' || rest == '/') && rootPath[3] == '\0')) return DRIVE_UNKNOWN;
    const fs::path link = DriveLinkPath(rootPath[0]);
    if (link.empty()) return DRIVE_UNKNOWN;
    std::error_code ec;
    return fs::is_directory(link, ec) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

DWORD GetTempPathA(DWORD size, char* buffer) {
    const fs::path folder = QelRoot() / "Temp";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string ansi;
    if (!detail::AnsiFromFileName(folder.string() + "/", ansi)) return 0;
    return CopyOut(ansi, buffer, size);
}

std::string CreateUniqueFileA(const char* folder, const char* prefix) {
    std::string native;
    if (folder == nullptr || !detail::FileNameFromAnsi(folder, native)) return {};
    std::string prefixNative;
    if (prefix == nullptr || !detail::FileNameFromAnsi(prefix, prefixNative) ||
        prefixNative.find('/') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    if (!native.empty() && native.back() != '/') native += '/';
    std::string name = native + prefixNative + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    ::close(fd);
    std::string ansi;
    if (!detail::AnsiFromFileName(name, ansi)) {
        ::unlink(name.c_str());
        return {};
    }
    return ansi;
}

fs::path StartupFolder() {
    const fs::path folder = QelRoot() / "config" / "autostart";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

} // namespace win
