// The service state of a test program: that of libqelservice.so, which the
// test loads here and which the platform loads again (the same module) when
// the library under test creates the service's objects through COM.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "QelService.h"

namespace qelsvc {

std::string ModuleFile() { return QEL_SERVICE_MODULE; }

Service& Service::Instance() {
    static Service* service = [] {
        void* module = ::dlopen(QEL_SERVICE_MODULE, RTLD_NOW | RTLD_GLOBAL);
        auto access = module ? reinterpret_cast<void* (*)()>(::dlsym(module, "QelServiceTestAccess")) : nullptr;
        if (!access) {
            std::fprintf(stderr, "cannot reach the service state in %s: %s\n", QEL_SERVICE_MODULE, ::dlerror());
            std::abort();
        }
        return static_cast<Service*>(access());
    }();
    return *service;
}

} // namespace qelsvc
