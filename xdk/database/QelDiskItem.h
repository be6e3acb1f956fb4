// Files and folders of the local disk below "\Workspace\DiskItem\".
#pragma once

#include "namespace/QelNodeClass.h"

QEL_DECLARE_NODE_CLASS(CQelDiskItem, CQelVirtualNode);
QEL_DECLARE_NODE_CLASS(CQelDiskFile, CQelDiskItem);
QEL_DECLARE_NODE_CLASS(CQelDiskFolder, CQelDiskItem);
