// The client's per-user record of its projects in the registry (HKCU
// "Software\Qel\korvane_client\Workspace", a subkey per project), from
// which a host maps local paths to namespace paths without connecting.
// Written when a project is made, loaded or connected here, and when a
// fixture replaces the store; an unloaded project's record says so.
#pragma once

#include "model/NamespaceModel.h"

namespace qelsvc {

// The project's record anew: "QelUsername" (the user acting there),
// "Hostname" (its server), "WorkingPath" and "h1_WorkingPath" (its
// folder, links resolved), "Unloaded" "0". The workspace's
// "WorkingPathRoot" and "WorkingPathRootUnmapped" (the working folder)
// and "UseDriveMapping" (0) are written when they are missing. A record
// that cannot be written is left as it was: it is a help for hosts, not
// part of the store.
void WriteProjectRecord(Model& model, const Node& project);
// "Unloaded" "1" in the project's record, when it has one.
void MarkProjectUnloaded(const Node& project);
// Every project loaded here gets its record, and the records of projects
// no longer loaded are marked unloaded.
void WriteProjectRecords(Model& model);

} // namespace qelsvc
