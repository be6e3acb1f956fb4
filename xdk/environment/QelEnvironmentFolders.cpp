#include "environment/internal/QelEnvironmentFolders.h"

#include <cctype>
#include <fstream>
#include <string>
#include <system_error>

#include "environment/internal/QelRegistrySettings.h"
#include "qelplat/file.h"
#include "qelplat/process.h"
#include "qelplat/shell.h"
#include "qelplat/root.h"

namespace fs = std::filesystem;

std::optional<fs::path> QelFileSystemPath(const CQelString& path) {
    const char* text = path;
    if (text == nullptr || *text == '\0') return std::nullopt;
    return win::FileSystemPath(text);
}

bool QelPathExists(const CQelString& path) {
    const auto native = QelFileSystemPath(path);
    std::error_code ec;
    return native && fs::exists(fs::symlink_status(*native, ec));
}

bool QelIsFolder(const CQelString& path) {
    const auto native = QelFileSystemPath(path);
    std::error_code ec;
    return native && fs::is_directory(*native, ec);
}

bool QelCreateFolderWithParents(const CQelString& path) {
    std::string text = static_cast<const char*>(path) ? static_cast<const char*>(path) : "";
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);
    if (text.empty()) return false;
    if (text.size() == 2 && text[1] == ':') return std::isalpha(static_cast<unsigned char>(text[0])) != 0;
    if (text.size() == 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/')) {
        return std::isalpha(static_cast<unsigned char>(text[0])) != 0;
    }
    const auto native = win::FileSystemPath(text.c_str());
    if (!native) return false;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*native, ec))) return true;
    fs::create_directories(*native, ec);
    return fs::is_directory(*native, ec);
}

bool QelCanWriteFolder(const CQelString& folder) {
    const auto native = QelFileSystemPath(folder);
    if (!native) return false;
    fs::path probe = *native / "_qel_tempfile.tmp";
    std::error_code ec;
    while (fs::exists(fs::symlink_status(probe, ec))) probe += "~";
    // "x": made only if new, so an entry that appears meanwhile is never opened.
    std::FILE* file = std::fopen(probe.c_str(), "wx");
    if (file == nullptr) return false;
    std::fclose(file);
    fs::remove(probe, ec);
    return true;
}

CQelString QelDefaultWorkingRoot() { return CQelString(((win::QelRoot() / "korvaneWork").string() + "/").c_str()); }

CQelString QelClientProgram(const char* name) {
    const CQelRegistrySettings machine(win::HKEY_LOCAL_MACHINE, "Qel", "korvane");
    std::string dir = static_cast<const char*>(machine.GetString("", "ClientDir", ""));
    if (dir.empty()) return "";
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    return CQelString((dir + name).c_str());
}

CQelString QelSubstitutedTarget(char letter) {
    const CQelString program = QelClientProgram("MapDrive");
    if (program.IsEmpty()) return "";
    char folder[1024] = {};
    const win::DWORD n = win::GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder) return "";
    // A fresh file of a unique name: nobody can have placed one to be read.
    const std::string list = win::CreateUniqueFileA(folder, "qel");
    if (list.empty()) return "";
    win::ProcessId process = 0;
    std::string target;
    if (win::CreateProcessArgv(program, {"--list", list}, nullptr, &process) && win::WaitForProcess(process) == 0) {
        std::ifstream in(list);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() ||
                std::toupper(static_cast<unsigned char>(line[0])) != std::toupper(static_cast<unsigned char>(letter))) {
                continue;
            }
            const std::size_t arrow = line.find(" => ");
            if (arrow != std::string::npos) target = line.substr(arrow + 4);
            break;
        }
    }
    std::error_code ec;
    fs::remove(list, ec);
    return CQelString(target.c_str());
}
