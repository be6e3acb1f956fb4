// Version control, users and rights of the model. Each operation is one
// transaction of the store; file contents are written to the content
// store before the transaction that names them commits, so that a crash
// leaves a version wholly there or not at all.
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/CommandEvents.h"
#include "model/NamespaceModel.h"
#include "model/Sqlite.h"
#include "qelplat/root.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

// Only the exact text "1" switches shared check-outs on; an unset property or another spelling
// such as "true" leaves the file exclusive.
bool IsMultipleCheckOut(const Node& item) { return item.Get(qelcontract::prop::kMultipleCheckOutEnabled) == "1"; }

// A name that stands for itself in a local path: not empty, "." or ".."
// and without "/".
bool IsPlainName(const std::string& name) {
    // Such a name adds exactly one step to a path, so a place made from a normal folder and this
    // name is normal again and lies directly in that folder. "a/b" would add two steps and ".."
    // would take one away.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Compares text alone and asks nothing of the disk. The slash put behind the folder keeps a
// sibling with the same beginning out: for the folder "/w/app" the prefix is "/w/app/", so
// "/w/app/x" is below it and "/w/app2/x" is not. The path "/w/app" is shorter than the prefix, so
// a folder does not count as below itself.
bool IsBelow(const fs::path& file, const fs::path& folder) {
    const auto normal = [](const fs::path& path) {
        return IsLexicallyNormal(path) ? path.native() : path.lexically_normal().native();
    };
    const std::string f = normal(file);
    std::string d = normal(folder);
    if (!d.empty() && d.back() != '/') d += '/';
    return f.compare(0, d.size(), d) == 0;
}

std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Removes the folders from `folder` up to `top` (not `top` itself) that
// are left empty.
void RemoveEmptyFolders(const LinkFreeTree& tree, fs::path folder, const fs::path& top) {
    while (IsBelow(folder, top) && tree.RemoveEmptyFolder(folder)) folder = folder.parent_path();
}

// The place a path names: links above it resolved, so that two spellings
// of one folder compare equal (below QEL_ROOT no link is ever followed to
// a working copy, see LinkFreeTree).
fs::path Real(const fs::path& path) {
    // weakly_canonical resolves the part of the path that exists and adds the rest in normal form,
    // so a place where nothing has been written yet can be compared too. If resolving fails, the
    // normal form of the text has to do.
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

// The equality compares the paths as they are spelled, while IsBelow brings both into normal form
// first. Callers should therefore pass normal paths, or "/w/a/." and "/w/a" count as different.
bool AtOrBelow(const fs::path& path, const fs::path& folder) { return path == folder || IsBelow(path, folder); }

// One of them holds the other.
bool Overlap(const fs::path& a, const fs::path& b) { return AtOrBelow(a, b) || AtOrBelow(b, a); }

// The text returned by crypto_pwhash_str holds the salt and the cost settings beside the hash, so
// it can be stored as one string and CheckPassword needs nothing else to verify it. The UTF-8 copy
// of the password is wiped on the way out through the error as well as on success.
std::string HashPassword(std::u16string_view password) {
    std::string utf8 = ToUtf8(password);
    char hash[crypto_pwhash_STRBYTES];
    // sodium_init may be called again and again and then returns 1, so only a negative result is a
    // failure. The hashing does not run if it fails.
    if (sodium_init() < 0 || crypto_pwhash_str(hash, utf8.data(), utf8.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        sodium_memzero(utf8.data(), utf8.size());
        throw StoreError(static_cast<win::HRESULT>(0x8007000Eu), "out of memory hashing a password");
    }
    sodium_memzero(utf8.data(), utf8.size());
    return hash;
}

} // namespace

// Turns a stored local path into a path of this platform, or gives nothing if it is relative or
// leads out of QEL_ROOT. With the root "/srv/q", the text "\srv\q\lib\" becomes "/srv/q/lib/" and
// then, as it ends without a file name, "/srv/q/lib". Links are not looked at here;
// OutsideReserved resolves them later.
std::optional<fs::path> PathBelowRoot(std::u16string_view text) {
    // The path is made normal before it is tested, so that ".." is worked out first: "/srv/q/../x"
    // is judged as "/srv/x" and refused.
    fs::path target = fs::path(WithSlashes(ToUtf8(text))).lexically_normal();
    if (!target.is_absolute() || !IsBelow(target, win::QelRoot())) return std::nullopt;
    return target.has_filename() ? target : target.parent_path();
}

// Gives the place of the item's working copy, or throws StoreError if it may not have one. Results
// are remembered under the item's handle for as long as one read snapshot lasts, refusals
// included.
fs::path Model::WorkingFile(const Node& item) const {
    // A walk reads the local path of every item of a folder: within one
    // read snapshot an item below a folder already worked out is that
    // folder and its name, unless the item stores a local path of its own,
    // its name is no plain name (a row made before the name rule) or a
    // link stands at its place (what the full look below decides).
    const std::optional<std::uint64_t> snapshot = m_store->SnapshotSerial();
    // Without a snapshot, names, parents and local paths may change between two calls, so nothing
    // is remembered and the place is worked out in full.
    if (!snapshot) return WorkingPlace(item).first;
    // A new serial means that the store may have changed since the entries were made, so all of
    // them go before the first one is used.
    if (snapshot != m_workingSnapshot) {
        m_workingFiles.clear();
        m_workingSnapshot = snapshot;
    }
    // An entry without a path is a remembered refusal. It is thrown again here without another
    // climb to the project.
    if (auto kept = m_workingFiles.find(item.Handle()); kept != m_workingFiles.end()) {
        if (!kept->second) throw StoreError(kAccessDenied, "a working copy outside its project's folders");
        return *kept->second;
    }
    std::optional<fs::path> file;
    // A project takes no place from its parent: its folder comes from ProjectFolder, which
    // WorkingPlace asks below.
    const Node* parent = item.Kind() == NodeKind::Project ? nullptr : item.Parent();
    const std::string name = ToUtf8(item.Name());
    const bool plainName = IsPlainName(name);
    if (parent && IsDatabaseKind(parent->Kind()) && IsDatabaseKind(item.Kind()) && plainName &&
        !item.FindStored(contract::prop::kLocalPath)) {
        std::optional<fs::path> above;
        try {
            // The call climbs until it meets an entry already kept or an item that needs the full
            // look. Each folder on the way is kept too, so its other children need only this one
            // step.
            above = WorkingFile(*parent);
        } catch (const StoreError&) {
            // The full look below decides for the item itself.
        }
        std::error_code ec;
        // The error code is ignored on purpose of the test: a place where nothing stands yet is no
        // link either, and the path is taken.
        if (above && !fs::is_symlink(fs::symlink_status(*above / name, ec))) file = *above / name;
    }
    if (!file) {
        try {
            file = WorkingPlace(item).first;
        } catch (const StoreError&) {
            // Refusals are kept for database items of a project. For other items WorkingPlace
            // throws at its first test, so there is little to save.
            if (IsDatabaseKind(item.Kind()) && item.Project()) m_workingFiles.emplace(item.Handle(), std::nullopt);
            throw;
        }
    }
    m_workingFiles.emplace(item.Handle(), *file);
    return *file;
}

// Returns the place of the copy and the folder it was derived from. The climb starts at the item
// and ends at the first node with a usable local path, gathering names on the way. For src\a.c in
// a project at "/r/p" it gathers "a.c" and "src" and gives "/r/p/src/a.c"; if src has the local
// path "/r/lib", it gives "/r/lib/a.c". `parent` must be the place of the item's direct parent;
// `project` and `name` spare lookups that the caller has already made.
std::pair<fs::path, fs::path> Model::WorkingPlace(const Node& item, const std::pair<fs::path, fs::path>* parent,
                                                  const Node* project, const Text* name) const {
    if (!project) project = item.Project();
    if (!project || !IsDatabaseKind(item.Kind())) throw StoreError(kAccessDenied, "no working copy outside a project");
    // The names below the item that holds the folder, innermost first.
    std::vector<std::string> below;
    fs::path folder;
    fs::path file;
    // The climb ends by comparing addresses, so `project` must be the very node that the chain of
    // parents leads to. For the project itself the body does not run, and ProjectFolder alone
    // decides.
    for (const Node* node = &item; node != project; node = node->Parent()) {
        const Property* stored = StoredLocalPath(*node);
        // A local path outside QEL_ROOT or at a place this project may not use is no error. It is
        // passed over, and the item falls back to its name below the next folder up.
        if (auto local = stored ? PathBelowRoot(stored->value) : std::nullopt;
            local && MayHoldCopies(*project, *local)) {
            folder = *local;
            break;
        }
        // The given name stands in for the item's own name only; the names further up are read
        // from their nodes.
        below.push_back(ToUtf8(node == &item && name ? *name : node->Name()));
        // This comes after the test of the item's own local path, which therefore wins over the
        // parent's place.
        if (parent) {
            // The rest of the way is the parent's.
            file = parent->first;
            folder = parent->second;
            break;
        }
    }
    if (folder.empty()) folder = ProjectFolder(*project);
    if (file.empty()) file = folder;
    // The names were gathered from the inside out, so they are added in reverse.
    for (auto name = below.rbegin(); name != below.rend(); ++name) file /= *name;
    // One plain name below the parent's place (normal already) leaves the
    // path normal: only other names need the work, and a walk over many
    // files meets almost only plain ones.
    // (It is below the folder too: the parent's place is at or below it.)
    const bool plainBelowParent = parent && below.size() == 1 && IsPlainName(below.front());
    if (!plainBelowParent) file = file.lexically_normal();
    // Names made before the name rule may hold "/" or "..". Within one
    // command, a file's folder stands for the file: what lies at or below
    // a place for copies is one, but for a link at the file's name, which
    // LinkFreeTree refuses.
    const bool place =
        m_placeMemo && !below.empty() ? MayHoldCopies(*project, file.parent_path()) : MayHoldCopies(*project, file);
    // With no names gathered, file and folder are the same path, which IsBelow would deny, so that
    // test is left out then. Otherwise it catches names that lead elsewhere: adding "/etc" to a
    // path replaces the whole path, and ".." steps out of the folder.
    if ((!below.empty() && !plainBelowParent && !IsBelow(file, folder)) || !place) {
        throw StoreError(kAccessDenied, "a working copy outside its project's folders: " + file.string());
    }
    return {file, folder};
}

// While a PlaceMemo is in force, one read fetches the handles of all items with a local path, and
// an item not among them is answered without asking for its property. The set is not read again,
// so a local path given to another item while the memo lives is not noticed.
const Property* Model::StoredLocalPath(const Node& item) const {
    if (m_placeMemo) {
        auto& known = m_placeMemo->m_withLocalPath;
        if (!known) known = m_store->ItemsWithClientProperty(contract::prop::kLocalPath);
        if (!known->contains(item.Handle())) return nullptr;
    }
    return item.FindStored(contract::prop::kLocalPath);
}

// Lists the files at or below the item, each with its path in the model and its working place,
// which is empty where WorkingPlace refuses one. The walk goes depth first with its own stack and
// hands each folder's place down to its children, so that most places cost one step. If `folders`
// is given, it also receives each folder visited and the names of all its children.
std::vector<FileBelow> Model::FilesWithWorkingFiles(Node& item, std::vector<FolderBelow>* folders) const {
    using Place = std::pair<fs::path, fs::path>;
    struct Pending {
        Node* node;
        Text path;
        std::optional<Place> place; // nullopt where WorkingPlace refuses one
    };
    // The place of `node`, from its parent's where that is known.
    const Node* project = item.Project();
    auto placeOf = [&](const Node& node, const std::optional<Place>& parent,
                       const Text* name = nullptr) -> std::optional<Place> {
        try {
            return WorkingPlace(node, parent ? &*parent : nullptr, project, name);
        } catch (const StoreError& error) {
            // Access denied means that this one item has no place, and the walk goes on without
            // it. Other errors come from the store and must end the walk.
            if (error.Result() != kAccessDenied) throw;
            return std::nullopt;
        }
    };
    // The whole tree below in one read, each node's children by its handle.
    const std::vector<NodeRow> rows =
        item.Kind() == NodeKind::File ? std::vector<NodeRow>() : m_store->RowsBelow(item.Handle());
    std::unordered_map<win::LONG, std::vector<const NodeRow*>> childrenOf;
    // The map points into `rows`, which therefore must not grow or move while the walk runs.
    for (const NodeRow& row : rows) childrenOf[row.parent].push_back(&row);
    static const std::vector<const NodeRow*> kNoChildren;
    std::vector<FileBelow> files;
    std::vector<Pending> pending;
    pending.push_back({&item, item.Path(), placeOf(item, std::nullopt)});
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        if (next.node->Kind() == NodeKind::File) {
            files.push_back({next.node, std::move(next.path), next.place ? next.place->first : fs::path()});
            continue;
        }
        const auto listed = childrenOf.find(next.node->Handle());
        const std::vector<const NodeRow*>& children = listed == childrenOf.end() ? kNoChildren : listed->second;
        FolderBelow* folder = nullptr;
        if (folders) {
            folders->push_back({next.node, next.path, next.place ? next.place->first : fs::path(), {}});
            // The pointer holds only until the next push_back to `folders`, so it is taken anew
            // for each folder and used within this turn.
            folder = &folders->back();
        }
        // The stack hands out last what was put on first. Children a, b, c are pushed as c, b, a,
        // so a and all that lies below it come out before b, in the order of the rows.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            const NodeRow& row = **child;
            // The name is noted before the test of the kind, so that children the walk does not
            // enter are listed as well.
            if (folder) folder->names.push_back(row.name);
            if (!IsDatabaseKind(row.kind)) continue;
            Node& node = View(row.handle, row.kind);
            // The place may be empty for a folder that was refused one. WorkingPlace then climbs
            // in full, and a child with a usable local path of its own still gets a place.
            std::optional<Place> place = placeOf(node, next.place, &row.name);
            pending.push_back({&node, next.path + u'\\' + row.name, std::move(place)});
        }
    }
    return files;
}

// Projects without a usable local path have their folders here, each under its name. It is also
// the one part of the workspace that OutsideReserved opens for copies.
fs::path Model::WorkingFolder() const {
    return (m_workspaceDir.empty() ? fs::path(win::QelRoot()) / "workspace" : m_workspaceDir) / "files";
}

fs::path Model::RealPath(const fs::path& path) const {
    // Every read of a local path asks where the reserved places really
    // are: within one read snapshot (one call, one batch) each is resolved
    // once; writes resolve every time.
    const std::optional<std::uint64_t> snapshot = m_store->SnapshotSerial();
    if (!snapshot) return Real(path);
    if (snapshot != m_realSnapshot) {
        m_realPaths.clear();
        m_realSnapshot = snapshot;
    }
    // try_emplace finds the entry or makes an empty one with a single search; only a new one has
    // to be resolved on disk.
    auto [kept, added] = m_realPaths.try_emplace(path);
    if (added) kept->second = Real(path);
    return kept->second;
}

// Compares resolved paths, so that a link does not hide where a folder really is. The registry,
// the objects and the server's root may neither hold the path nor lie below it. In the workspace
// only the project's own folder is open: with the workspace at "/r/workspace", a project P may use
// "/r/workspace/files/P" and "/r/src", but not "/r/workspace/files/Q", "/r/workspace" or "/r".
bool Model::OutsideReserved(const Node& project, const fs::path& path) const {
    const fs::path root = win::QelRoot();
    const fs::path real = RealPath(path);
    const fs::path reserved[] = {root / "registry", root / "scratch" / "objects", m_serverRoot};
    for (const fs::path& area : reserved) {
        // An area without a path reserves nothing; without this test an unset m_serverRoot would
        // be resolved and compared like a real folder.
        if (!area.empty() && Overlap(real, RealPath(area))) return false;
    }
    const fs::path workspace = RealPath(m_workspaceDir.empty() ? root / "workspace" : m_workspaceDir);
    return !AtOrBelow(workspace, real) &&
           (!AtOrBelow(real, workspace) || AtOrBelow(real, RealPath(WorkingFolder() / ToUtf8(project.Name()))));
}

// A place is good for copies if it is outside the reserved areas and shares no folder with another
// project. The answer depends on the folders of all the projects, so a PlaceMemo keeps it by
// project and path.
bool Model::MayHoldCopies(const Node& project, const fs::path& path) const {
    if (m_placeMemo) {
        const auto key = std::make_pair(project.Handle(), path.string());
        auto& places = m_placeMemo->m_places;
        if (auto known = places.find(key); known != places.end()) return known->second;
        // The memo is taken off for the nested call, which would otherwise come back into this
        // branch without end. It is put back before the answer is stored.
        auto* memo = std::exchange(m_placeMemo, nullptr);
        const bool place = MayHoldCopies(project, path);
        m_placeMemo = memo;
        places.emplace(key, place);
        return place;
    }
    if (!OutsideReserved(project, path)) return false;
    const fs::path real = RealPath(path);
    for (const Node* other : Workspace().Children()) {
        // Overlap looks in both directions: a folder inside another project's folder is refused,
        // and so is one that holds it, since one file could then be the copy of two items.
        if (other->Kind() == NodeKind::Project && other != &project && Overlap(real, RealPath(ProjectFolder(*other)))) {
            return false;
        }
    }
    return true;
}

// The outermost memo is the one that is installed; one made while it lives does nothing, neither
// here nor in its destructor. Its answers are not checked again, so projects, their names and
// local paths must stay as they are until it goes.
Model::PlaceMemo::PlaceMemo(const Model& model) : m_model(model), m_outer(model.m_placeMemo != nullptr) {
    if (m_outer) return;
    m_root = win::QelRoot();
    m_model.m_placeMemo = this;
}

Model::PlaceMemo::~PlaceMemo() {
    if (!m_outer) m_model.m_placeMemo = nullptr;
}

// The project's own local path wins if it lies below QEL_ROOT and outside the reserved areas;
// otherwise the folder is named after the project. It asks OutsideReserved and not MayHoldCopies,
// because MayHoldCopies calls this method for the other projects and the two would call each other
// without end.
fs::path Model::ProjectFolder(const Node& project) const {
    if (m_placeMemo) {
        auto& folders = m_placeMemo->m_projectFolders;
        if (auto known = folders.find(project.Handle()); known != folders.end()) return known->second;
        auto* memo = std::exchange(m_placeMemo, nullptr);
        fs::path folder = ProjectFolder(project);
        m_placeMemo = memo;
        return folders.emplace(project.Handle(), std::move(folder)).first->second;
    }
    const Property* stored = project.FindStored(contract::prop::kLocalPath);
    if (auto local = stored ? PathBelowRoot(stored->value) : std::nullopt; local && OutsideReserved(project, *local)) {
        return *local;
    }
    return (WorkingFolder() / ToUtf8(project.Name())).lexically_normal();
}

// The tree begins at QEL_ROOT for files below it. A workspace directory set elsewhere is not below
// it, so its files get the working folder as the top instead. Under a memo the root is not asked
// for again, and the trees share the memo's m_lastFolder.
LinkFreeTree Model::CopiesTree(const fs::path& file) const {
    const fs::path root = m_placeMemo ? m_placeMemo->m_root : fs::path(win::QelRoot());
    return LinkFreeTree(IsBelow(file, root) ? root : WorkingFolder(),
                        m_placeMemo ? &m_placeMemo->m_lastFolder : nullptr);
}

// Administrators have every right. For others, the nearest node upwards that has rights rows
// decides alone; rows further up add nothing to it. If a folder gives the user 1 and Everyone 2,
// the mask is 3, and a request for 4 is refused even if the project grants 4. If no node up to the
// top has rows, everything is allowed.
bool Model::HasRight(const Node& item, win::LONG right) const {
    const ServerId server = m_store->ServerOf(item.Handle());
    const Text& user = ActorOn(server).user;
    auto account = m_store->User(server, user);
    if (account && account->admin) return true;
    std::vector<Text> principals = m_store->GroupsOf(server, user);
    principals.push_back(user);
    principals.push_back(u"Everyone");
    for (const Node* node = &item; node; node = node->Parent()) {
        // Nodes such as labels and versions are stepped over, so what counts for them is the
        // nearest database item above.
        if (!IsDatabaseKind(node->Kind())) continue;
        auto rights = m_store->Rights(node->Handle());
        if (rights.empty()) continue;
        win::LONG mask = 0;
        for (const auto& [principal, bits] : rights) {
            for (const Text& p : principals) {
                if (EqualNoCase(p, principal)) mask |= bits;
            }
        }
        // Rows that name neither the user, a group of the user nor Everyone leave the mask at 0.
        // Giving rights to somebody on an item thus shuts out those who are not named there. All
        // bits asked for must be present, not just one of them.
        return (mask & right) == right;
    }
    return true;
}

// The common gate of check-out, check-in, undo and roll back. It runs before their transactions,
// so that a missing content store is reported before the model is changed.
win::HRESULT Model::CheckEditable(const Node& item) const {
    if (!item.Exists()) return kNoSuchPath;
    if (item.Kind() != NodeKind::File) return kBadArgument;
    if (!Contents(item.Handle()).Available()) return kStoreFailed;
    return win::S_OK;
}

bool Model::IsCheckedOutHere(const Node& file) const {
    return CheckedOutHereIn(file, m_store->CheckOuts(file.Handle()));
}

// User and workspace must both match: a check-out made by the same user in another workspace is
// not one made here. The caller may pass rows it has read in bulk.
bool Model::CheckedOutHereIn(const Node& file, const std::vector<CheckOutRow>& checkOuts) const {
    if (checkOuts.empty()) return false;
    const std::string workspace = m_store->WorkspaceId();
    const Text& user = ActorFor(file).user;
    for (const auto& c : checkOuts) {
        if (EqualNoCase(c.user, user) && c.workspace == workspace) return true;
    }
    return false;
}

// Tells what stands at `at` and how it relates to the item's versions. Reading and hashing the
// file is the costly way; it is avoided if the record is for this path and its look vouches for
// the file. `known` has three states: null makes the method ask the store, a pointer to an empty
// optional says that there is no record, and otherwise it points to the record.
CopyState Model::CopyAt(win::LONG item, const fs::path& at, const std::optional<CopyRow>* known) const {
    const LinkFreeTree tree = CopiesTree(at);
    CopyState state;
    const FileLook before = tree.Look(at);
    if (before.kind == FileLook::Kind::Nothing) return state;
    state.writable = before.writable;
    if (before.kind == FileLook::Kind::Regular) {
        // On this way no bytes are read: base and checksum are the record's, and `read` stays
        // unset, by which KeepLook and KeepUpToDateCopy can tell the two ways apart.
        if (const std::optional<CopyRow> record = known ? *known : m_store->Copy(item);
            record && record->path == at && LookVouches(record->stat, before.stat)) {
            state.present = true;
            state.base = record->version;
            state.checksum = record->checksum;
            state.look = before.stat;
            return state;
        }
    }
    FileRead read = tree.Read(at);
    if (read.found == FileRead::Found::Bytes) {
        state = CopyOfBytes(item, at, ContentStore::Hash(read.bytes));
        // CopyOfBytes made a new state, so the mode seen before has to be put in again.
        state.writable = before.writable;
        state.read = true;
        // Only a file that did not change while it was read keeps a look.
        if (const FileLook after = tree.Look(at);
            before.kind == FileLook::Kind::Regular && after.stat.SameFile(before.stat)) {
            state.look = before.stat;
        }
        return state;
    }
    // What may not be read counts as present and changed, so that callers neither take the place
    // as free nor replace what is there as an unchanged copy.
    if (read.found == FileRead::Found::Refused) state.present = state.changed = state.refused = true;
    return state;
}

// Like CopyAt, but it writes the new look into the record, so that an unchanged file need not be
// read again the next time.
CopyState Model::RefreshedCopyOf(const Node& file, const fs::path& working, const std::optional<CopyRow>* known) {
    CopyState state = CopyAt(file.Handle(), working, known);
    KeepLook(file.Handle(), working, state);
    return state;
}

// Stores a look only if the bytes were really read and are those the record names. In other cases
// the look would vouch for contents that nobody compared. The version and the path of the record
// stay as they are.
void Model::KeepLook(win::LONG item, const fs::path& at, const CopyState& state) {
    if (!state.read || state.changed || !state.look.Known()) return;
    auto record = m_store->Copy(item);
    if (!record || record->path != at || record->checksum != state.checksum) return;
    record->stat = state.look;
    m_store->PutCopy(*record);
}

// Finds the version that the bytes came from. A record for this path names it, and the bytes are
// changed if they differ from it. Without one, the versions are searched by checksum: if versions
// 1 and 3 hold the same bytes and 2 others, a copy with those bytes has base 3 and is unchanged.
// If nothing matches, it is changed and has no known base.
CopyState Model::CopyOfBytes(win::LONG item, const fs::path& at, const std::string& checksum) const {
    CopyState state;
    state.present = true;
    state.checksum = checksum;
    if (auto record = m_store->Copy(item); record && record->path == at) {
        state.base = record->version;
        state.changed = record->checksum != state.checksum;
        return state;
    }
    state.changed = true;
    for (const VersionRow& v : m_store->Versions(item)) { // by number: the newest match wins
        if (v.checksum != state.checksum) continue;
        state.base = v.number;
        state.changed = false;
    }
    return state;
}

// Decides whether replacing the copy would lose something. A changed copy that is checked out here
// counts as work even if its bytes equal an older version, since somebody may have put them back
// deliberately. A refused copy has no checksum to match and so counts as work too.
bool Model::HoldsWork(win::LONG item, const CopyState& state, bool checkedOutHere) const {
    if (!state.present || !state.changed) return false;
    if (checkedOutHere) return true;
    // A copy nobody edits here that equals a version loses nothing.
    for (const VersionRow& v : m_store->Versions(item)) {
        if (v.checksum == state.checksum) return false;
    }
    return true;
}

// `ask` is called for the policy Ask alone, and without a function to ask the answer is no. Other
// policies than Always and Ask keep the copy.
bool Model::MayOverwrite(const Node& file, Overwrite policy, const std::function<bool(const Node&)>& ask) {
    return policy == Overwrite::Always || (policy == Overwrite::Ask && ask && ask(file));
}

// Replaces the copy with the version's bytes, sets its mode and then records it. The file is
// writable exactly if it is checked out here; a caller that knows this already passes it and
// spares a read of the check-outs.
win::HRESULT Model::WriteWorkingCopy(const Node& file, const VersionRow& version, std::optional<bool> checkedOutHere) {
    const ContentStore& contents = Contents(file.Handle());
    const fs::path working = WorkingFile(file);
    const LinkFreeTree tree = CopiesTree(working);
    // Through the store's buffer, never whole; the rename replaces a
    // read-only copy as well.
    if (!tree.Write(working, [&](int fd) { return contents.CopyTo(version.checksum, fd); })) {
        // errno still belongs to the failed write, as no other call has come in between. These
        // three codes are reported as a matter of access, all others as a failure of the store.
        if (errno == ELOOP || errno == EXDEV || errno == EACCES) {
            throw StoreError(kAccessDenied, "the working copy " + working.string() + " lies past a symbolic link");
        }
        throw StoreError(kStoreFailed, "cannot write the working copy " + working.string() + ": " + ErrnoText(errno));
    }
    tree.SetWritable(working, checkedOutHere ? *checkedOutHere : IsCheckedOutHere(file));
    // The look after the mode is set: the bytes are those just written.
    const FileLook look = tree.Look(working);
    // If the last look finds no regular file, the record is written without a look rather than
    // with one of something else.
    m_store->PutCopy(CopyRow{file.Handle(), version.number, version.checksum, working,
                             look.kind == FileLook::Kind::Regular ? look.stat : CopyStat{}});
    return win::S_OK;
}

// Brings the copy to the item's new place after a rename or a new local path. True means that the
// caller can go on at `working`; false means that the old copy was left where it is and reported
// as kept. A record whose file has gone is dropped, so that the item counts as having no copy.
bool Model::FollowMove(const Node& file, const fs::path& working, CopyReport& report) {
    auto record = m_store->Copy(file.Handle());
    if (!record || record->path == working) return true;
    const CopyState old = CopyAt(file.Handle(), record->path);
    if (!old.present) {
        m_store->RemoveCopy(file.Handle());
        return true;
    }
    const LinkFreeTree tree = CopiesTree(working);
    // Never onto another file, never a copy with work in it.
    if (HoldsWork(file.Handle(), old, IsCheckedOutHere(file)) || tree.Exists(working)) {
        report.kept.push_back(record->path);
        return false;
    }
    if (!tree.Move(record->path, working)) {
        throw StoreError(kStoreFailed, "cannot move " + record->path.string() + ": " + ErrnoText(errno));
    }
    report.moved.emplace_back(record->path, working);
    // Only the path changes. The version and checksum go along, so the copy keeps its base, and
    // later changes are still measured against it.
    record->path = working;
    m_store->PutCopy(*record);
    return true;
}

// Goes by the records, not by the files on disk, so files that no item ever had are left alone.
// `present` answers for most items without a search.
void Model::RemoveCopiesOfGoneItems(const fs::path& folder, const std::unordered_set<win::LONG>& present,
                                    CopyReport& report) {
    for (const CopyRow& record : m_store->CopiesBelow(folder)) {
        // An item that is found elsewhere in the model still exists and has merely left this
        // folder; its copy is not this method's concern.
        if (present.contains(record.item) || FindByHandle(record.item)) continue;
        const CopyState state = CopyAt(record.item, record.path);
        // An item that is gone cannot be checked out here, so its copy counts as work only if its
        // bytes equal none of its versions. If it is kept, the record stays too, and the next walk
        // finds it again.
        if (HoldsWork(record.item, state, false)) {
            report.kept.push_back(record.path);
            continue;
        }
        if (state.present) {
            if (!CopiesTree(record.path).Remove(record.path)) {
                throw StoreError(kStoreFailed, "cannot remove " + record.path.string() + ": " + ErrnoText(errno));
            }
            report.removed.push_back(record.path);
        }
        // The record goes even if the file was already missing; otherwise it would turn up in each
        // later walk.
        m_store->RemoveCopy(record.item);
    }
}

// Returns S_OK without any change if the file is already checked out here. Otherwise it adds the
// check-out and then makes the working copy fit: a missing or outdated copy is written anew, and
// one that stays is made writable.
win::HRESULT Model::CheckOut(Node& file, bool exclusive, std::u16string_view comment) {
    if (win::HRESULT hr = CheckEditable(file); hr != win::S_OK) return hr;
    if (!HasRight(file, kRightCheckOut)) return kAccessDenied;
    const Actor& me = ActorFor(file);
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            if (IsCheckedOutHere(file)) return win::S_OK;
            // Sharing takes both a caller who does not ask for an exclusive check-out and a file
            // that allows several. A shared check-out fits beside other shared ones; an exclusive
            // one on either side refuses. The user's own check-out in another workspace counts
            // like anybody else's.
            bool shared = !exclusive && IsMultipleCheckOut(file);
            for (const auto& c : m_store->CheckOuts(file.Handle())) {
                if (c.exclusive || !shared) return kCheckedOutByOther;
            }
            // What is stored is the outcome, not the wish: a shared request on a file that allows
            // only one check-out is recorded as exclusive.
            m_store->AddCheckOut(
                CheckOutRow{file.Handle(), me.user, me.machine, m_store->WorkspaceId(), !shared, Now(), Text(comment)});
            const fs::path working = WorkingFile(file);
            CopyReport moved;
            FollowMove(file, working, moved);
            const CopyState copy = CopyAt(file.Handle(), working);
            auto latest = m_store->LatestVersion(file.Handle());
            // A changed copy is the user's work and stays as it is.
            if (latest && (!copy.present || (!copy.changed && copy.base != latest->number))) {
                // The check-out added above is already seen by IsCheckedOutHere, so the new copy
                // comes out writable. Adding it after this call would leave the copy read-only.
                if (win::HRESULT hr = WriteWorkingCopy(file, *latest); hr != win::S_OK) {
                    throw StoreError(hr, "cannot write the working copy");
                }
            } else if (copy.present && !copy.refused) {
                // The bytes stay, be they changed, already the latest or those of a file without
                // versions; only the mode has to follow the check-out.
                CopiesTree(working).SetWritable(working, true);
            }
            return win::S_OK;
        });
    });
}

// Works in two stages. The file's bytes go into the content store first, without the transaction's
// lock; then one transaction reads the latest version again, decides and records. It returns S_OK
// for a new version, S_FALSE if the bytes equal the latest version and `always` is not set, and
// kOutOfDate, with the details in `refused`, if newer versions would be passed over.
win::HRESULT Model::CheckIn(Node& file, std::u16string_view comment, const CheckInOptions& options,
                            OutOfDate* refused) {
    if (win::HRESULT hr = CheckEditable(file); hr != win::S_OK) return hr;
    if (!HasRight(file, kRightCheckOut)) return kAccessDenied;
    const Actor& me = ActorFor(file);
    return Guarded([&]() -> win::HRESULT {
        if (!IsCheckedOutHere(file)) return kNotCheckedOut;
        const fs::path working = WorkingFile(file);
        const LinkFreeTree tree = CopiesTree(working);
        OpenedFile opened = tree.Open(working);
        if (opened.found == FileRead::Found::Refused) return kRefusedCopy;
        if (opened.found == FileRead::Found::Nothing) return kNoWorkingCopy;
        ContentStore& contents = Contents(file.Handle());
        // Takes the opened file by value, since storing uses it up. It serves twice: for the first
        // storing, and again under the lock if the object has gone by then.
        const auto store = [&](OpenedFile source) {
            if (source.found != FileRead::Found::Bytes) {
                throw StoreError(kFileInUse, "the working copy " + working.string() + " changed while it was copied");
            }
            return contents.PutSteady(
                std::move(source), [&] { return tree.Open(working); }, "the working copy " + working.string(),
                [&] { Pause("checkin.object-half-written"); });
        };
        auto latest = m_store->LatestVersion(file.Handle());
        StoredObject object;
        // A copy of the latest version's size is most often that version:
        // it is only read then, and copied only when it differs.
        if (latest && !options.always && opened.Size() == latest->size &&
            ContentStore::Matches(opened, latest->checksum) && !opened.ChangedSinceOpened()) {
            // The cheap tests come first, and the question whether the file changed comes after
            // its bytes were compared, so that a write during the comparison is noticed. Nothing
            // is stored here; the object of the latest version is used again.
            object = StoredObject{latest->checksum, latest->size};
        } else {
            // The comparison may have read part of the file, so storing has to begin at its start
            // again.
            if (!opened.Rewind())
                throw StoreError(kStoreFailed, "cannot read " + working.string() + ": " + ErrnoText(errno));
            object = store(std::move(opened));
            Pause("checkin.object-written");
        }
        const std::string& hash = object.name;
        win::HRESULT hr = Transaction([&]() -> win::HRESULT {
            // Somebody else may have checked in while the bytes were stored. All that follows
            // rests on `current`; `latest` served only to save the copying.
            auto current = m_store->LatestVersion(file.Handle());
            // A copy made from an older version would drop the versions
            // after it; without a known base nothing can be told.
            const CopyState copy = CopyOfBytes(file.Handle(), working, hash);
            // With base 3 and current version 5, differing bytes are out of date, as versions 4
            // and 5 would be lost. With `overNewer` they become version 6, whose comment names
            // version 5 and its user. Bytes equal to version 5 lose nothing and are not refused.
            const bool outOfDate = current && copy.base > 0 && copy.base < current->number && current->checksum != hash;
            if (outOfDate && !options.overNewer) {
                if (refused) *refused = OutOfDate{copy.base, current->number, current->user};
                return kOutOfDate;
            }
            const bool changed = !current || current->checksum != hash;
            // The version that the copy's record will name: the current one if nothing is added,
            // otherwise the new one.
            win::LONG recorded = current ? current->number : 0;
            if (changed || options.always) {
                VersionRow version;
                version.item = file.Handle();
                version.number = current ? current->number + 1 : 1;
                version.time = Now();
                version.user = me.user;
                version.comment = Text(comment);
                if (outOfDate) {
                    version.comment +=
                        u" (checked in over version " + DecimalText(current->number) + u" by " + current->user + u")";
                }
                version.size = object.size;
                // Written above, or the object of the latest version then;
                // gc may have taken it before this transaction's lock.
                version.checksum = hash;
                // The object's name follows from its bytes. If storing again gives another name,
                // the file has changed since it was compared, and the version would name bytes
                // that are not in the store.
                if (!contents.Holds(hash, object.size) && store(tree.Open(working)).name != hash) {
                    throw StoreError(kFileInUse,
                                     "the working copy " + working.string() + " changed while it was copied");
                }
                m_store->AddVersion(version);
                recorded = version.number;
            }
            m_store->PutCopy(CopyRow{file.Handle(), recorded, hash, working, CopyStat{}});
            if (!options.keepCheckedOut) m_store->RemoveCheckOut(file.Handle(), me.user, m_store->WorkspaceId());
            Pause("checkin.before-commit");
            // S_FALSE is a success as well: no version was added, but the record was written, and
            // the check-out ended unless it was to be kept.
            return changed || options.always ? win::S_OK : win::S_FALSE;
        });
        // The mode is changed after the transaction, so a check-in that fails leaves the file
        // writable for the user who still has it checked out.
        if (win::SUCCEEDED(hr) && !options.keepCheckedOut) CopiesTree(working).SetWritable(working, false);
        return hr;
    });
}

// Brings one file to the version `number`, or to the latest if that is 0 or less. `rows` and
// `latest` carry what GetLatest has read for all files at once; without them the store is asked
// for this file. A copy that may not be replaced is no failure: it is put into report.kept, and
// the result is S_OK.
win::HRESULT Model::GetLatestOne(Node& file, const fs::path& known, Overwrite checkedOut, win::LONG number,
                                 CopyReport& report, const std::function<bool(const Node&)>& ask,
                                 const FileStateRows* rows, const std::unordered_map<win::LONG, VersionRow>* latest) {
    const win::LONG handle = file.Handle();
    std::optional<VersionRow> version;
    if (number > 0) {
        for (const auto& v : m_store->Versions(handle)) {
            if (v.number == number) version = v;
        }
        if (!version) return kNoSuchItem;
    } else if (latest) {
        // A file missing from the map has no version yet; it is not looked up again.
        if (auto it = latest->find(handle); it != latest->end()) version = it->second;
    } else {
        version = m_store->LatestVersion(handle);
    }
    if (!version) return win::S_OK; // nothing checked in yet
    // An empty `known`: the walk found no place, which WorkingFile tells.
    const fs::path working = known.empty() ? WorkingFile(file) : known;
    std::optional<CopyRow> record;
    if (!rows) {
        record = m_store->Copy(handle);
    } else if (auto it = rows->copies.find(handle); it != rows->copies.end()) {
        record = it->second;
    }
    // The record names another place, so the copy has to follow first. It is read again
    // afterwards, because FollowMove may have changed its path or removed it.
    if (record && record->path != working) {
        if (!FollowMove(file, working, report)) return win::S_OK;
        record = m_store->Copy(file.Handle());
    }
    const CopyState copy = CopyAt(handle, working, &record);
    static const std::vector<CheckOutRow> kNobody;
    const std::vector<CheckOutRow>* held = nullptr;
    if (rows) {
        const auto it = rows->checkOuts.find(handle);
        // No entry in rows->checkOuts means that nobody has the file, which is not the same as a
        // null `held`, where the store still has to be asked.
        held = it == rows->checkOuts.end() ? &kNobody : &it->second;
    }
    const bool checkedOutHere = held ? CheckedOutHereIn(file, *held) : IsCheckedOutHere(file);
    // The order of the tests matters: the user is asked last, and only about a copy that holds
    // work and differs from the version wanted. A refused copy is kept whatever the policy says.
    if (copy.refused || (HoldsWork(file.Handle(), copy, checkedOutHere) && copy.checksum != version->checksum &&
                         !MayOverwrite(file, checkedOut, ask))) {
        report.kept.push_back(working);
        return win::S_OK;
    }
    // A copy that holds the version's bytes already stays as it is (its
    // inode and times too); only its mode and its record may need mending.
    if (copy.present && !copy.refused && copy.checksum == version->checksum) {
        // The bytes are right but belong to another version by the record, as after a roll back:
        // version 5 may hold the same bytes as version 3. The file is reported as got although it
        // is not written; only its record moves on to 5.
        if (copy.base != version->number) report.got.emplace_back(file.Path(), version->number);
        return KeepUpToDateCopy(file, working, copy, version->number, checkedOutHere);
    }
    report.got.emplace_back(file.Path(), version->number);
    return WriteWorkingCopy(file, *version, checkedOutHere);
}

// Called for a copy whose bytes are already right. It touches the mode and the record, each only
// if it differs, so that a walk over files that are up to date writes next to nothing.
win::HRESULT Model::KeepUpToDateCopy(const Node& file, const fs::path& working, const CopyState& copy,
                                     win::LONG version, bool writable) {
    // Vouched for by its record, which names this version: nothing to mend.
    if (!copy.read && copy.base == version && copy.writable == writable) return win::S_OK;
    const LinkFreeTree tree = CopiesTree(working);
    CopyStat look = copy.look;
    if (copy.writable != writable) {
        if (!tree.SetWritable(working, writable)) {
            throw StoreError(kStoreFailed, "cannot set the mode of " + working.string() + ": " + ErrnoText(errno));
        }
        // A new mode is a new change time. The bytes are still those looked
        // at while the rest of the look stays; the time it was taken stays
        // that of the first look, which the new change time makes racy, so
        // the next command reads them once more.
        const FileLook after = tree.Look(working);
        // The old look gets the new change time and must then equal the new look. If anything else
        // differs, somebody touched the file in between, and the record is left without a look.
        CopyStat before = look;
        before.ctime = after.stat.ctime;
        look =
            after.kind == FileLook::Kind::Regular && look.Known() && after.stat.SameFile(before) ? before : CopyStat{};
    }
    auto record = m_store->Copy(file.Handle());
    // The record already says all this, so the store is spared a write. After the bytes were read
    // the record is written in any case, as its look was not good enough to avoid the reading.
    if (record && record->path == working && record->version == version && record->checksum == copy.checksum &&
        !copy.read && look.SameFile(record->stat)) {
        return win::S_OK;
    }
    m_store->PutCopy(CopyRow{file.Handle(), version, copy.checksum, working, look});
    return win::S_OK;
}

// Walks the item and all files below it. The result is S_OK, S_FALSE if at least one copy was
// kept, or kStopped if the walk was ended from outside. There is no transaction around the whole
// walk, so what was done for earlier files stays.
win::HRESULT Model::GetLatest(Node& item, Overwrite checkedOut, win::LONG version,
                              const std::function<bool(const Node&)>& ask, CopyReport* report) {
    if (!item.Exists()) return kNoSuchPath;
    if (!IsDatabaseKind(item.Kind())) return kBadArgument;
    if (!Contents(item.Handle()).Available()) return kStoreFailed;
    if (!HasRight(item, kRightRead)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        // Local paths and project folders do not change during the walk, so one memo answers for
        // all its files.
        const PlaceMemo places(*this);
        CopyReport done;
        // The folder in which copies of gone items are looked for and up to which emptied folders
        // are removed. It is not removed itself.
        const fs::path scope = item.Kind() == NodeKind::File ? WorkingFile(item).parent_path() : WorkingFile(item);
        const std::vector<FileBelow> files = FilesWithWorkingFiles(item);
        // Copies of items that are gone first, so that a renamed item may
        // take the place of a deleted one.
        if (item.Kind() != NodeKind::File) {
            std::unordered_set<win::LONG> present;
            for (const FileBelow& file : files) present.insert(file.file->Handle());
            RemoveCopiesOfGoneItems(scope, present, done);
        }
        const long long total = static_cast<long long>(files.size());
        long long gotten = 0;
        bool stopped = false;
        // The rows of all the files in one read of each kind, not one per
        // file (each file's command changes only its own).
        std::vector<win::LONG> handles;
        handles.reserve(files.size());
        for (const FileBelow& file : files) handles.push_back(file.file->Handle());
        const FileStateRows rows = m_store->FileStates(handles);
        const std::unordered_map<win::LONG, VersionRow> latest =
            version > 0 ? std::unordered_map<win::LONG, VersionRow>() : m_store->LatestVersions(handles);
        for (const FileBelow& file : files) {
            if (win::HRESULT hr = GetLatestOne(*file.file, file.working, checkedOut, version, done, ask, &rows,
                                               version > 0 ? nullptr : &latest);
                hr != win::S_OK) {
                // A failure ends the walk at once: `report` is not filled in, and emptied folders
                // are left standing.
                return hr;
            }
            // Every so many files, and the last: how far the walk has come;
            // a stop asked for there keeps what is done (the next walk
            // passes it over).
            if (++gotten % kProgressStep == 0 || gotten == total) {
                // With 250 files and a step of 100, progress would be told after 100, 200 and 250.
                // A stop asked for at the last file is ignored, since nothing is left to stop.
                stopped = AnnounceProgress(item.Path(), gotten, total) && gotten < total;
                if (stopped) break;
            }
        }
        const LinkFreeTree tree = CopiesTree(scope);
        // Taking copies away or moving them may have emptied their old folders. This runs after a
        // stop too, for the part of the walk that was done.
        for (const fs::path& removed : done.removed) RemoveEmptyFolders(tree, removed.parent_path(), scope);
        for (const auto& [from, to] : done.moved) RemoveEmptyFolders(tree, from.parent_path(), scope);
        // Has to be read before `done` is moved into the report.
        const bool kept = !done.kept.empty();
        if (report) *report = std::move(done);
        if (stopped) return kStopped;
        return kept ? win::S_FALSE : win::S_OK;
    });
}

// Gives the check-out up and puts the latest version back over the user's changes, without asking.
// The check-out is removed first, so that WriteWorkingCopy finds none here and makes the copy
// read-only.
win::HRESULT Model::UndoCheckOut(Node& file) {
    if (win::HRESULT hr = CheckEditable(file); hr != win::S_OK) return hr;
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            if (!m_store->RemoveCheckOut(file.Handle(), ActorFor(file).user, m_store->WorkspaceId())) {
                return kNotCheckedOut;
            }
            if (auto latest = m_store->LatestVersion(file.Handle())) {
                if (win::HRESULT hr = WriteWorkingCopy(file, *latest); hr != win::S_OK) {
                    throw StoreError(hr, "cannot restore the working copy");
                }
            } else {
                // There is no version to go back to, so the file keeps its bytes and just becomes
                // read-only.
                const fs::path working = WorkingFile(file);
                CopiesTree(working).SetWritable(working, false);
            }
            return win::S_OK;
        });
    });
}

// `content` is not copied here and may be stored a second time under the lock, so it must stay
// valid until the call returns.
win::HRESULT Model::Import(Node& parent, std::u16string_view givenName, std::string_view content,
                           std::u16string_view comment, Node** made) {
    return ImportStored(parent, givenName, comment, made, [&] {
        return StoredObject{Contents(parent.Handle()).Put(content), static_cast<long long>(content.size())};
    });
}

win::HRESULT Model::ImportFile(Node& parent, std::u16string_view givenName, const fs::path& source,
                               std::u16string_view comment, Node** made) {
    return ImportFile(
        parent, givenName, [&] { return OpenRegularFile(source, Links::Follow); }, source.string(), comment, made);
}

// `open` may be called more than once, and each call must give the source from its start. `source`
// is used in messages only.
win::HRESULT Model::ImportFile(Node& parent, std::u16string_view givenName, const std::function<OpenedFile()>& open,
                               const std::string& source, std::u16string_view comment, Node** made) {
    return ImportStored(parent, givenName, comment, made, [&] {
        OpenedFile file = open();
        if (file.found != FileRead::Found::Bytes) {
            throw StoreError(kNoWorkingCopy, "cannot import " + source + ": " +
                                                 (file.reason.empty() ? "there is no such file" : file.reason));
        }
        return Contents(parent.Handle()).PutSteady(std::move(file), open, source);
    });
}

// The common end of all imports. `store` puts the bytes into the content store and runs before the
// transaction, so that a large file does not hold the lock; it may be called a second time and
// must then give the same bytes. The transaction makes the file, its version 1 and a read-only
// working copy. `made` is null until the last step.
win::HRESULT Model::ImportStored(Node& parent, std::u16string_view givenName, std::u16string_view comment, Node** made,
                                 const std::function<StoredObject()>& store) {
    if (made) *made = nullptr;
    if (!parent.Exists()) return kNoSuchPath;
    if (parent.Kind() != NodeKind::Project && parent.Kind() != NodeKind::Folder) return kBadArgument;
    const std::optional<Text> normal = NodeName(givenName);
    if (!normal) return kBadArgument;
    const Text& name = *normal;
    if (!Contents(parent.Handle()).Available()) return kStoreFailed;
    if (!HasRight(parent, kRightCheckOut)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        // This look spares storing the bytes in vain if the name is taken; the one under the lock
        // is the one that counts.
        if (parent.FindChild(name)) return kAlreadyExists;
        const StoredObject object = store();
        return Transaction([&]() -> win::HRESULT {
            // Another client root may have made it while the bytes were stored.
            if (parent.FindChild(name)) return kAlreadyExists;
            Node& file = parent.AddChild(NodeKind::File, name);
            VersionRow version{0,           file.Handle(), 1, Now(), ActorFor(file).user, Text(comment),
                               object.size, object.name};
            // gc may have taken it before the lock.
            if (!Contents(parent.Handle()).Holds(object.name, object.size) && store().name != object.name) {
                // The version already names the first object, so bytes that have changed since
                // cannot take its place.
                throw StoreError(kFileInUse, "the file to import changed while it was copied");
            }
            m_store->AddVersion(version);
            if (win::HRESULT hr = WriteWorkingCopy(file, version); hr != win::S_OK) {
                throw StoreError(hr, "cannot write the working copy");
            }
            if (made) *made = &file;
            return win::S_OK;
        });
    });
}

// Begins a batch in which the syncs of objects and folders are put off. SyncObjects ends it by
// making them up, DropObjects by giving the objects up.
void Model::HoldBackObjects() {
    for (auto& [server, contents] : m_contents) contents.HoldBack();
    HoldBackFolderSyncs();
    m_holdingFolders = true;
}

void Model::SyncObjects() {
    for (auto& [server, contents] : m_contents) contents.SyncHeldBack();
    // The flag is cleared before the folders are synced, so a DropObjects after an error there
    // does not start that sync again. If syncing an object fails, the flag is still set, and
    // DropObjects sees to the folders.
    m_holdingFolders = false;
    SyncHeldBackFolders();
}

// The working copies written stay, and their folders are synced.
void Model::DropObjects() noexcept {
    for (auto& [server, contents] : m_contents) contents.DropHeldBack();
    if (std::exchange(m_holdingFolders, false)) SyncHeldBackFolders();
}

// Changes the name in the store and then moves the working copies along. If they cannot be moved,
// the rename still succeeds, and FollowMove brings them over one by one at a later get or
// check-out.
win::HRESULT Model::Rename(Node& item, std::u16string_view givenName) {
    if (!item.Exists()) return kNoSuchPath;
    if (!IsDatabaseKind(item.Kind()) && !IsDiskKind(item.Kind()) && item.Kind() != NodeKind::Other) {
        return kBadArgument;
    }
    const std::optional<Text> normal = NodeName(givenName);
    if (!normal) return kBadArgument;
    const Text& newName = *normal;
    if (!HasRight(item, kRightDelete)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            Node* parent = item.Parent();
            Node* clash = parent ? parent->FindChild(newName) : nullptr;
            // Finding the item itself under the new name is no clash.
            if (clash && clash != &item) return kAlreadyExists;
            if (IsDatabaseKind(item.Kind()) && !m_store->CheckOuts(item.Handle()).empty()) return kCheckedOutByOther;
            const bool database = IsDatabaseKind(item.Kind());
            // The old place has to be worked out before the store has the new name, as it is
            // derived from that name.
            fs::path before = database ? WorkingFile(item) : fs::path();
            m_store->Rename(item.Handle(), newName);
            if (!database) return win::S_OK;
            fs::path after = WorkingFile(item);
            // The place does not depend on the name if the item has a usable local path of its
            // own.
            if (before == after) return win::S_OK;
            const LinkFreeTree tree = CopiesTree(before);
            // Never over what is at the new place; the copies stay where
            // their records say.
            if (tree.Exists(before) && !tree.Move(before, after)) return win::S_OK;
            for (CopyRow record : m_store->CopiesBelow(before)) {
                // With "/r/p/old" renamed to "/r/p/new", the record "/r/p/old/sub/a.c" becomes
                // "/r/p/new/sub/a.c". The item's own copy is treated apart, since its relative
                // path is "." and would be added to the new one.
                record.path = record.path == before ? after : after / record.path.lexically_relative(before);
                m_store->PutCopy(record);
            }
            return win::S_OK;
        });
    });
}

// With `withUndo` the item is only marked, and UndoDelete can bring it back; otherwise its row is
// removed. The working copies are not touched here: the next GetLatest on a folder above takes
// them away.
win::HRESULT Model::Delete(Node& item, bool withUndo) {
    if (!item.Exists()) return kNoSuchPath;
    if (item.Kind() == NodeKind::Root || item.Kind() == NodeKind::Workspace || item.Kind() == NodeKind::History ||
        item.Kind() == NodeKind::Version || item.Kind() == NodeKind::UserManagement) {
        return kBadArgument;
    }
    // A label is tied to the right to label, not to the right to delete, and RemoveLabel checks
    // that itself.
    if (item.Kind() == NodeKind::Label) return RemoveLabel(item);
    if (!HasRight(item, kRightDelete)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            // Nothing below may be checked out.
            std::vector<Node*> pending{&item};
            while (!pending.empty()) {
                Node* node = pending.back();
                pending.pop_back();
                // Any check-out refuses the deletion, the caller's own included.
                if (IsDatabaseKind(node->Kind()) && !m_store->CheckOuts(node->Handle()).empty()) {
                    return kCheckedOutByOther;
                }
                for (Node* child : node->Children()) {
                    // Versions cannot be checked out, so the history of each file is left out of
                    // the walk.
                    if (child->Kind() != NodeKind::History) pending.push_back(child);
                }
            }
            if (withUndo) {
                m_store->SetDeleted(item.Handle(), true);
            } else {
                if (item.Kind() == NodeKind::Project) m_store->SetLoaded(item.Handle(), false);
                m_store->Remove(item.Handle());
            }
            return win::S_OK;
        });
    });
}

// Takes a handle because a path leads only to items that are not deleted. An item that exists but
// is not deleted gives kNoSuchHandle as well.
win::HRESULT Model::UndoDelete(win::LONG handle) {
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            auto row = m_store->Node(handle);
            if (!row || !row->deleted) return kNoSuchHandle;
            win::LONG parent = row->kind == NodeKind::Project ? m_store->WorkspaceHandle() : row->parent;
            // The name may have been given to a new item since the deletion, and two children of
            // one name would make paths ambiguous.
            if (m_store->Child(parent, row->name)) return kAlreadyExists;
            m_store->SetDeleted(handle, false);
            // Users may have come or gone while the project was away.
            if (row->kind == NodeKind::Project) FollowAccounts(*this);
            return win::S_OK;
        });
    });
}

// Finds the handle that UndoDelete needs. `handle` is left as it was if there is no such item.
win::HRESULT Model::DeletedChild(const Node& parent, std::u16string_view name, win::LONG& handle) {
    return Guarded([&]() -> win::HRESULT {
        ReadScope read(*m_store);
        const auto row = m_store->DeletedChild(parent.Handle(), name);
        if (!row) return kNoSuchItem;
        handle = row->handle;
        return win::S_OK;
    });
}

// History is not cut off: rolling back to version 2 of 5 adds a version 6 with the checksum and
// size of version 2. S_FALSE means that this version was made but the working copy was kept
// because of the work in it.
win::HRESULT Model::RollBack(Node& file, win::LONG number, std::u16string_view comment, Overwrite policy,
                             const std::function<bool(const Node&)>& ask) {
    if (win::HRESULT hr = CheckEditable(file); hr != win::S_OK) return hr;
    if (!HasRight(file, kRightCheckOut)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            std::string workspace = m_store->WorkspaceId();
            for (const auto& c : m_store->CheckOuts(file.Handle())) {
                if (!(EqualNoCase(c.user, ActorFor(file).user) && c.workspace == workspace)) return kCheckedOutByOther;
            }
            std::optional<VersionRow> target;
            for (const auto& v : m_store->Versions(file.Handle())) {
                if (v.number == number) target = v;
            }
            if (!target) return kNoSuchItem;
            // `target` was found, so there is at least one version and `latest` is not empty.
            auto latest = m_store->LatestVersion(file.Handle());
            VersionRow version = *target;
            version.number = latest->number + 1;
            version.time = Now();
            version.user = ActorFor(file).user;
            version.comment = comment.empty() ? u"Rolled back to version " + DecimalText(number) : Text(comment);
            m_store->AddVersion(version);
            const CopyState copy = WorkingCopyOf(file);
            if (copy.refused ||
                (HoldsWork(file.Handle(), copy, IsCheckedOutHere(file)) && !MayOverwrite(file, policy, ask))) {
                return win::S_FALSE;
            }
            if (win::HRESULT hr = WriteWorkingCopy(file, version); hr != win::S_OK) {
                throw StoreError(hr, "cannot write the working copy");
            }
            return win::S_OK;
        });
    });
}

win::HRESULT Model::AddLabel(Node& item, std::u16string_view name, std::u16string_view comment, win::LONG number,
                             bool replace) {
    Node* file = item.OwnerFile();
    if (!file) return kNoSuchPath;
    return AddLabels({{file, number}}, name, comment, replace);
}

// A number of 0 or less stands for the latest version of each file, and a file without versions is
// labelled at 0. With `replace`, labels of the same name, compared without regard to case, give
// way; without it, one of them is enough to refuse the whole call.
win::HRESULT Model::AddLabels(const std::vector<std::pair<Node*, win::LONG>>& targets, std::u16string_view name,
                              std::u16string_view comment, bool replace) {
    for (const auto& [file, number] : targets) {
        if (!file->Exists() || file->Kind() != NodeKind::File) return kNoSuchPath;
    }
    // The backslash separates the parts of a path in the model, so a label's name cannot contain
    // it.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return kBadArgument;
    for (const auto& [file, number] : targets) {
        if (!HasRight(*file, kRightLabel)) return kAccessDenied;
    }
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            // Every file is checked before the first label is made, so that
            // a refusal labels nothing. The labels share one time, so that
            // the project lists them as one.
            const long long now = Now();
            std::vector<LabelRow> made;
            std::vector<win::LONG> moved;
            for (const auto& [file, number] : targets) {
                for (const auto& l : m_store->Labels(file->Handle())) {
                    if (!EqualNoCase(l.name, name)) continue;
                    if (!replace) return kAlreadyExists;
                    moved.push_back(l.id);
                }
                auto latest = m_store->LatestVersion(file->Handle());
                win::LONG version = number > 0 ? number : (latest ? latest->number : 0);
                if (latest && version > latest->number) return kNoSuchItem;
                made.push_back(
                    LabelRow{0, file->Handle(), Text(name), version, now, ActorFor(*file).user, Text(comment)});
            }
            // Old labels go only now, when every file has passed, and before the new ones are
            // added under the same name.
            for (win::LONG id : moved) m_store->RemoveLabel(id);
            for (const LabelRow& label : made) m_store->AddLabel(label);
            return win::S_OK;
        });
    });
}

win::HRESULT Model::RemoveLabel(Node& label) {
    if (label.Kind() != NodeKind::Label || !label.Exists()) return kNoSuchPath;
    Node* file = label.OwnerFile();
    if (!file || !HasRight(*file, kRightLabel)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        // A label's handle is its row number plus a fixed base, so that it does not collide with
        // the handles of items. If the base were 1000, handle 1007 would be row 7.
        return m_store->RemoveLabel(label.Handle() - kLabelHandleBase) ? win::S_OK : kNoSuchItem;
    });
}

win::HRESULT Model::AddReference(Node& item, const std::array<Text, 4>& values) {
    if (!item.Exists() || !IsDatabaseKind(item.Kind())) return kNoSuchPath;
    if (!HasRight(item, kRightLabel)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        m_store->AddReference(ReferenceRow{0, item.Handle(), values});
        return win::S_OK;
    });
}

win::HRESULT Model::RemoveReferences(Node& item) {
    if (!item.Exists() || !IsDatabaseKind(item.Kind())) return kNoSuchPath;
    if (!HasRight(item, kRightLabel)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        // One transaction around all the removals, so that an error midway does not leave some of
        // the references behind.
        return Transaction([&]() -> win::HRESULT {
            for (const auto& r : m_store->References(item.Handle())) m_store->RemoveReference(r.id);
            return win::S_OK;
        });
    });
}

// Users and rights are managed by administrators; a server without one
// lets anybody make the first.
bool Model::MayAdminister(ServerId server) const {
    // The caller's own account is asked first; the list of users is walked only if that is no
    // administrator. A server without any users gives true as well.
    auto me = m_store->User(server, ActorOn(server).user);
    if (me && me->admin) return true;
    for (const auto& user : m_store->Users(server)) {
        if (user.admin) return false;
    }
    return true;
}

win::HRESULT Model::PutUser(std::u16string_view name, std::u16string_view password, bool admin, ServerId server) {
    if (name.empty() || name.find(u'|') != std::u16string_view::npos) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        if (!MayAdminister(server)) return kAccessDenied;
        // Hashing is slow by design, so it is done before the transaction takes its lock. An empty
        // password is stored as an empty hash, which CheckPassword treats as a case of its own.
        std::string hash = password.empty() ? std::string() : HashPassword(password);
        return Transaction([&]() -> win::HRESULT {
            m_store->PutUser(server, UserRow{Text(name), hash, admin});
            FollowAccounts(*this, server);
            return win::S_OK;
        });
    });
}

win::HRESULT Model::SetPassword(std::u16string_view name, std::u16string_view password, ServerId server) {
    return Guarded([&]() -> win::HRESULT {
        auto user = m_store->User(server, name);
        if (!user) return kNoSuchItem;
        // Only the user or an administrator may change a password.
        if (!EqualNoCase(ActorOn(server).user, name) && !MayAdminister(server)) return kAccessDenied;
        // The row read above is changed and written back whole, so the administrator flag stays as
        // it was.
        user->passwordHash = password.empty() ? std::string() : HashPassword(password);
        // Who logged on with the old password must give the new one.
        return Transaction([&]() -> win::HRESULT {
            m_store->PutUser(server, *user);
            EndLogOns(server, name);
            return win::S_OK;
        });
    });
}

// An unknown user and a wrong password give the same result, so a caller cannot tell from it which
// names exist.
win::HRESULT Model::CheckPassword(std::u16string_view name, std::u16string_view password, ServerId server) {
    return Guarded([&]() -> win::HRESULT {
        auto user = m_store->User(server, name);
        if (!user) return kLogonFailed;
        std::string utf8 = ToUtf8(password);
        // A user without a password gets in with an empty one and with no other. Otherwise the
        // salt and the cost are taken from the stored text itself.
        bool ok = user->passwordHash.empty()
                      ? utf8.empty()
                      : crypto_pwhash_str_verify(user->passwordHash.c_str(), utf8.data(), utf8.size()) == 0;
        sodium_memzero(utf8.data(), utf8.size());
        return ok ? win::S_OK : kLogonFailed;
    });
}

// Membership takes effect through HasRight, which counts the rights of the user's groups together
// with the user's own.
win::HRESULT Model::AddToGroup(std::u16string_view group, std::u16string_view user, ServerId server) {
    if (group.empty() || user.empty()) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        if (!MayAdminister(server)) return kAccessDenied;
        return Transaction([&]() -> win::HRESULT {
            m_store->AddToGroup(server, group, user);
            FollowAccounts(*this, server);
            return win::S_OK;
        });
    });
}

win::HRESULT Model::RemoveUser(std::u16string_view name, ServerId server) {
    if (name.empty()) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        if (!MayAdminister(server)) return kAccessDenied;
        return Transaction([&]() -> win::HRESULT {
            if (!m_store->RemoveUser(server, name)) return kNoSuchItem;
            // Else a user of that name added later would inherit them.
            EndLogOns(server, name);
            FollowAccounts(*this, server);
            return win::S_OK;
        });
    });
}

// The first row on an item makes it the deciding level in HasRight for itself and for what lies
// below without rows of its own. Giving one user rights on a folder therefore cuts off others who
// had theirs from the project, until they are named here too; administrators are not affected.
win::HRESULT Model::SetRights(Node& item, std::u16string_view principal, win::LONG mask) {
    if (!item.Exists() || !IsDatabaseKind(item.Kind())) return kNoSuchPath;
    if (principal.empty()) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        if (!MayAdminister(m_store->ServerOf(item.Handle()))) return kAccessDenied;
        m_store->SetRights(item.Handle(), principal, mask);
        return win::S_OK;
    });
}

} // namespace qelsvc
