// The client environment of the user: settings, drive mapping, packages.
#pragma once

#include "foundation/QelExport.h"

class QEL_XDK_API CQelEnvironmentApi {
public:
    // Applies the user's stored settings. No settings are kept on this
    // platform yet, so there is nothing to apply and the set-up succeeds.
    static bool SetupUserEnvironment();
};
