#include "integration/QelIntegratorSDKApp.h"

#include "environment/QelLanguage.h"

bool CQelIntegratorSDKApp::InitInstance() {
    CQelLanguageModule& module = QelLibraryLanguage();
    if (!*module.GetModuleName()) module.Load("QelIntegratorSDK", QelGetInstanceHandle());
    return true;
}

int CQelIntegratorSDKApp::ExitInstance() { return 0; }

CQelIntegratorSDKApp& QelGetApp() {
    // Made on first use rather than when the library is loaded, so that
    // the language is read after the host has set up its environment.
    static CQelIntegratorSDKApp app;
    static const bool initialized = app.InitInstance();
    (void)initialized;
    return app;
}
