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
#include "QelService.h"
#include "QelWorkspace.h"
#include "model/Sqlite.h"
#include "qelplat/root.h"
#include "qelplat/ui.h"

namespace qelhost {

namespace {

namespace fs = std::filesystem;

constexpr unsigned long kEndOfChildren = 1;  // the service's "no more children"
constexpr long kNameRoom = 64;               // names asked for at first by "GetPropertyNames"
constexpr long kCommandRoom = 20;            // parameter slots of a command run by `qel run`
// Below QEL_ROOT/qel: made by the first run (the name stays from the
// releases that only loaded the demo there).
constexpr const char* kFirstRunMarker = "demo-loaded";

// Check-out bits of "WkspcFlags".
constexpr long kCheckedOutHere = 0x10;
constexpr long kCheckedOutElsewhere = 0x20;
constexpr long kCheckedOutBySeveral = 0x80;
constexpr long kCheckedOutExclusively = 0x100;

std::string Utf8(const CQelString& text) { return static_cast<const char*>(text); }

std::string CodeText(unsigned long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

[[noreturn]] void Fail(const std::string& what, unsigned long code, const CQelString& message) {
    std::string text = Utf8(message);
    if (text.empty()) text = Utf8(QelErrorText(static_cast<win::HRESULT>(code)));
    if (text.empty()) text = "failed";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    throw Failure(what + ": " + text + " (" + CodeText(code) + ")");
}

[[noreturn]] void Fail(const std::string& what, win::HRESULT code) {
    Fail(what, static_cast<unsigned long>(static_cast<std::uint32_t>(code)), QelErrorText(code));
}

CQelNamespaceProxy& Proxy() {
    CQelNamespaceProxy* proxy = CQelNode::GetNamespace();
    if (!proxy) throw Failure("the integrator is not started");
    return *proxy;
}

std::string KindOf(const std::string& type, eQelBasicNamespaceType basic) {
    switch (basic) {
        case eQelBasicTypeWorkspace: return "workspace";
        case eQelBasicTypeProject: return "project";
        case eQelBasicTypeFile: return "file";
        case eQelBasicTypeFolder: return "folder";
        case eQelBasicTypeDiskFile: return "diskfile";
        case eQelBasicTypeDiskFolder: return "diskfolder";
        default: break;
    }
    // Any other type by the last part of its path: "\VersionControl\Version\" is "version".
    std::string trimmed = type;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    std::string last = trimmed.substr(trimmed.find_last_of('\\') + 1);
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
    return last.empty() ? "node" : last;
}

// Runs `opCode` on `node` with `params` in slots of `room`, as a plug-in
// runs a command; the slots in use afterwards.
std::vector<std::string> RunOn(CQelNode& node, const std::string& opCode, const std::vector<std::string>& params,
                               long room) {
    room = std::max<long>(room, static_cast<long>(params.size()));
    CQelCommand command(CQelString(opCode.c_str()), node.GetNamespacePath(), room, 0, nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) command.SetAt(static_cast<long>(i), CQelString(params[i].c_str()));
    if (!node.RunCommand(command)) {
        Fail(opCode + " on " + Utf8(node.GetNamespacePath()), node.GetLastError(), node.GetLastErrorMessage());
    }
    std::vector<std::string> out;
    const long* actual = command.GetActualParams();
    for (long i = 0; actual && i < *actual && i < room; ++i) out.push_back(Utf8(command.GetString(i)));
    return out;
}

} // namespace

// Message boxes of the library become one line of the failure they
// explain: each box is answered with its default button and remembered.
class Host::Boxes : public win::IUserInterface {
public:
    Boxes() : m_previous(win::SetUserInterface(this)) {}
    ~Boxes() override { win::SetUserInterface(m_previous); }

    int MessageBox(win::HWND, const win::WCHAR* text, const win::WCHAR*, win::UINT type) override {
        m_last = text ? Utf8(CQelString(text)) : std::string();
        return win::MessageBoxDefaultButton(type);
    }
    const std::string& Last() const { return m_last; }

private:
    win::IUserInterface* m_previous;
    std::string m_last;
};

Host::Host() : m_boxes(std::make_unique<Boxes>()) {}

Host::~Host() {
    m_integrator.reset();
}

std::string Host::Root() const { return win::QelRoot().string(); }

std::string Host::StandardPath(const std::string& path) {
    CQelPath standard(CQelString(path.c_str()));
    standard.StandardizeForNamespace();
    return Utf8(standard.GetString());
}

void Host::Open() {
    const fs::path root = win::QelRoot();
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw Failure("cannot make QEL_ROOT " + root.string() + ": " + ec.message());

    // Registered once; again when the entries name another service file
    // (a build moved, an older install).
    const std::string server = qelsvc::ServerPath();
    if (!IsServiceInstalled() || qelsvc::RegisteredServer() != server) {
        std::string why;
        if (!qelsvc::IsInprocServer(server, why)) throw Failure("no reference service at " + server + ": " + why);
        const win::HRESULT hr = qelsvc::RegisterServer(server);
        if (win::FAILED(hr)) Fail("cannot register the reference service below " + root.string(), hr);
    }
    // The first run below a QEL_ROOT: an empty server root gets the demo
    // workspace; one that holds projects is never overwritten, this client
    // root joins it.
    const bool firstRun = !fs::exists(root / "qel" / kFirstRunMarker);
    const bool join = firstRun && ServerRootHasProjects();
    if (firstRun && !join) LoadDemo();

    m_integrator = std::make_unique<CQelIntegrator>();
    if (!m_integrator->InitInstance()) {
        std::string what = "cannot start the integrator";
        if (!m_boxes->Last().empty()) what += " (" + m_boxes->Last() + ")";
        Fail(what, m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
    }
    m_workspace = m_integrator->OpenWorkspace(CQelString((root / "qel" / "workspace.qws").string().c_str()));
    if (!m_workspace) Fail("cannot open the workspace", m_integrator->GetLastError(), m_integrator->GetLastErrorMessage());
    if (join) JoinServerRoot();
}

void Host::WriteFirstRunMarker(const std::string& text) {
    const fs::path marker = win::QelRoot() / "qel" / kFirstRunMarker;
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    std::ofstream(marker) << text << '\n';
}

void Host::LoadDemo() {
    if (qelsvc::FixtureError error = qelsvc::Service::Instance().Load(kDemoFixture)) {
        throw Failure("the demo workspace does not load (line " + std::to_string(error.line) + "): " + error.message);
    }
    WriteFirstRunMarker("the demo workspace was loaded here; `qel reset` loads it again");
}

bool Host::ServerRootHasProjects() {
    qelsvc::Store& store = qelsvc::Service::Instance().GetModel().TheStore();
    try {
        for (const qelsvc::ServerInfo& server : store.Servers()) {
            std::optional<qelsvc::ServerId> id = store.UseServer(server.name);
            if (id && !store.ServerProjects(*id).empty()) return true;
        }
    } catch (const qelsvc::StoreError& error) {
        throw Failure(std::string("cannot read the servers below ") + qelsvc::DefaultStoreLocation().serverRoot.string() +
                      ": " + error.what());
    }
    return false;
}

void Host::JoinServerRoot() {
    qelsvc::Store& store = qelsvc::Service::Instance().GetModel().TheStore();
    std::vector<std::string> loaded, skipped;
    for (const qelsvc::ServerInfo& server : store.Servers()) {
        std::optional<qelsvc::ServerId> id = store.UseServer(server.name);
        if (!id) continue;
        for (const qelsvc::NodeRow& project : store.ServerProjects(*id)) {
            const CQelString name(qelsvc::ToUtf8(project.name).c_str());
            if (m_workspace->GetProject(name) || m_workspace->InsertProject(name, CQelString(""), CQelString(""), CQelString(""))) {
                loaded.push_back(Utf8(name));
            } else {
                skipped.push_back(Utf8(name) + " on " + qelsvc::ToUtf8(server.name));
            }
        }
    }
    std::string note = "qel: this client root joined the server root " +
                       qelsvc::DefaultStoreLocation().serverRoot.string() + " and loaded its projects";
    for (std::size_t i = 0; i < loaded.size(); ++i) note += (i ? ", " : ": ") + loaded[i];
    if (!skipped.empty()) {
        note += "; not loaded (a loaded project has the name):";
        for (const std::string& s : skipped) note += " " + s;
    }
    std::cerr << note << " (`qel project unload NAME` drops one, `qel project load NAME` loads it again)\n";
    WriteFirstRunMarker("this client root joined the projects of its server root; `qel reset` loads the demo workspace");
}

ResetPlan Host::PlanReset() {
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    qelsvc::Store& store = model.TheStore();
    ResetPlan plan;
    plan.serverRoot = qelsvc::DefaultStoreLocation().serverRoot.string();
    for (const qelsvc::ServerInfo& info : store.Servers()) {
        ResetPlan::Server server;
        server.name = qelsvc::ToUtf8(info.name);
        std::optional<qelsvc::ServerId> id = store.UseServer(info.name);
        if (!id) continue;
        const std::vector<qelsvc::UserRow> users = store.Users(*id);
        if (!users.empty()) {
            const qelsvc::Text& me = model.ActorOn(*id).user;
            std::optional<qelsvc::UserRow> account = store.User(*id, me);
            if (!account || !account->admin) {
                std::string admins;
                for (const qelsvc::UserRow& user : users) {
                    if (user.admin) admins += (admins.empty() ? "" : ", ") + qelsvc::ToUtf8(user.name);
                }
                server.refusal = "only an administrator of server " + server.name + " may reset it (" +
                                 (admins.empty() ? std::string("it has none") : admins) + "; you act as " +
                                 qelsvc::ToUtf8(me) + ")";
            }
        }
        for (const qelsvc::NodeRow& project : store.ServerProjects(*id)) {
            ++server.projects;
            std::vector<const qelsvc::Node*> pending{model.FindByHandle(project.handle)};
            while (!pending.empty()) {
                const qelsvc::Node* node = pending.back();
                pending.pop_back();
                if (!node) continue;
                if (node->Kind() == qelsvc::NodeKind::File) server.versions += store.Versions(node->Handle()).size();
                for (const qelsvc::Node* child : node->Children()) {
                    if (qelsvc::IsDatabaseKind(child->Kind())) pending.push_back(child);
                }
            }
        }
        plan.servers.push_back(std::move(server));
    }
    const fs::path folder = model.WorkingFolder();
    plan.workingFolder = folder.string();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) ++plan.workingCopies;
    }
    return plan;
}

void Host::ResetToDemo() {
    // The working copies go with the versions they were made from.
    const fs::path folder = qelsvc::Service::Instance().GetModel().WorkingFolder();
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) throw Failure("cannot remove the working copies below " + folder.string() + ": " + ec.message());
    LoadDemo();
    // Nodes read before the reset describe the old store.
    if (m_workspace) m_workspace->Flush(true, false);
    // The service this host reaches through COM still holds the handles of
    // the store it opened; the working copies are written on the state that
    // loaded the demo.
    qelsvc::Model& model = qelsvc::Service::Instance().GetModel();
    for (qelsvc::Node* project : model.Workspace().Children()) {
        if (project->Kind() != qelsvc::NodeKind::Project) continue;
        const win::HRESULT hr = model.GetLatest(*project, qelsvc::Overwrite::Always);
        if (win::FAILED(hr)) Fail("cannot write the working copies of " + qelsvc::ToUtf8(project->Name()), hr);
    }
}

CQelNode* Host::Node(const std::string& path) {
    const std::string standard = StandardPath(path);
    if (standard == "\\") return m_integrator.get();
    CQelNode* node = m_integrator->FindNode(CQelString(standard.c_str()));
    if (!node) {
        const unsigned long code = m_integrator->GetLastError() ? m_integrator->GetLastError() : QEL_E_NOTINTREE;
        Fail("unknown path " + standard, code, QelErrorText(static_cast<win::HRESULT>(code)));
    }
    return node;
}

TreeNode Host::Describe(CQelNode& node, bool withChildren) {
    TreeNode out;
    out.name = Utf8(node.GetName());
    out.path = node.GetNamespacePath().IsEmpty() ? "\\" : Utf8(node.GetNamespacePath());
    sQelBasicNodeInfo info;
    if (&node == m_integrator.get()) {
        out.kind = "root";
        out.type = Utf8(node.GetNamespaceType().GetString());
    } else {
        out.type = Utf8(Proxy().GetNamespaceTypeOf(CQelString(out.path.c_str())));
        if (!node.GetNodeInfo(&info)) Fail(out.path, node.GetLastError(), node.GetLastErrorMessage());
        out.kind = KindOf(out.type, QelClassifyType(CQelString(out.type.c_str())));
        const long flags = info.lFlags;
        if (flags & (kCheckedOutHere | kCheckedOutElsewhere)) {
            CQelString users;
            (void)Proxy().GetPropertyValue(CQelString(out.path.c_str()), CQelString("Locked By_All"), users, nullptr);
            std::string who = Utf8(users);
            std::replace(who.begin(), who.end(), '|', ' ');
            out.status.push_back(std::string(flags & kCheckedOutHere ? "checked out by you" : "checked out") +
                                 (who.empty() ? "" : " (" + who + ")"));
        }
        if (flags & kCheckedOutBySeveral) out.status.push_back("checked out by several");
        if (flags & kCheckedOutExclusively) out.status.push_back("exclusive");
    }
    if (!withChildren) return out;
    CQelNodeIterator it;
    for (CQelNode* child = node.GetFirstChild(&it); child; child = node.GetNextChild(&it)) {
        out.children.push_back(Describe(*child, true));
    }
    if (node.GetLastError() != kEndOfChildren && node.GetLastError() != 0) {
        Fail("cannot list " + out.path, node.GetLastError(), node.GetLastErrorMessage());
    }
    return out;
}

TreeNode Host::Tree(const std::string& path) { return Describe(*Node(path), true); }

std::vector<PropertyValue> Host::Properties(const std::string& path) {
    CQelNode& node = *Node(path);
    const std::string standard = Utf8(node.GetNamespacePath());
    std::vector<std::string> slots = RunOn(node, "GetPropertyNames", {}, kNameRoom);
    const long count = slots.empty() ? 0 : std::strtol(slots[0].c_str(), nullptr, 10);
    if (count + 1 > static_cast<long>(slots.size())) slots = RunOn(node, "GetPropertyNames", {}, count + 1);
    std::vector<PropertyValue> out;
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
    if (hr != 0) Fail("property " + name + " of " + Utf8(standard), hr);
    out.value = Utf8(value);
    out.flags = flags;
    return out;
}

void Host::Set(const std::string& path, const std::string& name, const std::string& value) {
    const CQelString standard = Node(path)->GetNamespacePath();
    long flags = 0;
    const win::HRESULT hr =
        Proxy().SetPropertyValue(standard, CQelString(name.c_str()), CQelString(value.c_str()), &flags);
    if (hr != 0) Fail("cannot set " + name + " of " + Utf8(standard), hr);
}

CommandResult Host::Run(const std::string& path, const std::string& opCode, const std::vector<std::string>& params) {
    return CommandResult{RunOn(*Node(path), opCode, params, kCommandRoom)};
}

} // namespace qelhost
