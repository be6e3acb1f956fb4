// The "Find" command: the objects below a node that an advanced search
// expression selects (model/SearchExpression.h), in tree order.
#pragma once

#include "model/CommandEngine.h"

namespace qelsvc {

CommandTable FindCommands();

// The database path of a node below "\Workspace\" ("Art\maps\a.tga").
Text DatabasePath(const Node& node);

} // namespace qelsvc
