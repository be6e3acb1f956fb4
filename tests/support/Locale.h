// Locales for the tests that check that the process locale changes nothing:
// an installed one where there is, otherwise one compiled below QEL_ROOT.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace qeltest {

// Compiles the German locale in `charset` below QEL_ROOT and points LOCPATH
// there; false when the system has no locale compiler or sources.
inline bool BuildGermanLocale(const std::string& charset, std::string* name) {
    const char* root = std::getenv("QEL_ROOT");
    if (!root) return false;
    const std::filesystem::path dir = std::filesystem::path(root) / "locale";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    *name = "de_DE." + charset;
    if (!std::filesystem::exists(dir / *name / "LC_TIME")) {
        const std::string command =
            "localedef -c -i de_DE -f " + charset + " '" + (dir / *name).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) < 0 || !std::filesystem::exists(dir / *name / "LC_TIME")) return false;
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    return true;
}

// Makes a locale whose decimal point is a comma the process locale; false
// when there is none. The caller puts "C" back.
inline bool SelectDecimalCommaLocale() {
    for (const char* installed : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, installed)) return true;
    std::string name;
    return BuildGermanLocale("UTF-8", &name) && std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

} // namespace qeltest
