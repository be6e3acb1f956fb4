// The log-on command that a project's Connect and the workspace's
// LoadProjectEx both send; not installed.
#pragma once

#include "database/QelProject.h"

// Runs "ProjectLoadEx" through `runner` on `path` with the project's name,
// the user, password and host, `slot8Flag` and the text of the time-sync
// policy in their slots (qelcontract::slots::ProjectLoadEx). The command's
// copy of the password is wiped afterwards. Whether the command succeeded.
bool QelRunProjectLoadEx(CQelNode& runner, const CQelString& path, const CQelString& name, const CQelString& user,
                         const CQelString& password, const CQelString& host, bool slot8Flag, eQelTimeSyncPolicy policy);
