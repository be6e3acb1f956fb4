// The host side of qel: a session set up as a plug-in sets itself up
// (QEL_ROOT, the registered service, the integrator, the workspace) and
// the reads and changes the verbs make through the library. Every failure
// is a Failure whose text names what failed, with the library's text of
// the result code and the code itself.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CQelIntegrator;
class CQelNode;
class CQelWorkspace;

namespace qelhost {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TreeNode {
    std::string path;                 // standard namespace path
    std::string name;
    std::string kind;                 // project, folder, file, ..., or the type's last part
    std::string type;                 // the service's type path
    std::vector<std::string> status;  // e.g. "checked out by bob"
    std::vector<TreeNode> children;
};

struct PropertyValue {
    std::string name;
    std::string value;
    long flags = 0;
};

struct CommandResult {
    std::vector<std::string> results;  // the parameter slots after the command
};

// The demo workspace shipped with qel (fixture text).
extern const char* const kDemoFixture;

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Makes QEL_ROOT, registers the reference service there when it is
    // not, loads the demo workspace the first time, starts the integrator
    // and opens the workspace.
    void Open();

    std::string Root() const;
    // "/Workspace/Art/" and "Workspace\Art" are "\Workspace\Art".
    static std::string StandardPath(const std::string& path);

    TreeNode Tree(const std::string& path);
    std::vector<PropertyValue> Properties(const std::string& path);
    PropertyValue Get(const std::string& path, const std::string& name);
    void Set(const std::string& path, const std::string& name, const std::string& value);
    CommandResult Run(const std::string& path, const std::string& opCode, const std::vector<std::string>& params);
    // The demo workspace again, every change dropped.
    void ResetToDemo();
    // The library's node of a path (a Failure when there is none).
    CQelNode* Find(const std::string& path) { return Node(path); }

private:
    class Boxes;

    CQelNode* Node(const std::string& path);
    TreeNode Describe(CQelNode& node, bool withChildren);
    void LoadDemo();

    std::unique_ptr<Boxes> m_boxes;
    std::unique_ptr<CQelIntegrator> m_integrator;
    CQelWorkspace* m_workspace = nullptr;
};

} // namespace qelhost
