// The one gateway of the library to the namespace service.
//
// CQelNamespaceProxy connects to the service (object registry →
// "QelNamespace" → its second interface), holds its two interfaces and
// offers one small operation per service call. Every operation returns
// the service's 32-bit result unchanged (0 = success); without the
// interface it needs it returns E_FAIL (0x80004005) without calling.
// Paths and names are handed over as system strings; the window passed
// with most calls is GetCallerWindow() at the moment of the call.
//
// CQelResponseObjectProxy does the same for one response object.
#pragma once

#include "environment/QelMessages.h"
#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "namespace/QelNamespaceContract.h"
#include "qelplat/comptr.h"
#include "qelplat/types.h"

class CQelProperty;
class CQelParam;

// The window passed to the service: the stored caller window when there is
// one, otherwise the top-level window of the current foreground window.
QEL_XDK_API win::HWND GetCallerWindow();

// Whether the namespace service is installed: its class identifiers
// convert and both the namespace class and the response class have a
// registered program identifier.
QEL_XDK_API bool IsServiceInstalled();

// A new response object of the service in `object` (null when none). The
// result is E_POINTER when the object registry cannot be created and 0
// otherwise: a refused creation shows message 974 and leaves a null object.
[[nodiscard]] QEL_XDK_API win::HRESULT CreateResponseObject(IQelResponseObject** object);

class CQelResponseObjectProxy;

class QEL_XDK_API CQelNamespaceProxy {
public:
    CQelNamespaceProxy();
    CQelNamespaceProxy(const CQelNamespaceProxy&) = delete;
    CQelNamespaceProxy& operator=(const CQelNamespaceProxy&) = delete;
    // Disconnects when an interface is held.
    virtual ~CQelNamespaceProxy();

    // Connects to the service; on a failure no interface is held. A
    // refused namespace object shows message 973.
    [[nodiscard]] win::HRESULT Connect();
    // Releases what is held; E_FAIL unless both interfaces were held.
    [[nodiscard]] win::HRESULT Disconnect();
    bool IsConnected() const { return m_pNamespace && m_pNamespaceObjects; }

    // Takes over interfaces obtained elsewhere (each may be null),
    // releasing those held before.
    void Attach(IQelNamespace* ns, IQelNamespaceObjects* objects);
    IQelNamespace* GetNamespaceInterface() const { return m_pNamespace.Get(); }
    IQelNamespaceObjects* GetNamespaceObjectsInterface() const { return m_pNamespaceObjects.Get(); }

    // --- properties ---
    // Reads the property's value and flags for `path` (caller window).
    // Any failure of the service gives an empty value and 0.
    [[nodiscard]] win::HRESULT GetProperty(CQelProperty& property, const CQelString& path);
    // Window -1; `flags` may be null (then 0 goes in).
    [[nodiscard]] win::HRESULT GetPropertyValue(const CQelString& path, const CQelString& name, CQelString& value,
                                                long* flags);
    [[nodiscard]] win::HRESULT SetProperty(const CQelProperty& property, const CQelString& path);
    [[nodiscard]] win::HRESULT SetPropertyValue(const CQelString& path, const CQelString& name, const CQelString& value,
                                                long* flags);
    // "NamespaceType" / the named property (flags 0), "" when the read fails.
    CQelString GetNamespaceTypeOf(const CQelString& path);
    CQelString GetStringPropertyOf(const CQelString& name, const CQelString& path);

    // --- items ---
    // The caller releases the item. E_INVALIDARG for a null `item`.
    [[nodiscard]] win::HRESULT GetObject(const CQelString& path, IQelNamespaceItem** item);
    bool Exists(const CQelString& path);
    // `count` is -1 unless the service gives the count.
    [[nodiscard]] win::HRESULT GetChildCountOf(const CQelString& path, long& count);
    [[nodiscard]] win::HRESULT GetFirstChildName(const CQelString& path, CQelString& name);
    [[nodiscard]] win::HRESULT GetNextChildName(const CQelString& path, const CQelString& current, CQelString& name);

    // --- commands ---
    // `params` holds `maxParams` system strings, `*actualParams` in use; the
    // service may overwrite them and the count. `response` may be null.
    [[nodiscard]] win::HRESULT RunCommand(long window, const CQelString& path, const CQelString& opCode, long flags,
                                          CQelResponseObjectProxy* response, long maxParams, long* actualParams,
                                          unsigned short** params);
    // Mode 1 flushes the node, 2 its properties only.
    [[nodiscard]] win::HRESULT Flush(const CQelString& path, long one, long mode, const CQelString& extra);
    // The root entry of the node's context menu; the caller releases it.
    [[nodiscard]] win::HRESULT GetMenu(const CQelString& path, IQelMenuItem** menu);

    // --- global selection ---
    [[nodiscard]] win::HRESULT AddToSelection(const CQelString& path);
    [[nodiscard]] win::HRESULT RemoveFromSelection(const CQelString& path);
    [[nodiscard]] win::HRESULT ClearSelection();
    [[nodiscard]] win::HRESULT GetFirstSelected(CQelString& path);
    [[nodiscard]] win::HRESULT GetNextSelected(const CQelString& current, CQelString& path);

    // --- icons ---
    [[nodiscard]] win::HRESULT GetImageList(long window, long kind, HIMAGELIST* imageList);
    [[nodiscard]] win::HRESULT GetIcon(long window, const CQelString& path, long& icon1, long& icon2, long& icon3,
                                       long& icon4);

    // The batch read by handle: runs `opCode` with the parameters on the
    // item of `path` through the workspace service.
    [[nodiscard]] win::HRESULT GetPropertiesByHandle(long window, const CQelString& path, const CQelString& opCode,
                                                     long* flags, long maxParams, long* actualParams,
                                                     unsigned short** params);
    // The same with the slots of a parameter object.
    [[nodiscard]] win::HRESULT GetPropertiesByHandle(long window, const CQelString& path, const CQelString& opCode,
                                                     long* flags, CQelParam& params);

    // True for a service older than 3.6, and when its version cannot be
    // read.
    bool IsOldNamespace();
    // How many calls that may change what the service holds this proxy has
    // sent (commands, property writes, flushes, items and menus handed
    // out): what the library read before a change of its own holds only
    // while this stays.
    unsigned long long ChangesSent() const { return m_changesSent; }

private:
    // The service's GetProperty of `name` for `path` with `flags` in/out.
    [[nodiscard]] win::HRESULT ReadProperty(QelWindow window, const CQelString& path, const CQelString& name,
                                            win::LONG& flags, CQelString& value);
    // The item object of `path` (IQelNamespaceItem slot 8).
    [[nodiscard]] win::HRESULT GetItemObjectOf(QelWindow window, const CQelString& path,
                                               win::ComPtr<IQelItemObject>& object);
    void ReleaseInterfaces();

    win::ComPtr<IQelNamespace> m_pNamespace;
    win::ComPtr<IQelNamespaceObjects> m_pNamespaceObjects;
    unsigned long long m_changesSent = 0;
};

class QEL_XDK_API CQelResponseObjectProxy {
public:
    CQelResponseObjectProxy();
    CQelResponseObjectProxy(const CQelResponseObjectProxy&) = delete;
    CQelResponseObjectProxy& operator=(const CQelResponseObjectProxy&) = delete;
    // Releases the object if one is held.
    virtual ~CQelResponseObjectProxy();

    // Releases a held object, then asks the service for a new one; keeps it
    // on a non-negative result.
    [[nodiscard]] win::HRESULT Create();
    // Holds another reference to the other's object (none when it holds none).
    void Share(const CQelResponseObjectProxy& other);
    [[nodiscard]] win::HRESULT Release();
    [[nodiscard]] win::HRESULT GetProperty(const CQelString& name, CQelString& value);
    [[nodiscard]] win::HRESULT SetProperty(const CQelString& name, const CQelString& value);
    [[nodiscard]] win::HRESULT SetDisplayed(bool displayed);
    // 0 means yes.
    [[nodiscard]] win::HRESULT WasDisplayed();
    [[nodiscard]] win::HRESULT SetCancelled(bool cancelled);
    // 0 means yes.
    [[nodiscard]] win::HRESULT WasCancelled();
    [[nodiscard]] win::HRESULT SetParentWindow(long window);

    IQelResponseObject* GetObject() const { return m_pResponse.Get(); }

private:
    win::ComPtr<IQelResponseObject> m_pResponse;
};
