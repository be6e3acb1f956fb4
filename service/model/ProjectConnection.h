// The connection of this client root to its projects: a project is
// connected from the command that made, inserted or loaded it here (or
// logged on to it) until "ProjectUnload" or "ProjectRemove", and keeps the
// user who logged on. The state lives in the workspace database, so a
// later process of the same client root sees it.
//
// Projects answer it as read-only properties that are never stored:
// "WkspcProjectLogon" (the user logged on; while not connected the acting
// user), "WkspcProjectServer" (the name of the project's server) and
// "WkspcGUI_ConnectionStatus" ("1" while connected, else "0"), registered
// with the model's derived properties by ProjectConnection.cpp.
#pragma once

#include <optional>
#include <string_view>

#include "model/NamespaceModel.h"

namespace qelsvc {

// Connects `project` as `user`, or disconnects it (nullopt).
void SetConnection(Model& model, const Node& project, const std::optional<Text>& user);
// The user logged on to the project; nullopt when it is not connected.
std::optional<Text> ConnectedUser(Model& model, const Node& project);
// The name of the server a project belongs to.
Text ProjectServer(const Node& project);

} // namespace qelsvc
