// The COM objects of the reference service. They hold no state of their
// own beyond the node they stand for (by handle) or, for the response
// object, its values; everything else is in the service's model.
#pragma once

#include <vector>

#include "com/ComBase.h"
#include "model/CommandEngine.h"
#include "model/NamespaceModel.h"

namespace qelsvc {

// Entry point through which callers obtain the other objects. It has no members, and each
// successful request creates a new object instead of sharing one.
class ObjectRegistry final : public ComBase<IQelObjectRegistry> {
public:
    // Name and class id must both fit, the name ignoring case; otherwise the result is
    // CLASS_E_CLASSNOTAVAILABLE. The output pointer is set to null before that test.
    win::HRESULT GetNamedObject(win::BSTR name, win::REFIID iid, win::REFCLSID clsid, void** object) override;
};

// One object behind two interfaces, which is why the registry casts it to IQelNamespace before
// offering it. It has no members: the methods get window and path with each call, so instances are
// interchangeable.
class NamespaceObject final : public ComBase<IQelNamespace, IQelNamespaceObjects> {
public:
    win::HRESULT GetProperty(QelWindow window, win::BSTR path, win::BSTR name, win::LONG reserved1, win::LONG reserved2,
                             win::LONG* flags, win::LONG reserved3, win::BSTR* value) override;
    win::HRESULT SetProperty(QelWindow window, win::BSTR path, win::BSTR name, win::BSTR value, win::BSTR extra,
                             win::LONG* result, win::LONG* flags) override;
    win::HRESULT RunCommand(QelWindow window, win::BSTR path, win::BSTR opCode, win::LONG flags,
                            IQelResponseObject* response, win::LONG maxParams, win::LONG* actualParams,
                            win::BSTR* params) override;
    win::HRESULT GetFirstChild(QelWindow window, win::BSTR parentPath, win::BSTR* name) override;
    // The position in the listing is the name the caller passes back as current. Nothing is
    // remembered here between calls.
    win::HRESULT GetNextChild(QelWindow window, win::BSTR parentPath, win::BSTR current, win::BSTR* name) override;
    win::HRESULT GetImageList(QelWindow window, win::LONG kind, HIMAGELIST* imageList) override;
    win::HRESULT GetIcon(QelWindow window, win::BSTR path, win::LONG* icon1, win::LONG* icon2, win::LONG* icon3,
                         win::LONG* icon4) override;
    win::HRESULT GetMenu(QelWindow window, win::BSTR path, win::LONG one, IQelMenuItem** menu) override;
    win::HRESULT Flush(QelWindow window, win::BSTR path, win::LONG one, win::LONG mode, win::BSTR extra) override;
    win::HRESULT AddToSelection(QelWindow window, win::BSTR path) override;
    win::HRESULT ClearSelection(QelWindow window) override;
    win::HRESULT GetFirstSelected(QelWindow window, win::BSTR* path) override;
    // Continues from the path passed as current, in the same way as the child listing.
    win::HRESULT GetNextSelected(QelWindow window, win::BSTR current, win::BSTR* path) override;
    win::HRESULT RemoveFromSelection(QelWindow window, win::BSTR path) override;

    win::HRESULT GetObject(QelWindow window, win::BSTR path, IQelNamespaceItem** item) override;
};

// Stands for a node by its handle and not by a pointer, so it can outlive the node without
// dangling. Methods that need the node have to look it up in the model.
class NamespaceItem final : public ComBase<IQelNamespaceItem> {
public:
    explicit NamespaceItem(win::LONG handle) : m_handle(handle) {}
    win::HRESULT GetItemObject(QelWindow window, IQelItemObject** object) override;
    win::HRESULT GetAuxiliaryObject(win::LONG reserved, win::IUnknown** object) override;
    win::HRESULT GetChildCount(win::LONG reserved, win::LONG* count) override;

private:
    win::LONG m_handle;
};

// Carries the same kind of handle as NamespaceItem, behind two other interfaces.
class ItemObject final : public ComBase<IQelItemObject, IQelHandleProperties> {
public:
    explicit ItemObject(win::LONG handle) : m_handle(handle) {}
    win::HRESULT GetWorkspaceService(win::REFIID iid, void** service) override;
    win::HRESULT GetHandleProperty(QelWindow window, win::LONG reserved, win::BSTR name, win::BSTR* text) override;

private:
    win::LONG m_handle;
};

// Adds nothing to IUnknown, so a caller can only count references on it and compare its identity.
class AuxiliaryObject final : public ComBase<win::IUnknown> {};

class WorkspaceService final : public ComBase<IQelWorkspaceService> {
public:
    // The project and the object are named by handles in each call, so the service object itself
    // needs no node. Unlike in IQelNamespace::RunCommand, flags is passed by pointer.
    win::HRESULT RunCommandByHandle(win::LONG projectHandle, win::LONG objectHandle, win::BSTR opCode, win::LONG* flags,
                                    win::LONG* result, win::LONG maxParams, win::LONG* actualParams,
                                    win::BSTR* params) override;
};

// Carries a command's outcome back to the caller: the handler sets the two states and the named
// values, and the caller reads them afterwards. Unlike the node objects it has real state of its
// own, so one instance should not serve two commands at once.
class ResponseObject final : public ComBase<IQelResponseObject> {
public:
    win::HRESULT GetProperty(win::LONG reserved, win::BSTR name, win::BSTR* value) override;
    win::HRESULT SetProperty(win::LONG reserved, win::BSTR name, win::BSTR value) override;
    win::HRESULT WasCancelled() override;
    win::HRESULT SetCancelled(win::BOOL cancelled) override;
    win::HRESULT WasDisplayed() override;
    win::HRESULT SetDisplayed(win::BOOL displayed) override;
    win::HRESULT SetParentWindow(QelWindow window) override;

    // Not part of the COM interface, so it is available only to code that holds the concrete
    // class.
    QelWindow ParentWindow() const { return m_parentWindow; }

private:
    std::vector<Property> m_values;
    // Both states start out false, so a response that no handler has filled reads as neither
    // cancelled nor displayed.
    bool m_cancelled = false;
    bool m_displayed = false;
    QelWindow m_parentWindow = 0;
};

// Runs a command of the engine on `context` with the caller's parameter
// array: reads the slots in use, writes back the slots the handler
// changed (freeing what they held) and the count.
[[nodiscard]] win::HRESULT RunCommandWithParams(CommandContext& context, win::LONG maxParams, win::LONG* actualParams,
                                                win::BSTR* params);

} // namespace qelsvc
