// The component object model of the platform: interface identities, the
// two base interfaces, per-thread initialisation and the creation of
// objects served by registered in-process servers.
//
// An in-process server is a shared object registered in the classes hive
// of the registry:
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32  (default) = path of the shared object
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID          (default) = program id
//   HKEY_CLASSES_ROOT\<program id>\CLSID            (default) = {clsid}
// It is loaded on first use and asked for its class object through the
// function it exports under C linkage:
//   extern "C" win::HRESULT DllGetClassObject(const win::CLSID&, const win::IID&, void**);
// and optionally
//   extern "C" win::HRESULT DllCanUnloadNow();   // S_OK when no object is alive
// (QEL_COM_EXPORT marks such a function as exported). A server stays loaded
// until the last initialised thread calls CoUninitialize, and even then only
// when DllCanUnloadNow answers S_OK, so that objects still held never lose
// their code.
//
// Interfaces are classes whose first three virtual functions are
// QueryInterface, AddRef and Release, in that order, with the platform's
// ordinary calling convention; further methods follow in declaration order.
// Interfaces have no virtual destructor (it would take a slot); objects
// delete themselves in Release.
#pragma once

#include "guid.h"
#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

#define QEL_COM_EXPORT extern "C" __attribute__((visibility("default")))

namespace win {

using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr CLSID CLSID_NULL = GUID_NULL;
constexpr IID IID_NULL = GUID_NULL;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct VARIANT;

// The automation interface of objects that scripts reach by name. Objects
// of the platform offer it for their variants (VT_DISPATCH) and answer its
// methods with E_NOTIMPL: nothing here calls by name.
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, void** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, LONG* ids) = 0;
    virtual HRESULT Invoke(LONG id, REFIID riid, LCID lcid, WORD flags, void* params, VARIANT* result, void* exception,
                           UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
public:
    // Slot 3: a new object of the class, asked for `riid`. `outer` is the
    // controlling object when aggregating (most classes refuse it with
    // CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    // Slot 4: keeps the server loaded while locked.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

using PFN_DllGetClassObject = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using PFN_DllCanUnloadNow = HRESULT (*)();

// Results of the class registration.
constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151u);

// Thread modes of CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Class contexts.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Flags of CoRegisterClassObject.
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

// Server information of CoGetClassObject; only null is accepted.
struct COSERVERINFO;

// --- identifiers as text ----------------------------------------------------

// "{...}" gives that identifier; any other text is taken as a program id.
// Null text gives CLSID_NULL. Bad or unknown text: CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// "{...}" only; anything else: E_INVALIDARG. Null text gives IID_NULL.
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// The class registered under HKEY_CLASSES_ROOT\<progId>\CLSID.
// Unknown program id (or a bad class id stored there): CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The program id registered for the class, in memory of the task
// allocator (CoTaskMemFree). REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// The braced text of the identifier, in memory of the task allocator.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

// --- initialisation ---------------------------------------------------------

// Counts per thread. The first call on a thread gives S_OK, further calls
// with the same mode S_FALSE (each needs its CoUninitialize), a call with
// the other mode RPC_E_CHANGED_MODE (not counted). Unknown flags or a
// non-null `reserved`: E_INVALIDARG.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved); // apartment mode
// Undoes one successful CoInitializeEx of this thread; without one it does
// nothing. When the last initialised thread of the process leaves, servers
// whose DllCanUnloadNow answers S_OK are unloaded.
void CoUninitialize();

// --- objects ----------------------------------------------------------------

// Without CoInitializeEx on the calling thread both give
// CO_E_NOTINITIALIZED. A class that is not registered for one of the given
// contexts gives REGDB_E_CLASSNOTREG (REGDB_E_READREGDB when the classes
// hive cannot be read); a server that cannot be loaded
// CO_E_DLLNOTFOUND; one without DllGetClassObject CO_E_ERRORINDLL. A null
// `object` gives E_POINTER; otherwise *object is null on every failure.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, COSERVERINFO* serverInfo, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** object);

// A class object made available to this process without a server in the
// registry (as a running local server registers its factories). It is
// found first by CoGetClassObject for an overlapping context and held
// (AddRef) until revoked. `cookie` identifies the registration.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// Unloads the servers whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// --- registration -----------------------------------------------------------

// Writes the registry entries of an in-process server (see the top of this
// file): `path` is the shared object (8-bit file name), `progId` may be
// null or empty for a class without program id. Result S_OK, or the
// registry error as HRESULT_FROM_WIN32.
HRESULT RegisterInprocServer(REFCLSID clsid, const char* progId, const char* path);
// Removes HKEY_CLASSES_ROOT\CLSID\{clsid} with everything below it and the
// program id key that names this class. S_OK also when nothing was there.
HRESULT UnregisterInprocServer(REFCLSID clsid);
// The same for the current user alone: the entries are written to and
// removed from HKEY_CURRENT_USER\Software\Classes, which HKEY_CLASSES_ROOT
// shows over the machine's.
HRESULT RegisterInprocServerForUser(REFCLSID clsid, const char* progId, const char* path);
HRESULT UnregisterInprocServerForUser(REFCLSID clsid);

} // namespace win

QEL_PLATFORM_API_END
