// Maps a drive letter to a folder, as the client's drive mapper does: the
// letter's link QEL_ROOT/drives/<Letter> leads to the folder.
//   MapDrive Z: FOLDER    map (again) to FOLDER, an existing folder
//   MapDrive Z: /D        remove the mapping of Z
//   MapDrive --list FILE  write the mappings to FILE, "Z:\: => FOLDER" each
// Exit status 0 on success, 1 on a failure, 2 on a wrong call.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "qelplat/shell.h"

namespace fs = std::filesystem;

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "MapDrive: %s\nusage: MapDrive L: FOLDER | MapDrive L: /D | MapDrive --list FILE\n", why);
    return 2;
}

// Exactly one letter A-Z (either case) and a colon.
bool IsDriveArgument(const std::string& drive) {
    return drive.size() == 2 && drive[1] == ':' && std::isalpha(static_cast<unsigned char>(drive[0])) &&
           static_cast<unsigned char>(drive[0]) < 0x80;
}

int List(const char* file) {
    std::ofstream out(file, std::ios::trunc);
    if (!out) return 1;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::error_code ec;
        const fs::path link = win::DriveLinkPath(letter);
        const fs::path target = fs::read_symlink(link, ec);
        if (!ec) out << letter << ":\\: => " << target.string() << '\n';
    }
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--list") return List(argv[2]);
    if (argc != 3) return Usage("two arguments expected");
    const std::string drive = argv[1];
    if (!IsDriveArgument(drive)) return Usage("the drive is one letter A-Z and a colon");
    const fs::path link = win::DriveLinkPath(drive[0]);
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    const std::string folder = argv[2];
    if (folder == "/D" || folder == "/d") {
        if (!fs::is_symlink(link, ec)) return 1;
        return fs::remove(link, ec) ? 0 : 1;
    }
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "MapDrive: %s is no folder\n", folder.c_str());
        return 1;
    }
    if (fs::exists(fs::symlink_status(link, ec))) {
        if (!fs::is_symlink(link, ec)) return 1; // never replace what is no mapping
        fs::remove(link, ec);
    }
    fs::create_directory_symlink(fs::absolute(folder, ec), link, ec);
    return ec ? 1 : 0;
}
