// The context menus of the service's nodes: GetMenu builds the tree of a
// node's entries from its state when it is asked for (check out greyed
// while someone else holds the file, check in and undo only for the
// holder, ...), and hands out its root as an IQelMenuItem. Every entry
// object refers to the one tree; an entry's parameter is the op-code its
// command runs with on the node, GetInfo gives its position, caption, a
// hint and its key ("checkout"), GetFlags whether it is a command (0), a
// separator (1) or a sub-menu (2).
#pragma once

#include "com/ComBase.h"
#include "model/NamespaceModel.h"

namespace qelsvc {

// The root entry of the menu of `node`, for `model`'s acting user.
[[nodiscard]] win::HRESULT BuildMenu(Model& model, const Node& node, IQelMenuItem** root);

} // namespace qelsvc
