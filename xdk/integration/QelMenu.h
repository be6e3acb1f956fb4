// The context menu of a node.
#pragma once

#include "QelExport.h"
#include "QelObject.h"
#include "QelType.h"

class QEL_XDK_API CQelMenu : public CQelObject {
public:
    static CQelObject* _Create();
    static CQelType GetType();
};
