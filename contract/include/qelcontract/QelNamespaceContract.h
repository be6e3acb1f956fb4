// The binary contract between the library and the korvane namespace
// service: class and interface identifiers and the interfaces, with every
// method in its fixed vtable slot.
//
// Where this header lives: in contract/ beside the names both sides
// exchange (QelContract.h), shared by the library and by the reference
// namespace service (service/), which is a separate shared object that
// does not link the library. It therefore depends on the platform headers
// only. Plug-ins that include "QelNamespaceContract.h" from the library's
// namespace folder get this header through the one there.
//
// Conventions of every interface below:
// - Slots 0-2 are QueryInterface, AddRef and Release (win::IUnknown); the
//   further methods follow in declaration order. A slot the library never
//   calls is kept as a reserved entry (QEL_CONTRACT_RESERVED) that answers
//   E_NOTIMPL, so that every listed operation sits in its slot.
// - All integers are 32-bit (win::LONG); results are win::HRESULT
//   (0 = success, negative = failure).
// - All text is an OLE Automation system string (win::BSTR). In-strings
//   belong to the caller. An out-string (win::BSTR*) may arrive holding a
//   value; a callee that overwrites a non-null value frees it first with
//   win::SysFreeString, and the caller frees what it receives.
// - Windows are passed as a 32-bit value (QelWindow): the handle of the
//   caller's window, 0 for none, or -1 where the caller asks the service
//   to show no dialog. Window handles, like on the system this contract
//   comes from, carry their identity in their low 32 bits; QelWindowFrom /
//   QelHwndFrom convert.
// - Out-objects are set to null on failure; the caller releases what it
//   receives.
#pragma once

#include <cstdint>

#include "qelplat/com.h"
#include "qelplat/guid.h"
#include "qelplat/types.h"

// The contract's signatures use the platform's image-list handle unqualified.
using win::HIMAGELIST;

using QelWindow = win::LONG;
constexpr QelWindow kQelNoWindow = 0;
constexpr QelWindow kQelNoDialogWindow = -1;

inline QelWindow QelWindowFrom(win::HWND window) {
    return static_cast<QelWindow>(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window)));
}
inline win::HWND QelHwndFrom(QelWindow window) { return win::HwndFromValue(static_cast<std::intptr_t>(window)); }

// A slot the library does not call.
#define QEL_CONTRACT_RESERVED(slot) \
    virtual win::HRESULT Reserved##slot() { return win::E_NOTIMPL; }

// --- identifiers --------------------------------------------------------------

// {761235D1-1C91-11D2-82C6-00C06C005AC0}
constexpr win::CLSID CLSID_QelObjectRegistry = {
    0x761235D1, 0x1C91, 0x11D2, {0x82, 0xC6, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {761235D0-1C91-11D2-82C6-00C06C005AC0}
constexpr win::IID IID_IQelObjectRegistry = {
    0x761235D0, 0x1C91, 0x11D2, {0x82, 0xC6, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {DA9653E0-165E-11D2-82C5-00C06C005AC0}
constexpr win::CLSID CLSID_QelNamespace = {
    0xDA9653E0, 0x165E, 0x11D2, {0x82, 0xC5, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {DA9653DF-165E-11D2-82C5-00C06C005AC0}
constexpr win::IID IID_IQelNamespace = {0xDA9653DF, 0x165E, 0x11D2, {0x82, 0xC5, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {0143F621-1664-11D2-82C5-00C06C005AC0}
constexpr win::CLSID CLSID_QelNamespaceObjects = {
    0x0143F621, 0x1664, 0x11D2, {0x82, 0xC5, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {0143F620-1664-11D2-82C5-00C06C005AC0}
constexpr win::IID IID_IQelNamespaceObjects = {
    0x0143F620, 0x1664, 0x11D2, {0x82, 0xC5, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {1EF72105-4E3E-11D2-895B-00104BB24866}
constexpr win::CLSID CLSID_QelResponseObject = {
    0x1EF72105, 0x4E3E, 0x11D2, {0x89, 0x5B, 0x00, 0x10, 0x4B, 0xB2, 0x48, 0x66}};
// {1EF72104-4E3E-11D2-895B-00104BB24866}
constexpr win::IID IID_IQelResponseObject = {
    0x1EF72104, 0x4E3E, 0x11D2, {0x89, 0x5B, 0x00, 0x10, 0x4B, 0xB2, 0x48, 0x66}};
// {7F261EC9-1998-11D2-82C5-00C06C005AC0}
constexpr win::IID IID_IQelWorkspaceService = {
    0x7F261EC9, 0x1998, 0x11D2, {0x82, 0xC5, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {FF136C7D-2203-11D2-82C7-00C06C005AC0}
constexpr win::IID IID_IQelHandleProperties = {
    0xFF136C7D, 0x2203, 0x11D2, {0x82, 0xC7, 0x00, 0xC0, 0x6C, 0x00, 0x5A, 0xC0}};
// {454766AB-1AB1-456B-B111-06FC573CAC4C}
constexpr win::CLSID CLSID_QelEventService = {
    0x454766AB, 0x1AB1, 0x456B, {0xB1, 0x11, 0x06, 0xFC, 0x57, 0x3C, 0xAC, 0x4C}};
// {4DC8735F-F550-4D8D-8B47-3023A4F83F88}
constexpr win::IID IID_IQelEventService = {
    0x4DC8735F, 0xF550, 0x4D8D, {0x8B, 0x47, 0x30, 0x23, 0xA4, 0xF8, 0x3F, 0x88}};
// {812960B4-1643-4152-BEC2-5C1B4288ADE7}
constexpr win::IID IID_IQelEventSink = {0x812960B4, 0x1643, 0x4152, {0xBE, 0xC2, 0x5C, 0x1B, 0x42, 0x88, 0xAD, 0xE7}};

// The library never asks for the following interfaces by identifier (it
// receives them as results of other calls); their identifiers are the
// reference service's own, so that its objects answer QueryInterface.
// {3C2B7E10-5A41-4C8E-9D53-6E1F0A2B4C71}
constexpr win::IID IID_IQelNamespaceItem = {
    0x3C2B7E10, 0x5A41, 0x4C8E, {0x9D, 0x53, 0x6E, 0x1F, 0x0A, 0x2B, 0x4C, 0x71}};
// {3C2B7E11-5A41-4C8E-9D53-6E1F0A2B4C71}
constexpr win::IID IID_IQelItemObject = {0x3C2B7E11, 0x5A41, 0x4C8E, {0x9D, 0x53, 0x6E, 0x1F, 0x0A, 0x2B, 0x4C, 0x71}};
// {3C2B7E12-5A41-4C8E-9D53-6E1F0A2B4C71}
constexpr win::IID IID_IQelMenuItem = {0x3C2B7E12, 0x5A41, 0x4C8E, {0x9D, 0x53, 0x6E, 0x1F, 0x0A, 0x2B, 0x4C, 0x71}};

// The texts the library converts (in this order) before it connects.
inline constexpr const char* kQelNamespaceClassText = "{DA9653E0-165E-11D2-82C5-00C06C005AC0}";
inline constexpr const char* kQelNamespaceObjectsClassText = "{0143F621-1664-11D2-82C5-00C06C005AC0}";
inline constexpr const char* kQelResponseClassText = "{1EF72105-4E3E-11D2-895B-00104BB24866}";
inline constexpr const char* kQelNamespaceInterfaceText = "{DA9653DF-165E-11D2-82C5-00C06C005AC0}";
inline constexpr const char* kQelNamespaceObjectsInterfaceText = "{0143F620-1664-11D2-82C5-00C06C005AC0}";
inline constexpr const char* kQelResponseInterfaceText = "{1EF72104-4E3E-11D2-895B-00104BB24866}";

// Names of the objects of the object registry.
inline constexpr const char* kQelNamespaceObjectName = "QelNamespace";
inline constexpr const char* kQelResponseObjectName = "QelResponseObject";

class IQelMenuItem;
class IQelNamespaceItem;
class IQelResponseObject;
class IQelEventSink;

// --- object registry ------------------------------------------------------------

class IQelObjectRegistry : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    QEL_CONTRACT_RESERVED(7)
    QEL_CONTRACT_RESERVED(8)
    QEL_CONTRACT_RESERVED(9)
    QEL_CONTRACT_RESERVED(10)
    // Slot 11: the object registered under `name`, of class `clsid`, asked
    // for `iid`.
    virtual win::HRESULT GetNamedObject(win::BSTR name, win::REFIID iid, win::REFCLSID clsid, void** object) = 0;

protected:
    ~IQelObjectRegistry() = default;
};

// --- namespace object -----------------------------------------------------------

class IQelNamespace : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    // Slot 7: reads property `name` of `path` into `value`; `flags` goes in
    // and comes back. `reserved1`, `reserved2` and `reserved3` are 0.
    virtual win::HRESULT GetProperty(QelWindow window, win::BSTR path, win::BSTR name, win::LONG reserved1,
                                     win::LONG reserved2, win::LONG* flags, win::LONG reserved3, win::BSTR* value) = 0;
    // Slot 8: stores property `name` of `path`. `extra` is an empty text;
    // `result` is set to 0 by the caller and not read afterwards.
    virtual win::HRESULT SetProperty(QelWindow window, win::BSTR path, win::BSTR name, win::BSTR value, win::BSTR extra,
                                     win::LONG* result, win::LONG* flags) = 0;
    QEL_CONTRACT_RESERVED(9)
    // Slot 10: runs command `opCode` on `path`. `params` holds
    // `maxParams` system strings, `*actualParams` of them in use; the
    // service may overwrite slots (freeing what it replaces) and the count.
    virtual win::HRESULT RunCommand(QelWindow window, win::BSTR path, win::BSTR opCode, win::LONG flags,
                                    IQelResponseObject* response, win::LONG maxParams, win::LONG* actualParams,
                                    win::BSTR* params) = 0;
    // Slots 11, 12: the children of `parentPath` by name; 0 and a name, or
    // a non-zero result at the end.
    virtual win::HRESULT GetFirstChild(QelWindow window, win::BSTR parentPath, win::BSTR* name) = 0;
    virtual win::HRESULT GetNextChild(QelWindow window, win::BSTR parentPath, win::BSTR current, win::BSTR* name) = 0;
    QEL_CONTRACT_RESERVED(13)
    // Slot 14: image list `kind` (1-3).
    virtual win::HRESULT GetImageList(QelWindow window, win::LONG kind, HIMAGELIST* imageList) = 0;
    // Slot 15: the four icon values of `path` (no trailing backslash).
    virtual win::HRESULT GetIcon(QelWindow window, win::BSTR path, win::LONG* icon1, win::LONG* icon2, win::LONG* icon3,
                                 win::LONG* icon4) = 0;
    // Slot 16: the root entry of the context menu of `path`; `one` is 1.
    virtual win::HRESULT GetMenu(QelWindow window, win::BSTR path, win::LONG one, IQelMenuItem** menu) = 0;
    // Slot 17: forgets what the service keeps of `path`: mode 1 the node,
    // mode 2 its properties only. `one` is 1, `extra` an empty text.
    virtual win::HRESULT Flush(QelWindow window, win::BSTR path, win::LONG one, win::LONG mode, win::BSTR extra) = 0;
    QEL_CONTRACT_RESERVED(18)
    // Slots 19, 20: the global selection.
    virtual win::HRESULT AddToSelection(QelWindow window, win::BSTR path) = 0;
    virtual win::HRESULT ClearSelection(QelWindow window) = 0;
    QEL_CONTRACT_RESERVED(21)
    QEL_CONTRACT_RESERVED(22)
    QEL_CONTRACT_RESERVED(23)
    QEL_CONTRACT_RESERVED(24)
    QEL_CONTRACT_RESERVED(25)
    QEL_CONTRACT_RESERVED(26)
    QEL_CONTRACT_RESERVED(27)
    QEL_CONTRACT_RESERVED(28)
    QEL_CONTRACT_RESERVED(29)
    QEL_CONTRACT_RESERVED(30)
    // Slots 31-33.
    virtual win::HRESULT GetFirstSelected(QelWindow window, win::BSTR* path) = 0;
    virtual win::HRESULT GetNextSelected(QelWindow window, win::BSTR current, win::BSTR* path) = 0;
    virtual win::HRESULT RemoveFromSelection(QelWindow window, win::BSTR path) = 0;

protected:
    ~IQelNamespace() = default;
};

// The second interface of the namespace object.
class IQelNamespaceObjects : public win::IUnknown {
public:
    // Slot 3: the item of `path`; a non-negative result and an item mean
    // the path exists.
    virtual win::HRESULT GetObject(QelWindow window, win::BSTR path, IQelNamespaceItem** item) = 0;

protected:
    ~IQelNamespaceObjects() = default;
};

// The object behind an item: for "\Workspace" it hands out the workspace
// service; every item object answers QueryInterface for
// IQelHandleProperties.
class IQelItemObject : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    QEL_CONTRACT_RESERVED(7)
    QEL_CONTRACT_RESERVED(8)
    QEL_CONTRACT_RESERVED(9)
    QEL_CONTRACT_RESERVED(10)
    QEL_CONTRACT_RESERVED(11)
    QEL_CONTRACT_RESERVED(12)
    QEL_CONTRACT_RESERVED(13)
    QEL_CONTRACT_RESERVED(14)
    QEL_CONTRACT_RESERVED(15)
    QEL_CONTRACT_RESERVED(16)
    QEL_CONTRACT_RESERVED(17)
    QEL_CONTRACT_RESERVED(18)
    QEL_CONTRACT_RESERVED(19)
    QEL_CONTRACT_RESERVED(20)
    // Slot 21: the workspace service, asked for `iid`
    // (IID_IQelWorkspaceService).
    virtual win::HRESULT GetWorkspaceService(win::REFIID iid, void** service) = 0;

protected:
    ~IQelItemObject() = default;
};

class IQelNamespaceItem : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    QEL_CONTRACT_RESERVED(7)
    // Slot 8: the item object; `window` is -1.
    virtual win::HRESULT GetItemObject(QelWindow window, IQelItemObject** object) = 0;
    // Slot 9: an auxiliary object (`reserved` 0); the library fetches and
    // releases it before it asks for the child count.
    virtual win::HRESULT GetAuxiliaryObject(win::LONG reserved, win::IUnknown** object) = 0;
    QEL_CONTRACT_RESERVED(10)
    QEL_CONTRACT_RESERVED(11)
    QEL_CONTRACT_RESERVED(12)
    QEL_CONTRACT_RESERVED(13)
    QEL_CONTRACT_RESERVED(14)
    QEL_CONTRACT_RESERVED(15)
    QEL_CONTRACT_RESERVED(16)
    QEL_CONTRACT_RESERVED(17)
    QEL_CONTRACT_RESERVED(18)
    QEL_CONTRACT_RESERVED(19)
    QEL_CONTRACT_RESERVED(20)
    QEL_CONTRACT_RESERVED(21)
    // Slot 22: the number of children (`reserved` 0).
    virtual win::HRESULT GetChildCount(win::LONG reserved, win::LONG* count) = 0;

protected:
    ~IQelNamespaceItem() = default;
};

// Handle properties of an item object (IID_IQelHandleProperties).
class IQelHandleProperties : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    // Slot 4: "WkspcObjectHandle" or "WkspcProjectHandle" as decimal text;
    // `window` is -1, `reserved` 0.
    virtual win::HRESULT GetHandleProperty(QelWindow window, win::LONG reserved, win::BSTR name, win::BSTR* text) = 0;

protected:
    ~IQelHandleProperties() = default;
};

// The workspace service (IID_IQelWorkspaceService).
class IQelWorkspaceService : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    QEL_CONTRACT_RESERVED(7)
    QEL_CONTRACT_RESERVED(8)
    QEL_CONTRACT_RESERVED(9)
    QEL_CONTRACT_RESERVED(10)
    QEL_CONTRACT_RESERVED(11)
    QEL_CONTRACT_RESERVED(12)
    QEL_CONTRACT_RESERVED(13)
    QEL_CONTRACT_RESERVED(14)
    QEL_CONTRACT_RESERVED(15)
    QEL_CONTRACT_RESERVED(16)
    QEL_CONTRACT_RESERVED(17)
    QEL_CONTRACT_RESERVED(18)
    QEL_CONTRACT_RESERVED(19)
    QEL_CONTRACT_RESERVED(20)
    QEL_CONTRACT_RESERVED(21)
    QEL_CONTRACT_RESERVED(22)
    QEL_CONTRACT_RESERVED(23)
    QEL_CONTRACT_RESERVED(24)
    QEL_CONTRACT_RESERVED(25)
    QEL_CONTRACT_RESERVED(26)
    QEL_CONTRACT_RESERVED(27)
    QEL_CONTRACT_RESERVED(28)
    QEL_CONTRACT_RESERVED(29)
    QEL_CONTRACT_RESERVED(30)
    QEL_CONTRACT_RESERVED(31)
    QEL_CONTRACT_RESERVED(32)
    QEL_CONTRACT_RESERVED(33)
    QEL_CONTRACT_RESERVED(34)
    QEL_CONTRACT_RESERVED(35)
    QEL_CONTRACT_RESERVED(36)
    QEL_CONTRACT_RESERVED(37)
    QEL_CONTRACT_RESERVED(38)
    QEL_CONTRACT_RESERVED(39)
    QEL_CONTRACT_RESERVED(40)
    QEL_CONTRACT_RESERVED(41)
    QEL_CONTRACT_RESERVED(42)
    QEL_CONTRACT_RESERVED(43)
    QEL_CONTRACT_RESERVED(44)
    // Slot 45: runs `opCode` on the object given by its handles; `flags`
    // in/out, `result` out, parameters as in IQelNamespace::RunCommand.
    virtual win::HRESULT RunCommandByHandle(win::LONG projectHandle, win::LONG objectHandle, win::BSTR opCode,
                                            win::LONG* flags, win::LONG* result, win::LONG maxParams,
                                            win::LONG* actualParams, win::BSTR* params) = 0;

protected:
    ~IQelWorkspaceService() = default;
};

// --- context menus ---------------------------------------------------------------

// One entry of a context menu; its children and siblings are entries too.
class IQelMenuItem : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    // Slots 7, 8: first child and next sibling; a non-zero result or a
    // null entry when there is none.
    virtual win::HRESULT GetFirst(IQelMenuItem** entry) = 0;
    virtual win::HRESULT GetNext(IQelMenuItem** entry) = 0;
    QEL_CONTRACT_RESERVED(9)
    // Slots 10, 11: the entry's properties.
    virtual win::HRESULT GetProperty(win::BSTR name, win::BSTR* value) = 0;
    virtual win::HRESULT SetProperty(win::BSTR name, win::BSTR value) = 0;
    QEL_CONTRACT_RESERVED(12)
    QEL_CONTRACT_RESERVED(13)
    QEL_CONTRACT_RESERVED(14)
    QEL_CONTRACT_RESERVED(15)
    // Slot 16: a number and three texts describing the entry.
    virtual win::HRESULT GetInfo(win::LONG* number, win::BSTR* text1, win::BSTR* text2, win::BSTR* text3) = 0;
    // Slot 17: 1 = greyed, 1 = default entry.
    virtual win::HRESULT GetState(win::LONG* grayed, win::LONG* isDefault) = 0;
    QEL_CONTRACT_RESERVED(18)
    // Slot 19: the entry's parameter text.
    virtual win::HRESULT GetParameter(win::BSTR* parameter) = 0;
    QEL_CONTRACT_RESERVED(20)
    QEL_CONTRACT_RESERVED(21)
    // Slot 22.
    virtual win::HRESULT GetFlags(win::LONG* flags) = 0;

protected:
    ~IQelMenuItem() = default;
};

// --- response object ------------------------------------------------------------

class IQelResponseObject : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    QEL_CONTRACT_RESERVED(7)
    // Slots 8, 9: named values (`reserved` 0).
    virtual win::HRESULT GetProperty(win::LONG reserved, win::BSTR name, win::BSTR* value) = 0;
    virtual win::HRESULT SetProperty(win::LONG reserved, win::BSTR name, win::BSTR value) = 0;
    // Slots 10, 11: S_OK means cancelled, S_FALSE not.
    virtual win::HRESULT WasCancelled() = 0;
    virtual win::HRESULT SetCancelled(win::BOOL cancelled) = 0;
    QEL_CONTRACT_RESERVED(12)
    QEL_CONTRACT_RESERVED(13)
    // Slots 14, 15: S_OK means a dialog was displayed, S_FALSE not.
    virtual win::HRESULT WasDisplayed() = 0;
    virtual win::HRESULT SetDisplayed(win::BOOL displayed) = 0;
    QEL_CONTRACT_RESERVED(16)
    QEL_CONTRACT_RESERVED(17)
    QEL_CONTRACT_RESERVED(18)
    QEL_CONTRACT_RESERVED(19)
    QEL_CONTRACT_RESERVED(20)
    // Slot 21: the owner of the service's dialogs.
    virtual win::HRESULT SetParentWindow(QelWindow window) = 0;

protected:
    ~IQelResponseObject() = default;
};

// --- events ---------------------------------------------------------------------

// The callback the library implements (IID_IQelEventSink). The event's
// text is the encoded property list of the event message, passed by
// reference; the sink answers 0.
class IQelEventSink : public win::IUnknown {
public:
    // Slot 3.
    virtual win::HRESULT OnEvent(win::BSTR* eventText) = 0;

protected:
    ~IQelEventSink() = default;
};

// The namespace's event service (CLSID_QelEventService,
// IID_IQelEventService), created anew for each (un)subscription. Slots 3-6
// are the automation dispatch methods, which the library does not call.
class IQelEventService : public win::IUnknown {
public:
    QEL_CONTRACT_RESERVED(3)
    QEL_CONTRACT_RESERVED(4)
    QEL_CONTRACT_RESERVED(5)
    QEL_CONTRACT_RESERVED(6)
    // Slot 7: subscribes `sink` for the event named by the "EventID"
    // property of `registration`; `id` receives the subscription's
    // identifier. Negative results are failures.
    virtual win::HRESULT Subscribe(IQelEventSink* sink, win::BSTR registration, win::LONG* id) = 0;
    // Slot 8.
    virtual win::HRESULT Unsubscribe(win::LONG id) = 0;

protected:
    ~IQelEventService() = default;
};
