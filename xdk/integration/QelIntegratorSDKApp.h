// The library's application object: one per loaded library, made the
// first time the library is used. Its InitInstance loads the library's
// language module ("QelIntegratorSDK", falling back to the library's own
// texts); there is no control container to enable on this platform.
#pragma once

#include "foundation/QelExport.h"

class QEL_XDK_API CQelIntegratorSDKApp {
public:
    CQelIntegratorSDKApp() = default;
    CQelIntegratorSDKApp(const CQelIntegratorSDKApp&) = delete;
    CQelIntegratorSDKApp& operator=(const CQelIntegratorSDKApp&) = delete;
    virtual ~CQelIntegratorSDKApp() = default;

    virtual bool InitInstance();
    // The exit code of the application object: 0.
    virtual int ExitInstance();
};

// The library's one application object, its InitInstance run once.
QEL_XDK_API CQelIntegratorSDKApp& QelGetApp();
