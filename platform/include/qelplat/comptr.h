// A smart pointer that holds one reference of a COM interface.
//
// Built from a raw pointer or copied, it takes a reference of its own
// (AddRef); Attach takes over a reference the caller already owns. A reset
// clears the pointer before it calls Release, so code run by that Release
// never sees the old interface. Out-parameters of interface calls go
// through ReleaseAndGetAddressOf (or OutVoid for the void** of a call that
// takes an interface identifier).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "com.h"
#include "export.h"
#include "guid.h"
#include "types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

template <class T>
class ComPtr {
public:
    using InterfaceType = T;

    // --- construction ---
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a reference of its own.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(U* other) noexcept : m_p(other) {
        AddRefHeld();
    }
    ComPtr(const ComPtr& other) noexcept : m_p(other.m_p) { AddRefHeld(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : m_p(other.Get()) {
        AddRefHeld();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& other) noexcept : m_p(other.Detach()) {}
    ~ComPtr() { Reset(); }

    // --- assignment: the new interface is referenced before the old one is released ---
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }
    ComPtr& operator=(T* other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(const ComPtr& other) noexcept { // NOLINT(bugprone-unhandled-self-assignment): copy, then swap
        ComPtr(other).Swap(*this);
        return *this;
    }
    template <class U>
    ComPtr& operator=(const ComPtr<U>& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    template <class U>
    ComPtr& operator=(ComPtr<U>&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    // --- access ---
    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // The slot itself, keeping what it holds.
    T* const* GetAddressOf() const noexcept { return &m_p; }
    T** GetAddressOf() noexcept { return &m_p; }
    // Releases what is held and gives the empty slot for an out-parameter.
    T** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return &m_p;
    }
    // ReleaseAndGetAddressOf for the void** of QueryInterface-like calls.
    void** OutVoid() noexcept { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    // --- ownership ---
    // Takes over the caller's reference of `other`, releasing what was held.
    void Attach(T* other) noexcept {
        T* old = std::exchange(m_p, other);
        if (old) old->Release();
    }
    // Gives up the reference to the caller; empty afterwards.
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    // Releases what is held; the count Release returned, 0 when empty.
    ULONG Reset() noexcept {
        T* old = std::exchange(m_p, nullptr);
        return old ? old->Release() : 0;
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }
    // Hands a new reference to `out` (which may be null: E_POINTER).
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = m_p;
        AddRefHeld();
        return S_OK;
    }

    // The interface `iid` of the held object in `out`. On a failure `out`
    // is empty, also when the object handed something out with it. An
    // empty pointer gives E_POINTER.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        void** slot = out->OutVoid();
        if (!m_p) return E_POINTER;
        HRESULT hr = m_p->QueryInterface(iid, slot);
        if (FAILED(hr)) out->Reset();
        return hr;
    }
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>& out) const noexcept {
        return As(iid, &out);
    }

private:
    void AddRefHeld() const noexcept {
        if (m_p) m_p->AddRef();
    }

    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.Get() == b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return !a;
}

} // namespace win

QEL_PLATFORM_API_END
