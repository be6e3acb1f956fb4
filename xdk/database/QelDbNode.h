// The database node: every item of the database below "\Workspace\DbItem\".
#pragma once

#include "QelNodeClass.h"

QEL_DECLARE_NODE_CLASS(CQelDbNode, CQelNode);
