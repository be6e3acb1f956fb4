// The one receiver of the namespace's events.
#pragma once

#include "QelExport.h"
#include "QelObject.h"
#include "QelType.h"

class QEL_XDK_API CQelEventManager : public CQelObject {
public:
    static CQelObject* _Create();
    static CQelType GetType();
};
