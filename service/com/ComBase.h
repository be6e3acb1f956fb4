// Reference counting and interface lookup shared by the service's COM
// objects: ComBase<I1, I2, ...> implements IUnknown for an object offering
// the interfaces I1, I2, ... (QueryInterface answers IUnknown with I1).
#pragma once

#include <atomic>

#include "qelcontract/QelNamespaceContract.h"
#include "qelplat/comptr.h"

namespace qelsvc {

class Service;

template <class I>
constexpr const win::IID& IidOf();
template <>
constexpr const win::IID& IidOf<win::IUnknown>() {
    return win::IID_IUnknown;
}
template <>
constexpr const win::IID& IidOf<win::IClassFactory>() {
    return win::IID_IClassFactory;
}
template <>
constexpr const win::IID& IidOf<IQelObjectRegistry>() {
    return IID_IQelObjectRegistry;
}
template <>
constexpr const win::IID& IidOf<IQelNamespace>() {
    return IID_IQelNamespace;
}
template <>
constexpr const win::IID& IidOf<IQelNamespaceObjects>() {
    return IID_IQelNamespaceObjects;
}
template <>
constexpr const win::IID& IidOf<IQelNamespaceItem>() {
    return IID_IQelNamespaceItem;
}
template <>
constexpr const win::IID& IidOf<IQelItemObject>() {
    return IID_IQelItemObject;
}
template <>
constexpr const win::IID& IidOf<IQelHandleProperties>() {
    return IID_IQelHandleProperties;
}
template <>
constexpr const win::IID& IidOf<IQelWorkspaceService>() {
    return IID_IQelWorkspaceService;
}
template <>
constexpr const win::IID& IidOf<IQelResponseObject>() {
    return IID_IQelResponseObject;
}
template <>
constexpr const win::IID& IidOf<IQelMenuItem>() {
    return IID_IQelMenuItem;
}

// Counts the objects alive (DllCanUnloadNow, LiveObjects).
std::atomic<long>& LiveObjectCounter();
// The module's service state, null before its first use (ServiceOwner.cpp).
Service* ModuleState();
// Whether an object or a server lock keeps the module loaded (Module.cpp).
bool ModuleInUse();

// A result injected for the next QueryInterface of `iid` (test controls:
// operation "QueryInterface", path the braced identifier), else S_OK.
[[nodiscard]] win::HRESULT InjectedQueryResult(win::REFIID iid);

template <class Primary, class... Others>
class ComBase : public Primary, public Others... {
public:
    ComBase() { LiveObjectCounter().fetch_add(1); }
    ComBase(const ComBase&) = delete;
    ComBase& operator=(const ComBase&) = delete;
    virtual ~ComBase() { LiveObjectCounter().fetch_sub(1); }

    win::HRESULT QueryInterface(win::REFIID iid, void** object) override {
        if (!object) return win::E_POINTER;
        *object = nullptr;
        if (win::HRESULT refused = InjectedQueryResult(iid); refused != win::S_OK) return refused;
        if (iid == win::IID_IUnknown || iid == IidOf<Primary>()) {
            *object = static_cast<Primary*>(this);
        } else {
            ((void)(iid == IidOf<Others>() && !*object && (*object = static_cast<Others*>(this))), ...);
        }
        if (!*object) return win::E_NOINTERFACE;
        AddRef();
        return win::S_OK;
    }
    win::ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    win::ULONG Release() override {
        win::ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<win::ULONG> m_refs{1};
};

// Hands a new object (holding one reference) to the caller as `iid`.
template <class T>
win::HRESULT Offer(T* object, win::REFIID iid, void** out) {
    win::ComPtr<T> created;
    created.Attach(object);
    if (!out) return win::E_POINTER;
    *out = nullptr;
    if (!created) return win::E_OUTOFMEMORY;
    return created->QueryInterface(iid, out);
}

} // namespace qelsvc
