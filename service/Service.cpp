/*
 * Holds the process's service state and writes the service's classes into the registry. The model
 * is opened on first use, and loading a fixture, resetting and announcing the client root go
 * through that same accessor. Commands, controls, session, events and last errors sit beside it in
 * one object, whose event hub is also published to the commands while the object lives.
 * Registration and removal walk one class table, so both cover the same classes. The machine-wide
 * path last registered is remembered in the process, which lets the installed switch restore it
 * after a removal.
 */
#include "QelService.h"

#include <filesystem>
#include <cstdlib>
#include <string>

#include "qelcontract/QelNamespaceContract.h"
#include "model/AdminCommands.h"
#include "model/FindCommand.h"
#include "model/DiskView.h"
#include "model/CommandEvents.h"
#include "model/FileStatusCommands.h"
#include "model/ProjectCommands.h"
#include "model/Sqlite.h"
#include "model/VersionCommands.h"
#include "qelplat/com.h"
#include "qelplat/guid.h"
#include "qelplat/lasterror.h"
#include "qelplat/registry.h"
#include "qelplat/resource.h"
#include "qelplat/root.h"

namespace qelsvc {

// The file of the service's shared object, defined by the piece that owns
// or finds the state (ServiceOwner.cpp, ServiceClient.cpp).
std::string ModuleFile();

StoreLocation DefaultStoreLocation() {
    StoreLocation location;
    std::filesystem::path root = win::QelRoot();
    location.workspaceDir = root / "workspace";
    const char* serverRoot = std::getenv("QEL_SERVER_ROOT");
    // An empty variable counts as unset, here and for the two below. With QEL_SERVER_ROOT="" the
    // servers stay in QEL_ROOT/servers.
    location.serverRoot = serverRoot && *serverRoot ? std::filesystem::path(serverRoot) : root / "servers";
    if (const char* server = std::getenv("QEL_SERVER"); server && *server) location.server = server;
    if (const char* url = std::getenv("QEL_SERVER_URL"); url && *url) location.serverUrl = url;
    return location;
}

void InstallModelCommands(CommandEngine& engine) {
    engine.Install(VersionControlCommands());
    engine.Install(ProjectCommands());
    engine.Install(AdminCommands());
    engine.Install(FindCommands());
    engine.Install(DiskCommands());
    engine.Install(FileStatusCommands());
}

Service::Service() {
    InstallModelCommands(m_commands);
    // The command event hub is shared by the whole process, so the Service constructed last is the
    // one it points to.
    SetCommandEventHub(&m_events);
}

Service::~Service() {
    // Clears the pointer only while it is still this object's hub; a hub set later by another
    // Service stays in place.
    if (CommandEventHub() == &m_events) SetCommandEventHub(nullptr);
}

// The location is read from the environment once, when the model is opened; later changes to the
// variables do not move an open model. If opening throws, m_model stays null and the next call
// tries again.
Model& Service::GetModel() {
    if (!m_model) {
        const StoreLocation location = DefaultStoreLocation();
        m_model = std::make_unique<Model>(location);
        // ':' is in no server's name, so no server's folder is this one.
        m_events.SetWireFolder(location.serverRoot / ":events");
    }
    return *m_model;
}

void Service::NoteClientRoot() {
    Model& model = GetModel();
    m_events.SetOwnClientRoot(model.TheStore().WorkspaceId());
    m_events.SetLoadedProjects(LoadedProjects(model));
}

FixtureError Service::Load(std::string_view fixture) {
    FixtureError error = ReplaceByFixture(GetModel(), fixture);
    // A fixture can replace the workspace and its projects, so the hub is told the id and projects
    // afresh. Without subscribers this is skipped.
    if (m_events.HasSubscribers()) NoteClientRoot();
    return error;
}

// Works on the open model instead of dropping it, so references from GetModel() stay valid. The
// live object counter is left alone, since objects handed out earlier still exist.
void Service::Reset() {
    GetModel().Clear();
    GetModel().SetActor(DefaultActor());
    GetModel().SetPauseHook({});
    m_commands.Reset();
    m_controls.Reset();
    m_session = HostSession();
    m_lastErrors.clear();
    m_events.Reset();
}

// Keeps one entry per thread; a newer failure overwrites the older one.
void Service::KeepLastError(win::HRESULT code, std::string text) {
    m_lastErrors[std::this_thread::get_id()] = LastError{code, std::move(text)};
}

Service::LastError Service::CallersLastError() const {
    // Uses find, not operator[], so asking adds no entry for a thread that never failed.
    const auto found = m_lastErrors.find(std::this_thread::get_id());
    return found == m_lastErrors.end() ? LastError{} : found->second;
}

long LiveObjects() { return Service::Instance().LiveObjectCounter().load(); }

std::string ServerPath() { return ModuleFile(); }

namespace {

// One row of the table that registration and removal both loop over; a class added there gets
// both.
struct ServedClass {
    const win::CLSID* clsid;
    const char* progId;
};

const ServedClass kClasses[] = {
    {&CLSID_QelObjectRegistry, kObjectRegistryProgId},
    {&CLSID_QelNamespace, kNamespaceProgId},
    {&CLSID_QelResponseObject, kResponseObjectProgId},
    {&CLSID_QelEventService, kEventServiceProgId},
};

std::string& InstalledPath() {
    static std::string path;
    return path;
}

constexpr const char* kClassesKey = "Software\\Classes\\";

win::HRESULT FromRegistry(win::LSTATUS rc) {
    // Packs a registry status into a failure HRESULT: status 5 becomes 0x80070005. Status 0 would
    // become 0x80070000, still a failure, so callers test for success first.
    return static_cast<win::HRESULT>(0x80070000u | (static_cast<unsigned>(rc) & 0xFFFFu));
}

win::HRESULT WriteDefault(win::HKEY hive, const std::string& key, const std::string& value) {
    win::HKEY hkey = nullptr;
    win::LSTATUS rc = win::RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, win::KEY_WRITE, nullptr, &hkey, nullptr);
    if (rc != win::ERROR_SUCCESS) return FromRegistry(rc);
    // A null value name addresses the key's default value. The size includes the terminating zero.
    rc = win::RegSetValueExA(hkey, nullptr, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                             static_cast<win::DWORD>(value.size() + 1));
    win::RegCloseKey(hkey);
    return rc == win::ERROR_SUCCESS ? win::S_OK : FromRegistry(rc);
}

win::HRESULT DeleteTree(win::HKEY hive, const std::string& key) {
    win::LSTATUS rc = win::RegDeleteTreeA(hive, key.c_str());
    // A key that is already gone counts as deleted, so removal can be repeated.
    if (rc == win::ERROR_SUCCESS || rc == win::ERROR_FILE_NOT_FOUND) return win::S_OK;
    return FromRegistry(rc);
}

// The class keys of one user: HKEY_CURRENT_USER\Software\Classes\CLSID\{...}
// (InprocServer32, ProgID) and ...\Classes\<ProgID>\CLSID.
win::HRESULT RegisterForUser(const ServedClass& served, const std::string& file) {
    const std::string clsid = win::GuidToString(*served.clsid);
    const std::string classKey = std::string(kClassesKey) + "CLSID\\" + clsid;
    for (auto [key, value] : {std::pair<std::string, std::string>{classKey + "\\InprocServer32", file},
                              {classKey + "\\ProgID", served.progId},
                              {std::string(kClassesKey) + served.progId + "\\CLSID", clsid}}) {
        if (win::HRESULT hr = WriteDefault(win::HKEY_CURRENT_USER, key, value); win::FAILED(hr)) return hr;
    }
    return win::S_OK;
}

// The client's installation record: its programs (the drive mapper, the
// package installer, the online update) are installed in bin/ beside the
// lib/ folder of the service, as the build lays them out too.
void RecordClientPrograms(const std::string& serviceFile) {
    // Goes up two levels from the file: /opt/q/lib/libqelservice.so gives /opt/q/bin/.
    const std::string bin = (std::filesystem::path(serviceFile).parent_path().parent_path() / "bin").string() + "/";
    win::HKEY key = nullptr;
    if (win::RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, "Software\\Qel\\korvane", 0, nullptr, 0, win::KEY_WRITE, nullptr,
                             &key, nullptr) != win::ERROR_SUCCESS) {
        // The record is optional: failing to write it does not fail the registration.
        return;
    }
    win::RegSetValueExA(key, "ClientDir", 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(bin.c_str()),
                        static_cast<win::DWORD>(bin.size() + 1));
    win::RegCloseKey(key);
}

} // namespace

win::HRESULT RegisterServer(const std::string& path, bool forUser) {
    std::string file = path.empty() ? ServerPath() : path;
    if (file.empty()) return win::E_FAIL;
    for (const ServedClass& served : kClasses) {
        win::HRESULT hr = forUser ? RegisterForUser(served, file)
                                  : win::RegisterInprocServer(*served.clsid, served.progId, file.c_str());
        // Stops at the first failure; classes registered before it stay registered.
        if (win::FAILED(hr)) return hr;
    }
    // Only a machine-wide registration is remembered, because SetInstalled works on the machine's
    // classes.
    if (!forUser) {
        InstalledPath() = file;
        RecordClientPrograms(file);
    }
    return win::S_OK;
}

win::HRESULT UnregisterServer(bool forUser) {
    win::HRESULT result = win::S_OK;
    for (const ServedClass& served : kClasses) {
        win::HRESULT hr = win::S_OK;
        if (forUser) {
            hr = DeleteTree(win::HKEY_CURRENT_USER,
                            std::string(kClassesKey) + "CLSID\\" + win::GuidToString(*served.clsid));
            if (win::SUCCEEDED(hr)) hr = DeleteTree(win::HKEY_CURRENT_USER, std::string(kClassesKey) + served.progId);
        } else {
            hr = win::UnregisterInprocServer(*served.clsid);
        }
        // Keeps the first failure but goes on, so one stubborn class does not leave the others
        // registered.
        if (win::FAILED(hr) && win::SUCCEEDED(result)) result = hr;
    }
    return result;
}

std::string RegisteredServer(bool forUser) {
    // The machine's or the user's own classes, not the merged view.
    const std::string key = kClassesKey + ("CLSID\\" + win::GuidToString(CLSID_QelNamespace) + "\\InprocServer32");
    const win::HKEY hive = forUser ? win::HKEY_CURRENT_USER : win::HKEY_LOCAL_MACHINE;
    win::HKEY hkey = nullptr;
    if (win::RegOpenKeyExA(hive, key.c_str(), 0, win::KEY_READ, &hkey) != win::ERROR_SUCCESS) return {};
    char value[4096] = {};
    // One byte is held back from the zeroed buffer, so the text ends even if the stored value has
    // no terminator.
    win::DWORD size = sizeof value - 1;
    win::LSTATUS rc =
        win::RegQueryValueExA(hkey, nullptr, nullptr, nullptr, reinterpret_cast<win::BYTE*>(value), &size);
    win::RegCloseKey(hkey);
    return rc == win::ERROR_SUCCESS ? std::string(value) : std::string();
}

win::HRESULT SetInstalled(bool installed) {
    if (!installed) return UnregisterServer();
    // Before any machine-wide registration in this process the path is empty, and RegisterServer
    // then takes the service's own file.
    return RegisterServer(InstalledPath());
}

// Loading runs the file's initialisers in this process. `why` is written only when the answer is
// false.
bool IsInprocServer(const std::string& file, std::string& why) {
    win::HMODULE module = win::LoadLibraryA(file.c_str());
    if (!module) {
        why = "does not load (error " + std::to_string(win::GetLastError()) + ")";
        return false;
    }
    const bool exported = win::GetProcAddress(module, "DllGetClassObject") != nullptr;
    win::FreeLibrary(module);
    if (!exported) why = "exports no DllGetClassObject";
    return exported;
}

} // namespace qelsvc
