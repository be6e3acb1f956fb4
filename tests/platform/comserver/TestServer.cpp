// A minimal in-process server for the COM tests: one class, one
// interface, the two exports of a server.
#include "TestServer.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

using namespace win;
using testserver::CLSID_TestAdder;
using testserver::IID_ITestAdder;
using testserver::ITestAdder;

namespace {

// Serves adder objects through COM. DllGetClassObject hands out the one static factory, whose
// CreateInstance makes an Adder that lives until its last reference is released. The two counters
// track live adders and server locks, and DllCanUnloadNow agrees to unloading only when both are
// 0.
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

// Counts loads across unloads through the environment of the process.
LONG CountLoad() {
    const char* previous = std::getenv("QEL_TEST_SERVER_LOADS");
    // The first load finds no variable and gives 1, the next reads "1" and gives 2.
    const LONG loads = (previous ? std::atol(previous) : 0) + 1;
    ::setenv("QEL_TEST_SERVER_LOADS", std::to_string(loads).c_str(), 1);
    return loads;
}
// Set during static initialization, so the count rises once per load, before any export is called.
const LONG g_loads = CountLoad();

class Adder final : public ITestAdder {
public:
    Adder() { ++g_objects; }
    ~Adder() { --g_objects; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITestAdder) {
            *object = static_cast<ITestAdder*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // Kept in a local, because m_refs is gone after the delete.
        const ULONG refs = --m_refs;
        if (refs == 0) delete this;
        return refs;
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT GetCounts(LONG* liveObjects, LONG* loads) override {
        if (!liveObjects || !loads) return E_POINTER;
        *liveObjects = g_objects;
        *loads = g_loads;
        return S_OK;
    }

private:
    // Starts at 1 for the creator, so a new object is not destroyed by the first Release that
    // follows a QueryInterface.
    std::atomic<ULONG> m_refs{1};
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object: it never goes away.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* adder = new (std::nothrow) Adder;
        if (!adder) return E_OUTOFMEMORY;
        const HRESULT hr = adder->QueryInterface(riid, object);
        // Gives up the creator's reference. After a successful query the count goes from 2 to 1
        // and the caller owns the object. After a failed one it goes from 1 to 0, which deletes
        // the adder.
        adder->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Any nonzero value locks. Each lock needs its own unlock before the server may go.
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
};

Factory g_factory;

} // namespace

QEL_COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TestAdder) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

QEL_COM_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }
