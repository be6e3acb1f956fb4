// qelkorvane: the library's classes for Python scripts.
//
// Everything here goes through the library's public headers, as a host
// plug-in would. A Python node holds its session and its namespace path,
// never a pointer into the node tree: the tree is the integrator's cache,
// which a flush or a stop empties, so every call finds its node again and
// a node outliving its session raises instead of touching freed memory.
//
// Texts cross the edge as UTF-8 (the library's 8-bit code page); a failure
// becomes a qelkorvane.Error (or one of its subclasses) carrying the
// library's code and text, instead of a last error to poll.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/QelDbNode.h"
#include "database/QelFolder.h"
#include "database/QelHistory.h"
#include "database/QelProject.h"
#include "database/QelWorkspace.h"
#include "environment/QelMessages.h"
#include "foundation/QelArray.h"
#include "foundation/QelPath.h"
#include "foundation/QelString.h"
#include "foundation/QelTime.h"
#include "integration/QelIntegrator.h"
#include "mapping/QelSmartIntegrator.h"
#include "namespace/QelNode.h"
#include "namespace/QelProperty.h"
#include "qelcontract/QelContract.h"

namespace py = pybind11;

namespace {

namespace results = qelcontract::results;

// --- texts ------------------------------------------------------------------------

std::string Utf8(const CQelString& text) {
    // The view belongs to the library's string, so it is copied; a null view becomes an empty
    // text, as std::string must not be built from a null pointer.
    const char* view = static_cast<const char*>(text);
    return view ? std::string(view) : std::string();
}

// A text the library may pass on as a path or a command parameter: a
// zero inside it would silently cut it short there, so it is refused.
CQelString Q(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw py::value_error("a text for the library holds a NUL character");
    // The detour through std::string supplies the closing zero, which a string_view need not have.
    return text.empty() ? CQelString("") : CQelString(std::string(text).c_str());
}

// Pads to eight hex digits, so 5 becomes 0x00000005; with the closing zero that takes 11 of the 16
// characters.
std::string CodeText(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// --- errors -----------------------------------------------------------------------

struct ErrorTypes {
    // The exception classes that ErrorTypeOf chooses from. They are null objects until the
    // module's initialisation fills them, so nothing may raise through Raise before that.
    py::object base, notFound, checkedOutByAnother, staleCopy, accessDenied;
};
ErrorTypes& Errors() {
    // A plain static object would release its Python references at process exit, when the
    // interpreter may already be gone; a pointer runs no destructor.
    static ErrorTypes* types = new ErrorTypes(); // lives as long as the interpreter's module table
    return *types;
}

// Brings the signed result constants to the unsigned form in which last errors are compared, -1
// becoming 0xFFFFFFFF. It is constexpr because case labels need constants.
constexpr std::uint32_t Code(long result) { return static_cast<std::uint32_t>(result); }

// The Python class of a code: the refusals a script acts on have their own.
py::object ErrorTypeOf(std::uint32_t code) {
    // Several codes can share one class; a script tells them apart by the error's code attribute.
    // Codes not listed get the base class, and since the others derive from it, catching the base
    // catches them all.
    switch (code) {
        case Code(results::kNoSuchPath):
        case Code(results::kNoSuchItem):
        case Code(results::kNoWorkingCopy):
        case QEL_E_NOTINTREE:
            return Errors().notFound;
        case Code(results::kInUse):
            return Errors().checkedOutByAnother;
        case Code(results::kOutOfDate):
            return Errors().staleCopy;
        case Code(results::kAccessDenied):
        case Code(results::kNotLoggedOn):
        case Code(results::kLogonFailed):
            return Errors().accessDenied;
        default:
            return Errors().base;
    }
}

// Builds the Python exception and throws it. The text is the given message, else the library's
// text for the code, else "failed"; the last also replaces a message that was nothing but line
// ends and blanks. A full message reads "cannot check in \Workspace\a.txt: the text (0x00000005)".
[[noreturn]] void Raise(const std::string& what, std::uint32_t code, const CQelString& message) {
    std::string text = Utf8(message);
    if (text.empty()) text = Utf8(QelErrorText(static_cast<win::HRESULT>(code)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "failed";
    const std::string full = what + ": " + text + " (" + CodeText(code) + ")";
    py::object error = ErrorTypeOf(code)(full);
    error.attr("code") = code;
    error.attr("text") = text;
    // The finished instance is set, not a class and a string, so that code and text reach the
    // script. It has to be pending before error_already_set is constructed, because that
    // constructor fetches the current Python error.
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
    throw py::error_already_set();
}

// Takes code and text from the object's last error, so it has to be called right after the failed
// call, on the object that call was made on, before another call can replace them.
[[noreturn]] void RaiseOf(const std::string& what, const CQelObject& object) {
    Raise(what, static_cast<std::uint32_t>(object.GetLastError()), object.GetLastErrorMessage());
}

// --- times ------------------------------------------------------------------------

// An aware UTC datetime of the library's ticks; None for no time.
py::object DateTimeOf(const CQelTime& time) {
    // The time counts 100-nanosecond ticks from the start of 1601. Ten ticks make a microsecond,
    // the finest step of timedelta, so a remainder is dropped: 15 ticks give 1 microsecond.
    // 116444736000000000 ticks give 11644473600 seconds, which is the start of 1970. Zero and
    // negative ticks count as no time.
    const long long ticks = time.GetTime();
    if (ticks <= 0) return py::none();
    py::module_ datetime = py::module_::import("datetime");
    py::object epoch = datetime.attr("datetime")(1601, 1, 1, 0, 0, 0, 0, datetime.attr("timezone").attr("utc"));
    return epoch + datetime.attr("timedelta")(py::arg("microseconds") = ticks / 10);
}

// --- the session ------------------------------------------------------------------

// One started integrator with its open workspace. The integrator is the
// one the smart integrator's mapper owns, so that local paths and the
// many-file status use the same connection as everything else.
class Session {
public:
    explicit Session(std::string workspaceFile) : m_workspaceFile(std::move(workspaceFile)) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { Stop(); }

    // Brings up the smart integrator, takes the integrator from it, then opens the workspace. The
    // members and s_running are set only after all three have succeeded, so a failed start leaves
    // the session unstarted and it can be tried again.
    void Start() {
        // This session's own start is tested first, so that a double start is told apart from a
        // second session in the same process, which the next test refuses.
        if (m_smart) Raise("cannot start the integrator", QEL_E_ALREADYINITIALIZED, CQelString("it is started"));
        if (s_running) {
            Raise("cannot start the integrator", QEL_E_ALREADYINITIALIZED,
                  CQelString("another integrator is started in this process (stop it first)"));
        }
        auto smart = std::make_unique<CQelSmartIntegrator>();
        // On failure the local unique_ptr destroys the smart integrator while the exception
        // travels; that is fine because Raise has copied code and text into the Python error by
        // then.
        if (!smart->InitInstance(eInit_ConnectAlways, CQelString(""))) RaiseOf("cannot start the integrator", *smart);
        CQelIntegrator* integrator = smart->GetIntegrator(eInit_ConnectAlways);
        if (!integrator) {
            // The code is read before ExitInstance, which may change it; a zero is replaced so
            // that the error does not carry a code that means success.
            const std::uint32_t code = smart->GetLastError() ? smart->GetLastError() : QEL_E_NOTINITIALIZED;
            smart->ExitInstance();
            Raise("cannot start the integrator", code, CQelString(""));
        }
        CQelWorkspace* workspace = integrator->OpenWorkspace(Q(m_workspaceFile));
        if (!workspace) {
            // Code and message are copied out first: ExitInstance shuts down the smart integrator
            // that owns this integrator, so neither can be asked for afterwards.
            const std::uint32_t code = integrator->GetLastError();
            const CQelString message = integrator->GetLastErrorMessage();
            smart->ExitInstance();
            Raise("cannot open the workspace", code, message);
        }
        // Moving the unique_ptr hands over ownership without moving the object itself, so the
        // integrator pointer taken from it stays good.
        m_smart = std::move(smart);
        m_integrator = integrator;
        s_running = true;
    }

    // Does nothing for a session that is not started, so it can be called twice and from the
    // destructor. That early return also keeps a session that never started from clearing
    // s_running while another one is running.
    void Stop() {
        if (!m_smart) return;
        m_smart->ExitInstance();
        // ExitInstance comes before the object is destroyed, and the borrowed m_integrator is
        // cleared along with its owner, so later calls reach NotStarted and not a dangling
        // pointer.
        m_smart.reset();
        m_integrator = nullptr;
        s_running = false;
    }

    bool Started() const { return m_smart != nullptr; }

    // The gate for work on the tree: after a stop it raises, which is how a node that outlives its
    // session fails cleanly.
    CQelIntegrator& Integrator() const {
        if (!m_integrator) NotStarted();
        return *m_integrator;
    }
    CQelSmartIntegrator& Smart() const {
        if (!m_smart) NotStarted();
        return *m_smart;
    }
    CQelWorkspace& Workspace() const {
        CQelWorkspace* workspace = Integrator().GetWorkspace();
        // Integrator() has already raised if the session is not started, so this covers a started
        // integrator that has no workspace.
        if (!workspace) RaiseOf("no workspace is open", Integrator());
        return *workspace;
    }

    // The node of a namespace path ("\Workspace\Art\a.txt"; "/" separators
    // and a missing leading one are accepted).
    CQelNode& Find(const std::string& path) const {
        // Each call looks the path up afresh. The reference returned points into the integrator's
        // cache, so use it within the current operation and do not keep it past a stop or a flush
        // that may drop the node.
        CQelPath standard(Q(path));
        standard.StandardizeForNamespace();
        const CQelString text = standard.GetString();
        CQelIntegrator& integrator = Integrator();
        // The root is the integrator itself and is answered without a search; an empty path and a
        // single backslash both mean it.
        if (text.IsEmpty() || Utf8(text) == "\\") return integrator;
        CQelNode* node = integrator.FindNode(text);
        if (!node) {
            // Last errors 0 and 1 do not explain a missing node, so they turn into the not-in-tree
            // code, which scripts see as NotFound. Another code is kept and passed with an empty
            // message, for which Raise looks up the library's own text.
            const std::uint32_t code = integrator.GetLastError() > 1 ? integrator.GetLastError() : QEL_E_NOTINTREE;
            Raise("no node " + Utf8(text), code, code == QEL_E_NOTINTREE ? CQelString("not found") : CQelString(""));
        }
        return *node;
    }

    // The namespace path of a local path in a project's working folder.
    std::string MapLocal(const std::string& localPath) const {
        CQelString mapped;
        // A mapping that succeeds but yields an empty path counts as no mapping; both cases reach
        // the script as NotFound.
        if (!Smart().MapManagedPath(Q(localPath), mapped) || mapped.IsEmpty()) {
            Raise("no project holds " + localPath, QEL_E_NOTINTREE, CQelString("not in a working folder"));
        }
        return Utf8(mapped);
    }

private:
    // Shared by the accessors above; being noreturn, it lets them dereference their pointer
    // straight after the check.
    [[noreturn]] static void NotStarted() {
        Raise("the integrator is not started", QEL_E_NOTINITIALIZED,
              CQelString("start it (or use it in a with block)"));
    }

    // One flag for the whole process, shared by all sessions: at most one of them is started at a
    // time.
    static inline bool s_running = false;
    std::string m_workspaceFile;
    std::unique_ptr<CQelSmartIntegrator> m_smart;
    // Borrowed from m_smart, which owns it; the two are set together in Start and cleared together
    // in Stop.
    CQelIntegrator* m_integrator = nullptr;
};

// --- records ----------------------------------------------------------------------

struct Version {
    // Holds copies of what the history said, with no pointer to it, so it stays readable after a
    // flush or a stop. The py::object members are Python references, so copying or destroying one
    // needs the interpreter lock.
    long number = 0;
    std::string creator, comment;
    py::object created, fileTime;
    long long size = 0;
};

// Labels fills this by position; the three strings have the same type, so changing their order
// here would swap values without a compiler error.
struct Label {
    std::string name, comment, creator;
    py::object created;
};

// An aggregate that Statuses fills by position, so the order here has to match the list there. The
// flags have no default value; one that is built by hand starts with undefined flags unless it is
// brace-initialised.
struct FileStatus {
    std::string localPath, namespacePath, lockedBy;
    bool managed, asked, inDatabase, checkedOut, checkedOutByUser, checkedOutByAnotherUser, newerOnServer,
        changedLocally;
};

// --- nodes ------------------------------------------------------------------------

class Node {
public:
    // Stores the path without looking it up; a path with no node behind it shows on the first call
    // that needs the node. The shared pointer keeps the Session object alive, though it may be
    // stopped meanwhile.
    Node(std::shared_ptr<Session> session, std::string path) : m_session(std::move(session)), m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }

    // The way from a stored path to a live node: it raises if the session is stopped or the path
    // no longer leads to anything.
    CQelNode& Get() const { return m_session->Find(m_path); }

    template <class T>
    T& As(const char* what) const {
        CQelNode& node = Get();
        // Cast by pointer, so that a mismatch gives null and an error naming the path, where a
        // reference cast would throw std::bad_cast. The `what` text completes the sentence "... is
        // not a file".
        T* typed = dynamic_cast<T*>(&node);
        if (!typed) Raise(m_path + " is not " + what, QEL_E_BADARGUMENT, CQelString("wrong kind of node"));
        return *typed;
    }

    std::string Name() const { return Utf8(Get().GetName()); }
    std::string Type() const { return Utf8(Get().GetNamespaceType().GetString()); }
    std::string Kind() const {
        CQelNode& node = Get();
        // Compared by address, because Find answers the root path with the integrator object
        // itself; this comes before its type is classified.
        if (&node == &m_session->Integrator()) return "root";
        switch (QelClassifyType(node.GetNamespaceType().GetString())) {
            case eQelBasicTypeWorkspace:
                return "workspace";
            case eQelBasicTypeProject:
                return "project";
            case eQelBasicTypeFile:
                return "file";
            case eQelBasicTypeFolder:
                return "folder";
            case eQelBasicTypeDiskFile:
                return "diskfile";
            case eQelBasicTypeDiskFolder:
                return "diskfolder";
            default:
                return "other";
        }
    }
    std::string LocalPath() const { return Utf8(Get().GetLocalPath()); }

    std::optional<Node> Parent() const {
        CQelNode* parent = Get().GetParent();
        // No parent becomes None in Python. Otherwise the parent is handed on by its path, like
        // any other node.
        if (!parent) return std::nullopt;
        return Node(m_session, PathOf(*parent));
    }

    std::vector<Node> Children() const {
        CQelNode& node = Get();
        // Flushing first makes the listing come from the service's present state and not from an
        // earlier listing in the cache.
        node.Flush(false, false);
        std::vector<Node> out;
        CQelNodeIterator it;
        for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) {
            // Only the path is copied out of each child, so the result does not depend on the
            // cached nodes once the loop is over.
            out.emplace_back(m_session, PathOf(*child));
        }
        // The loop ends with null both after the last child and on a failure, so the last error
        // decides which it was. The succeeded-but-kept code is not a failure. On a failure the
        // children collected so far are dropped.
        const std::uint32_t code = node.GetLastError();
        if (code != 0 && code != static_cast<std::uint32_t>(results::kSucceededButKept)) {
            Raise("cannot list " + m_path, code, node.GetLastErrorMessage());
        }
        return out;
    }

    Node Child(const std::string& name) const {
        CQelNode& node = Get();
        CQelNode* child = node.GetNode(Q(name));
        // Whatever the reason for a null child, the script gets NotFound with the name and the
        // parent's path.
        if (!child) Raise("no " + name + " in " + m_path, QEL_E_NOTINTREE, CQelString("not found"));
        return Node(m_session, PathOf(*child));
    }

    std::string Property(const std::string& name) const {
        CQelNode& node = Get();
        // Carries only the name; GetProperty fills in the value, which is then read back as text.
        CQelProperty property(Q(name), 0L);
        if (!node.GetProperty(property)) RaiseOf("cannot read " + name + " of " + m_path, node);
        return Utf8(property.GetString());
    }
    void SetProperty(const std::string& name, const std::string& value) {
        CQelNode& node = Get();
        if (!node.SetProperty(CQelProperty(Q(name), Q(value), 0L))) {
            RaiseOf("cannot set " + name + " of " + m_path, node);
        }
        // Drops the cached properties after the write, so that the next read does not answer with
        // the old value.
        node.FlushProperties();
    }

    // --- database items ---
    std::string WorkingPath() const { return Utf8(As<CQelDbNode>("a database item").GetWorkingPath()); }
    bool IsCheckedOut() const {
        CQelDbNode& node = As<CQelDbNode>("a database item");
        // Another user can change the check-out state at any time, so cached properties are
        // dropped before asking.
        node.FlushProperties();
        return node.IsCheckedOut();
    }
    std::vector<std::string> CheckedOutBy() const {
        CQelDbNode& node = As<CQelDbNode>("a database item");
        // As in IsCheckedOut, the flush makes the answer the present one; the names are then
        // copied into plain strings.
        node.FlushProperties();
        CQelArray<CQelString> users;
        std::vector<std::string> out;
        if (!node.GetAllCheckOutUsers(users)) return out;
        for (long i = 0; i < users.GetSize(); ++i) out.push_back(Utf8(users.GetAt(i)));
        return out;
    }

    void CheckOut(const std::string& comment, bool exclusive) {
        CQelDbNode& node = As<CQelDbNode>("a database item");
        if (!node.CheckOut(exclusive, Q(comment), false, false, false, CQelString(""), true, false,
                           static_cast<eGetLatest_FileTimePolicy>(-1))) {
            RaiseOf("cannot check out " + m_path, node);
        }
        // Property reads without a flush of its own, so the change is made visible to it here.
        node.FlushProperties();
    }
    // True when a version was made.
    bool CheckIn(const std::string& comment, bool keepCheckedOut) {
        CQelDbNode& node = As<CQelDbNode>("a database item");
        if (!node.CheckIn(keepCheckedOut, Q(comment), CQelString(""), false, false, false, false,
                          static_cast<eCheckIn_CreateVersionPolicy>(0), true, false)) {
            RaiseOf("cannot check in " + m_path, node);
        }
        // CheckIn also returns true when nothing was stored; the last error tells the two apart.
        // It is read before FlushProperties, since a further call on the node may overwrite it.
        const bool made = node.GetLastError() != static_cast<unsigned long>(results::kSucceededButKept);
        node.FlushProperties();
        return made;
    }
    // True when the working copy now holds the latest version.
    bool GetLatest(bool overwrite) {
        // Passed as the policy for a checked-out copy: overwrite=True sends 1, the default sends
        // 2.
        constexpr long kAlways = 1, kNever = 2;
        CQelDbNode& node = As<CQelDbNode>("a database item");
        if (!node.GetLatest(false, false, false, false, false, CQelString(""), true, false,
                            static_cast<eGetLatest_OverwriteWritablePolicy>(0),
                            static_cast<eGetLatest_OverwriteCheckedOutPolicy>(overwrite ? kAlways : kNever),
                            static_cast<eGetLatest_FileTimePolicy>(-1))) {
            RaiseOf("cannot get " + m_path, node);
        }
        // The call succeeds even when it leaves the local copy as it was, so the result comes from
        // the last error, read before the flush as in CheckIn.
        const bool got = node.GetLastError() != static_cast<unsigned long>(results::kSucceededButKept);
        node.FlushProperties();
        return got;
    }
    void UndoCheckOut() {
        CQelDbNode& node = As<CQelDbNode>("a database item");
        if (!node.UndoCheckOut(false, true, static_cast<eUndoCheckOut_UpdatePolicy>(-1),
                               static_cast<eUndoCheckOut_RevertUpdatePolicy>(-1),
                               static_cast<eGetLatest_FileTimePolicy>(-1))) {
            RaiseOf("cannot undo the check-out of " + m_path, node);
        }
        // Needed after the release for the same reason as after CheckOut.
        node.FlushProperties();
    }
    Node Import(const std::string& source, const std::string& comment, const std::string& name) {
        CQelDbNode& node = As<CQelDbNode>("a database folder");
        if (!node.ImportDbNode(Q(source), false, Q(comment), Q(name), false, false, true, CQelString(""), false, false,
                               false)) {
            RaiseOf("cannot import " + source + " into " + m_path, node);
        }
        // The import call gives back no node here, so the name has to be worked out again to find
        // the new child; a given name is used as it stands.
        std::string made = name;
        if (made.empty()) {
            // The source's last component ("maps/" names "maps").
            std::string trimmed = source;
            while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
            // For "/home/maps/" the loop leaves "/home/maps", the last slash is at 5 and the rest
            // is "maps". A source without a slash is already the name.
            const std::size_t slash = trimmed.find_last_of('/');
            made = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        }
        // Without this the lookup in Child could run on a listing cached before the import and
        // miss the new item.
        node.Flush(true, false);
        return Child(made);
    }

    // --- history ---
    std::vector<Version> Versions() const {
        // Raises for anything but a file, through As in History. The reference is used only within
        // this call, while its owner is cached.
        CQelHistory& history = History();
        std::vector<Version> out;
        CQelNodeIterator it;
        for (CQelHistoryVersion* v = history.GetFirstVersion(&it); v; v = history.GetNextVersion(&it)) {
            // A fresh record for each version, so that values of one never carry over; moving it
            // into the list avoids copying its strings and Python references.
            Version version;
            version.number = v->GetVersionNumber();
            version.creator = Utf8(v->GetCreator());
            version.comment = Utf8(v->GetComment());
            version.created = DateTimeOf(v->GetCreationTime());
            version.fileTime = DateTimeOf(v->GetFileTime());
            version.size = v->GetFileSize();
            out.push_back(std::move(version));
        }
        return out;
    }
    std::vector<Label> Labels() const {
        CQelNode& node = Get();
        std::vector<Label> out;
        // A project keeps its labels itself and answers them as an array, while a file keeps them
        // in its history. For any other kind of node History raises.
        if (auto* project = dynamic_cast<CQelProject*>(&node)) {
            CQelArray<CQelLabelInfo> labels;
            if (!project->EnumLabels(labels)) RaiseOf("cannot list the labels of " + m_path, *project);
            for (long i = 0; i < labels.GetSize(); ++i) {
                const CQelLabelInfo& info = labels.GetAt(i);
                out.push_back(Label{Utf8(info.m_strName), Utf8(info.m_strComment), Utf8(info.m_strUser),
                                    DateTimeOf(info.m_Time)});
            }
            return out;
        }
        // History finds the node again and flushes it, so the reference taken above is not to be
        // used after this point.
        CQelHistory& history = History();
        CQelNodeIterator it;
        for (CQelHistoryLabel* l = history.GetFirstLabel(&it); l; l = history.GetNextLabel(&it)) {
            out.push_back(Label{Utf8(l->GetLabelName()), Utf8(l->GetComment()), Utf8(l->GetCreator()),
                                DateTimeOf(l->GetCreationTime())});
        }
        return out;
    }
    void AddLabel(const std::string& name, const std::string& comment, bool move) {
        CQelNode& node = Get();
        // The same split as in Labels: the project takes the label itself, otherwise the file's
        // history does. The early return keeps a project from reaching History, which accepts
        // files only.
        if (auto* project = dynamic_cast<CQelProject*>(&node)) {
            if (!project->AddLabel(Q(name), move, Q(comment), CQelTime(), false, true)) {
                RaiseOf("cannot label " + m_path, *project);
            }
            return;
        }
        // Errors below are read from the history, because AddLabel was called on it and not on the
        // file.
        CQelHistory& history = History();
        if (!history.AddLabel(Q(name), move, Q(comment), CQelTime(), false, true)) {
            RaiseOf("cannot label " + m_path, history);
        }
    }

    // --- projects ---
    std::string User() const { return Utf8(As<CQelProject>("a project").GetUserNameA()); }
    std::string Server() const { return Utf8(As<CQelProject>("a project").GetHostName()); }
    // This and the two above raise for a node that is not a project, where a script might
    // otherwise expect an empty value.
    bool IsConnected() const { return As<CQelProject>("a project").IsConnected(); }

    static std::string PathOf(const CQelNode& node) {
        // Gives one spelling for each path, on which comparing and hashing nodes depend:
        // "\Workspace\" becomes "\Workspace", while the root keeps its single backslash and an
        // empty path becomes the root.
        std::string path = Utf8(node.GetNamespacePath());
        while (path.size() > 1 && path.back() == '\\') path.pop_back();
        return path.empty() ? std::string("\\") : path;
    }

    // Public because the __eq__ binding compares sessions directly.
    std::shared_ptr<Session> m_session;

private:
    CQelHistory& History() const {
        CQelFile& file = As<CQelFile>("a file");
        // A history read before the last change lists what was then.
        file.Flush(true, false);
        // The file owns the history and this is a borrowed pointer. Both are flushed, the file
        // before it is asked and then the history itself, so that versions and labels are listed
        // anew.
        CQelHistory* history = file.GetHistory();
        if (!history) RaiseOf("no history of " + m_path, file);
        history->Flush(true, false);
        return *history;
    }

    // Set by the constructor and changed by no method, so a node's hash stays the same while it
    // sits in a Python dict or set.
    std::string m_path;
};

// --- the integrator ---------------------------------------------------------------

class Integrator {
public:
    // The session is shared with each Node made from it, so dropping the Python Integrator does
    // not end a started session while nodes remain; Stop does. The session ends by itself once the
    // last holder is gone.
    explicit Integrator(const std::string& workspace) : m_session(std::make_shared<Session>(workspace)) {}

    void Start() { m_session->Start(); }
    void Stop() { m_session->Stop(); }
    bool Started() const { return m_session->Started(); }

    Node Workspace() const {
        // Called for its checks alone: it raises when the session is stopped or no workspace is
        // open, so the caller learns it here and not on first use of the node.
        m_session->Workspace();
        return Node(m_session, "\\Workspace");
    }
    Node Root() const {
        // As in Workspace, this only checks that the session is started; the root itself needs no
        // lookup.
        m_session->Integrator();
        return Node(m_session, "\\");
    }
    // Looks the node up at once, so a wrong path raises here, and stores the path as the library
    // spells it. Two spellings that reach one node therefore give equal nodes.
    Node Find(const std::string& path) const { return Node(m_session, Node::PathOf(m_session->Find(path))); }
    // Goes by way of the namespace path, so it can fail twice: when no project holds the local
    // path, or when the mapped path has no node.
    Node FindLocal(const std::string& localPath) const { return Find(m_session->MapLocal(localPath)); }

    std::vector<Node> Projects() const {
        CQelWorkspace& workspace = m_session->Workspace();
        // Flushed first so that the projects are listed anew, as in Node::Children.
        workspace.Flush(false, false);
        std::vector<Node> out;
        CQelNodeIterator it;
        for (CQelNode* child = workspace.GetFirstChild(&it); child; child = workspace.GetNextChild(&it)) {
            // A workspace can have children of other types, which are skipped.
            if (child->IsOfType(CQelProject::GetType())) out.emplace_back(m_session, Node::PathOf(*child));
        }
        return out;
    }
    Node NewProject(const std::string& name, const std::string& server) {
        CQelWorkspace& workspace = m_session->Workspace();
        // Stands in for the settings a script cannot give here; only name and server are passed
        // on.
        const CQelString none("");
        CQelProject* project = workspace.NewProjectEx(Q(name), Q(server), none, none, none, none, none, none);
        if (!project) RaiseOf("cannot make project " + name, workspace);
        return Node(m_session, Node::PathOf(*project));
    }
    Node LoadProject(const std::string& name) {
        CQelWorkspace& workspace = m_session->Workspace();
        CQelProject* project = workspace.LoadProject(Q(name));
        if (!project) RaiseOf("cannot load project " + name, workspace);
        return Node(m_session, Node::PathOf(*project));
    }
    // The password comes from `password` (a callable) or the terminal's
    // prompt; it is wiped from the library's copies once sent.
    Node LogOn(const std::string& project, const std::string& user, const std::string& server,
               const py::object& password) {
        // Comes before the question for a password, so that nobody is asked for one while the
        // session is stopped.
        CQelWorkspace& workspace = m_session->Workspace();
        // The callable runs only when it is needed and its answer goes no further than this
        // method. None means the getpass prompt, which does not echo what is typed.
        py::object answer = password.is_none()
                                ? py::module_::import("getpass").attr("getpass")("password for " + project + ": ")
                                : password();
        // Checked before the cast, because pybind11 would also turn bytes into a std::string.
        if (!py::isinstance<py::str>(answer)) throw py::type_error("the password callable must return a str");
        // A project loaded here names its server; the log-on goes there.
        CQelString host = Q(server);
        // A server given by the caller wins. Failing that, the host of a project already known to
        // the workspace is used; if there is none, the empty host is passed on.
        if (host.IsEmpty()) {
            if (CQelProject* known = workspace.GetProject(Q(project))) host = known->GetHostName();
        }
        // Python's own str cannot be wiped; the copies made here are.
        std::string text = answer.cast<std::string>();
        // Noted before the text is overwritten. The constructor below stops at the first zero, so
        // "ab", a NUL and "cd" would log on with "ab"; such a password is refused instead.
        const bool cut = text.find('\0') != std::string::npos;
        CQelString secret(text.c_str());
        std::fill(text.begin(), text.end(), '\0');
        if (cut) {
            QelWipeString(secret);
            throw py::value_error("the password holds a NUL character");
        }
        CQelProject* loaded = workspace.LoadProjectEx(Q(project), Q(user), secret, host, false, eQelTimeSyncAsk);
        // Done before the result is looked at, so that the copy is wiped whether the log-on
        // succeeded or failed; RaiseOf leaves the method with an exception.
        QelWipeString(secret);
        if (!loaded) RaiseOf("cannot log on to project " + project, workspace);
        return Node(m_session, Node::PathOf(*loaded));
    }

    std::vector<FileStatus> Statuses(const std::vector<std::string>& localPaths) {
        CQelSmartIntegrator& smart = m_session->Smart();
        CQelArray<CQelString> paths;
        // Q raises for a path with a NUL character, so one bad path ends the call before the
        // service is asked anything.
        for (const std::string& path : localPaths) paths.Add(Q(path));
        CQelArray<sQelFileStatus> statuses;
        // A negative result alone is a failure. A file the service did not answer for is no error;
        // its asked flag tells.
        if (smart.GetFileStatuses(paths, statuses) < 0) RaiseOf("cannot ask for the status of files", smart);
        std::vector<FileStatus> out;
        for (long i = 0; i < statuses.GetSize(); ++i) {
            const sQelFileStatus& s = statuses.GetAt(i);
            // Filled by position in the order of FileStatus's fields; its eight flags are all
            // bools, so a swapped pair would compile unnoticed.
            out.push_back(FileStatus{Utf8(s.strLocalPath), Utf8(s.strNamespacePath), Utf8(s.strLockedBy), s.bManaged,
                                     s.bAsked, s.bInDatabase, s.bCheckedOut, s.bCheckedOutByUser,
                                     s.bCheckedOutByAnotherUser, s.bNewerOnServer, s.bChangedLocally});
        }
        return out;
    }

private:
    std::shared_ptr<Session> m_session;
};

template <class T>
py::iterator IterOf(std::vector<T> items) {
    // The cast makes a complete Python list, and the iterator keeps that list alive. A loop in a
    // script thus walks a snapshot, and flushing or changing the tree inside the loop does not
    // disturb it.
    return py::iter(py::cast(std::move(items)));
}

} // namespace

// Runs once, on the first import; the name given here has to match the extension's file name, or
// Python will not find the entry point. The exception classes are made before the bindings, so
// they exist by the time a script can call anything.
PYBIND11_MODULE(qelkorvane, m) {
    m.doc() = "The korvane XDK for Python: the integrator, the workspace, nodes, version control and history.";

    // A reference to the shared record, not a copy: what is assigned below is what ErrorTypeOf
    // returns later.
    ErrorTypes& errors = Errors();
    errors.base = py::reinterpret_borrow<py::object>(PyErr_NewExceptionWithDoc(
        "qelkorvane.Error", "A failure of the library: .code is its 32-bit result code, .text the library's text.",
        PyExc_RuntimeError, nullptr));
    // Makes a class derived from errors.base, which therefore has to be set first, and publishes
    // it in the module under its short name. PyErr_NewExceptionWithDoc wants the dotted name, as
    // in qelkorvane.NotFound.
    const auto sub = [&](const char* name, const char* doc) {
        const std::string full = std::string("qelkorvane.") + name;
        py::object type =
            py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(full.c_str(), doc, errors.base.ptr(), nullptr));
        // The module takes a reference of its own, beside the one returned for the ErrorTypes
        // record.
        m.attr(name) = type;
        return type;
    };
    m.attr("Error") = errors.base;
    errors.notFound = sub("NotFound", "No node, item or working copy of that path.");
    errors.checkedOutByAnother = sub("CheckedOutByAnother", "Another user or client root has the item checked out.");
    errors.staleCopy = sub("StaleCopy",
                           "The working copy was made from a version older than the latest: "
                           "get the latest (overwrite=True) first, or check in over it.");
    errors.accessDenied = sub("AccessDenied", "No right to it, or not logged on to its server.");

    // Scripts receive these records but cannot make them, as no constructor is bound; the same
    // holds for Label, FileStatus and Node. Fields are read-only, since changing a copy would
    // change nothing in the database.
    py::class_<Version>(m, "Version", "One version of a file's history, read once.")
        .def_readonly("number", &Version::number)
        .def_readonly("creator", &Version::creator)
        .def_readonly("comment", &Version::comment)
        .def_readonly("created", &Version::created, "When it was checked in (aware UTC datetime), or None.")
        .def_readonly("file_time", &Version::fileTime, "The file's time (aware UTC datetime), or None.")
        .def_readonly("size", &Version::size)
        .def("__repr__", [](const Version& v) {
            return "<qelkorvane.Version " + std::to_string(v.number) + " by " + v.creator + ">";
        });

    py::class_<Label>(m, "Label", "A label of a file or a project.")
        .def_readonly("name", &Label::name)
        .def_readonly("comment", &Label::comment)
        .def_readonly("creator", &Label::creator)
        .def_readonly("created", &Label::created, "When it was set (aware UTC datetime), or None.")
        .def("__repr__", [](const Label& l) { return "<qelkorvane.Label " + l.name + ">"; });

    py::class_<FileStatus>(m, "FileStatus", "The status of one local file, as Integrator.statuses answers it.")
        .def_readonly("local_path", &FileStatus::localPath)
        .def_readonly("namespace_path", &FileStatus::namespacePath, "'' when not managed.")
        .def_readonly("locked_by", &FileStatus::lockedBy, "Who holds it checked out ('' when nobody).")
        .def_readonly("managed", &FileStatus::managed, "In a working folder of a registered project.")
        .def_readonly("asked", &FileStatus::asked, "The service answered for it.")
        .def_readonly("in_database", &FileStatus::inDatabase)
        .def_readonly("checked_out", &FileStatus::checkedOut, "By anybody.")
        .def_readonly("checked_out_by_user", &FileStatus::checkedOutByUser, "Here, by the user of its project.")
        .def_readonly("checked_out_by_another_user", &FileStatus::checkedOutByAnotherUser)
        .def_readonly("newer_on_server", &FileStatus::newerOnServer, "No local copy, or the server's is newer.")
        .def_readonly("changed_locally", &FileStatus::changedLocally)
        .def("__repr__", [](const FileStatus& s) { return "<qelkorvane.FileStatus " + s.localPath + ">"; });

    // Nodes are equal when session and path both match. The hash uses the path alone, which keeps
    // the rule that equal nodes hash alike; nodes of two sessions may share a hash but still
    // compare unequal. Slashes and square brackets are other spellings of child, get and set.
    py::class_<Node>(m, "Node",
                     "A node of the namespace tree, by its path. It finds its node again on every call, so it "
                     "stays valid across flushes; it raises once its integrator has stopped.")
        .def_property_readonly("path", &Node::Path, "The namespace path, '\\Workspace\\Art\\a.txt'.")
        .def_property_readonly("name", &Node::Name)
        .def_property_readonly("type", &Node::Type, "The service's type path.")
        .def_property_readonly("kind", &Node::Kind,
                               "'root', 'workspace', 'project', 'folder', 'file', 'diskfile', 'diskfolder' or 'other'.")
        .def_property_readonly("local_path", &Node::LocalPath)
        .def_property_readonly("working_path", &Node::WorkingPath, "The working copy of a database item.")
        .def_property_readonly("parent", &Node::Parent)
        .def(
            "children", [](const Node& n) { return IterOf(n.Children()); }, "An iterator over the children.")
        .def("__iter__", [](const Node& n) { return IterOf(n.Children()); })
        .def("child", &Node::Child, py::arg("name"), "The direct child `name`; NotFound when there is none.")
        .def("__truediv__", &Node::Child, py::arg("name"))
        .def("get", &Node::Property, py::arg("name"), "A property as text ('' when the service has none).")
        .def("set", &Node::SetProperty, py::arg("name"), py::arg("value"), "Writes a property.")
        .def("__getitem__", &Node::Property, py::arg("name"))
        .def("__setitem__", &Node::SetProperty, py::arg("name"), py::arg("value"))
        .def_property_readonly("checked_out", &Node::IsCheckedOut)
        .def_property_readonly("checked_out_by", &Node::CheckedOutBy, "The users holding it checked out.")
        .def("check_out", &Node::CheckOut, py::arg("comment") = "", py::arg("exclusive") = true,
             "Checks the item out; CheckedOutByAnother when someone else holds it.")
        .def("check_in", &Node::CheckIn, py::arg("comment") = "", py::arg("keep_checked_out") = false,
             "Checks the working copy in; False when it was unchanged (no version made). StaleCopy when it "
             "was made from an older version than the latest.")
        .def("get_latest", &Node::GetLatest, py::arg("overwrite") = false,
             "Writes the latest version to the working copy; a changed copy is kept (False) unless `overwrite`.")
        .def("undo_check_out", &Node::UndoCheckOut, "Releases the check-out; the working copy is the latest again.")
        .def("import_file", &Node::Import, py::arg("source"), py::arg("comment") = "", py::arg("name") = "",
             "Imports a local file or folder below this folder; the new node.")
        .def(
            "versions", [](const Node& n) { return IterOf(n.Versions()); }, "An iterator over a file's versions.")
        .def(
            "labels", [](const Node& n) { return IterOf(n.Labels()); },
            "An iterator over the labels of a file or a project.")
        .def("add_label", &Node::AddLabel, py::arg("name"), py::arg("comment") = "", py::arg("move") = false,
             "Labels a file's latest version or a project; `move` moves a label of that name.")
        .def_property_readonly("user", &Node::User, "A project's user.")
        .def_property_readonly("server", &Node::Server, "A project's server.")
        .def_property_readonly("connected", &Node::IsConnected, "Whether a project is connected.")
        .def("__eq__", [](const Node& a, const Node& b) { return a.m_session == b.m_session && a.Path() == b.Path(); })
        .def("__hash__", [](const Node& n) { return py::hash(py::str(n.Path())); })
        .def("__repr__", [](const Node& n) { return "<qelkorvane.Node " + n.Path() + ">"; })
        .def("__str__", &Node::Path);

    // Bound after Node and the record classes, so that pybind11 can show their Python names in the
    // signatures here. The password is keyword-only, so it cannot be given by position in place of
    // the server.
    py::class_<Integrator>(m, "Integrator",
                           "The process's one connection to the namespace service, with its workspace. Use it "
                           "as a context manager: `with qelkorvane.Integrator() as qi: ...`. The client root "
                           "is QEL_ROOT at start.")
        .def(py::init<const std::string&>(), py::arg("workspace") = "workspace.qws")
        .def("start", &Integrator::Start, "Starts the integrator and opens the workspace.")
        .def("stop", &Integrator::Stop, "Stops it; nodes of this session raise afterwards. Stopping twice is harmless.")
        .def_property_readonly("started", &Integrator::Started)
        .def(
            "__enter__",
            [](Integrator& i) -> Integrator& {
                // If this raises, Python does not call __exit__; that leaves nothing behind,
                // because a failed Start undoes its own work.
                i.Start();
                // With the reference policy pybind11 finds the Python object that already wraps
                // this instance, so the name after "as" is the same object and no second owner
                // arises.
                return i;
            },
            py::return_value_policy::reference)
        .def("__exit__",
             [](Integrator& i, const py::args&) {
                 // Runs when the block ends normally and when it ends by an exception; a stop
                 // already made inside the block does no harm.
                 i.Stop();
                 // A false result tells Python not to swallow an exception raised in the with
                 // block.
                 return false;
             })
        .def_property_readonly("workspace", &Integrator::Workspace, "The node '\\Workspace'.")
        .def_property_readonly("root", &Integrator::Root, "The node '\\'.")
        .def("node", &Integrator::Find, py::arg("path"), "The node of a namespace path; NotFound when none.")
        .def("node_at", &Integrator::FindLocal, py::arg("local_path"),
             "The node of a local path in a project's working folder; NotFound when no project holds it.")
        .def(
            "projects", [](const Integrator& i) { return IterOf(i.Projects()); },
            "An iterator over the projects of the workspace.")
        .def("new_project", &Integrator::NewProject, py::arg("name"), py::arg("server") = "",
             "Makes a project on `server` ('' the default one) and loads it.")
        .def("load_project", &Integrator::LoadProject, py::arg("name"), "Loads a project of the server.")
        .def("log_on", &Integrator::LogOn, py::arg("project"), py::arg("user") = "", py::arg("server") = "",
             py::kw_only(), py::arg("password") = py::none(),
             "Logs on to a project's server ('' the one a loaded project names, else the default one) and loads "
             "it. The password comes from `password`, a callable "
             "returning it, or else from a getpass prompt; never pass it as text.")
        .def("statuses", &Integrator::Statuses, py::arg("local_paths"),
             "The status of many local files at once (one question per project), in their order.");
}
