/*
 * Shows the rows of a store as a tree of nodes with names, paths and properties. A Node holds
 * little more than a handle and a kind; it asks its Model for the row behind the handle, and the
 * Model keeps one Node per handle in m_views, so pointers to nodes can be compared. History,
 * version and label nodes have no node row: their handles are a base plus the file's handle or the
 * row's id. What has been read is kept in two ways, rows for one read snapshot and answers (paths,
 * liveness, history rows) while the store's stamp stays the same, and Fresh() must be asked before
 * the latter are used.
 */
#include "model/NamespaceModel.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

#include "model/Sqlite.h"
#include "qelplat/root.h"

namespace qelsvc {

namespace {

namespace prop = contract::prop;

constexpr std::u16string_view kName = prop::kName;
constexpr std::u16string_view kNamespaceType = prop::kNamespaceType;
constexpr std::u16string_view kLocalPath = prop::kLocalPath;
constexpr std::u16string_view kWorkingPath = prop::kWorkingPath;
constexpr std::u16string_view kServerPath = prop::kServerPath;
constexpr std::u16string_view kDbPath = prop::kDbPath;
constexpr std::u16string_view kWkspcFlags = prop::kWkspcFlags;
constexpr std::u16string_view kWkspcProjectFilename = prop::kWkspcProjectFilename;
constexpr std::u16string_view kHistory = u"History";
// Name() writes these prefixes and Node::FindChild reads them back, so a change here changes the
// paths of versions and labels in both directions.
constexpr std::u16string_view kVersionPrefix = u"Version ";
constexpr std::u16string_view kLabelPrefix = u"Label ";

// Splits an absolute path into its segments. False for a path that does
// not begin with "\" (other than the empty root path) or that has an empty
// segment; one trailing "\" is dropped.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& segments) {
    segments.clear();
    if (path.empty() || path == u"\\") return true;
    if (path.front() != u'\\') return false;
    path.remove_prefix(1);
    // Only one is dropped: "\A\" gives the segment "A", while "\A\\" leaves an empty segment
    // behind and is refused below.
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    while (true) {
        std::size_t cut = path.find(u'\\');
        std::u16string_view segment = path.substr(0, cut);
        if (segment.empty()) return false;
        // The segments are views into the caller's text, not copies; Model::Find counts on that
        // when it works out prefix lengths from their addresses.
        segments.push_back(segment);
        if (cut == std::u16string_view::npos) return true;
        path.remove_prefix(cut + 1);
    }
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

Text Joined(const std::vector<Text>& parts, char16_t separator) {
    Text out;
    for (const Text& part : parts) {
        // The test looks at the text so far, not at the position, so empty parts at the front
        // leave no separator behind.
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

Text ChecksumText(const std::string& hex) {
    // The first 31 bits of the content hash, so that it reads as a
    // positive 32-bit number.
    unsigned long value = hex.size() >= 8 ? std::strtoul(hex.substr(0, 8).c_str(), nullptr, 16) : 0;
    // Dropping the lowest bit brings "ffffffff" to 2147483647, the largest signed 32-bit number. A
    // hash text under 8 characters gives 0.
    return DecimalText(static_cast<long long>(value >> 1));
}

} // namespace

// Counts seconds since 1970 in ticks of a ten-millionth of a second from an earlier start: 0 gives
// 116444736000000000 and 1 gives 116444736010000000.
Text StorageTime(long long seconds) {
    constexpr long long kTicksPerSecond = 10000000;
    constexpr long long kTicksTo1970 = 116444736000000000;
    return DecimalText(seconds * kTicksPerSecond + kTicksTo1970);
}

std::u16string_view DefaultTypePath(NodeKind kind) {
    switch (kind) {
        case NodeKind::Workspace:
            return u"\\Workspace\\Workspace\\";
        case NodeKind::Project:
            return u"\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\";
        case NodeKind::Folder:
            return u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\";
        case NodeKind::File:
            return u"\\Workspace\\DbItem\\FileFolder\\File\\Asset\\";
        case NodeKind::DiskFolder:
            return u"\\Workspace\\DiskItem\\Folder\\";
        case NodeKind::DiskFile:
            return u"\\Workspace\\DiskItem\\File\\";
        case NodeKind::History:
            return u"\\VersionControl\\History\\";
        case NodeKind::Version:
            return u"\\VersionControl\\Version\\";
        case NodeKind::Label:
            return u"\\VersionControl\\Label\\";
        case NodeKind::UserManagement:
            return kUserGroupType;
        // These have no default type, so AddChild stores an empty one for them unless its caller
        // names a type.
        case NodeKind::Root:
        case NodeKind::Other:
            break;
    }
    return {};
}

bool IsDatabaseKind(NodeKind kind) {
    return kind == NodeKind::Project || kind == NodeKind::Folder || kind == NodeKind::File;
}

bool IsDiskKind(NodeKind kind) { return kind == NodeKind::DiskFolder || kind == NodeKind::DiskFile; }

// Kinds worked out from a file and its version and label rows. They have no row in the node table,
// so the methods of Node test for them before they ask the store about the handle.
bool IsVirtualKind(NodeKind kind) {
    return kind == NodeKind::History || kind == NodeKind::Version || kind == NodeKind::Label;
}

Actor DefaultActor() {
    Actor actor;
    // A QEL_USER that is set but empty counts as not set. The other two sources clear `named`,
    // which lets Model::LoggedOnUser take the user of a single valid ticket in place of a mere
    // login name.
    if (const char* user = std::getenv("QEL_USER"); user && *user) {
        actor.user = FromUtf8(user);
    } else if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
        actor.user = FromUtf8(entry->pw_name);
        actor.named = false;
    } else if (const char* login = std::getenv("LOGNAME")) {
        actor.user = FromUtf8(login);
        actor.named = false;
    }
    char host[256] = {};
    // One byte less than the buffer is offered, so the zero at its end stays even when a long name
    // is cut.
    if (::gethostname(host, sizeof host - 1) == 0) actor.machine = FromUtf8(host);
    return actor;
}

// --- Node ------------------------------------------------------------------------

std::optional<NodeRow> Node::Row() const {
    // The row of a live item only: a row marked deleted is answered like one that is not there.
    // The ancestors are not looked at; that is what Exists() does.
    if (IsVirtualKind(m_kind)) return std::nullopt;
    auto row = m_model->StoredRow(m_handle);
    if (row && row->deleted) return std::nullopt;
    return row;
}

bool Node::Exists() const {
    // VirtualNode checks the version or label row and the file below which it stands. It gives
    // back the one view of the handle, so comparing with `this` is enough.
    if (IsVirtualKind(m_kind)) return m_model->VirtualNode(m_handle) == this;
    ReadScope snapshot(*m_model->m_store);
    const bool fresh = m_model->Fresh();
    auto& kept = m_model->m_keptLive;
    if (fresh) {
        if (auto known = kept.find(m_handle); known != kept.end()) return known->second;
    }
    // The node and every ancestor must be there (a deleted folder hides
    // what is below it).
    Store& store = *m_model->m_store;
    win::LONG handle = m_handle;
    std::vector<win::LONG> passed;
    bool live = false;
    while (true) {
        // An ancestor whose answer is known ends the climb early, so the siblings of a node
        // already asked about cost one row each.
        if (fresh) {
            if (auto known = kept.find(handle); known != kept.end()) {
                live = known->second;
                break;
            }
        }
        // Noted before the row is read, so that a missing or deleted node is kept as not live too.
        passed.push_back(handle);
        auto row = m_model->StoredRow(handle);
        if (!row || row->deleted) break;
        if (row->kind == NodeKind::Root) {
            live = true;
            break;
        }
        // A project continues at the workspace whatever parent its row names, as Parent() does.
        if (row->kind == NodeKind::Project) {
            handle = store.WorkspaceHandle();
        } else if (row->parent == 0) {
            break;
        } else {
            handle = row->parent;
        }
    }
    if (fresh) {
        // Like the paths: bounded, started over when full.
        constexpr std::size_t kMostHandles = 1 << 17;
        // Cleared before the whole run is added, so the map stays within 131072 handles unless one
        // climb alone is longer.
        if (kept.size() + passed.size() > kMostHandles) kept.clear();
        // Every node passed on the way up shares the answer: each one's
        // ancestors are the rest of the way.
        for (win::LONG one : passed) kept.emplace(one, live);
    }
    return live;
}

Text Node::Name() const {
    switch (m_kind) {
        case NodeKind::History:
            return Text(kHistory);
        case NodeKind::Version:
            // The id of the version row is the handle less its base; the number in the name is the
            // row's own, so the two usually differ.
            if (const auto& v = m_model->StoredVersion(m_handle - kVersionHandleBase))
                return Text(kVersionPrefix) + DecimalText(v->number);
            return {};
        case NodeKind::Label:
            if (const auto& l = m_model->StoredLabel(m_handle - kLabelHandleBase)) return Text(kLabelPrefix) + l->name;
            return {};
        default:
            if (auto row = Row()) return row->name;
            return {};
    }
}

Text Node::TypePath() const {
    if (IsVirtualKind(m_kind)) return Text(DefaultTypePath(m_kind));
    // The kept row itself, not a copy of it.
    if (const std::optional<NodeRow>& row = m_model->StoredRow(m_handle); row && !row->deleted) return row->typePath;
    return {};
}

void Node::SetTypePath(Text typePath) {
    if (!IsVirtualKind(m_kind)) m_model->m_store->SetTypePath(m_handle, typePath);
}

// The way up for each kind: a version or label leads to the history of its file, a history to the
// file whose handle is its own less the base, a project to the workspace, and other nodes to the
// parent their row names.
Node* Node::Parent() const {
    switch (m_kind) {
        case NodeKind::Root:
            return nullptr;
        case NodeKind::History:
            return m_model->FindByHandle(m_handle - kHistoryHandleBase);
        case NodeKind::Version:
            if (const auto& v = m_model->StoredVersion(m_handle - kVersionHandleBase))
                return m_model->VirtualNode(kHistoryHandleBase + v->item);
            return nullptr;
        case NodeKind::Label:
            if (const auto& l = m_model->StoredLabel(m_handle - kLabelHandleBase))
                return m_model->VirtualNode(kHistoryHandleBase + l->item);
            return nullptr;
        case NodeKind::Project:
            return &m_model->Workspace();
        default:
            break;
    }
    auto row = m_model->StoredRow(m_handle);
    if (!row || row->parent == 0) return nullptr;
    // A view that exists already serves without a read of the parent's row. Whether the parent is
    // still live is not checked here; callers that need to know ask Exists().
    if (auto known = m_model->m_views.find(row->parent); known != m_model->m_views.end()) return &known->second;
    return m_model->ViewOf(m_model->StoredRow(row->parent));
}

Text Node::Path() const {
    Node* parent = Parent();
    // The root has no parent and so adds nothing, which makes its child "Workspace" come out as
    // "\Workspace". A node whose parent cannot be found gives "" as well.
    if (!parent) return {};
    return parent->Path() + u'\\' + Name();
}

const Node* Node::Project() const {
    for (const Node* node = this; node; node = node->Parent()) {
        if (node->m_kind == NodeKind::Project) return node;
    }
    return nullptr;
}

// The file a history entry belongs to: one step up from a history, two from a version or label,
// and the node itself for a file. Other kinds have none.
Node* Node::OwnerFile() const {
    switch (m_kind) {
        case NodeKind::File:
            return const_cast<Node*>(this);
        case NodeKind::History:
            return Parent();
        case NodeKind::Version:
        case NodeKind::Label: {
            Node* history = Parent();
            return history ? history->Parent() : nullptr;
        }
        default:
            return nullptr;
    }
}

Node* Node::FirstChild() const {
    ReadScope snapshot(*m_model->m_store);
    Store& store = *m_model->m_store;
    if (m_kind == NodeKind::History) {
        Node* file = Parent();
        if (!file) return nullptr;
        // Starts from the smallest possible number so that no version is passed over, whatever
        // number it carries.
        return HistoryEntryAfter(file->m_handle, std::numeric_limits<win::LONG>::min());
    }
    if (IsVirtualKind(m_kind)) return nullptr;
    if (Node* child = m_model->ViewOf(store.FirstChild(m_handle))) return child;
    // The history stands behind the stored children of a file, so it comes first only when there
    // are none. NextSibling keeps to the same order.
    return m_kind == NodeKind::File ? m_model->VirtualNode(kHistoryHandleBase + m_handle) : nullptr;
}

// The entry that follows version `number`. Once the versions run out, the first label of the file
// comes next, so a walk goes from versions to labels without a gap.
Node* Node::HistoryEntryAfter(win::LONG file, win::LONG number) const {
    Store& store = *m_model->m_store;
    if (auto version = m_model->StoredNextVersion(file, number))
        return m_model->VirtualNode(kVersionHandleBase + version->id);
    auto label = store.NextLabel(file, 0);
    return label ? m_model->VirtualNode(kLabelHandleBase + label->id) : nullptr;
}

Node* Node::NextSibling() const {
    ReadScope snapshot(*m_model->m_store);
    Node* parent = Parent();
    if (!parent) return nullptr;
    Store& store = *m_model->m_store;
    // The history is the last child of its file, so nothing follows it.
    if (m_kind == NodeKind::History) return nullptr;
    if (m_kind == NodeKind::Version || m_kind == NodeKind::Label) {
        Node* file = parent->Parent();
        if (!file) return nullptr;
        // Versions by number, then labels by id: each step reads only its neighbour.
        if (m_kind == NodeKind::Version) {
            const auto& version = m_model->StoredVersion(m_handle - kVersionHandleBase);
            return version ? HistoryEntryAfter(file->m_handle, version->number) : nullptr;
        }
        auto label = store.NextLabel(file->m_handle, m_handle - kLabelHandleBase);
        return label ? m_model->VirtualNode(kLabelHandleBase + label->id) : nullptr;
    }
    if (Node* next = m_model->ViewOf(store.NextChild(parent->m_handle, m_handle))) return next;
    // After the last stored child of a file comes its history; below other parents the walk ends
    // here.
    return parent->m_kind == NodeKind::File ? m_model->VirtualNode(kHistoryHandleBase + parent->m_handle) : nullptr;
}

std::vector<Node*> Node::Children() const {
    // Held around the whole walk, so that each step reads the same state and a change made
    // meanwhile by another process cannot break the chain of siblings.
    ReadScope snapshot(*m_model->m_store);
    std::vector<Node*> children;
    for (Node* child = FirstChild(); child; child = child->NextSibling()) children.push_back(child);
    return children;
}

std::size_t Node::ChildCount() const {
    if (IsVirtualKind(m_kind)) return Children().size();
    auto count = static_cast<std::size_t>(m_model->m_store->ChildCount(m_handle));
    // One more for the history, which has no row for the store to count. This must agree with the
    // walk of FirstChild and NextSibling.
    return m_kind == NodeKind::File ? count + 1 : count;
}

Node* Node::FindChild(std::u16string_view name) const {
    // Names are stored in NFC; a row made before keeps its own spelling.
    if (const std::optional<Text> normal = NodeName(name); normal && *normal != name) {
        if (Node* found = FindChild(*normal)) return found;
    }
    ReadScope snapshot(*m_model->m_store);
    Store& store = *m_model->m_store;
    if (m_kind == NodeKind::File && EqualNoCase(name, kHistory)) {
        // A stored child that is really named "History" wins over the computed one; it is then
        // found by the look-up at the end.
        if (!store.Child(m_handle, name)) return m_model->VirtualNode(kHistoryHandleBase + m_handle);
    }
    if (m_kind == NodeKind::History) {
        Node* file = Parent();
        if (!file) return nullptr;
        if (StartsWithNoCase(name, kVersionPrefix)) {
            win::LONG number = 0;
            // "Version 3" asks for number 3. Text after the prefix that is no number ends the
            // search at once.
            if (!ParseLong(name.substr(kVersionPrefix.size()), number)) return nullptr;
            if (auto v = m_model->StoredVersionByNumber(file->m_handle, number))
                return m_model->VirtualNode(kVersionHandleBase + v->id);
        }
        if (StartsWithNoCase(name, kLabelPrefix)) {
            if (auto l = store.LabelByName(file->m_handle, name.substr(kLabelPrefix.size())))
                return m_model->VirtualNode(kLabelHandleBase + l->id);
        }
        return nullptr;
    }
    if (IsVirtualKind(m_kind)) return nullptr;
    return m_model->ViewOf(store.Child(m_handle, name));
}

Node& Node::AddChild(NodeKind kind, std::u16string_view givenName, std::u16string_view typePath) {
    const std::optional<Text> name = NodeName(givenName);
    if (!name) throw StoreError(kBadArgument, "no name a node may have");
    // A child of that name is handed back as it is, whatever its kind or type, so adding twice
    // makes one node. A caller that needs a certain kind has to check it.
    if (Node* existing = FindChild(*name)) return *existing;
    // Every reader of a tree (the fixture's writer, walks, paths) is made
    // for this depth; nothing deeper comes in.
    int levels = 1; // the new child's, below its project (a child of \Workspace)
    // Counts the levels up to the project: a child made directly below a project has level 1, one
    // in a folder of that project level 2. A child of the workspace keeps level 1, since the loop
    // does not run for it.
    for (const Node* above = this; above->m_kind != NodeKind::Root && above->m_kind != NodeKind::Workspace;) {
        const Node* parent = above->Parent();
        if (!parent || parent->m_kind == NodeKind::Workspace) break;
        ++levels;
        above = parent;
    }
    if (levels > kMaxDepthBelowProject) {
        throw StoreError(
            kTooDeep, "a node stands at most " + std::to_string(kMaxDepthBelowProject) + " levels below its project");
    }
    Text type(typePath.empty() ? DefaultTypePath(kind) : typePath);
    win::LONG handle = m_model->m_store->AddNode(m_handle, kind, *name, type);
    return m_model->View(handle, kind);
}

bool Node::RemoveChild(std::u16string_view name) {
    Node* child = FindChild(name);
    // Histories, versions and labels can be found by name but not removed this way.
    if (!child || IsVirtualKind(child->m_kind)) return false;
    m_model->Transaction([&] {
        // The loaded mark of a project goes in the same transaction as the project, so that
        // neither change is kept without the other.
        if (child->m_kind == NodeKind::Project) m_model->m_store->SetLoaded(child->m_handle, false);
        m_model->m_store->Remove(child->m_handle);
    });
    return true;
}

std::vector<Property> Node::Properties() const {
    // Stored properties only; the derived ones that GetProperty answers are not in this list.
    if (IsVirtualKind(m_kind) || !Row()) return {};
    return m_model->m_store->Properties(m_handle);
}

const Property* Node::FindStored(std::u16string_view name) const {
    // The result lives in m_found, so a pointer from an earlier call on this node ends here.
    // Callers copy the value before they ask again.
    m_found.reset();
    if (IsVirtualKind(m_kind)) return nullptr;
    if (std::optional<Property> found = m_model->m_store->FindProperty(m_handle, name)) {
        m_found = std::make_unique<Property>(std::move(*found));
    }
    return m_found.get();
}

bool Node::DeriveFromAncestor(std::u16string_view name, char16_t separator, Text& value) const {
    Text rest;
    for (const Node* node = this; node; node = node->Parent()) {
        // The node itself is asked first, then each ancestor, while `rest` gathers the names
        // passed. With "/src" stored at a project and "/" as separator, its item a/b gets
        // "/src/a/b".
        if (const Property* stored = node->FindStored(name)) {
            value = stored->value;
            // No separator is put after a value that ends in one or is empty: "/" and "a" give
            // "/a", and an empty value gives just the names.
            if (!rest.empty() && !value.empty() && value.back() != separator) value += separator;
            value += rest;
            return true;
        }
        rest = rest.empty() ? node->Name() : node->Name() + separator + rest;
    }
    return false;
}

// --- derived properties -------------------------------------------------------------

win::LONG WkspcFlagsOf(const Node& item, const std::vector<CheckOutRow>& checkOuts) {
    namespace bits = qelcontract::wkspc_flags;
    Model& model = item.OwnerModel();
    Store& store = model.TheStore();
    win::LONG flags = 0;
    // The stored bits are the base and the check-outs only add to them; a value that is not stored
    // leaves 0.
    if (auto stored = store.FindProperty(item.Handle(), prop::kWkspcFlags)) ParseLong(stored->value, flags);
    const Actor& me = model.ActorFor(item);
    const std::string workspace = store.WorkspaceId();
    for (const auto& c : checkOuts) {
        // Both must agree: a check-out by the same user from another workspace counts as
        // another's. One of mine and one of somebody else's set both bits, and the bit for several
        // below.
        const bool mine = EqualNoCase(c.user, me.user) && c.workspace == workspace;
        flags |= mine ? bits::kCheckedOutByMe : bits::kCheckedOutByOther;
        if (c.exclusive) flags |= bits::kCheckedOutExclusively;
    }
    if (checkOuts.size() > 1) flags |= bits::kCheckedOutBySeveral;
    return flags;
}

namespace {

// Built at its first use, so that a file registering properties while the program's static objects
// are made finds it ready, whatever the order of those files.
std::vector<DerivedProperty>& DerivedTable() {
    static std::vector<DerivedProperty> table;
    return table;
}

bool DeriveHandle(const Node& node, Text& value) {
    value = DecimalText(node.Handle());
    return true;
}

// The path of the working copy (Model::WorkingFile) of a database item.
bool DeriveWorkingPath(const Node& node, Text& value) {
    if (!IsDatabaseKind(node.Kind())) return false;
    try {
        value = FromUtf8(node.OwnerModel().WorkingFile(node).string());
    } catch (const StoreError&) {
        value.clear(); // a name that would lead out of the working folder
    }
    return true;
}

std::vector<CheckOutRow> CheckOutsOf(const Node& node) { return node.OwnerModel().TheStore().CheckOuts(node.Handle()); }

bool DeriveLockCount(const Node& node, Text& value) {
    if (!IsDatabaseKind(node.Kind())) return false;
    value = DecimalText(static_cast<long long>(CheckOutsOf(node).size()));
    return true;
}

bool DeriveLockedByAll(const Node& node, Text& value) {
    if (!IsDatabaseKind(node.Kind())) return false;
    std::vector<Text> users;
    for (const auto& c : CheckOutsOf(node)) users.push_back(c.user);
    value = Joined(users, u'|');
    return true;
}

// The check-out bits added to a stored value.
bool DeriveWkspcFlags(const Node& node, Text& value) {
    if (!IsDatabaseKind(node.Kind())) return false;
    // Written as an unsigned number, so that a set top bit does not turn the text negative: -1
    // reads as 4294967295.
    value = DecimalText(static_cast<std::uint32_t>(WkspcFlagsOf(node, CheckOutsOf(node))));
    return true;
}

// Of items below a project: the project's value, else 0.
bool DeriveMultipleCheckOut(const Node& node, Text& value) {
    // False for the project itself sends GetProperty on to the value stored there, the same one
    // that the items below read here.
    if (!IsDatabaseKind(node.Kind()) || node.Kind() == NodeKind::Project) return false;
    const Node* project = node.Project();
    const Property* stored = project ? project->FindStored(prop::kMultipleCheckOutEnabled) : nullptr;
    value = stored ? stored->value : Text(u"0");
    return true;
}

bool DeriveNumVersions(const Node& node, Text& value) {
    if (node.Kind() != NodeKind::File && node.Kind() != NodeKind::History) return false;
    // GetProperty has asked Exists() before it derives, so the file of a history node is there.
    const Node* file = node.OwnerFile();
    value = DecimalText(node.OwnerModel().TheStore().VersionCount(file->Handle()));
    return true;
}

// The working copy against the version it was made from.
std::optional<CopyState> WorkingCopyOfFile(const Node& node) {
    if (node.Kind() != NodeKind::File) return std::nullopt;
    try {
        return node.OwnerModel().WorkingCopyOf(node);
    } catch (const StoreError&) {
        // A working place the model refuses is answered as a default state instead of an error.
        // Nullopt, by contrast, says that the node is no file and has no such property.
        return CopyState{};
    }
}

bool DeriveCopyVersion(const Node& node, Text& value) {
    auto copy = WorkingCopyOfFile(node);
    if (!copy) return false;
    // The base counts only while the copy is there; a missing copy answers 0.
    value = DecimalText(copy->present ? copy->base : 0);
    return true;
}

bool DeriveCopyState(const Node& node, Text& value) {
    auto copy = WorkingCopyOfFile(node);
    if (!copy) return false;
    value = CopyStateWord(*copy);
    return true;
}

// The row of a version (a label) node, as Model::StoredVersion keeps it.
const std::optional<VersionRow>& VersionOf(const Node& node) {
    // A lasting empty value, needed because the result is a reference and other kinds of node have
    // no row to refer to.
    static const std::optional<VersionRow> none;
    if (node.Kind() != NodeKind::Version) return none;
    return node.OwnerModel().StoredVersion(node.Handle() - kVersionHandleBase);
}

const std::optional<LabelRow>& LabelOf(const Node& node) {
    static const std::optional<LabelRow> none;
    if (node.Kind() != NodeKind::Label) return none;
    return node.OwnerModel().StoredLabel(node.Handle() - kLabelHandleBase);
}

// A property of a version node from its row.
template <Text (*field)(const Node&, const VersionRow&)>
bool DeriveVersion(const Node& node, Text& value) {
    // The field function is a template argument, so each table entry becomes a plain function
    // pointer with the test for the row in one place. False for other kinds lets GetProperty look
    // further.
    const auto& version = VersionOf(node);
    if (!version) return false;
    value = field(node, *version);
    return true;
}

template <Text (*field)(const LabelRow&)>
bool DeriveLabel(const Node& node, Text& value) {
    const auto& label = LabelOf(node);
    if (!label) return false;
    value = field(*label);
    return true;
}

// Of a version or a label: who made it, when, and why.
template <Text (*ofVersion)(const VersionRow&), Text (*ofLabel)(const LabelRow&)>
bool DeriveVersionControl(const Node& node, Text& value) {
    // At most one of the two look-ups finds a row, since each checks the kind of the node first.
    if (const auto& version = VersionOf(node)) {
        value = ofVersion(*version);
    } else if (const auto& label = LabelOf(node)) {
        value = ofLabel(*label);
    } else {
        return false;
    }
    return true;
}

Text VersionNum(const Node&, const VersionRow& v) { return DecimalText(v.number); }
Text VersionHandle(const Node& node, const VersionRow&) { return DecimalText(node.Handle()); }
// The id of the row, which is the answer of VersionHandle less kVersionHandleBase.
Text VersionBucketHandle(const Node&, const VersionRow& v) { return DecimalText(v.id); }
Text VersionFileSize(const Node&, const VersionRow& v) { return DecimalText(v.size); }
Text VersionCheckSum(const Node&, const VersionRow& v) { return ChecksumText(v.checksum); }
Text VersionFileTime(const Node&, const VersionRow& v) { return StorageTime(v.time); }
Text VersionBucketFile(const Node& node, const VersionRow& v) {
    return FromUtf8(node.OwnerModel().Contents(node.Handle()).PathOf(v.checksum).string());
}
Text VersionIsOnline(const Node&, const VersionRow&) { return u"1"; }
// Read by hosts with every property of a version: a look at the object,
// never a read of its bytes.
Text VersionIsAccessible(const Node& node, const VersionRow& v) {
    return node.OwnerModel().Contents(node.Handle()).Holds(v.checksum, v.size) ? u"1" : u"0";
}
Text VersionIsCompressed(const Node&, const VersionRow&) { return u"0"; }

// A label node's handle is its node's, not its row's.
bool DeriveLabelHandle(const Node& node, Text& value) {
    if (!LabelOf(node)) return false;
    value = DecimalText(node.Handle());
    return true;
}
Text LabelName(const LabelRow& l) { return l.name; }
Text LabelComment(const LabelRow& l) { return l.comment; }
Text LabelUser(const LabelRow& l) { return l.user; }
Text LabelTime(const LabelRow& l) { return StorageTime(l.time); }
Text LabelVersion(const LabelRow& l) { return DecimalText(l.version); }
Text VersionUser(const VersionRow& v) { return v.user; }
Text VersionComment(const VersionRow& v) { return v.comment; }
Text VersionTime(const VersionRow& v) { return StorageTime(v.time); }

using enum DerivedProperty::Setting;
// Those of the model itself; rooms above it add theirs.
const DerivedProperty kModelProperties[] = {
    {prop::kHandle, &DeriveHandle, ReadOnly},
    {prop::kLocalPath, &DeriveWorkingPath, Allowed},
    {prop::kWorkingPath, &DeriveWorkingPath, Allowed},
    {prop::kLockCount, &DeriveLockCount, ReadOnly},
    {prop::kLockedByAll, &DeriveLockedByAll, ReadOnly},
    {prop::kWkspcFlags, &DeriveWkspcFlags, Allowed},
    {prop::kMultipleCheckOutEnabled, &DeriveMultipleCheckOut, Allowed},
    {prop::kHistoryNumVersions, &DeriveNumVersions, ReadOnly},
    {prop::kWorkingCopyVersion, &DeriveCopyVersion, ReadOnly},
    {prop::kWorkingCopyState, &DeriveCopyState, ReadOnly},
    {prop::kVersionNum, &DeriveVersion<&VersionNum>, Allowed},
    {prop::kVersionHandle, &DeriveVersion<&VersionHandle>, Allowed},
    {prop::kVersionBucketHandle, &DeriveVersion<&VersionBucketHandle>, Allowed},
    {prop::kVersionFileSize, &DeriveVersion<&VersionFileSize>, Allowed},
    {prop::kVersionCheckSum, &DeriveVersion<&VersionCheckSum>, Allowed},
    {prop::kVersionFileTime, &DeriveVersion<&VersionFileTime>, Allowed},
    {prop::kVersionBucketFile, &DeriveVersion<&VersionBucketFile>, Allowed},
    {prop::kVersionIsOnline, &DeriveVersion<&VersionIsOnline>, Allowed},
    {prop::kVersionIsAccessible, &DeriveVersion<&VersionIsAccessible>, Allowed},
    {prop::kVersionIsCompressed, &DeriveVersion<&VersionIsCompressed>, Allowed},
    {prop::kLabelHandle, &DeriveLabelHandle, Allowed},
    {prop::kLabelName, &DeriveLabel<&LabelName>, Allowed},
    {prop::kLabelComment, &DeriveLabel<&LabelComment>, Allowed},
    {prop::kLabelUser, &DeriveLabel<&LabelUser>, Allowed},
    {prop::kLabelTime, &DeriveLabel<&LabelTime>, Allowed},
    {prop::kLabelVersion, &DeriveLabel<&LabelVersion>, Allowed},
    {prop::kVersionControlUser, &DeriveVersionControl<&VersionUser, &LabelUser>, Allowed},
    {prop::kVersionControlComment, &DeriveVersionControl<&VersionComment, &LabelComment>, Allowed},
    {prop::kVersionControlTime, &DeriveVersionControl<&VersionTime, &LabelTime>, Allowed},
};

// Built at first use for the same reason as DerivedTable: followers may be added before main
// starts.
std::vector<AccountsFollower>& Followers() {
    static std::vector<AccountsFollower> followers;
    return followers;
}

} // namespace

// Growing the table may move its entries, so pointers that FindDerivedProperty gave out earlier
// may no longer hold. Properties have to be added before look-ups whose results are kept.
void AddDerivedProperties(std::span<const DerivedProperty> properties) {
    DerivedTable().insert(DerivedTable().end(), properties.begin(), properties.end());
}

const DerivedProperty* FindDerivedProperty(std::u16string_view name) {
    // The model's own table comes first, so an entry added later under one of its names is never
    // reached.
    for (std::span<const DerivedProperty> table :
         {std::span<const DerivedProperty>(kModelProperties), std::span<const DerivedProperty>(DerivedTable())}) {
        for (const DerivedProperty& derived : table) {
            if (EqualNoCase(derived.name, name)) return &derived;
        }
    }
    return nullptr;
}

void AddAccountsFollower(AccountsFollower follower) { Followers().push_back(follower); }

// Runs the followers one after another in the order they were added, on the caller's thread and
// within whatever transaction the caller has open.
void FollowAccounts(Model& model, std::optional<ServerId> server) {
    for (AccountsFollower follower : Followers()) follower(model, server);
}

// Derived defaults, used when a property is not stored: items of the
// database and of the disk have "WkspcFlags" 0 and a "ServerPath" continued
// from the nearest ancestor that has one ("/" between the names), or ""
// without one; items of the disk the same of "LocalPath" ("\" between the
// names), and "WorkingPath" is their "LocalPath"; items of the database
// have the "DbPath" of their path below "\Workspace\".
bool Node::GetProperty(std::u16string_view name, Text& value, win::LONG& flags) const {
    ReadScope snapshot(*m_model->m_store);
    flags = 0;
    // Nothing is answered for a node that is gone or lies below a deleted one, not even its name.
    // The derivations below count on this check.
    if (!Exists()) return false;
    if (EqualNoCase(name, kName)) {
        value = Name();
        return true;
    }
    if (EqualNoCase(name, kNamespaceType)) {
        value = TypePath();
        return true;
    }
    const DerivedProperty* derived = FindDerivedProperty(name);
    // A derivation that answers wins over a stored value of the same name; one that returns false
    // leaves the name to the steps below.
    if (derived && derived->derive(*this, value)) {
        // The value is worked out from the check-outs, but the flags kept with the stored property
        // still belong to it and are handed on.
        if (EqualNoCase(name, kWkspcFlags)) {
            if (const Property* stored = FindStored(name)) flags = stored->flags;
        }
        return true;
    }
    if (const Property* stored = FindStored(name)) {
        value = stored->value;
        flags = stored->flags;
        return true;
    }
    // A project's file is the project itself: "ProjectInsert" answers with
    // its name, and the file name is how a client finds it again.
    if (m_kind == NodeKind::Project && EqualNoCase(name, kWkspcProjectFilename)) {
        value = Name();
        return true;
    }
    bool item = IsDatabaseKind(m_kind) || IsDiskKind(m_kind);
    if (!item) return false;
    // Only disk items get here, since DeriveWkspcFlags has answered for those of the database.
    if (EqualNoCase(name, kWkspcFlags)) {
        value.assign(1, u'0');
        return true;
    }
    // From here on the search is for "LocalPath", both in the node and in its ancestors, so a
    // "WorkingPath" stored at an ancestor plays no part.
    if (EqualNoCase(name, kWorkingPath)) name = kLocalPath;
    if (EqualNoCase(name, kLocalPath) || EqualNoCase(name, kServerPath)) {
        char16_t separator = EqualNoCase(name, kLocalPath) ? u'\\' : u'/';
        // Without a value anywhere above, the property still exists and is empty.
        if (!DeriveFromAncestor(name, separator, value)) value.clear();
        return true;
    }
    if (EqualNoCase(name, kDbPath) && IsDatabaseKind(m_kind)) {
        Text path = Path();
        constexpr std::u16string_view kBelow = u"\\Workspace\\";
        // "\Workspace\P\a" becomes "P\a". The length is tested first because the cut would throw
        // on a shorter path.
        value = path.size() > kBelow.size() ? path.substr(kBelow.size()) : Text();
        return true;
    }
    return false;
}

win::HRESULT Node::SetProperty(std::u16string_view name, std::u16string_view value, win::LONG flags) {
    if (name.empty()) return kBadArgument;
    if (EqualNoCase(name, kName) || EqualNoCase(name, kNamespaceType)) return kReadOnlyProperty;
    // A node without a live row cannot hold a property, so the store is not asked to write one.
    if (IsVirtualKind(m_kind) || !Row()) return kNoSuchPath;
    // The user administration follows from the server's users; a project's
    // connection from this client's log-on.
    if (m_kind == NodeKind::UserManagement) return kReadOnlyProperty;
    if (const DerivedProperty* derived = FindDerivedProperty(name)) {
        Text ignored;
        if (derived->setting == DerivedProperty::Setting::ReadOnly) return kReadOnlyProperty;
        // A trial run whose value is thrown away: the property is refused only on nodes where it
        // is derived and can be stored on others. Those marked Allowed are stored even where
        // GetProperty answers with a derived value.
        if (derived->setting == DerivedProperty::Setting::ReadOnlyWhereDerived && derived->derive(*this, ignored)) {
            return kReadOnlyProperty;
        }
    }
    // The working copies of an item go where its local path says: only a
    // path the service uses is kept, as "LocalPath" (which "WorkingPath"
    // names too).
    if (IsDatabaseKind(m_kind) && (EqualNoCase(name, kLocalPath) || EqualNoCase(name, kWorkingPath))) {
        auto local = PathBelowRoot(value);
        if (!local) return kBadArgument;
        const Node* project = Project();
        // An item outside a project has no place for copies that could be checked, so it is
        // refused like a path the model does not allow.
        if (!project || !m_model->MayHoldCopies(*project, *local)) return kAccessDenied;
        m_model->m_store->SetProperty(m_handle, Property{Text(kLocalPath), FromUtf8(local->string()), flags});
        return win::S_OK;
    }
    m_model->m_store->SetProperty(m_handle, Property{Text(name), Text(value), flags});
    return win::S_OK;
}

bool Node::RemoveProperty(std::u16string_view name) {
    if (IsVirtualKind(m_kind)) return false;
    return m_model->m_store->RemoveProperty(m_handle, name);
}

std::array<win::LONG, 4> Node::Icon() const {
    if (auto row = Row(); row && row->icon) return *row->icon;
    // Without a stored icon the kind's number stands in the first place. HasIcon() tells such a
    // default from an icon that was set.
    return {static_cast<win::LONG>(m_kind), 0, 0, 0};
}

bool Node::HasIcon() const {
    auto row = Row();
    return row && row->icon.has_value();
}

void Node::SetIcon(const std::array<win::LONG, 4>& icon) {
    if (!IsVirtualKind(m_kind)) m_model->m_store->SetIcon(m_handle, icon);
}

Node& Node::Project(std::string_view name) {
    Text text = FromUtf8(name);
    // A child of that name is returned as it is; the followers run only for a project made here.
    if (Node* existing = FindChild(text)) return *existing;
    Node& project = AddChild(NodeKind::Project, text);
    FollowAccounts(*m_model);
    return project;
}

win::HRESULT Node::StateProperty(std::u16string_view name, std::u16string_view value, win::LONG flags) {
    const win::HRESULT hr = SetProperty(name, value, flags);
    // Only a path that SetProperty cannot use is stored as stated, under the name given. Other
    // refusals, such as kAccessDenied for a place that may not hold copies, are passed on.
    if (hr != kBadArgument || !(EqualNoCase(name, kLocalPath) || EqualNoCase(name, kWorkingPath))) return hr;
    m_model->m_store->SetProperty(m_handle, Property{Text(name), Text(value), flags});
    return win::S_OK;
}

// For callers that state a tree in code: a refusal becomes a StoreError instead of a result to
// check, and the node comes back so that calls can be chained.
Node& Node::Set(std::string_view name, std::string_view value, win::LONG flags) {
    if (win::HRESULT hr = StateProperty(FromUtf8(name), FromUtf8(value), flags); win::FAILED(hr)) {
        throw StoreError(hr, "the property '" + std::string(name) + "' cannot be set");
    }
    return *this;
}

std::string Node::Get(std::string_view name) const {
    Text value;
    win::LONG flags = 0;
    // A missing property and an empty one both give ""; GetProperty tells them apart.
    return GetProperty(FromUtf8(name), value, flags) ? ToUtf8(value) : std::string();
}

// --- Model -----------------------------------------------------------------------

Model::Model() : m_store(OpenMemoryStore()), m_serverName(u"local"), m_actor(DefaultActor()) {}

Model::Model(const StoreLocation& location)
    : m_store(OpenStore(location)),
      m_workspaceDir(location.workspaceDir),
      m_serverRoot(location.serverRoot),
      m_serverName(m_store->ServerName(kDefaultServer)),
      m_actor(DefaultActor()) {
    m_store->PutSetting("machine", m_actor.machine);
    ContentsOf(kDefaultServer); // clears what dead processes left half written
}

// A model in memory keeps the contents of its versions below QEL_ROOT/scratch.
ContentStore& Model::ContentsOf(ServerId server) const {
    // The default server goes by its real id from here on, so that asking for it by either id
    // leads to one content store and not two over the same folder.
    if (server == kDefaultServer) server = m_store->DefaultServer();
    auto it = m_contents.find(server);
    if (it == m_contents.end()) {
        std::filesystem::path folder = m_store->ObjectFolder(server);
        if (folder.empty() && m_workspaceDir.empty()) folder = win::QelRoot() / "scratch" / "objects";
        // A server this store does not know keeps no contents (Available() is false).
        if (folder.empty()) return m_noContents;
        it = m_contents.emplace(server, ContentStore(folder)).first;
        it->second.ShareWith(m_store->SharedObjects(server));
        // A content store made in the middle of a transaction was not there when it began, so it
        // has to be told here to hold back.
        if (m_transactions > 0) it->second.HoldBack();
    }
    return it->second;
}

Model::~Model() = default;

Node& Model::View(win::LONG handle, NodeKind kind) const {
    // The first call for a handle makes the view and later ones return the same one, with the kind
    // it was made with. Views last until Clear().
    return m_views.try_emplace(handle, Node::ViewKey(), const_cast<Model*>(this), handle, kind).first->second;
}

Node* Model::ViewOf(const std::optional<NodeRow>& row) const {
    if (!row || row->deleted) return nullptr;
    // The row just read is what the view's next reads in this snapshot see,
    // also when it is the snapshot's first (a look-up reads the found
    // child's row, then its name or type; not a second time).
    if (const std::optional<std::uint64_t> snapshot = m_store->SnapshotSerial(); snapshot && &row != &m_unkeptRow) {
        if (snapshot != m_rowsSnapshot) {
            // `row` may be one kept under the snapshot before.
            std::optional<NodeRow> found = row;
            m_rows.clear();
            m_rowsSnapshot = snapshot;
            m_rows.try_emplace(found->handle, std::move(found));
        } else {
            // A row already kept under this snapshot stays; it was read from the same state.
            m_rows.try_emplace(row->handle, row);
        }
    }
    return &View(row->handle, row->kind);
}

Node* Model::VirtualNode(win::LONG handle) const {
    // The handle ranges follow one another: histories, versions, labels, then the local handles.
    // The tests below go from the highest base down, so the bases must keep that order.
    if (handle >= kLocalHandleBase || handle < kHistoryHandleBase) return nullptr;
    if (handle >= kLabelHandleBase) {
        const auto& label = StoredLabel(handle - kLabelHandleBase);
        // An entry is only there while its file is live, so a label or version of a deleted file
        // is not found.
        if (!label || !FindByHandle(label->item)) return nullptr;
        return &View(handle, NodeKind::Label);
    }
    if (handle >= kVersionHandleBase) {
        const auto& version = StoredVersion(handle - kVersionHandleBase);
        if (!version || !FindByHandle(version->item)) return nullptr;
        return &View(handle, NodeKind::Version);
    }
    Node* file = FindByHandle(handle - kHistoryHandleBase);
    if (!file || file->Kind() != NodeKind::File) return nullptr;
    return &View(handle, NodeKind::History);
}

bool Model::Fresh() const {
    const std::optional<std::uint64_t> snapshot = m_store->SnapshotSerial();
    // Within the snapshot that was last found fresh nothing can have changed, so the stamp is not
    // worked out again.
    if (snapshot && snapshot == m_freshIn && m_keptStamp) return true;
    std::optional<ReadStamp> stamp = m_store->Stamp();
    m_freshIn = stamp ? snapshot : std::nullopt;
    // Without a stamp a change could not be noticed, so callers must neither use nor fill what is
    // kept.
    if (!stamp) return false;
    // Another stamp means that the store has changed: all answers kept from the state before go at
    // once, and the new epoch tells KeepsHistoryRows to drop its rows as well.
    if (stamp != m_keptStamp) {
        m_keptPaths.clear();
        m_keptLive.clear();
        m_keptAsks.clear();
        m_keptStamp = std::move(stamp);
        // Process-wide, so that no two models (nor one model after Clear)
        // ever number two states alike.
        static std::atomic<std::uint64_t> epochs{0};
        m_keptEpoch = ++epochs;
    }
    return true;
}

// 0 says that nothing may be kept. No real state has that number, since the count is raised before
// its first use.
std::uint64_t Model::ReadEpoch() const { return Fresh() ? m_keptEpoch : 0; }

const std::optional<NodeRow>& Model::StoredRow(win::LONG handle) const {
    // A call reads the row of a node again for its name, type, parent and
    // place in the tree: within one read snapshot, once.
    const std::optional<std::uint64_t> snapshot = m_store->SnapshotSerial();
    // Outside a snapshot there is one slot for all rows, so the reference returned lasts only
    // until the next call.
    if (!snapshot) {
        m_unkeptRow = m_store->Node(handle);
        return m_unkeptRow;
    }
    if (snapshot != m_rowsSnapshot) {
        m_rows.clear();
        m_rowsSnapshot = snapshot;
    }
    auto [kept, added] = m_rows.try_emplace(handle);
    // A handle without a row is kept as empty, so asking for it again in this snapshot does not go
    // to the store either.
    if (added) kept->second = m_store->Node(handle);
    return kept->second;
}

namespace {

// A walk of a long history keeps each row once; past this many it starts over.
constexpr std::size_t kMostHistoryRows = 1 << 16;

// The row of `id` kept while the store is unchanged (`keeps`), read with
// `read` when missing; without keeping, read into `unkept`.
template <class Row, class Read>
const std::optional<Row>& KeptRow(bool keeps, std::unordered_map<win::LONG, std::optional<Row>>& kept,
                                  std::optional<Row>& unkept, win::LONG id, Read read) {
    if (!keeps) {
        unkept = read(id);
        return unkept;
    }
    // Done before the new row goes in, so the reference returned is good; references from earlier
    // calls end when the map is emptied.
    if (kept.size() >= kMostHistoryRows) kept.clear();
    auto [at, added] = kept.try_emplace(id);
    if (added) at->second = read(id);
    return at->second;
}

} // namespace

bool Model::KeepsHistoryRows() const {
    // Within one read snapshot the answer stays: every property of a
    // version asks, and working out the stamp each time costs more than
    // the row.
    const std::optional<std::uint64_t> serial = m_store->SnapshotSerial();
    // An epoch of 0 is the kept "no": it is set below when the store cannot be followed, and no
    // fresh state has it.
    if (serial && serial == m_historySerial) return m_historyEpoch != 0;
    m_historySerial = serial;
    if (!Fresh()) {
        m_historyEpoch = 0;
        m_versionRows.clear();
        m_versionIds.clear();
        m_labelRows.clear();
        return false;
    }
    // The rows belong to an earlier state of the store. Their maps are emptied here and not in
    // Fresh(), so history rows must not be used before this method has been asked.
    if (m_keptEpoch != m_historyEpoch) {
        m_versionRows.clear();
        m_versionIds.clear();
        m_labelRows.clear();
        m_historyEpoch = m_keptEpoch;
    }
    return true;
}

void Model::KeepVersion(const std::optional<VersionRow>& version) const {
    if (!version || !KeepsHistoryRows()) return;
    // The two maps are bounded separately, so an id may be known whose row has been dropped;
    // StoredVersion then reads that row again.
    if (m_versionIds.size() >= kMostHistoryRows) m_versionIds.clear();
    if (m_versionRows.size() >= kMostHistoryRows) m_versionRows.clear();
    m_versionIds.try_emplace(VersionKey(version->item, version->number), version->id);
    m_versionRows.try_emplace(version->id, version);
}

const std::optional<VersionRow>& Model::StoredVersion(win::LONG id) const {
    ReadScope snapshot(*m_store);
    // The reference points into the kept rows or, when nothing is kept, into one shared slot. Copy
    // the row before another version is asked for.
    return KeptRow(KeepsHistoryRows(), m_versionRows, m_unkeptVersion, id,
                   [this](win::LONG row) { return m_store->Version(row); });
}

std::optional<VersionRow> Model::StoredVersionByNumber(win::LONG item, win::LONG number) const {
    ReadScope snapshot(*m_store);
    if (KeepsHistoryRows()) {
        if (auto known = m_versionIds.find(VersionKey(item, number)); known != m_versionIds.end())
            return StoredVersion(known->second);
    }
    // A number that has no version is not kept and goes to the store each time.
    std::optional<VersionRow> version = m_store->VersionByNumber(item, number);
    KeepVersion(version);
    return version;
}

std::optional<VersionRow> Model::StoredNextVersion(win::LONG item, win::LONG number) const {
    ReadScope snapshot(*m_store);
    // Which version comes next is always asked of the store; keeping the row spares the reads of
    // its name and properties that follow in a walk.
    std::optional<VersionRow> version = m_store->NextVersion(item, number);
    KeepVersion(version);
    return version;
}

const std::optional<LabelRow>& Model::StoredLabel(win::LONG id) const {
    ReadScope snapshot(*m_store);
    return KeptRow(KeepsHistoryRows(), m_labelRows, m_unkeptLabel, id,
                   [this](win::LONG row) { return m_store->Label(row); });
}

void Model::KeepPath(std::u16string_view path, Node* node) const {
    // Enough for the folders a walk passes through and a run of their
    // children; a walk of a huge tree starts over now and then instead of
    // keeping every path it met.
    constexpr std::size_t kMostPaths = 1 << 16;
    if (m_keptPaths.size() >= kMostPaths) m_keptPaths.clear();
    m_keptPaths.emplace(Text(path), node);
}

Node* Model::Find(std::u16string_view path) const {
    ReadScope snapshot(*m_store);
    const bool fresh = Fresh();
    if (fresh) {
        if (auto kept = m_keptPaths.find(path); kept != m_keptPaths.end()) return kept->second;
    }
    std::vector<std::u16string_view> segments;
    if (!SplitPath(path, segments)) return nullptr;
    // The end of the first `n` segments in `path`.
    auto prefixEnd = [&](std::size_t n) {
        // The length of the path up to the end of segment n: in "\Workspace\P\a" the first two
        // segments end at 12, which gives "\Workspace\P".
        return static_cast<std::size_t>(segments[n - 1].data() + segments[n - 1].size() - path.data());
    };
    Node* node = &Root();
    std::size_t resolved = 0;
    if (fresh) {
        // Looks for the longest kept prefix, as the whole path was missed above: with three
        // segments it tries two, then one. A walk through one folder thus looks up only the last
        // name.
        for (std::size_t n = segments.size(); n-- > 1;) {
            if (auto kept = m_keptPaths.find(path.substr(0, prefixEnd(n))); kept != m_keptPaths.end()) {
                node = kept->second;
                resolved = n;
                break;
            }
        }
    }
    for (std::size_t i = resolved; i < segments.size(); ++i) {
        node = node->FindChild(segments[i]);
        // A path that is not found is not kept; only the folders met on the way to it are.
        if (!node) return nullptr;
        if (fresh) KeepPath(path.substr(0, prefixEnd(i + 1)), node);
    }
    // Keeps the path as it was given too, which differs from its last prefix when it ends in "\"
    // and is the only entry for the root.
    if (fresh) KeepPath(path, node);
    return node;
}

Node* Model::FindByHandle(win::LONG handle) const {
    ReadScope snapshot(*m_store);
    if (handle <= 0) return nullptr;
    if (handle >= kHistoryHandleBase && handle < kLocalHandleBase) return VirtualNode(handle);
    if (Fresh()) {
        if (auto kept = m_keptLive.find(handle); kept != m_keptLive.end()) {
            auto view = m_views.find(handle);
            // Known to be gone, so no row is read. A handle known to be live but without a view
            // goes on to the read below, which makes one.
            if (!kept->second) return nullptr;
            if (view != m_views.end()) return &view->second;
        }
    }
    Node* node = ViewOf(StoredRow(handle));
    // ViewOf has looked at the node's own row only; Exists() adds the ancestors, so that an item
    // in a deleted folder is not found.
    return node && node->Exists() ? node : nullptr;
}

void Model::Clear() {
    m_store->Clear();
    // Ends every Node, so pointers and references handed out before must not be used again. The
    // kept paths point at these nodes and have to be emptied in the same call.
    m_views.clear();
    m_keptStamp.reset();
    m_freshIn.reset();
    m_keptPaths.clear();
    m_keptLive.clear();
    m_keptAsks.clear();
    m_historyEpoch = 0;
    m_historySerial.reset();
    m_versionRows.clear();
    m_versionIds.clear();
    m_labelRows.clear();
}

win::HRESULT Model::AddToSelection(std::u16string_view path, bool* changed) {
    Node* node = Find(path);
    if (!node) return kNoSuchPath;
    // An item that is selected already is no error: the result stays S_OK and `changed` tells the
    // two cases apart.
    const bool added = m_store->AddSelected(node->Handle());
    if (changed) *changed = added;
    return win::S_OK;
}

win::HRESULT Model::AddDiskItemToSelection(std::u16string_view path, bool* changed) {
    // Selected by its path alone; whether anything exists there is not checked here.
    const bool added = m_store->AddSelectedDiskItem(path);
    if (changed) *changed = added;
    return win::S_OK;
}

win::HRESULT Model::RemoveFromSelection(std::u16string_view path) {
    Node* node = Find(path);
    // A path that names a node is looked for only among the selected nodes, any other only among
    // the disk items. Nothing removed means kNoSuchItem.
    const bool removed = node ? m_store->RemoveSelected(node->Handle()) : m_store->RemoveSelectedDiskItem(path);
    return removed ? win::S_OK : kNoSuchItem;
}

void Model::ClearSelection() { m_store->ClearSelection(); }

std::vector<Text> Model::Selection() const {
    std::vector<Text> paths;
    for (const SelectedRow& row : m_store->Selection()) {
        // Handle 0 marks a disk item, which is kept by its path. Nodes are kept by handle, so the
        // path returned is their present one, and a node that is gone is left out.
        if (row.handle == 0) {
            paths.push_back(row.diskPath);
        } else if (Node* node = FindByHandle(row.handle)) {
            paths.push_back(node->Path());
        }
    }
    return paths;
}

void* Model::ImageList(win::LONG kind) {
    if (kind < 1 || kind > 3) return nullptr;
    // The result is a number in the form of a pointer, 0x1002 for kind 2. No object is made for it
    // here, so it can be compared or passed on but not read through.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + kind));
}

} // namespace qelsvc
