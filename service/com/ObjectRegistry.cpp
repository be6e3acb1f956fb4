// The object registry: hands out the named objects of the service.
#include <new>

#include "com/Logged.h"
#include "com/Objects.h"

namespace qelsvc {

// For the log and for injections the object's name stands in the place of
// a path.
win::HRESULT ObjectRegistry::GetNamedObject(win::BSTR name, win::REFIID iid, win::REFCLSID clsid, void** object) {
    Text objectName = FromSys(name);
    return Logged("Registry.GetNamedObject", {Arg(name)}, objectName, [&]() -> win::HRESULT {
        if (!object) return win::E_POINTER;
        *object = nullptr;
        if (EqualNoCase(objectName, u"QelNamespace") && clsid == CLSID_QelNamespace) {
            return Offer(static_cast<IQelNamespace*>(new (std::nothrow) NamespaceObject()), iid, object);
        }
        if (EqualNoCase(objectName, u"QelResponseObject") && clsid == CLSID_QelResponseObject) {
            return Offer(new (std::nothrow) ResponseObject(), iid, object);
        }
        return win::CLASS_E_CLASSNOTAVAILABLE;
    });
}

} // namespace qelsvc
