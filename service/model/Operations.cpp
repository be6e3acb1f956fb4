// Version control, users and rights of the model. Each operation is one
// transaction of the store; file contents are written to the content
// store before the transaction that names them commits, so that a crash
// leaves a version wholly there or not at all.
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "model/CommandEvents.h"
#include "model/NamespaceModel.h"
#include "model/Sqlite.h"
#include "qelplat/root.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

bool IsMultipleCheckOut(const Node& item) { return item.Get(qelcontract::prop::kMultipleCheckOutEnabled) == "1"; }

bool IsBelow(const fs::path& file, const fs::path& folder) {
    auto f = file.lexically_normal().string();
    auto d = folder.lexically_normal().string();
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
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

bool AtOrBelow(const fs::path& path, const fs::path& folder) { return path == folder || IsBelow(path, folder); }

// One of them holds the other.
bool Overlap(const fs::path& a, const fs::path& b) { return AtOrBelow(a, b) || AtOrBelow(b, a); }

std::string HashPassword(std::u16string_view password) {
    std::string utf8 = ToUtf8(password);
    char hash[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0 || crypto_pwhash_str(hash, utf8.data(), utf8.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        sodium_memzero(utf8.data(), utf8.size());
        throw StoreError(static_cast<win::HRESULT>(0x8007000Eu), "out of memory hashing a password");
    }
    sodium_memzero(utf8.data(), utf8.size());
    return hash;
}

} // namespace

std::optional<fs::path> PathBelowRoot(std::u16string_view text) {
    fs::path target = fs::path(WithSlashes(ToUtf8(text))).lexically_normal();
    if (!target.is_absolute() || !IsBelow(target, win::QelRoot())) return std::nullopt;
    return target.has_filename() ? target : target.parent_path();
}

fs::path Model::WorkingFile(const Node& item) const {
    const Node* project = item.Project();
    if (!project || !IsDatabaseKind(item.Kind())) throw StoreError(kAccessDenied, "no working copy outside a project");
    // The names below the item that holds the folder, innermost first.
    std::vector<std::string> below;
    fs::path folder;
    for (const Node* node = &item; node != project; node = node->Parent()) {
        const Property* stored = node->FindStored(contract::prop::kLocalPath);
        if (auto local = stored ? PathBelowRoot(stored->value) : std::nullopt;
            local && MayHoldCopies(*project, *local)) {
            folder = *local;
            break;
        }
        below.push_back(ToUtf8(node->Name()));
    }
    if (folder.empty()) folder = ProjectFolder(*project);
    fs::path file = folder;
    for (auto name = below.rbegin(); name != below.rend(); ++name) file /= *name;
    file = file.lexically_normal();
    // Names made before the name rule may hold "/" or "..".
    if ((!below.empty() && !IsBelow(file, folder)) || !MayHoldCopies(*project, file)) {
        throw StoreError(kAccessDenied, "a working copy outside its project's folders: " + file.string());
    }
    return file;
}

fs::path Model::WorkingFolder() const {
    return (m_workspaceDir.empty() ? fs::path(win::QelRoot()) / "workspace" : m_workspaceDir) / "files";
}

bool Model::OutsideReserved(const Node& project, const fs::path& path) const {
    const fs::path root = win::QelRoot();
    const fs::path real = Real(path);
    const fs::path reserved[] = {root / "registry", root / "scratch" / "objects", m_serverRoot};
    for (const fs::path& area : reserved) {
        if (!area.empty() && Overlap(real, Real(area))) return false;
    }
    const fs::path workspace = Real(m_workspaceDir.empty() ? root / "workspace" : m_workspaceDir);
    return !AtOrBelow(workspace, real) &&
           (!AtOrBelow(real, workspace) || AtOrBelow(real, Real(WorkingFolder() / ToUtf8(project.Name()))));
}

bool Model::MayHoldCopies(const Node& project, const fs::path& path) const {
    if (!OutsideReserved(project, path)) return false;
    const fs::path real = Real(path);
    for (const Node* other : Workspace().Children()) {
        if (other->Kind() == NodeKind::Project && other != &project && Overlap(real, Real(ProjectFolder(*other)))) {
            return false;
        }
    }
    return true;
}

fs::path Model::ProjectFolder(const Node& project) const {
    const Property* stored = project.FindStored(contract::prop::kLocalPath);
    if (auto local = stored ? PathBelowRoot(stored->value) : std::nullopt; local && OutsideReserved(project, *local)) {
        return *local;
    }
    return (WorkingFolder() / ToUtf8(project.Name())).lexically_normal();
}

LinkFreeTree Model::CopiesTree(const fs::path& file) const {
    const fs::path root = win::QelRoot();
    return LinkFreeTree(IsBelow(file, root) ? root : WorkingFolder());
}

bool Model::HasRight(const Node& item, win::LONG right) const {
    const ServerId server = m_store->ServerOf(item.Handle());
    const Text& user = ActorOn(server).user;
    auto account = m_store->User(server, user);
    if (account && account->admin) return true;
    std::vector<Text> principals = m_store->GroupsOf(server, user);
    principals.push_back(user);
    principals.push_back(u"Everyone");
    for (const Node* node = &item; node; node = node->Parent()) {
        if (!IsDatabaseKind(node->Kind())) continue;
        auto rights = m_store->Rights(node->Handle());
        if (rights.empty()) continue;
        win::LONG mask = 0;
        for (const auto& [principal, bits] : rights) {
            for (const Text& p : principals) {
                if (EqualNoCase(p, principal)) mask |= bits;
            }
        }
        return (mask & right) == right;
    }
    return true;
}

win::HRESULT Model::CheckEditable(const Node& item) const {
    if (!item.Exists()) return kNoSuchPath;
    if (item.Kind() != NodeKind::File) return kBadArgument;
    if (!Contents(item.Handle()).Available()) return kStoreFailed;
    return win::S_OK;
}

bool Model::IsCheckedOutHere(const Node& file) const {
    const std::string workspace = m_store->WorkspaceId();
    const Text& user = ActorFor(file).user;
    for (const auto& c : m_store->CheckOuts(file.Handle())) {
        if (EqualNoCase(c.user, user) && c.workspace == workspace) return true;
    }
    return false;
}

CopyState Model::CopyAt(win::LONG item, const fs::path& at) const {
    FileRead read = CopiesTree(at).Read(at);
    CopyState state;
    if (read.found == FileRead::Found::Bytes) return CopyOfBytes(item, at, ContentStore::Hash(read.bytes));
    if (read.found == FileRead::Found::Refused) state.present = state.changed = state.refused = true;
    return state;
}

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

bool Model::HoldsWork(win::LONG item, const CopyState& state, bool checkedOutHere) const {
    if (!state.present || !state.changed) return false;
    if (checkedOutHere) return true;
    // A copy nobody edits here that equals a version loses nothing.
    for (const VersionRow& v : m_store->Versions(item)) {
        if (v.checksum == state.checksum) return false;
    }
    return true;
}

bool Model::MayOverwrite(const Node& file, Overwrite policy, const std::function<bool(const Node&)>& ask) {
    return policy == Overwrite::Always || (policy == Overwrite::Ask && ask && ask(file));
}

win::HRESULT Model::WriteWorkingCopy(const Node& file, const VersionRow& version) {
    const std::string bytes = Contents(file.Handle()).Read(version.checksum);
    const fs::path working = WorkingFile(file);
    const LinkFreeTree tree = CopiesTree(working);
    // The rename replaces a read-only copy as well.
    if (!tree.Write(working, bytes)) {
        if (errno == ELOOP || errno == EXDEV || errno == EACCES) {
            throw StoreError(kAccessDenied, "the working copy " + working.string() + " lies past a symbolic link");
        }
        throw StoreError(kStoreFailed, "cannot write the working copy " + working.string() + ": " + ErrnoText(errno));
    }
    tree.SetWritable(working, IsCheckedOutHere(file));
    m_store->PutCopy(CopyRow{file.Handle(), version.number, version.checksum, working});
    return win::S_OK;
}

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
    record->path = working;
    m_store->PutCopy(*record);
    return true;
}

void Model::RemoveCopiesOfGoneItems(const fs::path& folder, CopyReport& report) {
    for (const CopyRow& record : m_store->CopiesBelow(folder)) {
        if (FindByHandle(record.item)) continue;
        const CopyState state = CopyAt(record.item, record.path);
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
        m_store->RemoveCopy(record.item);
    }
}

win::HRESULT Model::CheckOut(Node& file, bool exclusive, std::u16string_view) {
    if (win::HRESULT hr = CheckEditable(file); hr != win::S_OK) return hr;
    if (!HasRight(file, kRightCheckOut)) return kAccessDenied;
    const Actor& me = ActorFor(file);
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            if (IsCheckedOutHere(file)) return win::S_OK;
            bool shared = !exclusive && IsMultipleCheckOut(file);
            for (const auto& c : m_store->CheckOuts(file.Handle())) {
                if (c.exclusive || !shared) return kCheckedOutByOther;
            }
            m_store->AddCheckOut(
                CheckOutRow{file.Handle(), me.user, me.machine, m_store->WorkspaceId(), !shared, Now()});
            const fs::path working = WorkingFile(file);
            CopyReport moved;
            FollowMove(file, working, moved);
            const CopyState copy = CopyAt(file.Handle(), working);
            auto latest = m_store->LatestVersion(file.Handle());
            // A changed copy is the user's work and stays as it is.
            if (latest && (!copy.present || (!copy.changed && copy.base != latest->number))) {
                if (win::HRESULT hr = WriteWorkingCopy(file, *latest); hr != win::S_OK) {
                    throw StoreError(hr, "cannot write the working copy");
                }
            } else if (copy.present && !copy.refused) {
                CopiesTree(working).SetWritable(working, true);
            }
            return win::S_OK;
        });
    });
}

win::HRESULT Model::CheckIn(Node& file, std::u16string_view comment, const CheckInOptions& options,
                            OutOfDate* refused) {
    if (win::HRESULT hr = CheckEditable(file); hr != win::S_OK) return hr;
    if (!HasRight(file, kRightCheckOut)) return kAccessDenied;
    const Actor& me = ActorFor(file);
    return Guarded([&]() -> win::HRESULT {
        if (!IsCheckedOutHere(file)) return kNotCheckedOut;
        const fs::path working = WorkingFile(file);
        FileRead read = CopiesTree(working).Read(working);
        if (read.found == FileRead::Found::Refused) return kRefusedCopy;
        if (read.found == FileRead::Found::Nothing) return kNoWorkingCopy;
        const std::string& bytes = read.bytes;
        const std::string hash = ContentStore::Hash(bytes);
        auto latest = m_store->LatestVersion(file.Handle());
        bool changed = !latest || latest->checksum != hash;
        if (changed || options.always) {
            Contents(file.Handle()).Put(bytes, [&] { Pause("checkin.object-half-written"); });
            Pause("checkin.object-written");
        }
        win::HRESULT hr = Transaction([&]() -> win::HRESULT {
            auto current = m_store->LatestVersion(file.Handle());
            // A copy made from an older version would drop the versions
            // after it; without a known base nothing can be told.
            const CopyState copy = CopyOfBytes(file.Handle(), working, hash);
            const bool outOfDate = current && copy.base > 0 && copy.base < current->number && current->checksum != hash;
            if (outOfDate && !options.overNewer) {
                if (refused) *refused = OutOfDate{copy.base, current->number, current->user};
                return kOutOfDate;
            }
            changed = !current || current->checksum != hash;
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
                version.size = static_cast<long long>(bytes.size());
                // Written above, or the object of the latest version then;
                // gc may have taken it before this transaction's lock.
                version.checksum = hash;
                Contents(file.Handle()).Keep(hash, bytes);
                m_store->AddVersion(version);
                recorded = version.number;
            }
            m_store->PutCopy(CopyRow{file.Handle(), recorded, hash, working});
            if (!options.keepCheckedOut) m_store->RemoveCheckOut(file.Handle(), me.user, m_store->WorkspaceId());
            Pause("checkin.before-commit");
            return changed || options.always ? win::S_OK : win::S_FALSE;
        });
        if (win::SUCCEEDED(hr) && !options.keepCheckedOut) CopiesTree(working).SetWritable(working, false);
        return hr;
    });
}

win::HRESULT Model::GetLatestOne(Node& file, Overwrite checkedOut, win::LONG number, CopyReport& report,
                                 const std::function<bool(const Node&)>& ask) {
    std::optional<VersionRow> version;
    if (number > 0) {
        for (const auto& v : m_store->Versions(file.Handle())) {
            if (v.number == number) version = v;
        }
        if (!version) return kNoSuchItem;
    } else {
        version = m_store->LatestVersion(file.Handle());
    }
    if (!version) return win::S_OK; // nothing checked in yet
    const fs::path working = WorkingFile(file);
    if (!FollowMove(file, working, report)) return win::S_OK;
    const CopyState copy = CopyAt(file.Handle(), working);
    if (copy.refused || (HoldsWork(file.Handle(), copy, IsCheckedOutHere(file)) && copy.checksum != version->checksum &&
                         !MayOverwrite(file, checkedOut, ask))) {
        report.kept.push_back(working);
        return win::S_OK;
    }
    return WriteWorkingCopy(file, *version);
}

win::HRESULT Model::GetLatest(Node& item, Overwrite checkedOut, win::LONG version,
                              const std::function<bool(const Node&)>& ask, CopyReport* report) {
    if (!item.Exists()) return kNoSuchPath;
    if (!IsDatabaseKind(item.Kind())) return kBadArgument;
    if (!Contents(item.Handle()).Available()) return kStoreFailed;
    if (!HasRight(item, kRightRead)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        CopyReport done;
        const fs::path scope = item.Kind() == NodeKind::File ? WorkingFile(item).parent_path() : WorkingFile(item);
        // Copies of items that are gone first, so that a renamed item may
        // take the place of a deleted one.
        if (item.Kind() != NodeKind::File) RemoveCopiesOfGoneItems(scope, done);
        std::vector<Node*> pending{&item};
        long long files = 0;
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            if (node->Kind() == NodeKind::File) {
                if (win::HRESULT hr = GetLatestOne(*node, checkedOut, version, done, ask); hr != win::S_OK) return hr;
                // Every so many files, and the last: how far the walk has come
                // (its total is not known before it ends).
                if (++files % kProgressStep == 0 || pending.empty()) {
                    AnnounceProgress(item.Path(), files, pending.empty() ? files : 0);
                }
                continue;
            }
            for (Node* child : node->Children()) {
                if (IsDatabaseKind(child->Kind())) pending.push_back(child);
            }
        }
        const LinkFreeTree tree = CopiesTree(scope);
        for (const fs::path& removed : done.removed) RemoveEmptyFolders(tree, removed.parent_path(), scope);
        for (const auto& [from, to] : done.moved) RemoveEmptyFolders(tree, from.parent_path(), scope);
        const bool kept = !done.kept.empty();
        if (report) *report = std::move(done);
        return kept ? win::S_FALSE : win::S_OK;
    });
}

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
                const fs::path working = WorkingFile(file);
                CopiesTree(working).SetWritable(working, false);
            }
            return win::S_OK;
        });
    });
}

win::HRESULT Model::Import(Node& parent, std::u16string_view givenName, std::string_view content,
                           std::u16string_view comment, Node** made) {
    if (made) *made = nullptr;
    if (!parent.Exists()) return kNoSuchPath;
    if (parent.Kind() != NodeKind::Project && parent.Kind() != NodeKind::Folder) return kBadArgument;
    const std::optional<Text> normal = NodeName(givenName);
    if (!normal) return kBadArgument;
    const Text& name = *normal;
    if (!Contents(parent.Handle()).Available()) return kStoreFailed;
    if (!HasRight(parent, kRightCheckOut)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        if (parent.FindChild(name)) return kAlreadyExists;
        std::string object = Contents(parent.Handle()).Put(content);
        return Transaction([&]() -> win::HRESULT {
            Node& file = parent.AddChild(NodeKind::File, name);
            VersionRow version{0,
                               file.Handle(),
                               1,
                               Now(),
                               ActorFor(file).user,
                               Text(comment),
                               static_cast<long long>(content.size()),
                               object};
            Contents(parent.Handle()).Keep(object, content); // gc may have taken it before the lock
            m_store->AddVersion(version);
            if (win::HRESULT hr = WriteWorkingCopy(file, version); hr != win::S_OK) {
                throw StoreError(hr, "cannot write the working copy");
            }
            if (made) *made = &file;
            return win::S_OK;
        });
    });
}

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
            if (clash && clash != &item) return kAlreadyExists;
            if (IsDatabaseKind(item.Kind()) && !m_store->CheckOuts(item.Handle()).empty()) return kCheckedOutByOther;
            const bool database = IsDatabaseKind(item.Kind());
            fs::path before = database ? WorkingFile(item) : fs::path();
            m_store->Rename(item.Handle(), newName);
            if (!database) return win::S_OK;
            fs::path after = WorkingFile(item);
            if (before == after) return win::S_OK;
            const LinkFreeTree tree = CopiesTree(before);
            // Never over what is at the new place; the copies stay where
            // their records say.
            if (tree.Exists(before) && !tree.Move(before, after)) return win::S_OK;
            for (CopyRow record : m_store->CopiesBelow(before)) {
                record.path = record.path == before ? after : after / record.path.lexically_relative(before);
                m_store->PutCopy(record);
            }
            return win::S_OK;
        });
    });
}

win::HRESULT Model::Delete(Node& item, bool withUndo) {
    if (!item.Exists()) return kNoSuchPath;
    if (item.Kind() == NodeKind::Root || item.Kind() == NodeKind::Workspace || item.Kind() == NodeKind::History ||
        item.Kind() == NodeKind::Version || item.Kind() == NodeKind::UserManagement) {
        return kBadArgument;
    }
    if (item.Kind() == NodeKind::Label) return RemoveLabel(item);
    if (!HasRight(item, kRightDelete)) return kAccessDenied;
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            // Nothing below may be checked out.
            std::vector<Node*> pending{&item};
            while (!pending.empty()) {
                Node* node = pending.back();
                pending.pop_back();
                if (IsDatabaseKind(node->Kind()) && !m_store->CheckOuts(node->Handle()).empty()) {
                    return kCheckedOutByOther;
                }
                for (Node* child : node->Children()) {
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

win::HRESULT Model::UndoDelete(win::LONG handle) {
    return Guarded([&]() -> win::HRESULT {
        return Transaction([&]() -> win::HRESULT {
            auto row = m_store->Node(handle);
            if (!row || !row->deleted) return kNoSuchHandle;
            win::LONG parent = row->kind == NodeKind::Project ? m_store->WorkspaceHandle() : row->parent;
            if (m_store->Child(parent, row->name)) return kAlreadyExists;
            m_store->SetDeleted(handle, false);
            // Users may have come or gone while the project was away.
            if (row->kind == NodeKind::Project) FollowAccounts(*this);
            return win::S_OK;
        });
    });
}

win::HRESULT Model::DeletedChild(const Node& parent, std::u16string_view name, win::LONG& handle) {
    return Guarded([&]() -> win::HRESULT {
        ReadScope read(*m_store);
        const auto row = m_store->DeletedChild(parent.Handle(), name);
        if (!row) return kNoSuchItem;
        handle = row->handle;
        return win::S_OK;
    });
}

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

win::HRESULT Model::AddLabels(const std::vector<std::pair<Node*, win::LONG>>& targets, std::u16string_view name,
                              std::u16string_view comment, bool replace) {
    for (const auto& [file, number] : targets) {
        if (!file->Exists() || file->Kind() != NodeKind::File) return kNoSuchPath;
    }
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
        return Transaction([&]() -> win::HRESULT {
            for (const auto& r : m_store->References(item.Handle())) m_store->RemoveReference(r.id);
            return win::S_OK;
        });
    });
}

// Users and rights are managed by administrators; a server without one
// lets anybody make the first.
bool Model::MayAdminister(ServerId server) const {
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
        user->passwordHash = password.empty() ? std::string() : HashPassword(password);
        // Who logged on with the old password must give the new one.
        return Transaction([&]() -> win::HRESULT {
            m_store->PutUser(server, *user);
            EndLogOns(server, name);
            return win::S_OK;
        });
    });
}

win::HRESULT Model::CheckPassword(std::u16string_view name, std::u16string_view password, ServerId server) {
    return Guarded([&]() -> win::HRESULT {
        auto user = m_store->User(server, name);
        if (!user) return kLogonFailed;
        std::string utf8 = ToUtf8(password);
        bool ok = user->passwordHash.empty()
                      ? utf8.empty()
                      : crypto_pwhash_str_verify(user->passwordHash.c_str(), utf8.data(), utf8.size()) == 0;
        sodium_memzero(utf8.data(), utf8.size());
        return ok ? win::S_OK : kLogonFailed;
    });
}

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
