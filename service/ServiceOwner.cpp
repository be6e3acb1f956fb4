// The service state owned by this program: in libqelservice.so, and in
// tools that work on the store without COM. In the shared object it is
// also handed to test programs through QelServiceTestAccess.
#include <string>

#include "QelService.h"
#include "qelplat/com.h"
#include "qelplat/resource.h"

namespace qelsvc {

Service& Service::Instance() {
    static Service* service = new Service();  // lives until the process ends
    return *service;
}

std::string ModuleFile() {
    // The platform's module functions give the path in the active code
    // page, which is what the registration functions take.
    win::HMODULE module = nullptr;
    if (!win::GetModuleHandleExA(win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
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
// The test entry: the one service state of the process.
QEL_COM_EXPORT void* QelServiceTestAccess() { return &qelsvc::Service::Instance(); }
#endif
