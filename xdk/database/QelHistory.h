// The version-control sub-tree of a file: its history, versions and labels.
#pragma once

#include "QelNodeClass.h"

QEL_DECLARE_NODE_CLASS(CQelVersionControlItem, CQelNode);
QEL_DECLARE_NODE_CLASS(CQelHistory, CQelVersionControlItem);
QEL_DECLARE_NODE_CLASS(CQelHistoryLabel, CQelVersionControlItem);
QEL_DECLARE_NODE_CLASS(CQelHistoryVersion, CQelVersionControlItem);
