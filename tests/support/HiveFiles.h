// The registry's hive files as another process meets them on disk.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qelplat/root.h"

namespace qeltest {

// The files of the user's and the machine's hives, one after the other.
inline std::string HiveBytes() {
    std::string bytes;
    for (const char* name : {"HKCU.hive", "HKLM.hive"}) {
        std::ifstream in(win::QelRoot() / "registry" / name, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
        bytes += '|';
    }
    return bytes;
}

} // namespace qeltest
