#include "qelplat/system.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "filename.h"
#include "qelplat/lasterror.h"
#include "qelplat/resource.h"

namespace win {

namespace {

// The value of `name`, or null when it is not set (or cannot be named).
const char* ValueOf(const char* name) {
    if (!name || !*name || std::strchr(name, '=')) return nullptr;
    return std::getenv(name);
}

// The longest module path asked for.
constexpr DWORD kMaxModulePath = 32768;

} // namespace

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
    const char* native = ValueOf(name);
    if (!native) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::string ansi;
    if (!detail::AnsiFromFileName(native, ansi)) return 0;
    const char* value = ansi.c_str();
    const std::size_t length = ansi.size();
    if (length >= 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!buffer || size <= length) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
}

BOOL GetComputerNameA(char* buffer, DWORD* size) {
    constexpr DWORD kBufferOverflow = 111; // ERROR_BUFFER_OVERFLOW
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string text;
    if (!detail::AnsiFromFileName(host, text)) return FALSE;
    if (!buffer || *size <= text.size()) {
        *size = static_cast<DWORD>(text.size() + 1);
        SetLastError(kBufferOverflow);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size());
    return TRUE;
}

std::string EnvironmentValue(const char* name, std::string_view fallback) {
    const char* native = ValueOf(name);
    std::string ansi;
    if (!native || !detail::AnsiFromFileName(native, ansi)) return std::string(fallback);
    return ansi;
}

std::string LibraryFileName(std::string_view baseName) { return std::string(baseName) + ".so"; }

std::string ModuleFolderOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(address), &module))
        return {};
    std::vector<char> path(256);
    for (;;) {
        const DWORD n = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size() - 1) {
            // Module paths are absolute; the folder is what precedes the
            // last separator.
            const std::string file(path.data(), n);
            const std::size_t slash = file.find_last_of('/');
            return slash == std::string::npos ? std::string() : file.substr(0, slash == 0 ? 1 : slash);
        }
        // Cut to the buffer (or filling it exactly): ask again with more room.
        if (path.size() >= kMaxModulePath) return {};
        path.resize(path.size() * 2);
    }
}

} // namespace win
