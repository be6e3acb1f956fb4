// The namespace's global selection as a node.
#pragma once

#include "database/QelDbNode.h"

QEL_DECLARE_NODE_CLASS(CQelGlobalSelection, CQelDbNode);
