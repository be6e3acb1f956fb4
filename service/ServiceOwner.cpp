// The service state owned by this program: in libqelservice.so, and in
// tools that work on the store without COM. In the shared object it is
// also handed to test programs through QelServiceTestAccess.
#include <string>

#include "QelService.h"
#include "qelplat/com.h"
#include "qelplat/resource.h"

#ifdef QEL_SERVICE_IN_MODULE
#include <atomic>
#include <mutex>

#include "com/ComBase.h"
#include "com/ServiceCommands.h"
#endif

namespace qelsvc {

#ifdef QEL_SERVICE_IN_MODULE
namespace {

// Made on first use; freed when COM unloads the module, so that a host
// that starts and stops the integrator gets its store connections and
// memory back and the next load starts afresh.
std::mutex g_stateLock;
std::atomic<Service*> g_state{nullptr};
// A test program took the state and uses it for the rest of the process.
std::atomic<bool> g_lent{false};

// Its destructor runs when the module is unloaded, and when the process
// ends with the module loaded: then an object still held (a host's
// integrator that outlives this module's statics) or a test program may
// still call in, and the state stays.
struct StateOwner {
    StateOwner() = default;
    StateOwner(const StateOwner&) = delete;
    StateOwner& operator=(const StateOwner&) = delete;
    ~StateOwner() {
        Service* state = g_state.load();
        if (!state || g_lent.load() || ModuleInUse()) return;
        g_state.store(nullptr);
        delete state;
    }
};
const StateOwner g_owner;

} // namespace

Service& Service::Instance() {
    if (Service* state = g_state.load(std::memory_order_acquire)) return *state;
    std::lock_guard<std::mutex> hold(g_stateLock);
    Service* state = g_state.load(std::memory_order_relaxed);
    if (!state) {
        state = new Service();
        InstallComCommands(state->GetCommands());
        g_state.store(state, std::memory_order_release);
    }
    return *state;
}

Service* ModuleState() { return g_state.load(std::memory_order_acquire); }
#else
Service& Service::Instance() {
    static Service* service = new Service(); // lives until the process ends
    return *service;
}
#endif

std::string ModuleFile() {
    // The platform's module functions give the path in the active code
    // page, which is what the registration functions take.
    win::HMODULE module = nullptr;
    if (!win::GetModuleHandleExA(
            win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char*>(&ModuleFile), &module))
        return {};
    std::string path(4096, '\0');
    const win::DWORD n = win::GetModuleFileNameA(module, path.data(), static_cast<win::DWORD>(path.size()));
    if (n == 0 || n >= path.size() - 1) return {};
    path.resize(n);
#ifdef QEL_SERVICE_IN_MODULE
    return path;
#else
    // A tool in bin/ names the service in lib/ beside it.
    const std::size_t bin = path.find_last_of('/');
    const std::size_t prefix = bin == std::string::npos ? bin : path.find_last_of('/', bin - 1);
    if (prefix == std::string::npos) return {};
    return path.substr(0, prefix) + "/lib/libqelservice.so";
#endif
}

} // namespace qelsvc

#ifdef QEL_SERVICE_IN_MODULE
// The test entry: the one service state of the process, which from now on
// stays for the life of the process.
QEL_COM_EXPORT void* QelServiceTestAccess() {
    qelsvc::g_lent.store(true);
    return &qelsvc::Service::Instance();
}
#endif
