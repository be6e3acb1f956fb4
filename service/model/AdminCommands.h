// The administration commands of the reference service, on the root: the
// servers below the server root, a new server with its first user, the
// projects of a server, and loading a fixture in place of the whole store
// with what that drops. Their slots are described in docs/service.md
// ("Administration commands").
//
// They open servers, which the store does only outside a transaction, so
// they run outside the command's transaction and keep their own.
#pragma once

#include <string_view>

#include "model/CommandEngine.h"
#include "model/Fixture.h"

namespace qelsvc {

// The administration commands, each keeping its own transactions.
CommandTable AdminCommands();

// Replaces the whole store (the workspace and every server it opens) by the
// fixture's tree, in one transaction; on an error the store stays as it was.
FixtureError ReplaceByFixture(Model& model, std::string_view fixture);

} // namespace qelsvc
