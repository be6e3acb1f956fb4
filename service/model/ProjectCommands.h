// The project commands of the reference service: new, insert, load (plain,
// "as" and with log-on data), unload, remove, handles to paths, connecting
// to the server and the labels of a project. The meaning of their
// parameter slots is described in docs/service.md ("Project commands").
#pragma once

#include "model/CommandEngine.h"

namespace qelsvc {

CommandTable ProjectCommands();

// The time-sync policies "ProjectLoadEx" accepts in slot 9 (ignoring case;
// an empty slot is "Ask").
bool IsTimeSyncPolicy(std::u16string_view text);

} // namespace qelsvc
