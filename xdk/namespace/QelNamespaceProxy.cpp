/*
 * Forwards calls to the namespace service over COM and converts between the library's strings and
 * longs and the service's types. Connect creates the object registry, asks it for the namespace
 * object by name and queries that for a second interface; both are held until Disconnect or
 * destruction. The public calls test the interface they need and answer E_FAIL when it is missing,
 * so Connect or Attach must come first. A second proxy wraps the response object that RunCommand
 * can hand to the service.
 */
#include "namespace/QelNamespaceProxy.h"

#include "environment/QelMessages.h"
#include "namespace/QelParam.h"
#include "namespace/QelProperty.h"
#include "qelplat/com.h"
#include "qelplat/memory.h"
#include "qelplat/ui.h"
#include "qelcontract/QelContract.h"

namespace {

// Message ids of the two connection failures.
constexpr unsigned int kMsgNoNamespaceAccess = 973;
constexpr unsigned int kMsgNoResponseObject = 974;

// A parent chain longer than this is taken to be a loop.
constexpr int kMaxWindowDepth = 256;

// The identifiers of the service, converted from their texts.
struct ServiceIds {
    win::CLSID namespaceClass;
    win::CLSID objectsClass;
    win::CLSID responseClass;
    win::IID namespaceInterface;
    win::IID objectsInterface;
    win::IID responseInterface;
};

// Converts the identifier texts in their fixed order; the first failing
// conversion's result.
win::HRESULT ConvertServiceIds(ServiceIds& ids) {
    struct Conversion {
        const char* text;
        win::GUID* id;
        bool isClass;
    };
    const Conversion conversions[] = {
        {kQelNamespaceClassText, &ids.namespaceClass, true},
        {kQelNamespaceObjectsClassText, &ids.objectsClass, true},
        {kQelResponseClassText, &ids.responseClass, true},
        {kQelNamespaceInterfaceText, &ids.namespaceInterface, false},
        {kQelNamespaceObjectsInterfaceText, &ids.objectsInterface, false},
        {kQelResponseInterfaceText, &ids.responseInterface, false},
    };
    for (const Conversion& conversion : conversions) {
        CQelString text(conversion.text);
        // A text that could not be allocated would convert to the null
        // identifier.
        if (text.IsNull()) return win::E_OUTOFMEMORY;
        // The two kinds of identifier need different functions: CLSIDFromString also accepts a
        // ProgID, IIDFromString only the text form of the identifier.
        win::HRESULT hr =
            conversion.isClass ? win::CLSIDFromString(text, conversion.id) : win::IIDFromString(text, conversion.id);
        // The first failure ends the loop and leaves the later identifiers unset, so callers use
        // `ids` only after success.
        if (win::FAILED(hr)) return hr;
    }
    return win::S_OK;
}

// A class counts as registered when a ProgID is found for it. CoTaskMemFree accepts null, so the
// text is freed without a test.
bool HasProgId(const win::CLSID& clsid) {
    win::LPOLESTR progId = nullptr;
    win::HRESULT hr = win::ProgIDFromCLSID(clsid, &progId);
    win::CoTaskMemFree(progId);
    return hr == win::S_OK;
}

// The object registry of the service, or null.
win::ComPtr<IQelObjectRegistry> CreateObjectRegistry() {
    win::ComPtr<IQelObjectRegistry> registry;
    win::HRESULT hr =
        win::CoCreateInstance(CLSID_QelObjectRegistry, nullptr,
                              win::CLSCTX_INPROC_SERVER | win::CLSCTX_INPROC_HANDLER | win::CLSCTX_LOCAL_SERVER,
                              IID_IQelObjectRegistry, registry.OutVoid());
    // Callers test just the pointer and answer E_POINTER; the creation's own code goes no further
    // than this.
    if (win::FAILED(hr)) registry.Reset();
    return registry;
}

// Asks the registry for a named object. A failure (or a success without
// an object) shows `messageId` with the error's text and leaves no object.
template <class T>
win::HRESULT GetNamedObject(IQelObjectRegistry& registry, const char* name, const win::IID& iid,
                            const win::CLSID& clsid, unsigned int messageId, win::ComPtr<T>& object) {
    CQelString objectName(name);
    void** slot = object.OutVoid();
    // A name that could not be allocated becomes E_OUTOFMEMORY before the registry is asked, so
    // the registry is not called with a null name.
    win::HRESULT hr = objectName.IsNull() ? win::E_OUTOFMEMORY : registry.GetNamedObject(objectName, iid, clsid, slot);
    if (win::SUCCEEDED(hr) && !object) hr = win::E_POINTER;
    if (win::FAILED(hr)) {
        object.Reset();
        // The message box returns only when the user closes it, so the caller waits here and has
        // no need to report the failure again.
        QelShowMessage(messageId, QelErrorTextLocalized(hr), win::MB_OK);
    }
    return hr;
}

QelWindow CallerWindow() { return QelWindowFrom(GetCallerWindow()); }

} // namespace

win::HWND GetCallerWindow() {
    // A window stored by the host wins. Otherwise the search starts at the foreground window and
    // climbs through the parents to the topmost one. The result is null when there is no
    // foreground window, and after 256 steps the window reached by then is used.
    if (win::HWND stored = GetGlobalCallerWindow()) return stored;
    win::HWND window = win::GetForegroundWindow();
    for (int depth = 0; window && depth < kMaxWindowDepth; ++depth) {
        win::HWND parent = win::GetParent(window);
        if (!parent) break;
        window = parent;
    }
    return window;
}

bool IsServiceInstalled() {
    // Only the registration of two classes is looked up; no object is created and the service is
    // not started. Identifiers that cannot be converted count as not installed.
    ServiceIds ids{};
    if (win::FAILED(ConvertServiceIds(ids))) return false;
    return HasProgId(ids.namespaceClass) && HasProgId(ids.responseClass);
}

win::HRESULT CreateResponseObject(IQelResponseObject** object) {
    if (!object) return win::E_INVALIDARG;
    *object = nullptr;
    ServiceIds ids{};
    win::HRESULT hr = ConvertServiceIds(ids);
    if (win::FAILED(hr)) return hr;
    win::ComPtr<IQelObjectRegistry> registry = CreateObjectRegistry();
    if (!registry) return win::E_POINTER;
    win::ComPtr<IQelResponseObject> response;
    // The result is not passed on: a failed lookup has already shown its message. S_OK from this
    // function therefore means that the registry could be created, and callers must still test
    // *object for null.
    GetNamedObject(*registry.Get(), kQelResponseObjectName, ids.responseInterface, ids.responseClass,
                   kMsgNoResponseObject, response);
    *object = response.Detach();
    return win::S_OK;
}

// --- CQelNamespaceProxy -------------------------------------------------------------

CQelNamespaceProxy::CQelNamespaceProxy() = default;

CQelNamespaceProxy::~CQelNamespaceProxy() {
    // Disconnect answers E_FAIL when only one interface was held, which does not matter here
    // because it releases that one as well.
    if (m_pNamespace || m_pNamespaceObjects) (void)Disconnect();
}

void CQelNamespaceProxy::ReleaseInterfaces() {
    m_pNamespace.Reset();
    m_pNamespaceObjects.Reset();
}

void CQelNamespaceProxy::Attach(IQelNamespace* ns, IQelNamespaceObjects* objects) {
    ReleaseInterfaces();
    m_pNamespace.Attach(ns);
    m_pNamespaceObjects.Attach(objects);
}

win::HRESULT CQelNamespaceProxy::Connect() {
    // Connecting again drops the earlier connection first. If only the namespace interface was
    // held, Disconnect answers E_FAIL and this call ends with it; both members are empty by then,
    // so the next call starts afresh.
    if (m_pNamespace) {
        win::HRESULT hr = Disconnect();
        if (win::FAILED(hr)) return hr;
    }
    // Covers the case the test above does not see, where only the second interface is held.
    ReleaseInterfaces();
    ServiceIds ids{};
    win::HRESULT hr = ConvertServiceIds(ids);
    if (win::FAILED(hr)) return hr;

    win::ComPtr<IQelObjectRegistry> registry = CreateObjectRegistry();
    if (!registry) return win::E_POINTER;
    // The interfaces are collected in locals and moved to the members once both are there, so a
    // failed Connect leaves the proxy disconnected rather than half connected.
    win::ComPtr<IQelNamespace> ns;
    hr = GetNamedObject(*registry.Get(), kQelNamespaceObjectName, ids.namespaceInterface, ids.namespaceClass,
                        kMsgNoNamespaceAccess, ns);
    if (win::FAILED(hr)) return hr;
    win::ComPtr<IQelNamespaceObjects> objects;
    // The second interface is queried from the object just found, so both members refer to the
    // same service object.
    hr = ns.As(ids.objectsInterface, objects);
    registry.Reset();
    // Nothing stays held when the second interface is refused.
    if (win::FAILED(hr) || !objects) return win::FAILED(hr) ? hr : win::E_NOINTERFACE;
    m_pNamespace = std::move(ns);
    m_pNamespaceObjects = std::move(objects);
    return win::S_OK;
}

win::HRESULT CQelNamespaceProxy::Disconnect() {
    // This has to be read before the release, which empties both members.
    bool both = m_pNamespace && m_pNamespaceObjects;
    // Whatever is held is released, also when only one interface is.
    ReleaseInterfaces();
    return both ? win::S_OK : win::E_FAIL;
}

win::HRESULT CQelNamespaceProxy::ReadProperty(QelWindow window, const CQelString& path, const CQelString& name,
                                              win::LONG& flags, CQelString& value) {
    if (!m_pNamespace) return win::E_FAIL;
    // The service writes its string straight into the slot inside `value`; a null slot means that
    // none could be provided.
    win::BSTR* slot = value.GetBSTRPtr();
    if (!slot) return win::E_OUTOFMEMORY;
    return m_pNamespace->GetProperty(window, path, name, 0, 0, &flags, 0, slot);
}

win::HRESULT CQelNamespaceProxy::GetProperty(CQelProperty& property, const CQelString& path) {
    if (!m_pNamespace) return win::E_FAIL;
    // The property's flags go both ways: the current ones are sent, and what the service leaves
    // there stays in the property.
    win::HRESULT hr = ReadProperty(CallerWindow(), path, property.m_strName, property.m_lFlags, property.m_strValue);
    // A failed read shows only as an empty value, so the one failure callers see is E_FAIL for a
    // missing connection.
    if (win::FAILED(hr)) property.m_strValue = "";
    return win::S_OK;
}

win::HRESULT CQelNamespaceProxy::GetPropertyValue(const CQelString& path, const CQelString& name, CQelString& value,
                                                  long* flags) {
    if (!m_pNamespace) return win::E_FAIL;
    // The service's flags are a win::LONG, so they travel through a local. With null `flags`, 0 is
    // sent and the answer is dropped.
    win::LONG inOut = flags ? static_cast<win::LONG>(*flags) : 0;
    // CQelString's operator& gives the address of the string pointer inside it, not of the object,
    // so the service can fill it directly.
    win::BSTR* slot = &value;
    if (!slot) return win::E_OUTOFMEMORY;
    // Unlike GetProperty, this read passes the no-dialog window and returns the service's own
    // result, so a caller can tell a failed read from an empty value.
    win::HRESULT hr = m_pNamespace->GetProperty(kQelNoDialogWindow, path, name, 0, 0, &inOut, 0, slot);
    if (flags) *flags = inOut;
    return hr;
}

win::HRESULT CQelNamespaceProxy::SetProperty(const CQelProperty& property, const CQelString& path) {
    if (!m_pNamespace) return win::E_FAIL;
    // The counter goes up before the call, so an attempt the service refuses is counted too.
    ++m_changesSent;
    CQelString extra("");
    win::LONG result = 0;
    // The property is const, so the flags are sent from a copy and the returned ones are dropped;
    // SetPropertyValue gives them back to its caller.
    win::LONG flags = property.m_lFlags;
    return m_pNamespace->SetProperty(CallerWindow(), path, property.m_strName, property.m_strValue, extra, &result,
                                     &flags);
}

win::HRESULT CQelNamespaceProxy::SetPropertyValue(const CQelString& path, const CQelString& name,
                                                  const CQelString& value, long* flags) {
    if (!m_pNamespace) return win::E_FAIL;
    ++m_changesSent;
    CQelString extra("");
    win::LONG result = 0;
    win::LONG inOut = flags ? static_cast<win::LONG>(*flags) : 0;
    win::HRESULT hr = m_pNamespace->SetProperty(kQelNoDialogWindow, path, name, value, extra, &result, &inOut);
    if (flags) *flags = inOut;
    return hr;
}

CQelString CQelNamespaceProxy::GetStringPropertyOf(const CQelString& name, const CQelString& path) {
    CQelProperty property(name, 0L);
    // A property that cannot be read is "".
    if (GetProperty(property, path) != 0) return CQelString("");
    return property.GetString();
}

CQelString CQelNamespaceProxy::GetNamespaceTypeOf(const CQelString& path) {
    return GetStringPropertyOf(CQelString(qelcontract::prop::kNamespaceType), path);
}

win::HRESULT CQelNamespaceProxy::GetObject(const CQelString& path, IQelNamespaceItem** item) {
    // Object lookups go through the second interface, so that is the pointer to test here.
    if (!m_pNamespaceObjects) return win::E_FAIL;
    if (!item) return win::E_INVALIDARG;
    *item = nullptr;
    ++m_changesSent;
    return m_pNamespaceObjects->GetObject(CallerWindow(), path, item);
}

// The object is fetched only to see whether there is one and is released on return. False can also
// mean that there is no connection, so it does not prove the path missing.
bool CQelNamespaceProxy::Exists(const CQelString& path) {
    win::ComPtr<IQelNamespaceItem> item;
    win::HRESULT hr = GetObject(path, item.ReleaseAndGetAddressOf());
    return win::SUCCEEDED(hr) && item;
}

win::HRESULT CQelNamespaceProxy::GetChildCountOf(const CQelString& path, long& count) {
    // The count stays -1 on every failing path, which keeps a failure apart from an item with 0
    // children.
    count = -1;
    win::ComPtr<IQelNamespaceItem> item;
    win::HRESULT hr = GetObject(path, item.ReleaseAndGetAddressOf());
    if (win::FAILED(hr) || !item) return win::FAILED(hr) ? hr : win::E_POINTER;
    win::ComPtr<win::IUnknown> auxiliary;
    // The auxiliary object is not used and is released at once, but the count is read only if this
    // request succeeds.
    hr = item->GetAuxiliaryObject(0, auxiliary.ReleaseAndGetAddressOf());
    auxiliary.Reset();
    if (win::FAILED(hr)) return hr;
    win::LONG children = -1;
    hr = item->GetChildCount(0, &children);
    if (win::SUCCEEDED(hr)) count = children;
    return hr;
}

win::HRESULT CQelNamespaceProxy::GetFirstChildName(const CQelString& path, CQelString& name) {
    if (!m_pNamespace) return win::E_FAIL;
    win::BSTR* slot = &name;
    if (!slot) return win::E_OUTOFMEMORY;
    return m_pNamespace->GetFirstChild(CallerWindow(), path, slot);
}

// The proxy keeps no position: the service finds the next child from the name of the current one,
// so a loop passes the previous result back with the same `path`.
win::HRESULT CQelNamespaceProxy::GetNextChildName(const CQelString& path, const CQelString& current, CQelString& name) {
    if (!m_pNamespace) return win::E_FAIL;
    // `current` may be `name` itself: keep its text for the call.
    CQelString currentName(current);
    win::BSTR* slot = &name;
    if (!slot) return win::E_OUTOFMEMORY;
    return m_pNamespace->GetNextChild(CallerWindow(), path, currentName, slot);
}

// The window comes from the caller instead of GetCallerWindow, because a command carries its own.
// `params` has to offer `maxParams` slots, which the service uses directly.
win::HRESULT CQelNamespaceProxy::RunCommand(long window, const CQelString& path, const CQelString& opCode, long flags,
                                            CQelResponseObjectProxy* response, long maxParams, long* actualParams,
                                            unsigned short** params) {
    if (!m_pNamespace) return win::E_FAIL;
    ++m_changesSent;
    // Without a response proxy the service receives a null response object.
    IQelResponseObject* responseObject = response ? response->GetObject() : nullptr;
    // The count is in-out: it is sent with its current value and copied back whatever the result.
    // With null `actualParams`, 0 is sent.
    win::LONG actual = actualParams ? static_cast<win::LONG>(*actualParams) : 0;
    win::HRESULT hr =
        m_pNamespace->RunCommand(static_cast<QelWindow>(window), path, opCode, static_cast<win::LONG>(flags),
                                 responseObject, static_cast<win::LONG>(maxParams), &actual, params);
    if (actualParams) *actualParams = actual;
    return hr;
}

win::HRESULT CQelNamespaceProxy::Flush(const CQelString& path, long one, long mode, const CQelString& extra) {
    if (!m_pNamespace) return win::E_FAIL;
    ++m_changesSent;
    // A null text is sent as "", so the service does not have to handle null for this argument.
    CQelString extraText(extra.IsNull() ? CQelString("") : extra);
    return m_pNamespace->Flush(CallerWindow(), path, static_cast<win::LONG>(one), static_cast<win::LONG>(mode),
                               extraText);
}

win::HRESULT CQelNamespaceProxy::GetMenu(const CQelString& path, IQelMenuItem** menu) {
    if (!m_pNamespace) return win::E_FAIL;
    if (!menu) return win::E_INVALIDARG;
    *menu = nullptr;
    // Fetching a menu raises the counter, as GetObject does, although neither sends a value to be
    // stored.
    ++m_changesSent;
    return m_pNamespace->GetMenu(CallerWindow(), path, 1, menu);
}

// The selection calls below do not touch m_changesSent.
win::HRESULT CQelNamespaceProxy::AddToSelection(const CQelString& path) {
    if (!m_pNamespace) return win::E_FAIL;
    return m_pNamespace->AddToSelection(CallerWindow(), path);
}

win::HRESULT CQelNamespaceProxy::RemoveFromSelection(const CQelString& path) {
    if (!m_pNamespace) return win::E_FAIL;
    return m_pNamespace->RemoveFromSelection(CallerWindow(), path);
}

win::HRESULT CQelNamespaceProxy::ClearSelection() {
    if (!m_pNamespace) return win::E_FAIL;
    return m_pNamespace->ClearSelection(CallerWindow());
}

win::HRESULT CQelNamespaceProxy::GetFirstSelected(CQelString& path) {
    if (!m_pNamespace) return win::E_FAIL;
    win::BSTR* slot = &path;
    if (!slot) return win::E_OUTOFMEMORY;
    return m_pNamespace->GetFirstSelected(CallerWindow(), slot);
}

win::HRESULT CQelNamespaceProxy::GetNextSelected(const CQelString& current, CQelString& path) {
    if (!m_pNamespace) return win::E_FAIL;
    // `current` and `path` may be the same string in a caller's loop; the copy keeps the old path
    // readable while the service fills the slot.
    CQelString currentPath(current);
    win::BSTR* slot = &path;
    if (!slot) return win::E_OUTOFMEMORY;
    return m_pNamespace->GetNextSelected(CallerWindow(), currentPath, slot);
}

win::HRESULT CQelNamespaceProxy::GetImageList(long window, long kind, HIMAGELIST* imageList) {
    if (!m_pNamespace) return win::E_FAIL;
    return m_pNamespace->GetImageList(static_cast<QelWindow>(window), static_cast<win::LONG>(kind), imageList);
}

win::HRESULT CQelNamespaceProxy::GetIcon(long window, const CQelString& path, long& icon1, long& icon2, long& icon3,
                                         long& icon4) {
    if (!m_pNamespace) return win::E_FAIL;
    // The four values are in-out: the caller's numbers are sent, and whatever the array holds
    // afterwards is copied back, even when the call failed.
    win::LONG values[4] = {static_cast<win::LONG>(icon1), static_cast<win::LONG>(icon2), static_cast<win::LONG>(icon3),
                           static_cast<win::LONG>(icon4)};
    win::HRESULT hr =
        m_pNamespace->GetIcon(static_cast<QelWindow>(window), path, &values[0], &values[1], &values[2], &values[3]);
    icon1 = values[0];
    icon2 = values[1];
    icon3 = values[2];
    icon4 = values[3];
    return hr;
}

// Goes from a path to its item and from there to the item's object. m_pNamespaceObjects is not
// tested here, so the caller must have done so.
win::HRESULT CQelNamespaceProxy::GetItemObjectOf(QelWindow window, const CQelString& path,
                                                 win::ComPtr<IQelItemObject>& object) {
    object.Reset();
    win::ComPtr<IQelNamespaceItem> item;
    win::HRESULT hr = m_pNamespaceObjects->GetObject(window, path, item.ReleaseAndGetAddressOf());
    // S_OK without an object becomes E_POINTER, here and in the next step, so a caller may use the
    // object after S_OK without testing it.
    if (hr == win::S_OK && !item) hr = win::E_POINTER;
    if (hr == win::S_OK) {
        hr = item->GetItemObject(kQelNoDialogWindow, object.ReleaseAndGetAddressOf());
        if (hr == win::S_OK && !object) hr = win::E_POINTER;
    }
    // Another success code also ends with an empty object. Callers must therefore compare with
    // S_OK and not rely on SUCCEEDED.
    if (hr != win::S_OK) object.Reset();
    return hr;
}

// Runs a command on an item addressed by handles instead of by path. The item's object supplies
// two handles as text, the object of "\Workspace" supplies the workspace service, and that service
// receives the handles with the op-code. Any step that fails ends the call before the command is
// sent.
win::HRESULT CQelNamespaceProxy::GetPropertiesByHandle(long window, const CQelString& path, const CQelString& opCode,
                                                       long* flags, long maxParams, long* actualParams,
                                                       unsigned short** params) {
    if (!m_pNamespaceObjects) return win::E_FAIL;
    // Released in the reverse order of their declaration on every return.
    win::ComPtr<IQelItemObject> itemObject;
    win::ComPtr<IQelItemObject> workspaceObject;
    win::ComPtr<IQelWorkspaceService> service;
    win::ComPtr<IQelHandleProperties> handles;

    auto itemWindow = static_cast<QelWindow>(window);
    win::HRESULT hr = GetItemObjectOf(itemWindow, path, itemObject);
    if (hr != win::S_OK) return hr;
    hr = GetItemObjectOf(itemWindow, CQelString("\\Workspace"), workspaceObject);
    if (hr != win::S_OK) return hr;
    hr = workspaceObject->GetWorkspaceService(IID_IQelWorkspaceService, service.OutVoid());
    if (hr != win::S_OK) return hr;
    if (!service) return win::E_FAIL;
    // An item without the handle interface is answered with E_POINTER, whatever code the query
    // gave.
    if (win::FAILED(itemObject.As(IID_IQelHandleProperties, handles)) || !handles) return win::E_POINTER;

    // Slot 0 takes the object handle and slot 1 the project handle, in the order of the names
    // below.
    win::LONG handleValues[2] = {0, 0};
    const char* handleNames[2] = {qelcontract::prop::kWkspcObjectHandle, qelcontract::prop::kWkspcProjectHandle};
    for (int i = 0; i < 2; ++i) {
        CQelString name(handleNames[i]);
        CQelString text;
        if (handles->GetHandleProperty(kQelNoDialogWindow, 0, name, &text) != win::S_OK) return win::E_FAIL;
        // The handles arrive as text and are parsed into numbers.
        handleValues[i] = static_cast<win::LONG>(text.AsLong());
    }

    win::LONG flagsInOut = flags ? static_cast<win::LONG>(*flags) : 0;
    win::LONG actual = actualParams ? static_cast<win::LONG>(*actualParams) : 0;
    win::LONG result = 0;
    // The service takes the project handle first, so the slots are passed in reverse: an object
    // handle "12" and a project handle "7" are sent as 7, 12.
    hr = service->RunCommandByHandle(handleValues[1], handleValues[0], opCode, &flagsInOut, &result,
                                     static_cast<win::LONG>(maxParams), &actual, params);
    // The flags and the count are copied back only once the command was sent; after an earlier
    // return the caller's values are unchanged.
    if (flags) *flags = flagsInOut;
    if (actualParams) *actualParams = actual;
    return hr;
}

win::HRESULT CQelNamespaceProxy::GetPropertiesByHandle(long window, const CQelString& path, const CQelString& opCode,
                                                       long* flags, CQelParam& params) {
    // Exchange supplies the slot limit, the count and the raw text array that the overload above
    // needs, so `params` is filled without the caller handling raw strings.
    return params.Exchange([&](long maximum, long* actual, unsigned short** texts) {
        return GetPropertiesByHandle(window, path, opCode, flags, maximum, actual, texts);
    });
}

bool CQelNamespaceProxy::IsOldNamespace() {
    CQelString root("");
    CQelString major;
    CQelString minor;
    win::LONG flags = 0;
    win::HRESULT hrMajor =
        ReadProperty(CallerWindow(), root, CQelString(qelcontract::prop::kNamespaceVersionMajor), flags, major);
    // The first read may have changed the flags, so they go back to 0 and both reads send the
    // same.
    flags = 0;
    win::HRESULT hrMinor =
        ReadProperty(CallerWindow(), root, CQelString(qelcontract::prop::kNamespaceVersionMinor), flags, minor);
    // A version that cannot be read counts as old, which includes the case without a connection.
    if (win::FAILED(hrMajor) || win::FAILED(hrMinor)) return true;
    long majorVersion = major.AsLong();
    long minorVersion = minor.AsLong();
    // The minor number matters only for major 3: 2.9 and 3.5 are old, 3.6 and 4.0 are not.
    return majorVersion < 3 || (majorVersion == 3 && minorVersion < 6);
}

// --- CQelResponseObjectProxy ------------------------------------------------------

CQelResponseObjectProxy::CQelResponseObjectProxy() = default;

CQelResponseObjectProxy::~CQelResponseObjectProxy() = default;

win::HRESULT CQelResponseObjectProxy::Create() {
    // An object already held is released first, so a failure further down leaves the proxy empty,
    // not with the previous object.
    if (m_pResponse) {
        win::HRESULT hr = Release();
        if (win::FAILED(hr)) return hr;
    }
    win::ComPtr<IQelResponseObject> object;
    win::HRESULT hr = CreateResponseObject(object.ReleaseAndGetAddressOf());
    // CreateResponseObject can succeed with a null object. The proxy is then empty, and its later
    // calls answer E_FAIL.
    if (win::SUCCEEDED(hr)) m_pResponse = std::move(object);
    return hr;
}

// Both proxies then hold the same response object, so a state set through one is seen through the
// other. Sharing from an empty proxy drops the object held here.
void CQelResponseObjectProxy::Share(const CQelResponseObjectProxy& other) { m_pResponse = other.m_pResponse; }

win::HRESULT CQelResponseObjectProxy::Release() {
    if (!m_pResponse) return win::E_FAIL;
    m_pResponse.Reset();
    return win::S_OK;
}

win::HRESULT CQelResponseObjectProxy::GetProperty(const CQelString& name, CQelString& value) {
    if (!m_pResponse) return win::E_FAIL;
    // `name` and `value` may be the same string, so the key is copied before the service writes
    // into the slot.
    CQelString key(name);
    win::BSTR* slot = &value;
    if (!slot) return win::E_OUTOFMEMORY;
    return m_pResponse->GetProperty(0, key, slot);
}

win::HRESULT CQelResponseObjectProxy::SetProperty(const CQelString& name, const CQelString& value) {
    if (!m_pResponse) return win::E_FAIL;
    return m_pResponse->SetProperty(0, name, value);
}

win::HRESULT CQelResponseObjectProxy::SetDisplayed(bool displayed) {
    if (!m_pResponse) return win::E_FAIL;
    return m_pResponse->SetDisplayed(displayed ? win::TRUE : win::FALSE);
}

// There is no separate output: the service's answer is its result code, passed on unchanged.
// E_FAIL also stands for a proxy without an object.
win::HRESULT CQelResponseObjectProxy::WasDisplayed() {
    if (!m_pResponse) return win::E_FAIL;
    return m_pResponse->WasDisplayed();
}

win::HRESULT CQelResponseObjectProxy::SetCancelled(bool cancelled) {
    if (!m_pResponse) return win::E_FAIL;
    return m_pResponse->SetCancelled(cancelled ? win::TRUE : win::FALSE);
}

win::HRESULT CQelResponseObjectProxy::WasCancelled() {
    if (!m_pResponse) return win::E_FAIL;
    return m_pResponse->WasCancelled();
}

// The window is stored in the response object, not in this proxy, so it has to be set again after
// Create has made a new one.
win::HRESULT CQelResponseObjectProxy::SetParentWindow(long window) {
    if (!m_pResponse) return win::E_FAIL;
    return m_pResponse->SetParentWindow(static_cast<QelWindow>(window));
}
