// The model of the reference namespace service: a tree of nodes below the
// root "" and its child "\Workspace", each with a kind, a type path, a
// persistent handle and named properties; the global selection; icons and
// image lists; and the operations of version control (check out, check in,
// get latest, undo check-out, import, rename, delete with undo, roll back,
// labels, references, users and rights). It knows nothing of COM: the glue
// in com/ translates calls of the namespace contract into calls of this
// model.
//
// The model keeps nothing itself: every read asks its store (model/Store.h)
// and every change goes there at once, so a change made through one model
// is seen by every other model on the same store, in this process or
// another. Node objects are views of the store's rows, owned by the model
// and stable for its life; a view of a node that is gone reports no
// properties and no children, and Find/FindByHandle no longer return it.
//
// Paths are absolute namespace paths: "" (or "\") is the root, and every
// further segment follows a "\" ("\Workspace\Art\maps"). Segments match
// child names ignoring case; one trailing "\" is tolerated. Below a file,
// "History" holds its versions ("Version 1", ...) and labels ("Label
// <name>").
//
// The builder members (Project, Folder, File, ..., Set) take UTF-8 text
// and return the node they made or changed, so that a tree reads as one
// chain:
//   model.Workspace().Project("Art").Set("Comment", "textures")
//        .Folder("maps").File("a.tga").Set("WkspcFlags", "8");
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_set>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ContentStore.h"
#include "model/Store.h"
#include "model/Text.h"
#include "model/WorkingFiles.h"
#include "qelplat/types.h"

namespace qelsvc {

// Results the model reports.
constexpr win::HRESULT kNoSuchPath = qelcontract::results::kNoSuchPath;            // ERROR_PATH_NOT_FOUND
constexpr win::HRESULT kNoSuchItem = qelcontract::results::kNoSuchItem;            // ERROR_NOT_FOUND
constexpr win::HRESULT kNoSuchHandle = static_cast<win::HRESULT>(0x80070006u);     // E_HANDLE
constexpr win::HRESULT kReadOnlyProperty = static_cast<win::HRESULT>(0x80070005u); // E_ACCESSDENIED
constexpr win::HRESULT kAccessDenied = qelcontract::results::kAccessDenied;        // E_ACCESSDENIED: no right
constexpr win::HRESULT kBadArgument = static_cast<win::HRESULT>(0x80070057u);      // E_INVALIDARG
constexpr win::HRESULT kCheckedOutByOther = qelcontract::results::kInUse;          // ERROR_SHARING_VIOLATION
constexpr win::HRESULT kNotCheckedOut = qelcontract::results::kNotCheckedOut;      // ERROR_NOT_LOCKED
constexpr win::HRESULT kAlreadyExists = qelcontract::results::kAlreadyExists;      // ERROR_ALREADY_EXISTS
constexpr win::HRESULT kNoWorkingCopy = qelcontract::results::kNoWorkingCopy;      // ERROR_FILE_NOT_FOUND
constexpr win::HRESULT kLogonFailed = qelcontract::results::kLogonFailed;          // ERROR_LOGON_FAILURE
constexpr win::HRESULT kNotLoggedOn = qelcontract::results::kNotLoggedOn;          // ERROR_NOT_LOGGED_ON
constexpr win::HRESULT kOutOfDate = qelcontract::results::kOutOfDate;              // ERROR_INVALID_STATE
constexpr win::HRESULT kStopped = qelcontract::results::kStopped;                  // a walk stopped, what is done kept
constexpr win::HRESULT kRefusedCopy = static_cast<win::HRESULT>(0x8007006Eu);      // ERROR_OPEN_FAILED: no regular file
constexpr win::HRESULT kTooDeep = static_cast<win::HRESULT>(0x800700CEu);          // ERROR_FILENAME_EXCED_RANGE
// How far below a child of "\Workspace" (a project) a node may stand.
constexpr int kMaxDepthBelowProject = 256;
constexpr win::HRESULT kNoMore = 1; // S_FALSE: end of a list

// The type path a kind reports ("\Workspace\DbItem\FileFolder\File\Asset\"
// for a file); empty for the root and for Other.
std::u16string_view DefaultTypePath(NodeKind kind);
// Type paths of the user administration (model/UserTree.h).
constexpr std::u16string_view kSystemFolderType = u"\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\";
constexpr std::u16string_view kUserGroupType = u"\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\";
constexpr std::u16string_view kUserEntryType =
    u"\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\UserEntry";
// Project, folder and file: the items of the database.
bool IsDatabaseKind(NodeKind kind);
bool IsDiskKind(NodeKind kind);
// History, version and label: nodes that follow from the versions.
bool IsVirtualKind(NodeKind kind);

// Rights of a user on an item (and everything below it).
enum Right : win::LONG {
    kRightRead = 1,     // get latest, versions
    kRightCheckOut = 2, // check out, check in, undo, import, roll back
    kRightDelete = 4,   // delete, rename
    kRightLabel = 8,    // labels and references
    kRightAll = 15,
};

// What get latest does with a working copy that differs from the version.
enum class Overwrite { Ask, Always, Never };

// A working copy against the record of what this client root wrote there.
struct CopyState {
    bool present = false;
    // Something that is no regular file (a FIFO, a device, a link) stands
    // there: never read, never replaced, counted as changed.
    bool refused = false;
    // Its bytes are not those written from its base (without a record: not
    // those of any version).
    bool changed = false;
    // The version it was made from (without a record: the newest version
    // of its bytes); 0 when unknown.
    win::LONG base = 0;
    std::string checksum; // of its bytes
    // How its file looked when those bytes were read or vouched for
    // (unknown when it changed while being read): what a record keeps.
    CopyStat look;
    bool writable = false; // owner write
    // Its bytes were read because the record's look did not vouch for
    // them; a command brings the record up to date (KeepLook).
    bool read = false;
};

// "WorkingCopy_State" of a copy: missing, changed or unchanged.
inline std::u16string_view CopyStateWord(const CopyState& copy) {
    return !copy.present  ? contract::word::kCopyMissing
           : copy.changed ? contract::word::kCopyChanged
                          : contract::word::kCopyUnchanged;
}

struct CheckInOptions {
    bool keepCheckedOut = false;
    bool always = false;    // a version even of an unchanged working copy
    bool overNewer = false; // over versions newer than the working copy's base
};

// Why a check-in was refused with kOutOfDate.
struct OutOfDate {
    win::LONG base = 0;   // the version the working copy was made from
    win::LONG latest = 0; // the latest version
    Text latestUser;      // who made it
};

// What a get-latest did with working copies besides writing versions
// (local paths).
struct CopyReport {
    std::vector<std::filesystem::path> kept;                                    // changed copies left as they were
    std::vector<std::filesystem::path> removed;                                 // copies of items that are gone
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved; // old, new
    std::vector<std::pair<Text, win::LONG>> got; // files whose copy now holds another version: path, version
};

// An absolute path below QEL_ROOT, its "\" read as "/"; nullopt for any
// other text. Only such a local path is used for working copies.
std::optional<std::filesystem::path> PathBelowRoot(std::u16string_view text);

// Bits of "WkspcFlags" that the check-outs give.
constexpr win::LONG kFlagCheckedOutByMe = 0x10;
constexpr win::LONG kFlagCheckedOutByOther = 0x20;
constexpr win::LONG kFlagCheckedOutBySeveral = 0x80;
constexpr win::LONG kFlagCheckedOutExclusively = 0x100;

class Model;
class Node;

// "WkspcFlags" of a database item as the service answers it: the stored
// value with the bits of these check-outs of it.
win::LONG WkspcFlagsOf(const Node& item, const std::vector<CheckOutRow>& checkOuts);

// Reads of one snapshot of the store, for the life of the object.
class ReadScope {
public:
    explicit ReadScope(Store& store) : m_store(store) { m_store.BeginRead(); }
    ~ReadScope() { m_store.EndRead(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    Store& m_store;
};

class Node {
public:
    // A view is made only by its model, in place where the model keeps it.
    class ViewKey {
        friend class Model;
        ViewKey() = default;
    };
    Node(ViewKey, Model* model, win::LONG handle, NodeKind kind) : Node(model, handle, kind) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The current name ("" for the root and for a node that is gone).
    Text Name() const;
    NodeKind Kind() const { return m_kind; }
    Text TypePath() const;
    void SetTypePath(Text typePath);
    win::LONG Handle() const { return m_handle; }
    Node* Parent() const;
    Model& OwnerModel() const { return *m_model; }
    // "" for the root, "\Workspace" for the workspace, and so on.
    Text Path() const;
    // The nearest project at or above this node, null when there is none.
    const Node* Project() const;
    // The file a history, version or label node belongs to (the node
    // itself for a file); null for others.
    Node* OwnerFile() const;
    // Whether the node is still in the tree.
    bool Exists() const;

    // --- children, in the order they were added ---
    std::vector<Node*> Children() const;
    Node* FindChild(std::u16string_view name) const;
    std::size_t ChildCount() const;
    Node* FirstChild() const;
    Node* NextSibling() const;
    // The child of that name (ignoring case) when there is one, else a new
    // child of `kind` named by NodeName (a refused name: StoreError
    // kBadArgument). `typePath` empty: the kind's type path.
    Node& AddChild(NodeKind kind, std::u16string_view givenName, std::u16string_view typePath = {});
    // Removes the child with everything below it; false when there is none.
    bool RemoveChild(std::u16string_view name);

    // --- properties ---
    // Stored properties in the order they were first set.
    std::vector<Property> Properties() const;
    // The stored property of that name; the pointer stays valid until the
    // next FindStored on this node.
    const Property* FindStored(std::u16string_view name) const;
    // Reads a property as the service answers it: "Name" and
    // "NamespaceType" from the node itself, then the values derived from
    // the state, then the stored properties, then the derived defaults
    // (see NamespaceModel.cpp). False when the node has no such property.
    bool GetProperty(std::u16string_view name, Text& value, win::LONG& flags) const;
    // Stores a property (replacing one of the same name, ignoring case).
    // "Name", "NamespaceType" and the values derived from the state cannot
    // be set: kReadOnlyProperty; an empty name: kBadArgument.
    [[nodiscard]] win::HRESULT SetProperty(std::u16string_view name, std::u16string_view value, win::LONG flags);
    // As SetProperty, for a tree stated by a fixture or the builder: a
    // local path the service will not use (another machine's) is kept as
    // stated, and the answers leave it out.
    [[nodiscard]] win::HRESULT StateProperty(std::u16string_view name, std::u16string_view value, win::LONG flags);
    bool RemoveProperty(std::u16string_view name);

    // Icon values: those set, else (index of the kind, 0, 0, 0).
    std::array<win::LONG, 4> Icon() const;
    bool HasIcon() const;
    void SetIcon(const std::array<win::LONG, 4>& icon);

    // --- builder (UTF-8) ---
    // A new project gets its user administration (model/UserTree.h).
    Node& Project(std::string_view name);
    Node& Folder(std::string_view name) { return AddChild(NodeKind::Folder, FromUtf8(name)); }
    Node& File(std::string_view name) { return AddChild(NodeKind::File, FromUtf8(name)); }
    Node& DiskFolder(std::string_view name) { return AddChild(NodeKind::DiskFolder, FromUtf8(name)); }
    Node& DiskFile(std::string_view name) { return AddChild(NodeKind::DiskFile, FromUtf8(name)); }
    Node& Child(std::string_view name, std::string_view typePath) {
        return AddChild(NodeKind::Other, FromUtf8(name), FromUtf8(typePath));
    }
    // StateProperty; a refused property throws StoreError with the result.
    Node& Set(std::string_view name, std::string_view value, win::LONG flags = 0);
    // The property's value as UTF-8, "" when there is none.
    std::string Get(std::string_view name) const;
    // The parent (the node itself for the root), to continue a chain.
    Node& Up() { return Parent() ? *Parent() : *this; }

private:
    friend class Model;
    Node(Model* model, win::LONG handle, NodeKind kind) : m_model(model), m_handle(handle), m_kind(kind) {}

    // The row of a stored node, refreshed from the store.
    std::optional<NodeRow> Row() const;
    bool DeriveFromAncestor(std::u16string_view name, char16_t separator, Text& value) const;
    // The entry of file `file`'s history that follows version `number`:
    // the next version by number, else its first label.
    Node* HistoryEntryAfter(win::LONG file, win::LONG number) const;

    Model* m_model;
    win::LONG m_handle;
    NodeKind m_kind;
    // What FindStored found last (only while a node holds one: a walk
    // keeps a view of every node it met).
    mutable std::unique_ptr<Property> m_found;
};

// Who acts: the user and machine a workspace runs as. An empty user is
// nobody: no user logged on where a server asks for it.
struct Actor {
    Text user;
    Text machine;
    // The user was named (QEL_USER, a caller), not taken from the login.
    bool named = true;
};

// The user named by QEL_USER, else the login name; the host name.
Actor DefaultActor();

// How long a log-on's ticket holds: QEL_TICKET_HOURS (whole hours, 0: only
// in the process that logged on), else 12 hours.
long long TicketSeconds();

// A file at or below an item, as a walk over many files gives it.
struct FileBelow {
    Node* file = nullptr;
    Text path;                     // its namespace path (Node::Path)
    std::filesystem::path working; // Model::WorkingFile; empty where that refuses one
};

// A project or folder at or below an item, as the same walk gives it.
struct FolderBelow {
    Node* folder = nullptr;
    Text path;                     // its namespace path
    std::filesystem::path working; // its working folder; empty where it has none
    std::vector<Text> names;       // of the items in it
};

class Model {
public:
    // A private model in memory: a root with "NamespaceVersionMajor" 4 and
    // "NamespaceVersionMinor" 0, and its child "\Workspace".
    Model();
    // A model on a persistent store.
    explicit Model(const StoreLocation& location);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    Store& TheStore() { return *m_store; }
    // The content objects of the default server, and of the server of a
    // handle (a version's server keeps its bytes).
    ContentStore& Contents() const { return ContentsOf(m_store->DefaultServer()); }
    ContentStore& Contents(win::LONG handle) const { return ContentsOf(m_store->ServerOf(handle)); }
    ContentStore& ContentsOf(ServerId server) const;

    Node& Root() const { return View(m_store->RootHandle(), NodeKind::Root); }
    Node& Workspace() const { return View(m_store->WorkspaceHandle(), NodeKind::Workspace); }

    // The node of an absolute path, null when there is none.
    Node* Find(std::u16string_view path) const;
    Node* Find(std::string_view path) const { return Find(FromUtf8(path)); }
    Node* FindByHandle(win::LONG handle) const;
    // A number that stays the same exactly while the store's stamp does
    // (read now, in the snapshot of the call), unique in the process, so
    // that a caller can tell whether two reads saw the same state; 0
    // inside a write transaction, where no stamp holds.
    std::uint64_t ReadEpoch() const;

    // Everything removed; a fresh root and workspace.
    void Clear();
    // Runs `body` as one transaction of the store. The content objects it
    // writes are held back and synced all at once before it commits.
    template <class Body>
    auto Transaction(Body&& body) {
        m_store->Begin();
        const bool outermost = m_transactions++ == 0;
        try {
            if (outermost) HoldBackObjects();
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                if (outermost) SyncObjects();
                m_store->Commit();
                --m_transactions;
            } else {
                auto result = body();
                if (outermost) SyncObjects();
                m_store->Commit();
                --m_transactions;
                return result;
            }
        } catch (...) {
            if (outermost) DropObjects();
            --m_transactions;
            m_store->Rollback();
            throw;
        }
    }

    // --- global selection: paths of existing nodes, each once, in the
    // order they were added ---
    // `changed` (when given): false when the path was selected already.
    [[nodiscard]] win::HRESULT AddToSelection(std::u16string_view path, bool* changed = nullptr);
    // A disk item, which the caller found on the disk, by its path.
    [[nodiscard]] win::HRESULT AddDiskItemToSelection(std::u16string_view path, bool* changed = nullptr);
    // An item of the store or a disk item; kNoSuchItem when not selected.
    [[nodiscard]] win::HRESULT RemoveFromSelection(std::u16string_view path);
    void ClearSelection();
    std::vector<Text> Selection() const;

    // Image list handles of the kinds 1-3 (distinct, never null); null for
    // other kinds. They are tokens, not memory.
    static void* ImageList(win::LONG kind);

    // The name of the store's default server ("local" for a model in memory).
    const Text& ServerName() const { return m_serverName; }

    // --- who acts (model/LogOn.cpp) ---
    // The actor on a server: a log-on on one server does not make that
    // user act on another. On a server that asks for log-ons the user
    // logged on there (LoggedOnUser), else the process's actor, whom
    // Admit refuses: the model trusts its caller, the service's entry
    // points ask Admit first. Elsewhere the user logged on there, else
    // the process's actor.
    const Actor& CurrentActor() const { return ActorOn(m_store->DefaultServer()); }
    const Actor& ActorOn(ServerId server) const;
    // The actor on the item's server.
    const Actor& ActorFor(const Node& item) const { return ActorOn(m_store->ServerOf(item.Handle())); }
    // The process's actor, before any log-on.
    const Actor& ProcessActor() const { return m_actor; }
    // The process's actor; log-ons of this process are forgotten.
    void SetActor(Actor actor) {
        m_actor = std::move(actor);
        m_logons.clear();
    }
    // On a server that asks for log-ons, the user logged on from this
    // client root: the one logged on in this process while the server
    // keeps its ticket and it has not expired, else the process's user
    // when it holds a valid ticket here, else (the process's user not
    // named) the only user holding one; nullopt for nobody.
    std::optional<Text> LoggedOnUser(ServerId server) const;
    // Whether the server asks who acts to log on: one of its users has a
    // password.
    bool AsksForLogOn(ServerId server) const;
    // S_OK when somebody may act on `server` from here; kNotLoggedOn when
    // it asks for log-ons and nobody acting here is logged on to it.
    // Tickets of this client root found expired or revoked leave both
    // sides on the way.
    [[nodiscard]] win::HRESULT Admit(ServerId server);
    // The same for the server of an item; the root, "\Workspace" and
    // other local nodes are this client's own and always admitted.
    [[nodiscard]] win::HRESULT Admit(const Node& item);
    // `user` (whose password was checked) acts on `server` from now on:
    // a new ticket of 32 random bytes goes to this client root, its hash
    // with the user, this client root and the expiry to the server; an
    // older ticket of the user here is replaced. In the caller's
    // transaction.
    void LogOn(ServerId server, std::u16string_view user);
    // Ends the log-on of `user` on `server` from this client root: its
    // ticket leaves both sides. False when there was none.
    bool LogOff(ServerId server, std::u16string_view user);
    // Ends every log-on of `user` on `server`, from any client root: the
    // server forgets the tickets, and each client root drops its copy on
    // its next use. In the caller's transaction.
    void EndLogOns(ServerId server, std::u16string_view user);

    // --- version control (each one transaction; results as the namespace
    // reports them) ---
    // Exclusive, or shared where the project's "MultipleCheckOutEnabled"
    // is 1. The working copy gets the latest version when it has none or
    // is an unchanged copy of an older one (a changed one is kept), and
    // becomes writable.
    [[nodiscard]] win::HRESULT CheckOut(Node& file, bool exclusive, std::u16string_view comment = {});
    // A new version from the working copy; the check-out is released (and
    // the copy made read-only) unless `keepCheckedOut`. An unchanged
    // working copy makes no version unless `always` (S_FALSE then). A copy
    // made from an older version than the latest is refused with
    // kOutOfDate (filling `refused`), unless `overNewer`, which notes the
    // version it replaced in the comment.
    [[nodiscard]] win::HRESULT CheckIn(Node& file, std::u16string_view comment, const CheckInOptions& options = {},
                                       OutOfDate* refused = nullptr);
    // Writes the latest version (or `version`) to the working copy of the
    // file, or of every file below a folder or project. A working copy that
    // holds work (see HoldsWork) is overwritten with Always, kept with
    // Never, and with Ask overwritten when `ask` answers true for the file
    // (no `ask`: kept); S_FALSE when one was kept. Copies that follow an
    // item renamed or moved go to its new place; below a folder or project,
    // copies of items that are gone are removed; neither happens to a copy
    // that holds work. `report` (when given) lists what was kept, removed
    // and moved.
    [[nodiscard]] win::HRESULT GetLatest(Node& item, Overwrite checkedOut = Overwrite::Never, win::LONG version = 0,
                                         const std::function<bool(const Node&)>& ask = {},
                                         CopyReport* report = nullptr);
    // Releases the current user's check-out and restores the working copy.
    [[nodiscard]] win::HRESULT UndoCheckOut(Node& file);
    // A new file below `parent` with version 1 of `content`.
    [[nodiscard]] win::HRESULT Import(Node& parent, std::u16string_view name, std::string_view content,
                                      std::u16string_view comment, Node** made = nullptr);
    // The same with the bytes of the local file `source`, copied once
    // (kNoWorkingCopy when it is no regular file).
    [[nodiscard]] win::HRESULT ImportFile(Node& parent, std::u16string_view name, const std::filesystem::path& source,
                                          std::u16string_view comment, Node** made = nullptr);
    // The same with the file `open` opens (again, when it changed while it
    // was copied); `source` names it in failures.
    [[nodiscard]] win::HRESULT ImportFile(Node& parent, std::u16string_view name,
                                          const std::function<OpenedFile()>& open, const std::string& source,
                                          std::u16string_view comment, Node** made = nullptr);
    [[nodiscard]] win::HRESULT Rename(Node& item, std::u16string_view newName);
    // With undo, the item leaves the tree but can come back with
    // UndoDelete; without, it is gone for good. Items checked out are refused.
    [[nodiscard]] win::HRESULT Delete(Node& item, bool withUndo);
    [[nodiscard]] win::HRESULT UndoDelete(win::LONG handle);
    // The handle of the child `name` of `parent` deleted last (kNoSuchItem
    // when none is), for UndoDelete by name.
    [[nodiscard]] win::HRESULT DeletedChild(const Node& parent, std::u16string_view name, win::LONG& handle);
    // A new version with the content of `version`, written to the working
    // copy unless that holds work and `policy` keeps it (as GetLatest;
    // S_FALSE then); nothing is lost.
    [[nodiscard]] win::HRESULT RollBack(Node& file, win::LONG version, std::u16string_view comment = {},
                                        Overwrite policy = Overwrite::Never,
                                        const std::function<bool(const Node&)>& ask = {});
    // A label on `version` (0: the latest) of the file (or of the file a
    // history, version or label belongs to).
    [[nodiscard]] win::HRESULT AddLabel(Node& file, std::u16string_view name, std::u16string_view comment,
                                        win::LONG version = 0, bool replace = false);
    // One label `name` on each file of `targets` at the version given with
    // it (0: the latest), in one transaction: a file that has a label of
    // that name already gives kAlreadyExists and nothing is labelled, unless
    // `replace`, which moves that label; a file without kRightLabel gives
    // kAccessDenied, again with nothing labelled.
    [[nodiscard]] win::HRESULT AddLabels(const std::vector<std::pair<Node*, win::LONG>>& targets,
                                         std::u16string_view name, std::u16string_view comment, bool replace = false);
    [[nodiscard]] win::HRESULT RemoveLabel(Node& label);
    [[nodiscard]] win::HRESULT AddReference(Node& item, const std::array<Text, 4>& values);
    [[nodiscard]] win::HRESULT RemoveReferences(Node& item);

    // --- users and rights (users and groups are those of `server`, by
    // default the store's default server) ---
    // Adds or updates a user; the password is kept as an Argon2id hash.
    [[nodiscard]] win::HRESULT PutUser(std::u16string_view name, std::u16string_view password, bool admin = false,
                                       ServerId server = kDefaultServer);
    [[nodiscard]] win::HRESULT SetPassword(std::u16string_view name, std::u16string_view password,
                                           ServerId server = kDefaultServer);
    // S_OK when the password is the user's; kLogonFailed otherwise (also
    // for a user that does not exist).
    [[nodiscard]] win::HRESULT CheckPassword(std::u16string_view name, std::u16string_view password,
                                             ServerId server = kDefaultServer);
    [[nodiscard]] win::HRESULT AddToGroup(std::u16string_view group, std::u16string_view user,
                                          ServerId server = kDefaultServer);
    // Removes a user and its memberships; kNoSuchItem when there is none.
    [[nodiscard]] win::HRESULT RemoveUser(std::u16string_view name, ServerId server = kDefaultServer);
    [[nodiscard]] win::HRESULT SetRights(Node& item, std::u16string_view principal, win::LONG mask);
    // Whether the item's actor holds `right` on the item: administrators
    // of its server always; otherwise the rights set on the nearest item
    // at or above it that has any decide (for the user, its groups on that
    // server and "Everyone"); with none set anywhere above, everyone holds
    // every right.
    bool HasRight(const Node& item, win::LONG right) const;

    // --- working copies ---
    // The file (or folder) of an item's working copy: below the nearest
    // "LocalPath" stored at or above it (up to its project) that is a place
    // for its project's copies (MayHoldCopies), else below its project's
    // folder (ProjectFolder). StoreError kAccessDenied when that is no place
    // for them.
    std::filesystem::path WorkingFile(const Node& item) const;
    // The files at or below a database item (histories and the user
    // administration left out), in the order of the tree, each with its
    // path and working file, found from its folder's instead of from the
    // project down for every file; `folders` (when given) gains the
    // projects and folders met, the item first.
    std::vector<FileBelow> FilesWithWorkingFiles(Node& item, std::vector<FolderBelow>* folders = nullptr) const;
    // <workspace folder>/files: where working copies go by default.
    std::filesystem::path WorkingFolder() const;
    // The server root ("" for a model in memory).
    const std::filesystem::path& ServerRoot() const { return m_serverRoot; }
    // Whether working copies of `project` may lie at `path` (a file, or a
    // folder with everything in it): nothing of it at, below or above the
    // store (the server root), the registry (QEL_ROOT/registry), the
    // scratch store (QEL_ROOT/scratch/objects), the workspace folder (its database)
    // but for <workspace folder>/files/<project>, or the folder of another
    // project loaded here.
    bool MayHoldCopies(const Node& project, const std::filesystem::path& path) const;
    // A project's folder: its "LocalPath" where that is a place for its
    // copies (not counting other projects), else <workspace folder>/files/<name>.
    std::filesystem::path ProjectFolder(const Node& project) const;
    // The tree a working copy at `file` is opened in without following
    // links: QEL_ROOT, or the working folder where that lies outside it.
    LinkFreeTree CopiesTree(const std::filesystem::path& file) const;
    // The file's working copy at its working file.
    CopyState WorkingCopyOf(const Node& file) const { return CopyAt(file.Handle(), WorkingFile(file)); }
    // The same in a command's transaction: an unchanged copy whose bytes
    // had to be read gets the look they were read under recorded, so that
    // the next command need not read them again. `known` (when given) is
    // the file's record as a read of many files' rows gave it.
    CopyState RefreshedCopyOf(const Node& file, const std::filesystem::path& working,
                              const std::optional<CopyRow>* known = nullptr);
    // Whether the file is checked out in this client root by its actor.
    bool IsCheckedOutHere(const Node& file) const;

    // While one lives (one command's walk over many files), the places
    // MayHoldCopies has judged, the projects' folders, QEL_ROOT and the
    // last folder a copy was looked at in are remembered, so that the
    // links above a folder are looked at once, not once per file in it.
    // The copies themselves are still opened without following links
    // (LinkFreeTree).
    class PlaceMemo {
    public:
        explicit PlaceMemo(const Model& model);
        ~PlaceMemo();
        PlaceMemo(const PlaceMemo&) = delete;
        PlaceMemo& operator=(const PlaceMemo&) = delete;

    private:
        friend class Model;
        const Model& m_model;
        bool m_outer;
        std::filesystem::path m_root;
        std::map<std::pair<win::LONG, std::string>, bool> m_places;
        std::map<win::LONG, std::filesystem::path> m_projectFolders;
        LastFolder m_lastFolder; // of the copies looked at
        // The items with a "LocalPath" of their own, read at the first
        // look for one, so that the others are not asked one by one.
        std::optional<std::unordered_set<win::LONG>> m_withLocalPath;
    };

    // A test control: called with the name of each step a check-in passes
    // ("checkin.object-written", "checkin.before-commit").
    void SetPauseHook(std::function<void(std::string_view)> hook) { m_pause = std::move(hook); }
    // A test control: the clock tickets are made and checked by, in
    // seconds since 1970 (empty: the system's).
    void SetClock(std::function<long long()> clock) { m_clock = std::move(clock); }

    // The rows of versions and labels, read once while the store shows no
    // change (as the kept paths): every property of a version node, and
    // every step of a walk through a history, is worked out from them.
    // The references hold until the next call.
    const std::optional<VersionRow>& StoredVersion(win::LONG id) const;
    std::optional<VersionRow> StoredVersionByNumber(win::LONG item, win::LONG number) const;
    // The first version of `item` numbered above `number`.
    std::optional<VersionRow> StoredNextVersion(win::LONG item, win::LONG number) const;
    const std::optional<LabelRow>& StoredLabel(win::LONG id) const;

private:
    friend class Node;
    Node& View(win::LONG handle, NodeKind kind) const;
    Node* ViewOf(const std::optional<NodeRow>& row) const;
    Node* VirtualNode(win::LONG handle) const;
    void Pause(std::string_view step) const {
        if (m_pause) m_pause(step);
    }
    // Writes the version to the working copy, records it and gives it the
    // mode of its check-out state.
    // `checkedOutHere` when the caller read it already (a get of many files
    // reads every check-out at once, and a read per file would lock each
    // file's row on a database server for the whole get).
    [[nodiscard]] win::HRESULT WriteWorkingCopy(const Node& file, const VersionRow& version,
                                                std::optional<bool> checkedOutHere = std::nullopt);
    // Leaves a copy that holds `version`'s bytes as it is, mending only
    // its mode (writable while checked out here) and its record.
    [[nodiscard]] win::HRESULT KeepUpToDateCopy(const Node& file, const std::filesystem::path& working,
                                                const CopyState& copy, win::LONG version, bool writable);
    // The working file of a database item and the folder that holds it
    // (the nearest place stored as a "LocalPath" at or above it, else its
    // project's folder); `parent` (when given) is that of its parent,
    // `project` (when given) its project, `name` (when given) its name.
    // "LocalPath" of the item, when it has one stored (PlaceMemo reads
    // who has one once).
    std::pair<std::filesystem::path, std::filesystem::path> WorkingPlace(
        const Node& item, const std::pair<std::filesystem::path, std::filesystem::path>* parent = nullptr,
        const Node* project = nullptr, const Text* name = nullptr) const;
    const Property* StoredLocalPath(const Node& item) const;
    // `rows` and `latest` (when given) are the file's rows as a walk over
    // many files read them beforehand.
    [[nodiscard]] win::HRESULT GetLatestOne(Node& file, const std::filesystem::path& working, Overwrite checkedOut,
                                            win::LONG version, CopyReport& report,
                                            const std::function<bool(const Node&)>& ask,
                                            const FileStateRows* rows = nullptr,
                                            const std::unordered_map<win::LONG, VersionRow>* latest = nullptr);
    // Whether one of `checkOuts` (the file's) is its actor's in this client root.
    bool CheckedOutHereIn(const Node& file, const std::vector<CheckOutRow>& checkOuts) const;
    // The copy at `at`: its bytes are read and hashed only where the
    // record's look does not vouch for them (LookVouches).
    // `known` (when given) is the item's record as just read.
    CopyState CopyAt(win::LONG item, const std::filesystem::path& at,
                     const std::optional<CopyRow>* known = nullptr) const;
    // Brings the record of an unchanged copy whose bytes were read to
    // the look they were read under, so that the next command need not
    // read them (commands only: a property read holds no write lock).
    void KeepLook(win::LONG item, const std::filesystem::path& at, const CopyState& state);
    CopyState CopyOfBytes(win::LONG item, const std::filesystem::path& at, const std::string& checksum) const;
    // Whether replacing or removing a copy would lose work: it is changed
    // and, unless checked out here, equal to none of the item's versions.
    bool HoldsWork(win::LONG item, const CopyState& state, bool checkedOutHere) const;
    // Whether `policy` (and `ask`) let a copy that holds work be overwritten.
    static bool MayOverwrite(const Node& file, Overwrite policy, const std::function<bool(const Node&)>& ask);
    // Brings the recorded copy of a file renamed or moved to `working`
    // unless it holds work; false when a copy stays at its old place.
    bool FollowMove(const Node& file, const std::filesystem::path& working, CopyReport& report);
    // Removes the copies below `folder` of items that are gone (the items
    // `present` are known to be there).
    void RemoveCopiesOfGoneItems(const std::filesystem::path& folder, const std::unordered_set<win::LONG>& present,
                                 CopyReport& report);
    [[nodiscard]] win::HRESULT CheckEditable(const Node& item) const;
    // Import of the object `store` stores (called again inside the
    // transaction when gc took it before the lock).
    [[nodiscard]] win::HRESULT ImportStored(Node& parent, std::u16string_view name, std::u16string_view comment,
                                            Node** made, const std::function<StoredObject()>& store);
    // The content stores' held-back objects of the outermost transaction.
    void HoldBackObjects();
    void SyncObjects();
    void DropObjects() noexcept;
    bool MayAdminister(ServerId server) const;
    // MayHoldCopies without the other projects.
    bool OutsideReserved(const Node& project, const std::filesystem::path& path) const;
    mutable std::optional<std::uint64_t> m_workingSnapshot;
    mutable std::unordered_map<win::LONG, std::optional<std::filesystem::path>> m_workingFiles;
    // `path` with the links above it resolved (as far as it exists).
    std::filesystem::path RealPath(const std::filesystem::path& path) const;
    mutable std::optional<std::uint64_t> m_realSnapshot;
    mutable std::map<std::filesystem::path, std::filesystem::path> m_realPaths;

    std::unique_ptr<Store> m_store;
    mutable PlaceMemo* m_placeMemo = nullptr;
    mutable std::map<ServerId, ContentStore> m_contents;
    int m_transactions = 0;        // depth of Transaction
    bool m_holdingFolders = false; // the outermost one holds back folder syncs
    mutable ContentStore m_noContents;
    std::filesystem::path m_workspaceDir;
    std::filesystem::path m_serverRoot;
    Text m_serverName;
    // What the actor on a server follows from, and where ActorOn keeps it.
    struct ProcessLogOn {
        Actor actor;
        std::string ticketHash;
        bool processOnly = false; // QEL_TICKET_HOURS=0: holds for this process's life
    };
    long long TicketNow() const;
    // Whether the ticket is this process's own that holds only here.
    bool HeldByThisProcess(ServerId server, const std::string& hash) const;
    struct TicketCheck;
    // This client root's tickets on `server` that hold, those that do not
    // in `spent`.
    std::vector<ClientTicketRow> ValidTickets(ServerId server, std::vector<TicketCheck>* spent) const;
    ServerId Resolved(ServerId server) const { return server == kDefaultServer ? m_store->DefaultServer() : server; }

    Actor m_actor;
    std::map<ServerId, ProcessLogOn> m_logons;
    mutable std::map<ServerId, Actor> m_acting;
    std::function<void(std::string_view)> m_pause;
    std::function<long long()> m_clock;
    // The views, each kept in its entry (a walk makes one per node it meets).
    mutable std::unordered_map<win::LONG, Node> m_views;

    // What reads keep from one call to the next while the store's stamp
    // stays: the nodes of paths found, the handles known to be in the tree
    // and whether a server asks for log-ons. Any change, by this process
    // or another, moves the stamp and drops it all; inside a write
    // transaction nothing is kept or used.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
    };
    // The store's row of a handle, read once per read snapshot; the
    // reference holds until the next call.
    const std::optional<NodeRow>& StoredRow(win::LONG handle) const;
    mutable std::optional<std::uint64_t> m_rowsSnapshot;
    mutable std::unordered_map<win::LONG, std::optional<NodeRow>> m_rows;
    mutable std::optional<NodeRow> m_unkeptRow;
    // Whether version and label rows are kept now (Fresh); drops those
    // kept before the store changed.
    bool KeepsHistoryRows() const;
    void KeepVersion(const std::optional<VersionRow>& version) const;
    static std::uint64_t VersionKey(win::LONG item, win::LONG number) {
        return (std::uint64_t(std::uint32_t(item)) << 32) | std::uint32_t(number);
    }
    // The epoch the kept rows belong to (0: none kept), and the read
    // snapshot that answer was worked out in.
    mutable std::uint64_t m_historyEpoch = 0;
    mutable std::optional<std::uint64_t> m_historySerial;
    mutable std::unordered_map<win::LONG, std::optional<VersionRow>> m_versionRows;
    mutable std::unordered_map<std::uint64_t, win::LONG> m_versionIds;
    mutable std::unordered_map<win::LONG, std::optional<LabelRow>> m_labelRows;
    mutable std::optional<VersionRow> m_unkeptVersion;
    mutable std::optional<LabelRow> m_unkeptLabel;
    // True when the kept reads hold for what the store shows now.
    bool Fresh() const;
    // Keeps the node of `path` (dropping everything kept once there is too much).
    void KeepPath(std::u16string_view path, Node* node) const;
    mutable std::optional<ReadStamp> m_keptStamp;
    mutable std::uint64_t m_keptEpoch = 0;
    // The read snapshot Fresh last found the stamp in: within it the stamp
    // stays (a change of this connection numbers the snapshot anew).
    mutable std::optional<std::uint64_t> m_freshIn;
    mutable std::unordered_map<Text, Node*, PathHash, std::equal_to<>> m_keptPaths;
    mutable std::unordered_map<win::LONG, bool> m_keptLive;
    mutable std::map<ServerId, bool> m_keptAsks;
};

// A property whose value follows from the state and is never stored. The
// model's own are those of its nodes (NamespaceModel.cpp); the rooms above
// it add theirs (model/ProjectConnection.cpp, model/UserTree.cpp).
struct DerivedProperty {
    enum class Setting {
        Allowed,              // a stored value is kept (and read where none derives)
        ReadOnly,             // refused on every node
        ReadOnlyWhereDerived, // refused on the nodes that derive it
    };
    std::u16string_view name;
    // False when the node derives no such value.
    bool (*derive)(const Node& node, Text& value);
    Setting setting;
};
// Every model answers these from now on.
void AddDerivedProperties(std::span<const DerivedProperty> properties);
// The derived property of that name (ignoring case), null when none.
const DerivedProperty* FindDerivedProperty(std::u16string_view name);

// What follows from a server's users, groups and projects (the user
// administration, model/UserTree.h) is kept in step by the room that owns
// it: the model tells its followers after each such change of `server`
// (nullopt: of every open server).
using AccountsFollower = void (*)(Model& model, std::optional<ServerId> server);
void AddAccountsFollower(AccountsFollower follower);
void FollowAccounts(Model& model, std::optional<ServerId> server = std::nullopt);

// Seconds since 1970 as the namespace's time text (decimal 100-ns ticks
// since 1601).
Text StorageTime(long long seconds);

} // namespace qelsvc
