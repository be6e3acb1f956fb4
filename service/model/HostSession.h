// What the host that uses the service in this process has told it: the
// workspace it opened, its main window and whether the insert-project
// dialog is suppressed. It belongs to the process, not to the store: a
// window handle means nothing to the next process.
#pragma once

#include <optional>

#include "model/Text.h"
#include "qelplat/types.h"

namespace qelsvc {

struct HostSession {
    bool workspaceOpen = false;
    Text workspaceFile; // as "WorkspaceCreate" named it
    bool insertProjectDialogSuppressed = false;
    std::optional<win::LONG> mainWindow; // the root's "MainWindow"
};

} // namespace qelsvc
