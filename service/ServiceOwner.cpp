// The service state owned by this program: in libqelservice.so, and in
// tools that work on the store without COM. In the shared object it is
// also handed to test programs through QelServiceTestAccess.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "QelService.h"
#include "qelplat/com.h"

namespace qelsvc {

Service& Service::Instance() {
    static Service* service = new Service();  // lives until the process ends
    return *service;
}

std::string ModuleFile() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&ModuleFile), &info) || !info.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return info.dli_fname;
#ifdef QEL_SERVICE_IN_MODULE
    return self.string();
#else
    // A tool in bin/ names the service in lib/ beside it.
    return (self.parent_path().parent_path() / "lib" / "libqelservice.so").lexically_normal().string();
#endif
}

} // namespace qelsvc

#ifdef QEL_SERVICE_IN_MODULE
// The test entry: the one service state of the process.
QEL_COM_EXPORT void* QelServiceTestAccess() { return &qelsvc::Service::Instance(); }
#endif
