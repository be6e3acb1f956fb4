// The client's project records in the registry, as tests state them: each
// test starts with an empty "Workspace" key and writes the values it needs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "WideText.h"
#include "foundation/QelString.h"
#include "qelplat/registry.h"

namespace qeltest {

inline constexpr const char* kWorkspaceKey = "Software\\Qel\\korvane_client\\Workspace";
inline constexpr const char* kIntegrationsKey = "Software\\Qel\\korvane_client\\Integrations";

inline std::u16string Text16(const CQelString& s) { return U(static_cast<const unsigned short*>(s)); }

// HKCU\`key` gets the string values, the key made when missing.
inline void WriteStrings(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values) {
    win::HKEY handle = nullptr;
    ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr,
                                   &handle, nullptr),
              0);
    for (const auto& [name, value] : values) {
        ASSERT_EQ(
            win::RegSetValueExA(handle, name.c_str(), 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                                static_cast<win::DWORD>(value.size() + 1)),
            0);
    }
    win::RegCloseKey(handle);
}

inline void WriteDword(const std::string& key, const std::string& name, win::DWORD value) {
    win::HKEY handle = nullptr;
    ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr,
                                   &handle, nullptr),
              0);
    ASSERT_EQ(win::RegSetValueExA(handle, name.c_str(), 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&value),
                                  sizeof value),
              0);
    win::RegCloseKey(handle);
}

// HKCU\`key`\`name` as a DWORD; `fallback` when missing.
inline win::DWORD ReadDword(const std::string& key, const std::string& name, win::DWORD fallback) {
    win::DWORD value = 0;
    win::DWORD bytes = sizeof value;
    if (win::RegGetValueA(win::HKEY_CURRENT_USER, key.c_str(), name.c_str(), win::RRF_RT_DWORD, nullptr, &value,
                          &bytes) != 0) {
        return fallback;
    }
    return value;
}

// The project `name`'s record: its values below the "Workspace" key.
inline void WriteProject(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) {
    WriteStrings(std::string(kWorkspaceKey) + "\\" + name, values);
}

// Every test begins without project records and without stored answers
// of the connect question.
inline void ClearMappingRegistry() {
    static_cast<void>(win::RegDeleteTreeA(win::HKEY_CURRENT_USER, kWorkspaceKey));
    static_cast<void>(win::RegDeleteTreeA(win::HKEY_CURRENT_USER, kIntegrationsKey));
}

} // namespace qeltest
