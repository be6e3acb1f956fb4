#include "qelplat/com.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "builtinclasses.h"
#include "filename.h"
#include "qelplat/memory.h"
#include "qelplat/registry.h"

namespace win {
namespace {

// --- state -------------------------------------------------------------------

struct ThreadState {
    // Nesting depth of CoInitializeEx on this thread; zero means not initialised.
    int count = 0;
    // The apartment bit of the first initialisation; nested calls must agree with it.
    DWORD mode = 0;
};
thread_local ThreadState t_com;

struct Server {
    std::string path;
    void* handle = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    int callsInFlight = 0; // DllGetClassObject calls running outside the lock
};

// The table owns one reference to `object`, taken on registration and dropped by
// CoRevokeClassObject.
struct RegisteredClass {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    IUnknown* object;
};

// Calls into servers and class objects are made without holding the lock
// (they may create objects themselves); it is recursive because loading a
// server runs its initialisers, which may call back into COM.
std::recursive_mutex g_lock;
int g_initialisedThreads = 0;
std::vector<Server> g_servers;
std::vector<RegisteredClass> g_registered;
// Starts at 1, because CoRegisterClassObject stores 0 in the caller's cookie before its later
// checks can fail.
DWORD g_nextCookie = 1;

bool Initialised() { return t_com.count > 0; }

void UnloadUnusedServers() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (auto it = g_servers.begin(); it != g_servers.end();) {
        // The in-flight count is tested first: a server that is just being asked for a class
        // object may report that it has nothing alive, yet its code is still running.
        if (it->callsInFlight == 0 && it->canUnloadNow && it->canUnloadNow() == S_OK) {
            ::dlclose(it->handle);
            // erase returns the element after the removed one, so the iterator must not be
            // advanced as well.
            it = g_servers.erase(it);
        } else {
            ++it;
        }
    }
}

// --- text ----------------------------------------------------------------

using Text = std::vector<WCHAR>; // zero-terminated

// Widens one char to one unit without a code page, so it suits only ASCII such as GUID text and
// fixed key names.
Text Ascii(const std::string& s) {
    Text t(s.begin(), s.end());
    t.push_back(0);
    return t;
}

// Drops the terminator of `a` and keeps that of `b`, so `a` must not be empty. Joining "X" (2
// units) and "\CLSID" (7 units) gives 8 units.
Text Join(Text a, const Text& b) {
    a.pop_back();
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Text Copy(const WCHAR* s) {
    Text t;
    for (; *s; ++s) t.push_back(*s);
    t.push_back(0);
    return t;
}

Text ClassKey(REFCLSID clsid) { return Ascii("CLSID\\" + GuidToString(clsid)); }

// The default string of <classes>\<key>.
LSTATUS ReadClassesDefault(const Text& key, Text& value, HKEY classes = HKEY_CLASSES_ROOT) {
    DWORD bytes = 0;
    LSTATUS rc = RegGetValueW(classes, key.data(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    while (rc == ERROR_SUCCESS) {
        value.assign(bytes / 2 + 1, 0);
        rc = RegGetValueW(classes, key.data(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
        if (rc == ERROR_SUCCESS) {
            value.resize(bytes / 2);
            if (value.empty() || value.back() != 0) value.push_back(0);
            return ERROR_SUCCESS;
        }
        if (rc == ERROR_MORE_DATA) rc = ERROR_SUCCESS; // grew meanwhile: again
    }
    return rc;
}

// Call it only with a failed status. An absent key or a value of another type becomes the caller's
// `missing` code; other errors are reported as a registry read failure.
HRESULT RegistryReadResult(LSTATUS rc, HRESULT missing) {
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_UNSUPPORTED_TYPE ? missing : REGDB_E_READREGDB;
}

// A program id is one key name: not empty, no backslash.
template <typename Char>
bool IsProgIdText(const Char* progId) {
    if (!progId || !*progId) return false;
    for (const Char* p = progId; *p; ++p)
        if (*p == '\\') return false;
    return true;
}

// Copies the terminator too. The result comes from the task allocator and belongs to the caller;
// null means that the allocation failed.
LPOLESTR TaskCopy(const Text& text) {
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(text.size() * sizeof(WCHAR)));
    if (out) std::copy(text.begin(), text.end(), out);
    return out;
}

// --- servers -----------------------------------------------------------------

// Finds or loads the server of `path`; marks a call in flight on success.
HRESULT AcquireServer(const std::string& path, PFN_DllGetClassObject& get) {
    // The lock stays held through dlopen and the insertion, so two threads asking for the same
    // path do not both load it.
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (Server& s : g_servers) {
        if (s.path == path) {
            ++s.callsInFlight;
            get = s.getClassObject;
            return S_OK;
        }
    }
    // RTLD_NOW makes unresolved symbols fail here instead of in a later call. RTLD_LOCAL keeps the
    // server's exports, whose names are the same in each server, from serving other libraries.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "qelplatform: cannot load in-process server %s: %s\n", path.c_str(), why ? why : "");
        return CO_E_DLLNOTFOUND;
    }
    auto entry = reinterpret_cast<PFN_DllGetClassObject>(::dlsym(handle, "DllGetClassObject"));
    if (!entry) {
        std::fprintf(stderr, "qelplatform: in-process server %s exports no DllGetClassObject\n", path.c_str());
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    Server s;
    s.path = path;
    s.handle = handle;
    s.getClassObject = entry;
    s.canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(::dlsym(handle, "DllCanUnloadNow"));
    // Starts at 1 for the caller's own call, so that another thread's CoFreeUnusedLibraries cannot
    // close the library before DllGetClassObject has run. Each success needs one ReleaseServer.
    s.callsInFlight = 1;
    g_servers.push_back(std::move(s));
    get = entry;
    return S_OK;
}

// Looks the server up by path again, since g_servers may have grown or shrunk during the call and
// an earlier pointer into it could dangle.
void ReleaseServer(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (Server& s : g_servers)
        if (s.path == path) --s.callsInFlight;
}

// Reads the path from CLSID\{...}\InprocServer32, converts it to a file name, and calls the server
// between AcquireServer and ReleaseServer. The server's own result is passed on unchanged.
HRESULT InprocClassObject(REFCLSID clsid, REFIID riid, void** object) {
    Text path;
    if (LSTATUS rc = ReadClassesDefault(Join(ClassKey(clsid), Ascii("\\InprocServer32")), path))
        return RegistryReadResult(rc, REGDB_E_CLASSNOTREG);
    if (path.size() <= 1) return REGDB_E_CLASSNOTREG;
    std::string file;
    // The terminator is left out of the length, because the conversion would otherwise make it
    // part of the name.
    if (!detail::FileNameFromWide(path.data(), path.size() - 1, file)) {
        std::fprintf(stderr, "qelplatform: the in-process server of %s has no valid file name\n",
                     GuidToString(clsid).c_str());
        return CO_E_DLLNOTFOUND;
    }
    PFN_DllGetClassObject get = nullptr;
    if (HRESULT hr = AcquireServer(file, get); FAILED(hr)) return hr;
    HRESULT hr = get(clsid, riid, object);
    ReleaseServer(file);
    return hr;
}

// A class object registered in this process for one of `context`, with a
// reference for the caller; null when there is none.
IUnknown* RegisteredClassObject(REFCLSID clsid, DWORD context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (const RegisteredClass& r : g_registered) {
        // Any shared context bit is enough, and the earliest matching registration wins.
        if (r.clsid == clsid && (r.context & context)) {
            // The reference is taken under the lock: a concurrent CoRevokeClassObject could
            // otherwise release the last one first.
            r.object->AddRef();
            return r.object;
        }
    }
    return nullptr;
}

} // namespace

// --- identifiers as text -----------------------------------------------------

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    // Null text is a success that yields CLSID_NULL.
    if (!text) return S_OK;
    // A leading brace selects GUID syntax; other text is looked up as a program id. Failures of
    // either kind become CO_E_CLASSSTRING, so a registry read error is not told apart here.
    if (text[0] == '{') return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
    return SUCCEEDED(CLSIDFromProgID(text, clsid)) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    *iid = IID_NULL;
    if (!text) return S_OK;
    return GuidFromString(text, iid) ? S_OK : E_INVALIDARG;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!clsid || !progId) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    // The text becomes part of a key path, so "A\B" would reach a nested key instead of one
    // program id.
    if (!IsProgIdText(progId)) return CO_E_CLASSSTRING;
    Text value;
    if (LSTATUS rc = ReadClassesDefault(Join(Copy(progId), Ascii("\\CLSID")), value))
        return RegistryReadResult(rc, CO_E_CLASSSTRING);
    return GuidFromString(value.data(), clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    Text value;
    if (LSTATUS rc = ReadClassesDefault(Join(ClassKey(clsid), Ascii("\\ProgID")), value))
        return RegistryReadResult(rc, REGDB_E_CLASSNOTREG);
    // An empty default value counts as no program id.
    if (value.size() <= 1) return REGDB_E_CLASSNOTREG;
    *progId = TaskCopy(value);
    return *progId ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = TaskCopy(Ascii(GuidToString(clsid)));
    return *text ? S_OK : E_OUTOFMEMORY;
}

// Class and interface ids share one GUID type, so the same formatting serves both.
HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

// --- initialisation ---------------------------------------------------------

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    constexpr DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (reserved || (coInit & ~known)) return E_INVALIDARG;
    // Only the apartment bit is kept and compared; the other known flags are accepted without
    // effect on the mode.
    const DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    // A nested call only raises this thread's count, and its S_FALSE still needs a matching
    // CoUninitialize. RPC_E_CHANGED_MODE adds nothing to be undone.
    if (t_com.count > 0) {
        if (mode != t_com.mode) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    t_com.count = 1;
    t_com.mode = mode;
    ++g_initialisedThreads;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    // An unmatched call stops at the zero test, so the count cannot go negative. With a count of 2
    // the first call leaves 1 and returns; the second goes on to the shared count.
    if (t_com.count == 0 || --t_com.count > 0) return;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // The last initialised thread triggers the unloading. That takes g_lock a second time, which
    // the recursive mutex permits.
    if (--g_initialisedThreads == 0) UnloadUnusedServers();
}

// --- objects ----------------------------------------------------------------

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, COSERVERINFO* serverInfo, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!Initialised()) return CO_E_NOTINITIALIZED;
    if (serverInfo || !(clsContext & CLSCTX_ALL)) return E_INVALIDARG;
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (IUnknown* registered = RegisteredClassObject(clsid, clsContext)) {
        hr = registered->QueryInterface(riid, object);
        registered->Release();
    } else if (clsContext & CLSCTX_INPROC_SERVER) {
        if (!detail::BuiltinClassObject(clsid, riid, object, hr)) hr = InprocClassObject(clsid, riid, object);
    }
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    void* factory = nullptr;
    // The initialisation and context checks happen in this call, so their errors come back from
    // here.
    HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, &factory);
    if (FAILED(hr)) return hr;
    auto* classFactory = static_cast<IClassFactory*>(factory);
    hr = classFactory->CreateInstance(outer, riid, object);
    // The factory is needed only for this one creation and is released whether or not that
    // succeeded.
    classFactory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD, DWORD* cookie) {
    if (!classObject || !cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!Initialised()) return CO_E_NOTINITIALIZED;
    if (!(clsContext & CLSCTX_ALL)) return E_INVALIDARG;
    // Taken before the lock, so that the object's code does not run while g_lock is held.
    classObject->AddRef();
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    *cookie = g_nextCookie++;
    g_registered.push_back(RegisteredClass{*cookie, clsid, clsContext, classObject});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        for (auto it = g_registered.begin(); it != g_registered.end(); ++it) {
            if (it->cookie == cookie) {
                // Only the pointer is taken out under the lock. Release follows after the block,
                // as it may destroy the object and run code that calls back into COM.
                object = it->object;
                g_registered.erase(it);
                break;
            }
        }
    }
    if (!object) return E_INVALIDARG;
    object->Release();
    return S_OK;
}

void CoFreeUnusedLibraries() { UnloadUnusedServers(); }

// --- registration -----------------------------------------------------------

namespace {

HRESULT FromRegistry(LSTATUS rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(rc)); }

// 8-bit text (active code page) as the default value of <classes>\<key>.
HRESULT WriteClassesDefault(HKEY classes, const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    LSTATUS rc = RegCreateKeyExA(classes, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            DWORD(value.size() + 1));
        RegCloseKey(k);
    }
    return FromRegistry(rc);
}

// Removes the program id key of the class registered under `clsid` in
// `classes`, if it names this class there.
HRESULT RemoveProgId(HKEY classes, REFCLSID clsid) {
    Text progId;
    LSTATUS rc = ReadClassesDefault(Join(ClassKey(clsid), Ascii("\\ProgID")), progId, classes);
    // A class without a usable program id has nothing to remove, which is a success.
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_UNSUPPORTED_TYPE) return S_OK;
    if (rc) return FromRegistry(rc);
    if (!IsProgIdText(progId.data())) return S_OK;
    Text named;
    rc = ReadClassesDefault(Join(progId, Ascii("\\CLSID")), named, classes);
    CLSID namedClsid;
    // The key goes only if its CLSID entry points back to this class. If another class has since
    // taken over the program id, its key stays.
    if (rc || !GuidFromString(named.data(), &namedClsid) || namedClsid != clsid) return S_OK;
    rc = RegDeleteTreeW(classes, progId.data());
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(rc);
}

HRESULT RegisterIn(HKEY classes, REFCLSID clsid, const char* progId, const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    if (std::string file; !detail::FileNameFromAnsi(path, file))
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    const bool hasProgId = progId && *progId;
    if (hasProgId && !IsProgIdText(progId)) return E_INVALIDARG;
    if (HRESULT hr = RemoveProgId(classes, clsid); FAILED(hr)) return hr;
    const std::string classKey = "CLSID\\" + GuidToString(clsid);
    if (hasProgId) {
        if (HRESULT hr = WriteClassesDefault(classes, classKey + "\\ProgID", progId); FAILED(hr)) return hr;
        if (HRESULT hr = WriteClassesDefault(classes, std::string(progId) + "\\CLSID", GuidToString(clsid)); FAILED(hr))
            return hr;
    } else {
        LSTATUS rc = RegDeleteTreeA(classes, (classKey + "\\ProgID").c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return FromRegistry(rc);
    }
    return WriteClassesDefault(classes, classKey + "\\InprocServer32", path);
}

HRESULT UnregisterIn(HKEY classes, REFCLSID clsid) {
    // Reads ProgID below the class key, so it has to come before that key is deleted.
    if (HRESULT hr = RemoveProgId(classes, clsid); FAILED(hr)) return hr;
    LSTATUS rc = RegDeleteTreeW(classes, ClassKey(clsid).data());
    // Deleting what is already absent succeeds, so unregistering can be repeated.
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(rc);
}

// Runs `f` with HKEY_CURRENT_USER\Software\Classes, made when missing.
template <typename F>
HRESULT WithUserClasses(F&& f) {
    HKEY classes = nullptr;
    LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &classes, nullptr);
    if (rc) return FromRegistry(rc);
    // The key is open only during this call; `f` must not keep the handle.
    const HRESULT hr = f(classes);
    RegCloseKey(classes);
    return hr;
}

} // namespace

HRESULT RegisterInprocServer(REFCLSID clsid, const char* progId, const char* path) {
    return RegisterIn(HKEY_CLASSES_ROOT, clsid, progId, path);
}

HRESULT UnregisterInprocServer(REFCLSID clsid) { return UnregisterIn(HKEY_CLASSES_ROOT, clsid); }

HRESULT RegisterInprocServerForUser(REFCLSID clsid, const char* progId, const char* path) {
    return WithUserClasses([&](HKEY classes) { return RegisterIn(classes, clsid, progId, path); });
}

HRESULT UnregisterInprocServerForUser(REFCLSID clsid) {
    return WithUserClasses([&](HKEY classes) { return UnregisterIn(classes, clsid); });
}

} // namespace win
