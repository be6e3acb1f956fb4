// The reference namespace service as tests and tools see it: the one
// service state of the process (model, command engine, test controls),
// and the registration of the service's classes in the registry.
//
// The state lives in libqelservice.so. A program that links the model
// library (qelservice_model) reaches it through Service::Instance(): in the
// shared object and in tools that own a state (qelservice_host) that is
// their own; in test programs (qelservice_client) it is the state of the
// loaded libqelservice.so, found through its one exported test entry
// QelServiceTestAccess, so that the test and the library under test, which
// reaches the service through COM, share one state.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "model/CommandEngine.h"
#include "model/EventHub.h"
#include "model/Fixture.h"
#include "model/HostSession.h"
#include "model/NamespaceModel.h"
#include "model/TestControls.h"
#include "qelplat/types.h"

namespace qelsvc {

class Service {
public:
    static Service& Instance();

    // The model on the store of QEL_ROOT (opened on first use).
    Model& GetModel();
    CommandEngine& GetCommands() { return m_commands; }
    TestControls& GetControls() { return m_controls; }
    HostSession& GetSession() { return m_session; }
    // The subscriptions of the event service and the wire to the other
    // processes below the server root.
    EventHub& GetEvents() { return m_events; }
    // Tells the events which client root this is and what it has loaded.
    void NoteClientRoot();
    std::atomic<long>& LiveObjectCounter() { return m_liveObjects; }
    // Held by every call of the service's objects: one call at a time
    // works on the model and its store connection.
    std::recursive_mutex& CallLock() { return m_callLock; }

    // The last failed call of a thread: its result and the store's text of
    // the failure ("" when no store failure gave one).
    struct LastError {
        win::HRESULT code = win::S_OK;
        std::string text;
    };
    // Under the call lock, as are all calls of the service's objects.
    void KeepLastError(win::HRESULT code, std::string text);
    // The calling thread's; S_OK and "" before it had a failed call.
    LastError CallersLastError() const;

    // Replaces the whole store (this workspace and its server) by the
    // fixture's tree; on an error the store stays as it was.
    FixtureError Load(std::string_view fixture);
    // An empty store with a fresh root and workspace, the built-in
    // commands, an empty log, no injections, the default user and no
    // host session, no last errors.
    void Reset();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    // With the commands of the model's rooms; the COM layer installs its
    // own where it runs (com/ServiceCommands.h).
    Service();
    ~Service();

private:
    std::unique_ptr<Model> m_model;
    CommandEngine m_commands;
    TestControls m_controls;
    HostSession m_session;
    EventHub m_events;
    std::atomic<long> m_liveObjects{0};
    std::recursive_mutex m_callLock;
    std::unordered_map<std::thread::id, LastError> m_lastErrors;
};

// Installs the commands of the model's rooms (version control, projects)
// into `engine`.
void InstallModelCommands(CommandEngine& engine);

// Where the store of this client root lives: the workspace database in
// QEL_ROOT/workspace, the server QEL_SERVER (default "local") below
// QEL_SERVER_ROOT (default QEL_ROOT/servers).
StoreLocation DefaultStoreLocation();

// Program identifiers of the registered classes.
inline constexpr const char* kObjectRegistryProgId = "Qel.ObjectRegistry";
inline constexpr const char* kNamespaceProgId = "Qel.Namespace";
inline constexpr const char* kResponseObjectProgId = "Qel.ResponseObject";
inline constexpr const char* kEventServiceProgId = "Qel.EventService";

// The file of the service's shared object (absolute).
std::string ServerPath();
// Registers the object registry, the namespace class and the response
// class as in-process servers at `path` (empty: the service's shared
// object) in the registry below QEL_ROOT; `forUser` writes the class keys
// below HKEY_CURRENT_USER\Software\Classes instead of the machine's.
[[nodiscard]] win::HRESULT RegisterServer(const std::string& path = {}, bool forUser = false);
[[nodiscard]] win::HRESULT UnregisterServer(bool forUser = false);
// The file registered for the namespace class, "" when none.
std::string RegisteredServer(bool forUser = false);
// The "not installed" switch: false removes the class entries (the
// library then finds no service), true writes them again.
[[nodiscard]] win::HRESULT SetInstalled(bool installed);
// Objects of the service alive in the process.
long LiveObjects();

// Whether `file` is an in-process server: it loads, and exports
// DllGetClassObject. `why` says what is wrong when it is not.
bool IsInprocServer(const std::string& file, std::string& why);

} // namespace qelsvc
