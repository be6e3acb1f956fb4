// The context menu of a node.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelType.h"

class QEL_XDK_API CQelMenu : public CQelObject {
public:
    static CQelObject* _Create();
    static CQelType GetType();
};
