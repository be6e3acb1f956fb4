#include "namespace/QelResponse.h"

#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "namespace/internal/QelInternal.h"

CQelResponse::CQelResponse() : m_pProxy(nullptr), m_pIntegrator(nullptr) {}

// Delegating to the default constructor first makes m_pProxy null, so the assignment has no stray
// pointer to delete.
CQelResponse::CQelResponse(const CQelResponse& other) : CQelResponse() { *this = other; }

CQelResponse& CQelResponse::operator=(const CQelResponse& other) {
    if (this == &other) return *this;
    CQelObject::operator=(other);
    m_pIntegrator = other.m_pIntegrator;
    CQelResponseObjectProxy* proxy = nullptr;
    if (other.m_pProxy) {
        proxy = QelLibraryNew<CQelResponseObjectProxy>();
        if (!proxy) {
            SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        } else {
            proxy->Share(*other.m_pProxy);
        }
    }
    // The old proxy goes even when allocating the new one failed, which leaves this object with
    // none.
    QelLibraryDelete(m_pProxy);
    m_pProxy = proxy;
    return *this;
}

CQelResponse::~CQelResponse() {
    if (m_pProxy) Uninitialize();
}

// Only 0 counts as success: a result of 1 gives false and last error 1, which is how WasDisplayed
// and WasCancelled answer no.
bool CQelResponse::Done(long result) {
    SetLastError(static_cast<unsigned long>(result));
    return result == 0;
}

bool CQelResponse::Initialize(CQelIntegrator* integrator) {
    if (!integrator) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    m_pIntegrator = integrator;
    // From here the earlier proxy is gone, so a later failure leaves none held, though the new
    // integrator stays stored.
    if (m_pProxy) Uninitialize();
    CQelResponseObjectProxy* proxy = QelLibraryNew<CQelResponseObjectProxy>();
    if (!proxy) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return false;
    }
    long hr = proxy->Create();
    // The service reports a refused object only by giving none.
    if (hr == 0 && !proxy->GetObject()) hr = win::E_POINTER;
    if (hr != 0) {
        QelLibraryDelete(proxy);
        return Done(hr);
    }
    m_pProxy = proxy;
    return Done(0);
}

bool CQelResponse::Uninitialize() {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    // The result is kept before the proxy is deleted; a failed release still drops the proxy.
    long hr = m_pProxy->Release();
    QelLibraryDelete(m_pProxy);
    m_pProxy = nullptr;
    return Done(hr);
}

CQelResponseObjectProxy* CQelResponse::Proxy() {
    if (!m_pProxy) SetLastError(QEL_E_INTERNALDATA);
    return m_pProxy;
}

bool CQelResponse::SetProperty(CQelProperty& property) {
    CQelResponseObjectProxy* proxy = Proxy();
    return proxy && Done(proxy->SetProperty(property.GetName(), property.GetString()));
}

bool CQelResponse::GetProperty(CQelProperty& property) {
    CQelResponseObjectProxy* proxy = Proxy();
    if (!proxy) return false;
    CQelString value;
    long hr = proxy->GetProperty(property.GetName(), value);
    // On failure the property keeps its old value; a null string becomes an empty one.
    if (hr == 0) property.SetValue(value.IsNull() ? CQelString("") : value);
    return Done(hr);
}

void CQelResponse::SetDisplayed(bool displayed) {
    if (CQelResponseObjectProxy* proxy = Proxy()) Done(proxy->SetDisplayed(displayed));
}

void CQelResponse::SetCancelled(bool cancelled) {
    if (CQelResponseObjectProxy* proxy = Proxy()) Done(proxy->SetCancelled(cancelled));
}

void CQelResponse::SetParentWindow(long window) {
    if (CQelResponseObjectProxy* proxy = Proxy()) Done(proxy->SetParentWindow(window));
}

bool CQelResponse::WasDisplayed() {
    CQelResponseObjectProxy* proxy = Proxy();
    return proxy && Done(proxy->WasDisplayed());
}

bool CQelResponse::WasCancelled() {
    CQelResponseObjectProxy* proxy = Proxy();
    return proxy && Done(proxy->WasCancelled());
}
