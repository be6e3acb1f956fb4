// Projects: database folders at the top of a project's tree.
#pragma once

#include "QelFolder.h"

QEL_DECLARE_NODE_CLASS(CQelProject, CQelDbFolder);
