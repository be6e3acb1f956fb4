/*
 * Reads and writes single registry values below one application's key. Each operation builds the
 * section's path, opens the key, does its one job and closes the key again, so no handle or cached
 * value is shared between calls. Read failures end in the caller's fallback, while write failures
 * are returned as a nonzero code.
 */
#include "environment/internal/QelRegistrySettings.h"

#include <string>
#include <vector>

namespace {

// Opens `key` below `hive`, making each missing level on the way.
win::HKEY OpenSection(win::HKEY hive, const std::string& key, win::REGSAM access) {
    win::HKEY opened = nullptr;
    // Create also opens an existing key, so even a read leaves the section's key behind. The
    // caller must close the handle it gets.
    if (win::RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, access, nullptr, &opened, nullptr) !=
        win::ERROR_SUCCESS) {
        return nullptr;
    }
    return opened;
}

} // namespace

std::string CQelRegistrySettings::SectionKey(const char* section) const {
    std::string key = std::string("Software\\") + m_company + "\\" + m_application;
    // A null or empty section means the application's own key; otherwise "S" gives
    // "Software\<company>\<app>\S".
    if (section && *section) key += std::string("\\") + section;
    return key;
}

CQelString CQelRegistrySettings::GetString(const char* section, const char* name, const CQelString& fallback) const {
    win::HKEY key = OpenSection(m_hive, SectionKey(section), win::KEY_READ);
    if (!key) return fallback;
    win::DWORD size = 0;
    CQelString result = fallback;
    // The first query asks only for the size. If the value grows before the second one, that query
    // fails and the fallback stands.
    if (win::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == win::ERROR_SUCCESS) {
        // The extra zero byte terminates data stored without one: "abc" stored as 3 bytes gets a
        // buffer of 4.
        std::vector<char> data(size + 1, '\0');
        if (win::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<win::BYTE*>(data.data()), &size) ==
            win::ERROR_SUCCESS) {
            result = CQelString(data.data());
            // A value that exists but is empty must come back as "", not as a null string.
            if (result.IsNull()) result = "";
        }
    }
    win::RegCloseKey(key);
    return result;
}

unsigned long CQelRegistrySettings::GetInt(const char* section, const char* name, unsigned long fallback) const {
    win::HKEY key = OpenSection(m_hive, SectionKey(section), win::KEY_READ);
    if (!key) return fallback;
    win::DWORD value = 0;
    win::DWORD size = sizeof value;
    // Data of another length than a double word is refused, so a shorter value cannot pass as a
    // partly filled number.
    const bool read = win::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<win::BYTE*>(&value), &size) ==
                          win::ERROR_SUCCESS &&
                      size == sizeof value;
    win::RegCloseKey(key);
    return read ? value : fallback;
}

long CQelRegistrySettings::WriteString(const char* section, const char* name, const CQelString& value) const {
    win::HKEY key = OpenSection(m_hive, SectionKey(section), win::KEY_READ | win::KEY_WRITE);
    if (!key) return -1;
    // A null string is stored as empty text, since std::string cannot be built from a null
    // pointer.
    const std::string text = static_cast<const char*>(value) ? static_cast<const char*>(value) : "";
    // The size counts the terminating zero, as REG_SZ data should: "abc" is written as 4 bytes.
    const long rc = win::RegSetValueExA(key, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(text.c_str()),
                                        static_cast<win::DWORD>(text.size() + 1));
    win::RegCloseKey(key);
    return rc;
}

long CQelRegistrySettings::WriteInt(const char* section, const char* name, unsigned long value) const {
    win::HKEY key = OpenSection(m_hive, SectionKey(section), win::KEY_READ | win::KEY_WRITE);
    if (!key) return -1;
    // Where unsigned long is wider than a DWORD, only the low 32 bits are stored.
    const win::DWORD data = static_cast<win::DWORD>(value);
    const long rc =
        win::RegSetValueExA(key, name, 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&data), sizeof data);
    win::RegCloseKey(key);
    return rc;
}
