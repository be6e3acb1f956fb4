// The in-process server: class objects, unloading and registration.
#include <new>

#include "com/EventService.h"
#include "com/Logged.h"
#include "com/Objects.h"

namespace qelsvc {

namespace {

// Serves three classes to COM clients: a class id is looked up in a fixed table, the creator found
// there goes into a new class factory, and the factory calls it when an instance is asked for.
// Both steps hand their object out through Offer. The lock count here and the count of live
// objects together decide whether the module may be unloaded.
std::atomic<long> g_locks{0};

using Creator = win::IUnknown* (*)();

struct ServedClass {
    const win::CLSID* clsid;
    Creator create;
};

win::IUnknown* NewObjectRegistry() { return new (std::nothrow) ObjectRegistry(); }
win::IUnknown* NewNamespaceObject() { return static_cast<IQelNamespace*>(new (std::nothrow) NamespaceObject()); }
win::IUnknown* NewResponseObject() { return new (std::nothrow) ResponseObject(); }
win::IUnknown* NewEventService() { return new (std::nothrow) EventService(); }

const ServedClass kClasses[] = {
    {&CLSID_QelObjectRegistry, &NewObjectRegistry},
    {&CLSID_QelNamespace, &NewNamespaceObject},
    {&CLSID_QelResponseObject, &NewResponseObject},
    {&CLSID_QelEventService, &NewEventService},
};

class ClassFactory final : public ComBase<win::IClassFactory> {
public:
    explicit ClassFactory(Creator create) : m_create(create) {}

    win::HRESULT CreateInstance(win::IUnknown* outer, win::REFIID iid, void** object) override {
        if (!object) return win::E_POINTER;
        *object = nullptr;
        if (outer) return win::CLASS_E_NOAGGREGATION;
        return Offer(m_create(), iid, object);
    }
    win::HRESULT LockServer(win::BOOL lock) override {
        if (lock) {
            g_locks.fetch_add(1);
        } else if (g_locks.load() > 0) {
            g_locks.fetch_sub(1);
        }
        return win::S_OK;
    }

private:
    Creator m_create;
};

} // namespace

std::atomic<long>& LiveObjectCounter() { return Service::Instance().LiveObjectCounter(); }

// Asks the state without making one: a module whose state is gone (or not
// yet made) holds no object.
bool ModuleInUse() {
    Service* state = ModuleState();
    // Subscribers hold sinks the wire's thread delivers to.
    return (state && (state->LiveObjectCounter().load() > 0 || state->GetEvents().HasSubscribers())) ||
           g_locks.load() > 0;
}

} // namespace qelsvc

QEL_COM_EXPORT win::HRESULT DllGetClassObject(const win::CLSID& clsid, const win::IID& iid, void** object) {
    if (!object) return win::E_POINTER;
    *object = nullptr;
    for (const qelsvc::ServedClass& served : qelsvc::kClasses) {
        if (*served.clsid == clsid) {
            // The iid here is the one wanted of the factory, not of the object it will create.
            return qelsvc::Offer(new (std::nothrow) qelsvc::ClassFactory(served.create), iid, object);
        }
    }
    return win::CLASS_E_CLASSNOTAVAILABLE;
}

QEL_COM_EXPORT win::HRESULT DllCanUnloadNow() { return qelsvc::ModuleInUse() ? win::S_FALSE : win::S_OK; }

QEL_COM_EXPORT win::HRESULT DllRegisterServer() { return qelsvc::RegisterServer(); }

QEL_COM_EXPORT win::HRESULT DllUnregisterServer() { return qelsvc::UnregisterServer(); }
