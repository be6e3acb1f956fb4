// The service state of a test program: that of libqelservice.so, which the
// test loads here and which the platform loads again (the same module) when
// the library under test creates the service's objects through COM.
#include <cstdio>
#include <cstdlib>

#include "QelService.h"
#include "qelplat/lasterror.h"
#include "qelplat/resource.h"

namespace qelsvc {

std::string ModuleFile() { return QEL_SERVICE_MODULE; }

Service& Service::Instance() {
    static Service* service = [] {
        // Kept loaded for the life of the process.
        win::HMODULE module = win::LoadLibraryA(QEL_SERVICE_MODULE);
        auto access =
            module ? reinterpret_cast<void* (*)()>(win::GetProcAddress(module, "QelServiceTestAccess")) : nullptr;
        if (!access) {
            std::fprintf(stderr, "cannot reach the service state in %s (error %u)\n", QEL_SERVICE_MODULE,
                         static_cast<unsigned>(win::GetLastError()));
            std::abort();
        }
        return static_cast<Service*>(access());
    }();
    return *service;
}

} // namespace qelsvc
