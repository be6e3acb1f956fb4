// The event of the global selection: "SelectionChanged" after an object
// was added to or removed from it ("NamespacePath" names it) or after it
// was cleared ("NamespacePath" empty). The selection is the client root's,
// so the event goes to every process of that client root.
#pragma once

#include <string_view>

#include "model/NamespaceModel.h"

namespace qelsvc {

void AnnounceSelectionChanged(Model& model, std::u16string_view path);

} // namespace qelsvc
