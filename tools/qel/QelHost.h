// The host side of qel: a session set up as a plug-in sets itself up
// (QEL_ROOT, the registered service, the integrator, the workspace) and
// the reads and changes the verbs make through the library and the
// service's documented commands (docs/service.md). Every failure is a
// Failure whose text names what failed, with the library's text of the
// result code and the code itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QelNode.h"
#include "QelString.h"

namespace CLI {
class App;
}
class CQelIntegrator;
class CQelNode;
class CQelWorkspace;

namespace qelhost {

// The library's text as UTF-8 (the 8-bit code page), and back.
inline std::string Utf8(const CQelString& text) { return static_cast<const char*>(text); }
inline CQelString Q(const std::string& text) { return CQelString(text.c_str()); }

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service refuses a server's items to a user not logged on there.
constexpr unsigned long kNotLoggedOn = 0x800704DDu;

// What the user can do about a refusal that the system's text leaves
// unexplained; null for none.
const char* HintFor(unsigned long code);

// A Failure naming what failed, on one line: `fact` when the caller knows
// the fact better than the library's text (else the message, else the
// library's text of `code`), what the service says of it, what to do
// next, and the code last.
[[noreturn]] void Fail(const std::string& what, unsigned long code, const CQelString& message,
                       const std::string& fact = {});

// What the service says of its last failure when that failure was `code`
// (a damaged store names its file and the damage), shown after the
// system's text of the code; "" when it says nothing.
std::string ServiceFailureText(unsigned long code);

struct TreeNode {
    std::string path; // standard namespace path
    std::string name;
    std::string kind;                // project, folder, file, ..., or the type's last part
    std::string type;                // the service's type path
    std::vector<std::string> status; // e.g. "checked out by bob"
    std::vector<TreeNode> children;
};

struct PropertyValue {
    std::string name;
    std::string value;
    long flags = 0;
};

struct CommandResult {
    std::vector<std::string> results; // the parameter slots after the command
};

// The kind qel shows of a node of `type` ("file", "diskfolder", or the
// last part of the type path: "version").
std::string KindOf(const std::string& type, eQelBasicNamespaceType basic);

// The parts of a slot that joins them with "|" (empty parts dropped).
std::vector<std::string> Split(const std::string& joined);

// The demo workspace shipped with qel (fixture text).
extern const char* const kDemoFixture;

// A server below the server root, as "Server_List" answers it.
struct ServerEntry {
    std::string name;
    bool isDefault = false;              // this client root's default server
    std::optional<std::size_t> projects; // none when it cannot be opened here
    bool mayAdminister = false;          // by the user acting there
    std::vector<std::string> administrators;
    std::string actingUser;
};

struct ServerListing {
    std::string serverRoot;
    std::vector<ServerEntry> servers;
};

// What `qel reset` drops: every server below the server root with its
// projects and versions, and the working copies of this client root.
struct ResetPlan {
    struct Server {
        std::string name;
        std::size_t projects = 0;
        std::size_t versions = 0;
        // Why the acting user may not reset it ("" when they may).
        std::string refusal;
    };
    std::vector<Server> servers;
    std::string serverRoot;
    std::string workingFolder;
    std::size_t workingCopies = 0; // files below the working folder
};

class Host;

// One verb: the subcommand that names it and what runs it.
struct Verb {
    CLI::App* command;
    std::function<int(Host&)> run;
};

// The verb `command` that runs member `run` of `verbs`.
template <class Verbs>
Verb Bound(CLI::App* command, Verbs* verbs, int (Verbs::*run)(Host&)) {
    return Verb{command, [verbs, run](Host& host) { return (verbs->*run)(host); }};
}

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Makes QEL_ROOT, registers the reference service there when it is
    // not, starts the integrator and opens the workspace. The first time
    // below a QEL_ROOT it loads the demo workspace into a server root that
    // holds no project; on a server root that holds projects it loads
    // them into this workspace instead (and says so on standard error).
    void Open();

    std::string Root() const;
    // "/Workspace/Art/" and "Workspace\Art" are "\Workspace\Art".
    static std::string StandardPath(const std::string& path);

    TreeNode Tree(const std::string& path);
    std::vector<PropertyValue> Properties(const std::string& path);
    PropertyValue Get(const std::string& path, const std::string& name);
    void Set(const std::string& path, const std::string& name, const std::string& value);
    CommandResult Run(const std::string& path, const std::string& opCode, const std::vector<std::string>& params);
    // What a reset would drop, and which servers the acting user may not
    // reset (on a server with users only its administrators may).
    ResetPlan PlanReset();
    // The demo workspace again, every change dropped on every server; the
    // working copies of this client root (below the plan's working folder)
    // are the demo's afterwards.
    void ResetToDemo(const ResetPlan& plan);
    ServerListing Servers();
    // The names of the projects on `server`.
    std::vector<std::string> ServerProjects(const std::string& server);
    // Makes server `name` with `user` as its first administrator; the
    // password is wiped.
    void AddServer(const std::string& name, const std::string& user, std::string& password);
    // Logs `user` ("" the acting user) on to the server from this client
    // root (ConnectToServer); the password is wiped. Throws when refused.
    void LogOnToServer(const std::string& server, const std::string& user, std::string& password);
    // Ends the log-on of `user` ("" the acting user) on the server from
    // this client root (LogOff); false when there was none.
    bool LogOffServer(const std::string& server, const std::string& user);
    // The library's node of a path (a Failure when there is none).
    CQelNode* Find(const std::string& path) { return Node(path); }
    // The started integrator (after Open).
    CQelIntegrator& Integrator() { return *m_integrator; }

private:
    class Boxes;

    CQelNode* Node(const std::string& path);
    TreeNode Describe(CQelNode& node, bool withChildren, bool asked = true);
    void LoadDemo();
    void WriteFirstRunMarker(const std::string& text);
    void JoinServerRoot(const ServerListing& listing);

    std::unique_ptr<Boxes> m_boxes;
    std::unique_ptr<CQelIntegrator> m_integrator;
    CQelWorkspace* m_workspace = nullptr;
};

} // namespace qelhost
