// The log-on command that a project's Connect and the workspace's
// LoadProjectEx both send; not installed.
#pragma once

#include "database/QelProject.h"

// Runs "ProjectLoadEx" through `runner` on `path` with the project's name
// in slot 0, the user, password and host in slots 1 to 3, `slot8Flag` in slot 8
// and the text of the time-sync policy in slot 9. The command's copy of
// the password is wiped afterwards. Whether the command succeeded.
bool QelRunProjectLoadEx(CQelNode& runner, const CQelString& path, const CQelString& name, const CQelString& user,
                         const CQelString& password, const CQelString& host, bool slot8Flag, eQelTimeSyncPolicy policy);
