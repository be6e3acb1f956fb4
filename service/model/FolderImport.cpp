#include "model/FolderImport.h"

#include <map>

#include "model/CommandEvents.h"
#include "model/DiskView.h"
#include "model/IgnoreRules.h"
#include "model/StoreError.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// One item to make below the target: a folder, or a file with its bytes'
// local path.
struct Planned {
    fs::path local;
    fs::path top;             // the source folder it was found below (its link-free tree)
    std::vector<Text> dbPath; // names below the target
    bool folder = false;
};

struct Plan {
    std::vector<Planned> items; // parents before their children
    ImportReport& report;
};

// The stored form of a local name, nullopt for one no node may have.
std::optional<Text> DbName(const std::string& local) {
    Text name = FromUtf8(local);
    if (ToUtf8(name) != local) return std::nullopt; // no UTF-8
    return NodeName(name);
}

// Keeps to one folder's names: a second one equal ignoring case is a collision.
class FolderNames {
public:
    bool Take(const Text& name, const fs::path& local, ImportReport& report) {
        auto [it, fresh] = m_seen.emplace(LowerCase(name), local);
        if (fresh) return true;
        report.collisions.push_back(it->second.string() + " and " + local.string());
        return false;
    }

private:
    std::map<Text, fs::path> m_seen;
};

std::string Below(const fs::path& top, const fs::path& path) { return path.lexically_relative(top).generic_string(); }

// Walks a source folder without recursion, its ".qelignore" files applied
// and the store's own places left out.
void PlanFolder(const Model& model, const fs::path& top, std::vector<Text> dbPath, Plan& plan) {
    const LinkFreeTree tree(top);
    IgnoreRules rules;
    struct Pending {
        fs::path local;
        std::vector<Text> dbPath;
    };
    std::vector<Pending> pending{{top, std::move(dbPath)}};
    plan.items.push_back(Planned{top, top, pending.front().dbPath, true});
    while (!pending.empty()) {
        Pending folder = std::move(pending.back());
        pending.pop_back();
        auto entries = tree.List(folder.local);
        if (!entries) {
            plan.report.leftOut.push_back(folder.local.string());
            continue;
        }
        const std::string base = folder.local == top ? std::string() : Below(top, folder.local);
        for (const FolderEntry& entry : *entries) {
            if (entry.name == kIgnoreFileName && entry.kind == EntryKind::File) {
                FileRead read = tree.Read(folder.local / entry.name);
                if (read.found == FileRead::Found::Bytes) rules.Add(read.bytes, base);
            }
        }
        FolderNames names;
        for (const FolderEntry& entry : *entries) {
            const fs::path local = folder.local / entry.name;
            const bool isFolder = entry.kind == EntryKind::Folder;
            if (rules.Ignores(Below(top, local), isFolder)) continue;
            const std::optional<Text> name = DbName(entry.name);
            if (!name || (!isFolder && entry.kind != EntryKind::File) || IsStorePlace(model, local)) {
                plan.report.leftOut.push_back(local.string());
                continue;
            }
            if (!names.Take(*name, local, plan.report)) continue;
            std::vector<Text> path = folder.dbPath;
            path.push_back(*name);
            plan.items.push_back(Planned{local, top, path, isFolder});
            if (isFolder) pending.push_back(Pending{local, std::move(path)});
        }
    }
}

// The node at `names` below `target`, null when there is none.
Node* NodeBelow(Node& target, const std::vector<Text>& names) {
    Node* node = &target;
    for (const Text& name : names) {
        node = node->FindChild(name);
        if (!node) return nullptr;
    }
    return node;
}

// Whether a planned item may go in: what is there already decides.
enum class Fate { Make, PassOver, Differs, Refuse };

Fate FateOf(Model& model, Node& target, const Planned& item, bool skipExisting) {
    Node* there = NodeBelow(target, item.dbPath);
    if (!there) return Fate::Make;
    if (!skipExisting) return Fate::Refuse;
    const bool folderThere = there->Kind() == NodeKind::Folder || there->Kind() == NodeKind::Project;
    if (item.folder) return folderThere ? Fate::PassOver : Fate::Differs;
    if (there->Kind() != NodeKind::File) return Fate::Differs;
    auto latest = model.TheStore().LatestVersion(there->Handle());
    FileRead read = LinkFreeTree(item.top).Read(item.local);
    if (!latest || read.found != FileRead::Found::Bytes) return Fate::Differs;
    return ContentStore::Hash(read.bytes) == latest->checksum ? Fate::PassOver : Fate::Differs;
}

// Where a new file's working copy will be: below the working file of the
// nearest node of its path that is there already.
fs::path WorkingPlace(Model& model, Node& target, const std::vector<Text>& names) {
    Node* node = &target;
    std::size_t found = 0;
    for (; found < names.size(); ++found) {
        Node* child = node->FindChild(names[found]);
        if (!child) break;
        node = child;
    }
    fs::path place = model.WorkingFile(*node);
    for (std::size_t i = found; i < names.size(); ++i) place /= ToUtf8(names[i]);
    return place;
}

// Whether writing the new file's working copy would replace a file the
// database does not know with other bytes (the user's own work there).
bool WouldReplaceOtherBytes(Model& model, Node& target, const Planned& item, std::string& place) {
    const fs::path working = WorkingPlace(model, target, item.dbPath);
    place = working.string();
    const FileRead there = model.CopiesTree(working).Read(working);
    if (there.found == FileRead::Found::Nothing) return false;
    if (there.found == FileRead::Found::Refused) return true;
    const FileRead source = LinkFreeTree(item.top).Read(item.local);
    return source.found != FileRead::Found::Bytes ||
           ContentStore::Hash(source.bytes) != ContentStore::Hash(there.bytes);
}

bool StartsWith(const std::vector<Text>& path, const std::vector<Text>& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The file's bytes, opened without following a link and streamed, into a
// new file of `parent` (the one per-file import of the model).
win::HRESULT ImportFile(Model& model, Node& parent, const Planned& item, const ImportRequest& request,
                        ImportReport& report) {
    const LinkFreeTree tree(item.top);
    Node* made = nullptr;
    if (win::HRESULT hr = model.ImportFile(
            parent, item.dbPath.back(), [&] { return tree.Open(item.local); }, item.local.string(), request.comment,
            &made);
        hr != win::S_OK) {
        return hr;
    }
    report.lastPath = made->Path();
    ++report.imported;
    return win::S_OK;
}

} // namespace

namespace {

win::HRESULT PlanAndImport(Model& model, Node& target, const ImportRequest& request, ImportReport& report) {
    if (request.sources.empty() || (request.sources.size() > 1 && !request.name.empty())) return kBadArgument;
    if (target.Kind() != NodeKind::Project && target.Kind() != NodeKind::Folder) return kBadArgument;
    Plan plan{{}, report};
    FolderNames topNames;
    for (const fs::path& given : request.sources) {
        // The sources themselves are the caller's choice; below a folder no link is followed.
        std::error_code ec;
        const fs::path source = fs::weakly_canonical(fs::absolute(given, ec), ec);
        const fs::file_status status = fs::status(source, ec);
        if (ec || (!fs::is_regular_file(status) && !fs::is_directory(status))) return kNoWorkingCopy;
        // The store's databases, objects and registry never go into a server.
        if (IsStorePlace(model, source)) return kAccessDenied;
        const std::optional<Text> name =
            request.name.empty() ? DbName(source.filename().string()) : NodeName(request.name);
        if (!name) return kBadArgument;
        if (!topNames.Take(*name, source, report)) continue;
        if (fs::is_directory(status)) {
            PlanFolder(model, source, {*name}, plan);
        } else {
            plan.items.push_back(Planned{source, source.parent_path(), {*name}, false});
        }
    }
    if (!report.collisions.empty()) return kAlreadyExists;

    std::vector<const Planned*> make;
    std::vector<std::vector<Text>> skippedFolders; // differing or refused ones: nothing below them is looked at
    for (const Planned& item : plan.items) {
        bool below = false;
        for (const auto& skipped : skippedFolders) below = below || StartsWith(item.dbPath, skipped);
        if (below) continue;
        switch (FateOf(model, target, item, request.skipExisting)) {
            case Fate::Make: {
                std::string place;
                if (!item.folder && WouldReplaceOtherBytes(model, target, item, place)) {
                    report.collisions.push_back(item.local.string() + ": its working copy " + place +
                                                " would replace a file with other bytes there");
                    break;
                }
                make.push_back(&item);
                break;
            }
            case Fate::PassOver:
                if (!item.folder) ++report.passedOver;
                break;
            case Fate::Differs:
                report.differing.push_back(item.local.string());
                if (item.folder) skippedFolders.push_back(item.dbPath);
                break;
            case Fate::Refuse:
                // What is below it is there too, or goes in with it: one line says it.
                report.collisions.push_back(item.local.string() + " is there already");
                if (item.folder) skippedFolders.push_back(item.dbPath);
                break;
        }
    }
    if (!report.collisions.empty()) return kAlreadyExists;

    std::size_t files = 0;
    for (const Planned* item : make) files += item->folder ? 0 : 1;
    if (!model.HasRight(target, kRightCheckOut)) return kAccessDenied;
    return model.Transaction([&]() -> win::HRESULT {
        std::size_t done = 0;
        for (const Planned* item : make) {
            std::vector<Text> parentPath(item->dbPath.begin(), item->dbPath.end() - 1);
            Node* parent = NodeBelow(target, parentPath);
            if (!parent) throw StoreError(kNoSuchPath, "the folder of an imported item is gone");
            if (item->folder) {
                parent->AddChild(NodeKind::Folder, item->dbPath.back());
                continue;
            }
            if (win::HRESULT hr = ImportFile(model, *parent, *item, request, report); hr != win::S_OK) {
                throw StoreError(hr, "cannot import " + item->local.string());
            }
            ++done;
            if (request.progress) request.progress(done, files);
            // A stop asked for keeps the files imported so far: an import
            // with skipExisting passes them over and goes on.
            if ((done % kProgressStep == 0 || done == files) && AnnounceProgress(target.Path(), done, files) &&
                done < files) {
                return kStopped;
            }
        }
        return report.differing.empty() ? win::S_OK : win::S_FALSE;
    });
}

} // namespace

win::HRESULT ImportSources(Model& model, Node& target, const ImportRequest& request, ImportReport& report) {
    return Guarded([&]() { return PlanAndImport(model, target, request, report); });
}

} // namespace qelsvc
