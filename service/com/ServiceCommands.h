// Commands the service's COM layer answers itself, before the command
// engine's table: reads that need more than one node of the model.
//
// "GetChildNodeInfos" on a parent path: the descriptions of a run of its
// children in one call.
//   in:  slot 0 the current child (ignored when slot 1 is "1"), slot 1 "1"
//        to start at the first child, slot 2 the largest number of entries
//   out: slot 0 the number of entries, slot 1 "0" when further children
//        may follow, else the result that ends the enumeration (1: no
//        more children), then per entry four slots: name, "NamespaceType",
//        "WkspcFlags", "LocalPath" (missing properties as "")
//   result: 0; kNoSuchPath for an unknown parent, kNoSuchItem when the
//        current child is not one of its children, kBadArgument when the
//        slots cannot hold one entry.
#pragma once

#include <optional>

#include "model/CommandEngine.h"

namespace qelsvc {

inline constexpr char16_t kGetChildNodeInfos[] = u"GetChildNodeInfos";

// The result of one of these commands or of those of NodeCommands.h,
// nullopt for any other op-code.
std::optional<win::HRESULT> RunServiceCommand(CommandContext& context);

} // namespace qelsvc
