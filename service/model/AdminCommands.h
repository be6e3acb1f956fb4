// The administration commands of the reference service, on the root: the
// servers below the server root, a new server with its first user, the
// projects of a server, and loading a fixture in place of the whole store
// with what that drops. Their slots are described in docs/service.md
// ("Administration commands").
//
// They open servers, which the store does only outside a transaction, so
// they run outside the command's transaction and keep their own.
#pragma once

#include <optional>

#include "model/CommandEngine.h"

namespace qelsvc {

// The result of one of these commands, nullopt for any other op-code.
std::optional<win::HRESULT> RunAdminCommand(CommandContext& context);

} // namespace qelsvc
