// The workspace node "\Workspace".
#pragma once

#include "QelNodeClass.h"

QEL_DECLARE_NODE_CLASS(CQelWorkspace, CQelVirtualNode);
