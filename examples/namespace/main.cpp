// The children of the namespace root and their types, read through the one
// proxy of the namespace service (run `qel-service register` first).
#include <cstdio>

#include "namespace/QelNamespaceProxy.h"
#include "qelplat/com.h"

int main() {
    win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
    if (!IsServiceInstalled()) {
        std::fputs("the namespace service is not registered: run qel-service register\n", stderr);
        return 1;
    }
    CQelNamespaceProxy proxy;
    if (win::FAILED(proxy.Connect())) return 1;
    const CQelString root("\\");
    CQelString name;
    for (win::HRESULT hr = proxy.GetFirstChildName(root, name); hr == win::S_OK;
         hr = proxy.GetNextChildName(root, CQelString(name), name)) {
        CQelString path(root);
        path += name;  // "\Workspace"
        std::printf("%s: %s\n", static_cast<const char*>(name),
                    static_cast<const char*>(proxy.GetNamespaceTypeOf(path)));
    }
    const win::HRESULT disconnected = proxy.Disconnect();
    win::CoUninitialize();
    return win::FAILED(disconnected) ? 1 : 0;
}
