// User administration of a project: groups whose leaves are user entries.
#pragma once

#include "QelDbNode.h"

QEL_DECLARE_NODE_CLASS(CQelUserManagementItem, CQelDbNode);
QEL_DECLARE_NODE_CLASS(CQelUserGroup, CQelUserManagementItem);
QEL_DECLARE_NODE_CLASS(CQelUser, CQelUserManagementItem);
