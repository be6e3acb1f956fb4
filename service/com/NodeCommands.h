// Commands of the reference service that create, choose and identify
// nodes and read properties in batches. They answer from the command's
// context (model, node of the path, window, response object, slots).
//
// "NewFile" on a project, folder or disk folder:
//   in:  slot 0 the name ("" : "New File"/"New Folder", made free), slot 1
//        the kind ("" or "file", "folder", or a type path of either),
//        slot 2 a comment (stored as "Comment" when not empty), slot 5 "1"
//        to give a taken name a free one ("name (2)", ...); slots 3, 4
//        and 6 are not used
//   out: slot 2 the name created; the response (when given) not
//        displayed, with "Name" and "Path"
//   result: kAlreadyExists for a taken name without slot 5, kBadArgument
//        for a name that is not one plain path segment or an unknown kind
//        or parent, kNoSuchPath for an unknown path.
// "BrowseForObject":
//   in:  slot 0 the filter text ("!Keyword:argument" joined with "|"),
//        slot 1 the dialog's title, slot 2 not used
//   out: slot 0 the path chosen; the response displayed (unless window
//        -1), cancelled when the user cancelled, with "Path"
//   The objects offered are those below the filter's last "SetRoot" (else
//   the command's node), in tree order, that the filter shows — the last
//   "Hide"/"Show" whose argument matches decides, shown by default — and,
//   when it has "Accept" entries, that one of them matches; "NoExpand"
//   nodes are not opened. An argument matches a node at or below it by
//   path or by type path. The user chooses through the platform's
//   ChooseFromList; with window -1 no dialog is shown and the first object
//   offered is chosen.
//   result: kCancelled when the user cancelled, kNoSuchItem when nothing
//        can be chosen, kBadArgument for a malformed filter text.
// "NamespacePathToUniqueIdentifier": slot 0 a path ("" : the command's)
//   → its identifier in slot 0. "UniqueIdentifierToNamespacePath": slot 0
//   an identifier → the path of its node in slot 0 (kNoSuchItem and "" for
//   an unknown one); slots 1-3 are not used. A node's identifier is its
//   stored "UniqueIdentifier", else one made from its handle: the same for
//   the node's whole life, renames included.
// "PrefetchProperties" on a node, in two forms told apart by the slots:
//   all slots in use: slot i names a property and gets its value ("" for
//   one the node does not have); one slot more than in use (maximum 2n+1):
//   pairs of name and decimal flags to load ahead, nothing written back.
#pragma once

#include "model/CommandEngine.h"

namespace qelsvc {

constexpr win::HRESULT kCancelled = static_cast<win::HRESULT>(0x800704C7u); // ERROR_CANCELLED

// The table of these commands, installed into the service's engine.
CommandTable NodeCommands();

// The identifier of a node (see above).
Text UniqueIdentifierOf(const Node& node);

} // namespace qelsvc
