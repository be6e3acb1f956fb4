// The one receiver of the namespace's events, owned by the integrator.
//
// So far the manager only runs between its InitInstance and ExitInstance;
// it subscribes no events and has no targets yet.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelType.h"

class QEL_XDK_API CQelEventManager : public CQelObject {
public:
    static CQelObject* _Create();
    static CQelType GetType();

    // Starts the manager; last error 0, true.
    bool InitInstance();
    // Stops it; true.
    bool ExitInstance();
    bool IsRunning() const { return m_bRunning; }

private:
    bool m_bRunning = false;
};
