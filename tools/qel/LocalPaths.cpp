#include "LocalPaths.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "QelMapper.h"

namespace qelhost {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkspace = "workspace";

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// Whether `text` begins with the component "Workspace" (any case).
bool BeginsWithWorkspace(std::string_view text) {
    if (text.size() < kWorkspace.size()) return false;
    for (std::size_t i = 0; i < kWorkspace.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kWorkspace[i]) return false;
    }
    return text.size() == kWorkspace.size() || IsSlash(text[kWorkspace.size()]);
}

// The one mapper of the run: the records are read once.
CQelMapper& Mapper() {
    static CQelMapper mapper;
    static const bool loaded = mapper.InitInstance(nullptr, eInit_ConnectAlways);
    static_cast<void>(loaded);
    return mapper;
}

// Whether the project of a namespace path ("\\Workspace\\<project>\\…") is
// recorded as unloaded here.
bool InUnloadedProject(const std::string& namespacePath, std::string& project) {
    static const std::vector<CQelMapperInfo> records = [] {
        CQelArray<CQelMapperInfo> infos;
        Mapper().GetManagedPaths(infos);
        std::vector<CQelMapperInfo> out;
        for (long i = 0; i < infos.GetSize(); ++i) out.push_back(infos.GetAt(i));
        return out;
    }();
    const std::string prefix = "\\Workspace\\";
    if (namespacePath.compare(0, prefix.size(), prefix) != 0) return false;
    project = namespacePath.substr(prefix.size(), namespacePath.find('\\', prefix.size()) - prefix.size());
    for (const CQelMapperInfo& info : records) {
        if (info.bUnloaded && Q(project).CompareNoCase(info.strProjectName) == 0) return true;
    }
    return false;
}

// The argument as an absolute local path ("." and ".." resolved in the
// text; a trailing slash kept).
std::string AbsoluteLocal(const std::string& argument) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(argument), ec);
    if (ec) return argument;
    std::string text = absolute.lexically_normal().string();
    // "dir/." normalises to "dir/": a folder named as itself is the folder.
    if (text.size() > 1 && text.back() == '/' && !IsSlash(argument.back())) text.pop_back();
    return text;
}

// "file@3", "file@beta", "file@2027-01-03": the file and its revision
// ("@3"), when the argument is no local file of that name; "file@" is the
// file "file" with an "@" kept for the revision parser (a name that holds
// "@" itself).
std::pair<std::string, std::string> VersionSuffix(const std::string& argument) {
    const std::size_t at = argument.rfind('@');
    if (at == std::string::npos || argument.find_first_of("/\\", at) != std::string::npos) return {argument, ""};
    std::error_code ec;
    if (at + 1 != argument.size() && fs::exists(fs::path(argument), ec)) return {argument, ""};
    return {argument.substr(0, at), argument.substr(at)};
}

// What a node argument stands for: itself as a namespace path, else the
// namespace path it maps to. `mayBeProjectName`: a plain name that maps to
// nothing is a project's name.
std::string NamespaceArgument(const std::string& argument, bool mayBeProjectName) {
    // "@3" alone: a version of the path given before it.
    if (IsNamespacePath(argument) || argument.starts_with("@")) return argument;
    std::error_code ec;
    const bool plainName = std::none_of(argument.begin(), argument.end(), IsSlash);
    // A project's name, unless a file or folder here has that name.
    if (mayBeProjectName && plainName && !fs::exists(fs::path(argument), ec)) return argument;
    const auto [local, suffix] = VersionSuffix(argument);
    if (std::optional<std::string> mapped = MapLocalPath(local)) {
        std::string project;
        if (InUnloadedProject(*mapped, project)) {
            throw Failure(argument + " lies in the working folder of project " + project +
                          ", which is not loaded here; `qel project load " + project + "` loads it");
        }
        return *mapped + suffix;
    }
    if (BeginsWithWorkspace(argument)) return argument; // "Workspace/Art", as before local paths
    throw Failure(argument + " (" + AbsoluteLocal(local) +
                  ") is in no working folder of a project loaded here; namespace paths begin with /Workspace, "
                  "and `qel map PATH` tells where a local path belongs");
}

bool IsNodeOption(const CLI::Option& option) {
    const std::string& name = option.get_name();
    return option.get_positional() && (name == "PATH" || name == "FOLDER" || name == "PARENT");
}

void Translate(CLI::App& verb) {
    // "qel label add" names a file or a project.
    const bool mayBeProjectName =
        verb.get_name() == "add" && verb.get_parent() && verb.get_parent()->get_name() == "label";
    for (CLI::Option* option : verb.get_options()) {
        if (!IsNodeOption(*option)) continue;
        std::vector<std::string> values = option->results();
        if (values.empty() && verb.get_name() == "status") {
            // In a working folder, `qel status` is about that folder.
            if (std::optional<std::string> here = MapLocalPath(".")) values.push_back(*here);
        }
        if (values.empty()) continue;
        option->clear();
        for (const std::string& value : values) option->add_result(NamespaceArgument(value, mayBeProjectName));
        option->run_callback();
    }
    for (CLI::App* sub : verb.get_subcommands()) Translate(*sub);
}

} // namespace

bool IsNamespacePath(const std::string& argument) {
    // A lone slash is the namespace's root (no working folder is "/").
    if (argument.size() == 1 && IsSlash(argument[0])) return true;
    return !argument.empty() && IsSlash(argument[0]) && BeginsWithWorkspace(std::string_view(argument).substr(1));
}

std::optional<std::string> MapLocalPath(const std::string& argument) {
    CQelString namespacePath;
    if (!Mapper().MapManagedPath(Q(AbsoluteLocal(argument)), namespacePath)) return std::nullopt;
    return Utf8(namespacePath);
}

void TranslateLocalPaths(CLI::App& app) {
    for (CLI::App* verb : app.get_subcommands()) Translate(*verb);
}

MapVerb::MapVerb(CLI::App& app) {
    m_map = app.add_subcommand("map", "the namespace path of each local path, or \"not managed\" (offline)");
    m_map->add_option("LOCALPATH", m_paths, "local paths, relative to the current folder")->required();
}

int MapVerb::Run() const {
    int status = 0;
    for (const std::string& path : m_paths) {
        if (std::optional<std::string> mapped = MapLocalPath(path)) {
            std::cout << *mapped << '\n';
        } else {
            std::cout << "not managed\n";
            status = 1;
        }
    }
    return status;
}

} // namespace qelhost
