// Database folders and files.
#pragma once

#include "QelDbNode.h"

QEL_DECLARE_NODE_CLASS(CQelDbFolder, CQelDbNode);
QEL_DECLARE_NODE_CLASS(CQelFolder, CQelDbFolder);
QEL_DECLARE_NODE_CLASS(CQelFile, CQelDbNode);
