#include "mapping/internal/QelMapperRegistry.h"

#include <cstring>
#include <vector>

namespace qelmapping {

std::string ReadText(win::HKEY key, const char* name) {
    // The size first, then the data; a value that grows in between is
    // asked again with its new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        win::DWORD bytes = 0;
        if (win::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &bytes) != win::ERROR_SUCCESS) return {};
        std::vector<char> data(static_cast<std::size_t>(bytes) + 1, '\0');
        win::DWORD read = bytes;
        const win::LSTATUS status =
            win::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<win::BYTE*>(data.data()), &read);
        if (status == win::ERROR_MORE_DATA) continue;
        if (status != win::ERROR_SUCCESS) return {};
        data[read < bytes ? read : bytes] = '\0';
        return std::string(data.data()); // up to the first terminator the data holds
    }
    return {};
}

CQelString ReadString(win::HKEY key, const char* name) {
    const std::string text = ReadText(key, name);
    return CQelString(text.c_str());
}

win::DWORD ReadDword(win::HKEY key, const char* name, win::DWORD fallback) {
    win::DWORD value = 0;
    win::DWORD bytes = sizeof value;
    if (win::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<win::BYTE*>(&value), &bytes) !=
            win::ERROR_SUCCESS ||
        bytes != sizeof value) {
        return fallback;
    }
    return value;
}

bool WriteUserDword(const char* subKey, const char* name, win::DWORD value) {
    win::HKEY key = nullptr;
    if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, subKey, 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                             win::KEY_READ | win::KEY_WRITE, nullptr, &key, nullptr) != win::ERROR_SUCCESS) {
        return false;
    }
    const bool written = win::RegSetValueExA(key, name, 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&value),
                                             sizeof value) == win::ERROR_SUCCESS;
    win::RegCloseKey(key);
    return written;
}

win::DWORD ReadUserDword(const char* subKey, const char* name, win::DWORD fallback) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_CURRENT_USER, subKey, 0, win::KEY_READ, &key) != win::ERROR_SUCCESS) {
        return fallback;
    }
    const win::DWORD value = ReadDword(key, name, fallback);
    win::RegCloseKey(key);
    return value;
}

} // namespace qelmapping
