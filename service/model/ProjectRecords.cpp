/*
 * Mirrors projects into the registry, one subkey per project name in the active code page. Each
 * public function holds one OneWrite for its whole length and works through WriteRecord or
 * MarkUnloaded, which open and close the workspace key themselves. WriteProjectRecords first
 * writes the loaded projects and then marks the subkeys left over. A key that cannot be opened or
 * created ends the step quietly, since callers get no result.
 */
#include "model/ProjectRecords.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/ProjectConnection.h"
#include "model/Text.h"
#include "qelplat/codepage.h"
#include "qelplat/registry.h"

namespace qelsvc {

namespace {

constexpr const char* kWorkspaceKey = "Software\\Qel\\korvane_client\\Workspace";

// Registry names are 8-bit text of the active code page.
std::string Ansi(const Text& text) {
    const std::vector<win::WCHAR> units(text.begin(), text.end());
    // The first call has no buffer and only asks for the size. The input length is passed
    // explicitly, so no terminating zero is counted and `out` holds exactly the n converted bytes.
    // Empty text gives 0 and comes back as an empty string.
    const int n = win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), static_cast<int>(units.size()), out.data(), n, nullptr,
                             nullptr);
    return out;
}

void SetString(win::HKEY key, const char* name, const std::string& value) {
    // REG_SZ data includes its terminating zero, hence the one extra byte: "0" is stored as two
    // bytes.
    static_cast<void>(win::RegSetValueExA(key, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                                          static_cast<win::DWORD>(value.size() + 1)));
}

bool HasValue(win::HKEY key, const char* name) {
    // Without buffers the query only tells whether the value exists, whatever its type.
    return win::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == win::ERROR_SUCCESS;
}

// The folder with its links resolved, as far as it exists.
std::string ResolvedFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error_code overload does not throw; on failure the folder is only tidied lexically, with
    // its links left unresolved.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
    return Ansi(FromUtf8((ec ? folder.lexically_normal() : resolved).string()));
}

win::HKEY OpenWorkspaceKey() {
    win::HKEY key = nullptr;
    // Opens the key or makes it when it is missing. The caller owns the handle and must close it.
    if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, kWorkspaceKey, 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                             win::KEY_ALL_ACCESS, nullptr, &key, nullptr) != win::ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// The changes of one call written to the hive once (every registry change
// is otherwise a write of the whole hive); without a batch, one by one.
class OneWrite {
public:
    OneWrite() : m_open(m_batch.Begin() == win::ERROR_SUCCESS) {}
    ~OneWrite() {
        if (m_open) static_cast<void>(m_batch.Commit());
    }
    // A copy would commit the same batch a second time.
    OneWrite(const OneWrite&) = delete;
    OneWrite& operator=(const OneWrite&) = delete;

private:
    // Must stay declared before m_open, whose initializer already calls Begin() on it.
    win::RegistryBatch m_batch;
    bool m_open;
};

void WriteRecord(Model& model, const Node& project) {
    const std::string name = Ansi(project.Name());
    // An empty subkey name stands for the key itself in the registry, so the steps below would be
    // aimed at the workspace key instead of a record.
    if (name.empty()) return;
    win::HKEY workspace = OpenWorkspaceKey();
    if (!workspace) return;
    const std::string root = ResolvedFolder(model.WorkingFolder());
    // A value already there is kept, even when the model's working folder has changed since.
    if (!HasValue(workspace, "WorkingPathRoot")) SetString(workspace, "WorkingPathRoot", root);
    if (!HasValue(workspace, "WorkingPathRootUnmapped")) SetString(workspace, "WorkingPathRootUnmapped", root);
    if (!HasValue(workspace, "UseDriveMapping")) {
        const win::DWORD off = 0;
        static_cast<void>(win::RegSetValueExA(workspace, "UseDriveMapping", 0, win::REG_DWORD,
                                              reinterpret_cast<const win::BYTE*>(&off), sizeof off));
    }
    // The record is written whole: values of an earlier record go.
    static_cast<void>(win::RegDeleteTreeA(workspace, name.c_str()));
    win::HKEY key = nullptr;
    if (win::RegCreateKeyExA(workspace, name.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE, win::KEY_ALL_ACCESS,
                             nullptr, &key, nullptr) == win::ERROR_SUCCESS) {
        const std::string folder = ResolvedFolder(model.ProjectFolder(project));
        // The same fallback as DeriveLogon: the connected user, else the acting one.
        SetString(key, "QelUsername", Ansi(ConnectedUser(model, project).value_or(model.ActorFor(project).user)));
        SetString(key, "Hostname", Ansi(ProjectServer(project)));
        SetString(key, "WorkingPath", folder);
        SetString(key, "Unloaded", "0");
        SetString(key, "h1_WorkingPath", folder);
        win::RegCloseKey(key);
    }
    win::RegCloseKey(workspace);
}

void MarkUnloaded(const std::string& name) {
    win::HKEY workspace = OpenWorkspaceKey();
    if (!workspace) return;
    win::HKEY key = nullptr;
    // Opened, not created, so a project without a record does not gain one that holds only
    // "Unloaded".
    if (win::RegOpenKeyExA(workspace, name.c_str(), 0, win::KEY_ALL_ACCESS, &key) == win::ERROR_SUCCESS) {
        SetString(key, "Unloaded", "1");
        win::RegCloseKey(key);
    }
    win::RegCloseKey(workspace);
}

} // namespace

void WriteProjectRecord(Model& model, const Node& project) {
    // Needs a name: an unnamed temporary would commit at once, before the record is written.
    const OneWrite write;
    WriteRecord(model, project);
}

void MarkProjectUnloaded(const Node& project) {
    const OneWrite write;
    MarkUnloaded(Ansi(project.Name()));
}

void WriteProjectRecords(Model& model) {
    const OneWrite write;
    // Holds converted names because the enumeration below returns bytes of the same form.
    std::set<std::string> loaded;
    for (const Node* child : model.Workspace().Children()) {
        if (child->Kind() != NodeKind::Project) continue;
        WriteRecord(model, *child);
        loaded.insert(Ansi(child->Name()));
    }
    win::HKEY workspace = OpenWorkspaceKey();
    if (!workspace) return;
    // Names are gathered first and marked after the loop, so no record is changed while the index
    // runs over the subkeys. With A loaded and subkeys A and B, only B lands here.
    std::vector<std::string> stale;
    char name[512];
    for (win::DWORD index = 0;; ++index) {
        // Set again each round: the call takes the buffer size in it and returns the name's
        // length.
        win::DWORD chars = sizeof name;
        if (win::RegEnumKeyExA(workspace, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            win::ERROR_SUCCESS) {
            break;
        }
        if (!loaded.count(std::string(name, chars))) stale.emplace_back(name, chars);
    }
    win::RegCloseKey(workspace);
    for (const std::string& other : stale) MarkUnloaded(other);
}

} // namespace qelsvc
