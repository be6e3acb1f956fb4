// Lists of nodes that stand for a multiple selection.
#pragma once

#include "database/QelDbNode.h"
#include "database/QelDiskItem.h"

QEL_DECLARE_NODE_CLASS(CQelNodeList, CQelNode);
QEL_DECLARE_NODE_CLASS(CQelDbNodeList, CQelDbNode);
QEL_DECLARE_NODE_CLASS(CQelDiskItemList, CQelDiskItem);
