// CQelResponse: a response object of the namespace service, through which
// a command reports what the user did with its dialogs (displayed,
// cancelled) and named values. It owns its response-object proxy, which it
// holds from a successful Initialize until Uninitialize.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"

class CQelIntegrator;
class CQelProperty;
class CQelResponseObjectProxy;

class QEL_XDK_API CQelResponse : public CQelObject {
public:
    // Holds no proxy.
    CQelResponse();
    // A copy holds its own proxy of the same response object (when the
    // other holds one).
    CQelResponse(const CQelResponse& other);
    CQelResponse& operator=(const CQelResponse& other);
    // Uninitialize().
    ~CQelResponse() override;

    // Null → 0x10000fa2. Asks the service for a new response object
    // (replacing one held before); a refused one leaves no proxy and its
    // result as last error (E_POINTER when the service gave no object).
    bool Initialize(CQelIntegrator* integrator);
    // Releases and deletes the proxy; 0x10000fa1 when none is held.
    bool Uninitialize();

    // Every operation below fails with 0x10000fa1 while no proxy is held;
    // otherwise the response object's result becomes the last error.
    bool SetProperty(CQelProperty& property);
    // Fills the property's value.
    bool GetProperty(CQelProperty& property);
    void SetDisplayed(bool displayed);
    void SetCancelled(bool cancelled);
    void SetCanceled(bool cancelled) { SetCancelled(cancelled); }
    void SetParentWindow(long window);
    // True when the response object answers 0.
    bool WasDisplayed();
    bool WasCancelled();
    bool WasCanceled() { return WasCancelled(); }

    CQelResponseObjectProxy* GetResponseObjectProxy() const { return m_pProxy; }
    CQelIntegrator* GetIntegrator() const { return m_pIntegrator; }

private:
    // The proxy, or null with the last error 0x10000fa1.
    CQelResponseObjectProxy* Proxy();
    bool Done(long result);

    CQelResponseObjectProxy* m_pProxy;
    CQelIntegrator* m_pIntegrator;
};
