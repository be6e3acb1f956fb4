// The integrator: the root of the node tree.
#pragma once

#include "QelNodeClass.h"

QEL_DECLARE_NODE_CLASS(CQelIntegrator, CQelNode);
