/*
 * Runs the work behind the qel verbs against the namespace service: it registers the service's
 * shared object, starts an integrator, opens the workspace and turns failures into Failure
 * exceptions with one readable line. Host::Open has to succeed before the other operations that
 * reach the integrator or workspace. Paths go through Host::Node, which finds the node or throws;
 * commands then go through RunOn or RunListing, or a CQelCommand built in place where a password
 * or an error slot needs handling. Results come back as text slots, which the methods unpack into
 * plain structs. Errors meet in Fail, which joins the library's text, the service's detail, a hint
 * and the code.
 */
#include "QelHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

#include "QelCommand.h"
#include "QelIntegrator.h"
#include "QelMessages.h"
#include "QelNamespaceProxy.h"
#include "QelNode.h"
#include "QelPath.h"
#include "QelProject.h"
#include "QelProperty.h"
#include "QelNamespaceContract.h"
#include "qelcontract/QelContract.h"
#include "QelWorkspace.h"
#include "qelplat/lasterror.h"
#include "qelplat/registry.h"
#include "qelplat/resource.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace qelhost {

namespace {

namespace fs = std::filesystem;

constexpr unsigned long kEndOfChildren = 1;        // the service's "no more children"
constexpr long kNameRoom = 64;                     // names asked for at first by "GetPropertyNames"
constexpr long kCommandRoom = 20;                  // parameter slots of a command run by `qel run`
constexpr unsigned long kBadArgument = 0x80070057; // E_INVALIDARG: a fixture that does not load
namespace op = qelcontract::op;
namespace slots = qelcontract::slots;
constexpr long kAlways = 1; // get-latest's "overwrite always"
// Below QEL_ROOT/qel: made by the first run (the name stays from the
// releases that only loaded the demo there).
constexpr const char* kFirstRunMarker = "demo-loaded";

// Check-out bits of "WkspcFlags".
constexpr long kCheckedOutHere = qelcontract::wkspc_flags::kCheckedOutByMe;
constexpr long kCheckedOutElsewhere = qelcontract::wkspc_flags::kCheckedOutByOther;
constexpr long kCheckedOutBySeveral = qelcontract::wkspc_flags::kCheckedOutBySeveral;
constexpr long kCheckedOutExclusively = qelcontract::wkspc_flags::kCheckedOutExclusively;

// Without the line breaks and blanks that message texts end with.
std::string TrimmedEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Eight upper-case digits follow the 0x, so 1 gives "0x00000001"; ServiceFailureText relies on
// this width when it cuts the first two characters off. The cast keeps the low 32 bits, so a code
// that was sign-extended to 64 bits still prints as 0x80070057.
std::string CodeText(unsigned long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

} // namespace

// Returns nullptr for a code without a hint, which callers have to test for. The casts matter
// where unsigned long has 64 bits: a negative result constant would otherwise be sign-extended and
// match no code passed in as 32 bits.
const char* HintFor(unsigned long code) {
    switch (code) {
        case static_cast<std::uint32_t>(qelcontract::results::kNotCheckedOut):
            return "not checked out by you in this client root; `qel checkout PATH` first";
        case static_cast<std::uint32_t>(qelcontract::results::kInUse):
            return "ask them to check it in, or wait (`qel status PATH` names who holds what)";
        case kNotLoggedOn:
            return "log on first: qel login PROJECT (QEL_USER picks among the users logged on here)";
        default:
            return nullptr;
    }
}

// Asks the service for the last failure it recorded and returns its text, or "" when there is none
// to add. It runs while a failure is being reported and Fail itself calls it, so it gives up
// quietly and must not call Fail.
std::string ServiceFailureText(unsigned long code) {
    using Slots = slots::ServiceLastError;
    CQelNamespaceProxy* proxy = CQelNode::GetNamespace();
    if (!proxy) return {};
    CQelCommand command(CQelString(op::kServiceLastError), CQelString(""), Slots::kOutText + 1, 0, nullptr);
    CQelParam* params = command.GetParamArray();
    if (!params) return {};
    // The command goes straight to the proxy and not through a node's RunCommand, with no dialog
    // window.
    const win::HRESULT hr = params->Exchange([&](long maximum, long* actual, unsigned short** texts) {
        return proxy->RunCommand(kQelNoDialogWindow, command.GetPath(), command.GetOpCode(), 0, nullptr, maximum,
                                 actual, texts);
    });
    // The service keeps its code as eight digits without the 0x, so 0x80070057 is compared as
    // "80070057". On a mismatch the text belongs to some other failure and is dropped.
    if (win::FAILED(hr) || Utf8(command.GetString(Slots::kOutCode)) != CodeText(code).substr(2)) return {};
    return TrimmedEnd(Utf8(command.GetString(Slots::kOutText)));
}

// Throws on every path. The main text is the fact if one is given, else the library's message,
// else the general text for the code. The message is copied before ServiceFailureText runs another
// command, and the code is passed by value, so neither depends on what that command leaves behind.
void Fail(const std::string& what, unsigned long code, const CQelString& message, const std::string& fact) {
    std::string text = fact.empty() ? TrimmedEnd(Utf8(message)) : fact;
    if (text.empty()) text = TrimmedEnd(Utf8(QelErrorText(static_cast<win::HRESULT>(code))));
    const char* hint = HintFor(code);
    const std::string detail = ServiceFailureText(code);
    std::string after = detail.empty() ? "" : "; " + detail;
    // A hint stands in for a text that explains nothing.
    if (hint && (text.empty() || text.starts_with("unknown error"))) {
        // With an "unknown error" text and the in-use code the line reads "WHAT: ask them to check
        // it in, ... (0x...)". With a useful text the same hint follows it after "; " instead,
        // behind any detail from the service.
        text = hint;
    } else if (hint) {
        after += std::string("; ") + hint;
    }
    if (text.empty()) text = "failed";
    // The fact, what to do next, and the library's code last.
    throw Failure(what + ": " + text + after + " (" + CodeText(code) + ")");
}

namespace {

using qelhost::Fail; // the overload below sits beside it, not over it

// The step through uint32_t stops a negative HRESULT from being sign-extended: 0x80070057 would
// become 0xFFFFFFFF80070057 in a 64-bit unsigned long, and no case of HintFor would match such a
// value.
[[noreturn]] void Fail(const std::string& what, win::HRESULT code) {
    Fail(what, static_cast<unsigned long>(static_cast<std::uint32_t>(code)), QelErrorText(code));
}

CQelNamespaceProxy& Proxy() {
    CQelNamespaceProxy* proxy = CQelNode::GetNamespace();
    // Throwing here lets callers use the reference without a null check of their own.
    if (!proxy) throw Failure("the integrator is not started");
    return *proxy;
}

} // namespace

std::string KindOf(const std::string& type, eQelBasicNamespaceType basic) {
    switch (basic) {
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
            break;
    }
    // Any other type by the last part of its path: "\VersionControl\Version\" is "version".
    std::string trimmed = type;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept. An empty type, or one made of backslashes alone, leaves nothing and becomes "node"
    // below.
    std::string last = trimmed.substr(trimmed.find_last_of('\\') + 1);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can have.
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
    return last.empty() ? "node" : last;
}

namespace {

// Runs `opCode` on `node` with `params` in slots of `room`, as a plug-in
// runs a command; the slots in use afterwards.
std::vector<std::string> RunOn(CQelNode& node, const std::string& opCode, const std::vector<std::string>& params,
                               long room) {
    // The room grows to hold all inputs, so the SetAt loop stays within the command's slots.
    // Outputs share these slots with the inputs, which is why RunListing asks for room by the size
    // of the answer.
    room = std::max<long>(room, static_cast<long>(params.size()));
    CQelCommand command(CQelString(opCode.c_str()), node.GetNamespacePath(), room, 0, nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) command.SetAt(static_cast<long>(i), CQelString(params[i].c_str()));
    if (!node.RunCommand(command)) {
        // The error is read from the node that ran the command, at once, before another call on
        // that node can replace it.
        Fail(opCode + " on " + Utf8(node.GetNamespacePath()), node.GetLastError(), node.GetLastErrorMessage());
    }
    std::vector<std::string> out;
    const long* actual = command.GetActualParams();
    // Reads no further than the room even if the reported count is larger, and returns an empty
    // vector when no count is reported. Callers therefore can't assume any slot exists, unless
    // they go through RunListing.
    for (long i = 0; actual && i < *actual && i < room; ++i) out.push_back(Utf8(command.GetString(i)));
    return out;
}

// Runs a listing command: slot `countSlot` answers the number of entries,
// which follow from slot `header` on, `perEntry` slots each; asked again
// when the first slots could not hold them all.
std::vector<std::string> RunListing(CQelNode& node, const std::string& opCode, const std::vector<std::string>& params,
                                    long countSlot, long header, long perEntry) {
    // The command may run twice, so this suits commands that read and change nothing.
    std::vector<std::string> slots = RunOn(node, opCode, params, kNameRoom);
    const long count =
        countSlot < static_cast<long>(slots.size()) ? std::strtol(slots[countSlot].c_str(), nullptr, 10) : 0;
    // With a header of 1, one slot per entry and 100 entries, 101 slots are needed; the first run
    // had room for 64, so the command runs again with 101. With 10 entries 11 are needed and the
    // first answer is enough if it filled them.
    const long needed = header + count * perEntry;
    if (needed > static_cast<long>(slots.size())) slots = RunOn(node, opCode, params, needed);
    // Callers index the header and the entries without checks, which holds because the result is
    // brought to exactly the counted size: missing slots become "", and entries added between the
    // two runs are cut off. The header is kept even for a count of zero or less.
    slots.resize(static_cast<std::size_t>(std::max(needed, header)));
    return slots;
}

// The service's shared object: lib/ beside the bin/ of this program.
std::string ServiceFile() {
    char self[4096] = {};
    const win::DWORD n = win::GetModuleFileNameA(nullptr, self, sizeof self);
    // A path that fills the buffer may have been cut short, so it is refused rather than used to
    // build a wrong location.
    if (n == 0 || n >= sizeof self - 1) throw Failure("cannot tell where qel is installed");
    // Two parent steps leave the program's name and its bin folder: /opt/qel/bin/qel gives
    // /opt/qel/lib/libqelservice.so.
    return (fs::path(self).parent_path().parent_path() / "lib" / "libqelservice.so").lexically_normal().string();
}

// The file the registry names for the namespace class, "" when none.
std::string RegisteredServiceFile() {
    const std::string key = "Software\\Classes\\CLSID\\" + Utf8(CQelString(CLSID_QelNamespace)) + "\\InprocServer32";
    win::HKEY hkey = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, key.c_str(), 0, win::KEY_READ, &hkey) != win::ERROR_SUCCESS) {
        return {};
    }
    char value[4096] = {};
    // One byte is held back from the size, because a registry string need not be stored with its
    // terminating NUL; the zeroed last byte then ends it. A value too long for the buffer makes
    // the query fail and counts as none.
    win::DWORD size = sizeof value - 1;
    // The null value name asks for the key's default value, which is where InprocServer32 keeps
    // the path of the server.
    const win::LSTATUS rc =
        win::RegQueryValueExA(hkey, nullptr, nullptr, nullptr, reinterpret_cast<win::BYTE*>(value), &size);
    win::RegCloseKey(hkey);
    return rc == win::ERROR_SUCCESS ? std::string(value) : std::string();
}

// As regsvr32 does: the service's shared object registers itself. Again
// when the entries name another file (a build moved, an older install).
void RegisterService(const fs::path& root) {
    const std::string server = ServiceFile();
    std::error_code ec;
    // fs::equivalent compares the files themselves, not the spelling of their paths, so a symbolic
    // link to the same library counts as registered. With ec a missing or empty registered path
    // gives false instead of an exception, and the registration runs again.
    if (IsServiceInstalled() && fs::equivalent(RegisteredServiceFile(), server, ec)) return;
    win::HMODULE module = win::LoadLibraryA(server.c_str());
    if (!module) {
        throw Failure("no reference service at " + server + ": does not load (error " +
                      std::to_string(win::GetLastError()) + ")");
    }
    using Entry = win::HRESULT (*)();
    const auto registerServer = reinterpret_cast<Entry>(win::GetProcAddress(module, "DllRegisterServer"));
    // E_FAIL only fills hr when the entry point is missing; that case has its own message below.
    // The library is released before either throw, and registerServer must not be called after
    // that.
    const win::HRESULT hr = registerServer ? registerServer() : win::E_FAIL;
    win::FreeLibrary(module);
    if (!registerServer) throw Failure("no reference service at " + server + ": exports no DllRegisterServer");
    if (win::FAILED(hr)) Fail("cannot register the reference service below " + root.string(), hr);
}

} // namespace

// Message boxes of the library become one line of the failure they
// explain: each box is answered with its default button and remembered.
class Host::Boxes : public win::IUserInterface {
public:
    // Puts itself in as the user interface and remembers the one before, which the destructor puts
    // back. Objects of this class must therefore end in the reverse order of their making, or an
    // interface that is already gone would be restored.
    Boxes() : m_previous(win::SetUserInterface(this)) {}
    ~Boxes() override { win::SetUserInterface(m_previous); }

    int MessageBox(win::HWND, const win::WCHAR* text, const win::WCHAR*, win::UINT type) override {
        // Keeps the latest text only, and a box without text clears it. Open adds this text to its
        // message when the integrator does not start.
        m_last = text ? Utf8(CQelString(text)) : std::string();
        return win::MessageBoxDefaultButton(type);
    }
    // The settings wizard of a first run takes its defaults, as a user
    // pressing Enter on each page would.
    int DialogBox(win::HWND, win::DialogTemplate& dialog) override {
        for (const win::DialogButton& button : dialog.buttons) {
            if (button.isDefault) return button.id;
        }
        // A dialog without a default button is cancelled, so that no dialog waits for an answer.
        return win::IDCANCEL;
    }
    const std::string& Last() const { return m_last; }

private:
    win::IUserInterface* m_previous;
    std::string m_last;
};

// Empty parts are dropped: "a||b|" gives "a" and "b", and "" gives no parts. Servers depends on
// this, since a server without administrators must yield an empty list for the first-run test in
// Open.
std::vector<std::string> Split(const std::string& joined) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < joined.size()) {
        std::size_t bar = joined.find('|', start);
        if (bar == std::string::npos) bar = joined.size();
        if (bar > start) parts.push_back(joined.substr(start, bar - start));
        start = bar + 1;
    }
    return parts;
}

// The boxes are in place before Open starts the integrator, so whatever it shows while starting is
// already answered here.
Host::Host() : m_boxes(std::make_unique<Boxes>()) {}

// The body runs before any member is destroyed, so the integrator shuts down while Boxes still
// answers its message boxes, whatever the order of the members.
Host::~Host() { m_integrator.reset(); }

std::string Host::Root() const { return win::QelRoot().string(); }

std::string Host::StandardPath(const std::string& path) {
    CQelPath standard(CQelString(path.c_str()));
    standard.StandardizeForNamespace();
    return Utf8(standard.GetString());
}

// The order counts: the root folder must exist before anything is stored below it, the service is
// registered before the integrator starts, the demo is loaded before the workspace is opened, and
// joining comes last because it inserts projects into the open workspace.
void Host::Open() {
    const fs::path root = win::QelRoot();
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw Failure("cannot make QEL_ROOT " + root.string() + ": " + ec.message());
    RegisterService(root);

    m_integrator = std::make_unique<CQelIntegrator>();
    if (!m_integrator->InitInstance()) {
        std::string what = "cannot start the integrator";
        if (!m_boxes->Last().empty()) what += " (" + m_boxes->Last() + ")";
        Fail(what, m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
    }
    // The first run below a QEL_ROOT: an empty server root gets the demo
    // workspace; one that holds projects or servers with administrators
    // (someone set it up) is never overwritten: this client root joins it.
    const bool firstRun = !fs::exists(root / "qel" / kFirstRunMarker);
    ServerListing listing;
    if (firstRun) listing = Servers();
    // A server passes only if it reports no projects, has no administrators and lets this user
    // administer it; one that fails any of these makes the whole root count as set up. An
    // uncounted server is taken as 0 here, so the other two tests decide. On later runs the list
    // is empty and all_of is true, which is why both uses below also ask for firstRun.
    const bool empty = std::all_of(listing.servers.begin(), listing.servers.end(), [](const ServerEntry& server) {
        return server.projects.value_or(0) == 0 && server.administrators.empty() && server.mayAdminister;
    });
    const bool join = firstRun && !empty;
    if (firstRun && empty) LoadDemo();

    m_workspace = m_integrator->OpenWorkspace(CQelString((root / "qel" / "workspace.qws").string().c_str()));
    if (!m_workspace)
        Fail("cannot open the workspace", m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
    if (join) JoinServerRoot(listing);
}

// Only the existence of the file is tested, its text is for people. Errors are not reported;
// without the marker the next Open counts as a first run again, and a root that holds projects by
// then is joined, not loaded over.
void Host::WriteFirstRunMarker(const std::string& text) {
    const fs::path marker = win::QelRoot() / "qel" / kFirstRunMarker;
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    std::ofstream(marker) << text << '\n';
}

// Serves both the first run and ResetToDemo. It needs the integrator but not the workspace, so
// Open can call it before the workspace is open.
void Host::LoadDemo() {
    using Slots = slots::StoreLoad;
    CQelCommand command(CQelString(op::kStoreLoad), m_integrator->GetNamespacePath(), Slots::kOutMessage + 1, 0,
                        nullptr);
    command.SetAt(Slots::kFixture, CQelString(kDemoFixture));
    if (!m_integrator->RunCommand(command)) {
        const unsigned long code = m_integrator->GetLastError();
        // A fixture that can't be parsed is reported with the line and message the command left in
        // its own slots, which say more than the general text for a bad argument.
        if (code == kBadArgument && !command.GetString(Slots::kOutMessage).IsEmpty()) {
            throw Failure("the demo workspace does not load (line " + Utf8(command.GetString(Slots::kOutLine)) +
                          "): " + Utf8(command.GetString(Slots::kOutMessage)));
        }
        Fail("cannot load the demo workspace", code, m_integrator->GetLastErrorMessage());
    }
    // Written after the load has succeeded, so a failed first load is tried again by the next run.
    WriteFirstRunMarker("the demo workspace was loaded here; `qel reset` loads it again");
}

ServerListing Host::Servers() {
    const std::vector<std::string> slots =
        RunListing(*m_integrator, op::kServerList, {}, slots::ServerList::kOutCount, slots::ServerList::kOutFirstEntry,
                   slots::ServerList::kEntrySlots);
    ServerListing listing;
    using List = qelcontract::slots::ServerList;
    listing.serverRoot = slots[List::kOutServerRoot];
    // The bound asks for a whole entry, so the reads below stay inside the vector even if the
    // slots don't divide evenly.
    for (std::size_t at = List::kOutFirstEntry; at + List::kEntrySlots <= slots.size(); at += List::kEntrySlots) {
        ServerEntry server;
        server.name = slots[at + List::kEntryName];
        server.isDefault = slots[at + List::kEntryIsDefault] == "1";
        const std::string& projects = slots[at + List::kEntryProjects];
        // An empty slot leaves projects unset, which is different from 0: JoinServerRoot passes
        // over such a server instead of asking it for its projects.
        if (!projects.empty()) server.projects = std::strtoul(projects.c_str(), nullptr, 10);
        server.mayAdminister = slots[at + List::kEntryMayAdminister] == "1";
        server.administrators = Split(slots[at + List::kEntryAdministrators]);
        server.actingUser = slots[at + List::kEntryActingUser];
        listing.servers.push_back(std::move(server));
    }
    return listing;
}

std::vector<std::string> Host::ServerProjects(const std::string& server) {
    std::vector<std::string> slots =
        RunListing(*m_integrator, op::kServerProjects, {server}, slots::ServerProjects::kOutCount,
                   slots::ServerProjects::kOutFirstEntry, slots::ServerProjects::kEntrySlots);
    // Drops the count so that only names remain. RunListing leaves at least the header, so there
    // is a first slot to erase.
    slots.erase(slots.begin());
    return slots;
}

// The caller's password string comes back filled with NUL characters whether or not the server is
// made, so a second try has to read it anew.
void Host::AddServer(const std::string& name, const std::string& user, std::string& password) {
    using Slots = slots::ServerAdd;
    constexpr long kPasswordSlot = Slots::kPassword;
    CQelCommand command(CQelString(op::kServerAdd), m_integrator->GetNamespacePath(), kPasswordSlot + 1, 0, nullptr);
    command.SetAt(Slots::kName, CQelString(name.c_str()));
    command.SetAt(Slots::kUser, CQelString(user.c_str()));
    CQelString secret(password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    command.SetAt(kPasswordSlot, secret);
    QelWipeString(secret);
    // The outcome is kept and reported at the end: throwing here would leave the function before
    // the command's copy of the password is cleared.
    const bool ok = m_integrator->RunCommand(command);
    // The command's copy of the password goes with it.
    CQelString sent = command.GetString(kPasswordSlot);
    QelWipeString(sent);
    command.SetAt(kPasswordSlot, CQelString(""));
    if (!ok) Fail("cannot make server " + name, m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
}

// Handles the password as AddServer does: the caller's string is overwritten before the command
// runs, and a failure is thrown after the command's slot has been cleared.
void Host::LogOnToServer(const std::string& server, const std::string& user, std::string& password) {
    using Slots = slots::ConnectToServer;
    CQelCommand command(CQelString(op::kConnectToServer), m_integrator->GetNamespacePath(), Slots::kServer + 1, 0,
                        nullptr);
    command.SetAt(Slots::kUser, CQelString(user.c_str()));
    command.SetAt(Slots::kServer, CQelString(server.c_str()));
    CQelString secret(password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    command.SetAt(Slots::kPassword, secret);
    QelWipeString(secret);
    const bool ok = m_integrator->RunCommand(command);
    // The command's copy of the password goes with it.
    CQelString sent = command.GetString(Slots::kPassword);
    QelWipeString(sent);
    command.SetAt(Slots::kPassword, CQelString(""));
    if (!ok)
        Fail("cannot log on to server " + server, m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
}

bool Host::LogOffServer(const std::string& server, const std::string& user) {
    using Slots = slots::LogOff;
    CQelCommand command(CQelString(op::kLogOff), m_integrator->GetNamespacePath(), Slots::kServer + 1, 0, nullptr);
    command.SetAt(Slots::kUser, CQelString(user.c_str()));
    command.SetAt(Slots::kServer, CQelString(server.c_str()));
    const bool ok = m_integrator->RunCommand(command);
    if (!ok) Fail("cannot log off server " + server, m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
    // A command can succeed and still leave a code other than 0. That gives false, not an
    // exception, so false does not mean failure; failures have been thrown above.
    return m_integrator->GetLastError() == 0;
}

// Loads every project it can and collects the others with a reason, so one refused project does
// not stop the rest. A failure to list a server's projects does throw, and as the marker is
// written last, the next run joins again.
void Host::JoinServerRoot(const ServerListing& listing) {
    std::vector<std::string> loaded, skipped;
    for (const ServerEntry& server : listing.servers) {
        if (!server.projects) continue;
        for (const std::string& project : ServerProjects(server.name)) {
            const CQelString name(project.c_str());
            // A project the workspace already has counts as loaded, and the short circuit keeps it
            // from being inserted twice.
            if (m_workspace->GetProject(name) ||
                m_workspace->InsertProject(name, CQelString(""), CQelString(""), CQelString(""))) {
                loaded.push_back(project);
                continue;
            }
            // The result constants are signed, so the code is brought back to a signed 32-bit
            // value before it is compared with them.
            const auto code = static_cast<std::int32_t>(m_workspace->GetLastError());
            std::string why;
            // A project of a server that asks for a log-on is not seen
            // before one: the insert finds no project of the name.
            if (code == qelcontract::results::kNotLoggedOn || code == static_cast<std::int32_t>(QEL_E_NOPROJECTNAME)) {
                why = "log on first: qel login " + project;
            } else if (code == qelcontract::results::kAlreadyExists) {
                why = "a loaded project has the name";
            } else {
                why = Utf8(m_workspace->GetLastErrorMessage()) + " " + CodeText(static_cast<unsigned long>(code));
            }
            skipped.push_back(project + " on " + server.name + " (" + why + ")");
        }
    }
    // With A and B loaded and C refused on server S the note ends "and loaded its projects: A, B
    // (...); not loaded: C on S (log on first: qel login C)". If nothing was loaded, the middle
    // part is missing and the list opens with "its projects are not loaded:".
    std::string note = "qel: this client root joined the server root " + listing.serverRoot;
    if (loaded.empty() && skipped.empty()) {
        note += ", which holds no project yet (`qel project new NAME` makes one)";
    } else if (!loaded.empty()) {
        note += " and loaded its projects";
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) note += (i ? ", " : ": ") + loaded[i];
    if (!loaded.empty()) note += " (`qel project unload NAME` drops one, `qel project load NAME` loads it again)";
    if (!skipped.empty()) {
        note += loaded.empty() ? "; its projects are not loaded:" : "; not loaded:";
        for (std::size_t i = 0; i < skipped.size(); ++i) note += (i ? ", " : " ") + skipped[i];
    }
    // Goes to standard error, so the output of the verb that happened to run first stays as it is
    // for scripts.
    std::cerr << note << '\n';
    WriteFirstRunMarker(
        "this client root joined the projects of its server root; `qel reset` loads the demo workspace");
}

// Only collects what a reset would destroy and changes nothing; ResetToDemo does the work with the
// plan returned here.
ResetPlan Host::PlanReset() {
    const ServerListing listing = Servers();
    const std::vector<std::string> slots =
        RunListing(*m_integrator, op::kStoreLoadPlan, {}, slots::StoreLoadPlan::kOutCount,
                   slots::StoreLoadPlan::kOutFirstEntry, slots::StoreLoadPlan::kEntrySlots);
    ResetPlan plan;
    plan.serverRoot = listing.serverRoot;
    using Plan = qelcontract::slots::StoreLoadPlan;
    plan.workingFolder = slots[Plan::kOutWorkingFolder];
    for (std::size_t at = Plan::kOutFirstEntry; at + Plan::kEntrySlots <= slots.size(); at += Plan::kEntrySlots) {
        ResetPlan::Server server;
        server.name = slots[at + Plan::kEntryName];
        server.projects = std::strtoul(slots[at + Plan::kEntryProjects].c_str(), nullptr, 10);
        server.versions = std::strtoul(slots[at + Plan::kEntryVersions].c_str(), nullptr, 10);
        for (const ServerEntry& entry : listing.servers) {
            // Only the listed server of the same name that this user may not administer sets a
            // refusal, so an empty refusal means that none was found.
            if (entry.name != server.name || entry.mayAdminister) continue;
            std::string admins;
            for (const std::string& admin : entry.administrators) admins += (admins.empty() ? "" : ", ") + admin;
            server.refusal = "only an administrator of server " + server.name + " may reset it (" +
                             (admins.empty() ? std::string("it has none") : admins) + "; you act as " +
                             entry.actingUser + ")";
        }
        plan.servers.push_back(std::move(server));
    }
    std::error_code ec;
    // The error_code overloads make a missing working folder count as 0 files instead of throwing.
    // An error while walking ends the walk, and the files counted so far stand.
    for (auto it = fs::recursive_directory_iterator(plan.workingFolder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) ++plan.workingCopies;
    }
    return plan;
}

void Host::ResetToDemo(const ResetPlan& plan) {
    // The working copies go with the versions they were made from.
    std::error_code ec;
    // A folder that does not exist is no error for remove_all. If the removal fails, the function
    // throws before the store is touched, though some working copies may be gone already.
    fs::remove_all(plan.workingFolder, ec);
    if (ec) throw Failure("cannot remove the working copies below " + plan.workingFolder + ": " + ec.message());
    LoadDemo();
    // Nodes read before the reset describe the old store.
    m_workspace->Flush(true, false);
    for (CQelNode* child = m_workspace->GetFirstChild(nullptr); child; child = m_workspace->GetNextChild(nullptr)) {
        // The type test is what makes the static_cast below valid, so other kinds of children must
        // be skipped first.
        if (!child->IsOfType(CQelProject::GetType())) continue;
        auto* project = static_cast<CQelProject*>(child);
        if (!project->GetLatest(false, false, false, false, false, CQelString(""), false, false,
                                static_cast<eGetLatest_OverwriteWritablePolicy>(0),
                                static_cast<eGetLatest_OverwriteCheckedOutPolicy>(kAlways),
                                static_cast<eGetLatest_FileTimePolicy>(-1))) {
            Fail("cannot write the working copies of " + Utf8(project->GetName()), project->GetLastError(),
                 project->GetLastErrorMessage());
        }
    }
}

CQelNode* Host::Node(const std::string& path) {
    const std::string standard = StandardPath(path);
    // The root is the integrator itself and is returned without a search.
    if (standard == "\\") return m_integrator.get();
    CQelNode* node = m_integrator->FindNode(CQelString(standard.c_str()));
    if (!node) {
        // Taken before the searches below, which can change the integrator's last error.
        unsigned long code = m_integrator->GetLastError() ? m_integrator->GetLastError() : QEL_E_NOTINTREE;
        // The nearest node above that is found tells when its children
        // are refused (a server that asks for a log-on).
        std::string above = standard;
        // For \P\src\a.c this tries \P\src, then \P, and stops when the only backslash left is the
        // leading one. The first parent found settles it: if it can't list its children for want
        // of a log-on, the failure gets that code and with it the hint to log on.
        for (std::size_t cut = above.rfind('\\'); cut != std::string::npos && cut > 0; cut = above.rfind('\\')) {
            above.resize(cut);
            CQelNode* parent = m_integrator->FindNode(CQelString(above.c_str()));
            if (!parent) continue;
            if (!parent->GetFirstChild(nullptr) && parent->GetLastError() == kNotLoggedOn) code = kNotLoggedOn;
            break;
        }
        // The text is made from the code and not taken from the integrator, whose last message may
        // by now belong to one of the searches above.
        Fail("unknown path " + standard, code, QelErrorText(static_cast<win::HRESULT>(code)));
    }
    return node;
}

// Calls itself for each child with asked false. The flag decides what a missing log-on does: an
// exception for the node the user named, a status line for a node below it.
TreeNode Host::Describe(CQelNode& node, bool withChildren, bool asked) {
    TreeNode out;
    out.name = Utf8(node.GetName());
    const CQelString path = node.GetNamespacePath();
    out.path = path.IsEmpty() ? "\\" : Utf8(path);
    sQelBasicNodeInfo info;
    if (&node == m_integrator.get()) {
        out.kind = "root";
        out.type = Utf8(node.GetNamespaceType().GetString());
    } else {
        long flags = 0;
        std::optional<CQelString> users;
        CQelString type;
        CQelString listedUsers;
        // What the line shows in one batch read (one call, one snapshot of
        // the service); one read at a time where the batch is refused.
        CQelPropertyCollection shown;
        auto readShown = [&] {
            for (const char* name :
                 {qelcontract::prop::kNamespaceType, qelcontract::prop::kWkspcFlags, qelcontract::prop::kLockedByAll}) {
                shown.Add(CQelString(name), 0);
            }
            return node.GetProperties(shown, 0);
        };
        // A child just listed by its parent's enumeration came with its line.
        if (node.GetEnumeratedInfo(type, flags, listedUsers)) {
            out.type = Utf8(type);
            users = listedUsers;
        } else if (readShown()) {
            out.type = Utf8(shown.Get(CQelString(qelcontract::prop::kNamespaceType)).GetString());
            flags = shown.Get(CQelString(qelcontract::prop::kWkspcFlags)).GetLong();
            users = shown.Get(CQelString(qelcontract::prop::kLockedByAll)).GetString();
        } else {
            out.type = Utf8(Proxy().GetNamespaceTypeOf(CQelString(out.path.c_str())));
            if (!node.GetNodeInfo(&info)) Fail(out.path, node.GetLastError(), node.GetLastErrorMessage());
            flags = info.lFlags;
        }
        out.kind = KindOf(out.type, QelClassifyType(CQelString(out.type.c_str())));
        if (flags & (kCheckedOutHere | kCheckedOutElsewhere)) {
            // Reached without users only after the separate reads, so the extra call is made just
            // for nodes that are checked out. Its result is ignored: with no names the status
            // merely lacks the part in parentheses.
            if (!users) {
                users.emplace();
                (void)Proxy().GetPropertyValue(CQelString(out.path.c_str()),
                                               CQelString(qelcontract::prop::kLockedByAll), *users, nullptr);
            }
            std::string who = Utf8(*users);
            // Names arrive joined by bars, so "a|b" shows as "checked out by you (a b)".
            std::replace(who.begin(), who.end(), '|', ' ');
            out.status.push_back(std::string(flags & kCheckedOutHere ? "checked out by you" : "checked out") +
                                 (who.empty() ? "" : " (" + who + ")"));
        }
        if (flags & kCheckedOutBySeveral) out.status.push_back("checked out by several");
        if (flags & kCheckedOutExclusively) out.status.push_back("exclusive");
    }
    if (!withChildren) return out;
    // Each level of the recursion has its own iterator, so listing a child's children does not
    // disturb the place reached in this list.
    CQelNodeIterator it;
    for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) {
        out.children.push_back(Describe(*child, true, false));
    }
    // Below the node asked for, a project of a server nobody here is logged
    // on to shows as such, and the rest of the tree is still shown.
    if (!asked && node.GetLastError() == kNotLoggedOn && out.children.empty()) {
        out.status.push_back("not logged on (qel login " + out.name + ")");
        return out;
    }
    // A null child means either the end or a failure, and the last error tells them apart: 1 and 0
    // are a normal end, anything else throws.
    if (node.GetLastError() != kEndOfChildren && node.GetLastError() != 0) {
        Fail("cannot list " + out.path, node.GetLastError(), node.GetLastErrorMessage());
    }
    return out;
}

TreeNode Host::Tree(const std::string& path) { return Describe(*Node(path), true); }

std::vector<PropertyValue> Host::Properties(const std::string& path) {
    CQelNode& node = *Node(path);
    const std::string standard = Utf8(node.GetNamespacePath());
    const std::vector<std::string> slots = RunListing(
        node, op::kGetPropertyNames, {}, slots::GetPropertyNames::kOutCount, slots::GetPropertyNames::kOutFirstName, 1);
    std::vector<PropertyValue> out;
    // Slot 0 holds the count, so names start at 1. Each value is a read of its own, so the list is
    // no single snapshot, and one property that can't be read fails the whole call.
    for (std::size_t i = 1; i < slots.size(); ++i) out.push_back(Get(standard, slots[i]));
    return out;
}

PropertyValue Host::Get(const std::string& path, const std::string& name) {
    const CQelString standard = Node(path)->GetNamespacePath();
    PropertyValue out;
    out.name = name;
    CQelString value;
    long flags = 0;
    const win::HRESULT hr = Proxy().GetPropertyValue(standard, CQelString(name.c_str()), value, &flags);
    // Anything but 0 is a failure here, success codes such as S_FALSE included, so a value is
    // returned only for a plain S_OK.
    if (hr != 0) Fail("property " + name + " of " + Utf8(standard), hr);
    out.value = Utf8(value);
    out.flags = flags;
    return out;
}

void Host::Set(const std::string& path, const std::string& name, const std::string& value) {
    // Looking the node up first means an unknown path fails with Node's message and hints before
    // any write is tried.
    const CQelString standard = Node(path)->GetNamespacePath();
    long flags = 0;
    const win::HRESULT hr =
        Proxy().SetPropertyValue(standard, CQelString(name.c_str()), CQelString(value.c_str()), &flags);
    if (hr != 0) Fail("cannot set " + name + " of " + Utf8(standard), hr);
}

CommandResult Host::Run(const std::string& path, const std::string& opCode, const std::vector<std::string>& params) {
    // The command gets 20 slots, or as many as there are parameters if that is more. It runs once,
    // without the second try RunListing makes, because an arbitrary command may change something.
    return CommandResult{RunOn(*Node(path), opCode, params, kCommandRoom)};
}

} // namespace qelhost
