#include "model/UntrackedFiles.h"

#include <algorithm>
#include <set>
#include <string>

#include "model/IgnoreRules.h"
#include "model/StoreError.h"
#include "model/Text.h"
#include "model/WorkingFiles.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// As deep as an import goes.
constexpr int kMostLevels = 256;

// `path` below `top` with "/" between names; "" for the top itself.
std::string Below(const fs::path& path, const fs::path& top) {
    const fs::path relative = path.lexically_relative(top);
    return relative == "." ? std::string() : relative.generic_string();
}

class UntrackedWalk {
public:
    UntrackedWalk(Model& model, const Node& project, fs::path top)
        : m_model(model), m_project(project), m_top(std::move(top)) {}

    // The patterns of the ".qelignore" in `folder`, when there is one.
    void ReadRules(const LinkFreeTree& tree, const fs::path& folder) {
        const FileRead read = tree.Read(folder / kIgnoreFileName);
        if (read.found == FileRead::Found::Bytes) m_rules.Add(read.bytes, Below(folder, m_top));
    }

    // The entries of `local` that none of `known` (lower case) names.
    void Walk(const fs::path& local, const Text& path, const std::set<Text>& known, int level,
              std::vector<UntrackedFile>& out) {
        if (level > kMostLevels) return;
        const LinkFreeTree tree = m_model.CopiesTree(local);
        const auto entries = tree.List(local);
        if (!entries) return;
        ReadRules(tree, local);
        for (const FolderEntry& entry : *entries) {
            if (entry.kind != EntryKind::File && entry.kind != EntryKind::Folder) continue;
            const Text name = FromUtf8(entry.name);
            if (ToUtf8(name) != entry.name || known.contains(LowerCase(name))) continue;
            const fs::path at = local / entry.name;
            const bool folder = entry.kind == EntryKind::Folder;
            if (m_rules.Ignores(Below(at, m_top), folder) || !m_model.MayHoldCopies(m_project, at)) continue;
            const Text inside = path + u'\\' + name;
            if (folder) {
                Walk(at, inside, {}, level + 1, out);
            } else {
                out.push_back({inside, at});
            }
        }
    }

private:
    Model& m_model;
    const Node& m_project;
    fs::path m_top; // the folder the rules' paths start from
    IgnoreRules m_rules;
};

// The working folder of a project or folder; empty where it has none.
fs::path FolderOf(const Model& model, const Node& item) {
    try {
        return model.WorkingFile(item);
    } catch (const StoreError& error) {
        if (error.Result() != kAccessDenied) throw;
        return {};
    }
}

bool HoldsFiles(NodeKind kind) { return kind == NodeKind::Project || kind == NodeKind::Folder; }

} // namespace

std::vector<UntrackedFile> UntrackedBelow(Model& model, const std::vector<FolderBelow>& folders) {
    std::vector<UntrackedFile> out;
    if (folders.empty()) return out;
    const Node& item = *folders.front().folder;
    const Node* project = item.Project();
    const fs::path& start = folders.front().working;
    if (!project || !HoldsFiles(item.Kind()) || start.empty()) return out;
    // The rules of the folders between the project's folder and the item's
    // hold in it as well.
    const fs::path projectFolder = FolderOf(model, *project);
    const bool inProject = !projectFolder.empty() && !Below(start, projectFolder).starts_with("..");
    const fs::path top = inProject ? projectFolder : start;
    UntrackedWalk walk(model, *project, top);
    const LinkFreeTree tree = model.CopiesTree(top);
    for (fs::path folder = top; folder != start && !Below(start, folder).starts_with("..");
         folder /= *start.lexically_relative(folder).begin()) {
        walk.ReadRules(tree, folder);
    }
    // Each folder of the namespace looks into its own working folder; the
    // rules a folder's file adds hold for everything walked after it below.
    const std::size_t itemDepth = std::count(folders.front().path.begin(), folders.front().path.end(), u'\\');
    for (const FolderBelow& folder : folders) {
        if (folder.working.empty()) continue;
        std::set<Text> known;
        for (const Text& name : folder.names) known.insert(LowerCase(name));
        const auto level = static_cast<int>(std::count(folder.path.begin(), folder.path.end(), u'\\') - itemDepth);
        walk.Walk(folder.working, folder.path, known, level, out);
    }
    return out;
}

} // namespace qelsvc
