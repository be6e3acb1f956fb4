// Who may reach the items of a server that asks for log-ons
// (model/LogOn.cpp): every entry point of the COM layer asks here before
// it reads or changes an item or runs a command on one. Without a user
// logged on to the item's server the answer is kNotLoggedOn; the root,
// "\Workspace" and local nodes are the client's own and always open.
//
// Open before log-on, so that a host can find a project and log on to it:
// a project's own name, type and connection state ("Name",
// "NamespaceType", "WkspcProjectLogon", "WkspcProjectServer",
// "WkspcGUI_ConnectionStatus"), its item object and handles, and the
// commands that log on, log off or only load or unload a project
// (ProjectLoad, ProjectLoadAs, ProjectLoadEx, ConnectToServer, LogOff,
// ProjectUnload, ProjectRemove), whose handlers decide for themselves.
#pragma once

#include <string_view>

#include "model/NamespaceModel.h"

namespace qelsvc {

// Reading or changing the node, or listing its children.
[[nodiscard]] win::HRESULT AdmitItem(Model& model, const Node& node);
// Reading (not changing) a property of the node.
[[nodiscard]] win::HRESULT AdmitPropertyRead(Model& model, const Node& node, std::u16string_view name);
// Reading what names the node (its item object, handles, icon).
[[nodiscard]] win::HRESULT AdmitNaming(Model& model, const Node& node);
// Running the command on the node.
[[nodiscard]] win::HRESULT AdmitCommand(Model& model, const Node& node, std::u16string_view opCode);

} // namespace qelsvc
