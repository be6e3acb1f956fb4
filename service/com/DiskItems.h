// The namespace calls on the paths no node of the model stands for: the
// local disk below "\Workspace\DiskItem" (model/DiskView.h) and combined
// paths, the paths of several nodes joined by "|" (a node list of the
// library): one whose every piece between "|" starts with "\" (a "|"
// inside a name is followed by none). A combined path is of the type "DbNodeList" when every
// member is an item of the database, "DiskItemList" when every member is
// a disk item, else "NodeList"; its "Name" is "", any other property the
// members' values joined by "|" (empty ones left out). A property written
// to it, and a command run on it, reaches every member in order, all in
// one transaction: a member that fails undoes the others. A member of a
// command that is gone (deleted since the caller named it) is skipped: the
// others are done, the result is that member's failure, and a command
// document's answer names each one skipped in an Error event.
#pragma once

#include <optional>

#include "model/CommandEngine.h"

namespace qelsvc {

bool IsCombinedPath(std::u16string_view path);

// Each answers for a disk or combined path; nullopt for any other path.
std::optional<win::HRESULT> SpecialGetProperty(Model& model, std::u16string_view path, std::u16string_view name,
                                               Text& value);
std::optional<win::HRESULT> SpecialSetProperty(Model& model, std::u16string_view path, std::u16string_view name,
                                               std::u16string_view value, win::LONG flags);
// `current` empty: the first child.
std::optional<win::HRESULT> SpecialNextChild(Model& model, std::u16string_view path, std::u16string_view current,
                                             Text& name);
// S_OK when every member (or the disk item) is there; also what an object
// of such a path stands on.
std::optional<win::HRESULT> SpecialFlush(Model& model, std::u16string_view path);

// Runs the command of `context` on each member of its combined path with
// the caller's slots (each member's run starts from the slots as they came;
// the last member's answer stays, with the members gone added).
[[nodiscard]] win::HRESULT RunOnMembers(CommandContext& context, win::LONG maxParams, win::LONG* actualParams,
                                        win::BSTR* params);

} // namespace qelsvc
