/*
 * Takes the data folder from the first non-empty of QEL_ROOT, XDG_DATA_HOME and HOME, or else the
 * temporary directory. The folder is created if needed, but a failed creation is ignored and the
 * path still returned.
 */
#include "qelplat/root.h"

#include <cstdlib>
#include <system_error>

namespace win {

std::filesystem::path QelRoot() {
    std::filesystem::path root;
    if (const char* env = std::getenv("QEL_ROOT"); env && *env) {
        root = env;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        root = std::filesystem::path(data) / "qel-korvane";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        root = std::filesystem::path(home) / ".local" / "share" / "qel-korvane";
    } else {
        root = std::filesystem::temp_directory_path() / "qel-korvane";
    }
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    return root;
}

} // namespace win
