/*
 * Restores deleted items by sending one command for each path to the parent folder, since the item
 * itself is no longer there to receive it. Each path is split at its last backslash into parent
 * and name, and the service answers with the restored item's handle. Results are gathered in one
 * array, which is printed at the end only for --json; otherwise a line is printed for each item.
 */
#include "UndeleteVerb.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

#include "QelCommand.h"
#include "QelFolder.h"
#include "QelHost.h"
#include "qelcontract/QelContract.h"

namespace qelhost {

namespace {

using Slots = qelcontract::slots::UndoDelete;
constexpr long kSlots = 20;
constexpr unsigned long kNothingDeleted = 0x80070490u; // the service's "not found"

} // namespace

UndeleteVerb::UndeleteVerb(CLI::App& app) {
    m_command = app.add_subcommand("undelete", "brings back what qel delete removed, with its history");
    m_command->add_option("PATH", m_paths, "the paths the items had")->required();
    m_command->add_flag("--json", m_json, "one JSON document");
}

int UndeleteVerb::Run(Host& host) {
    nlohmann::ordered_json made = nlohmann::ordered_json::array();
    for (const std::string& typed : m_paths) {
        const std::string path = Host::StandardPath(typed);
        const std::size_t cut = path.rfind('\\');
        // A backslash only at the start leaves no parent path to send the command to.
        if (cut == std::string::npos || cut == 0) throw Failure(path + " names no item of a project");
        const std::string parentPath = path.substr(0, cut), name = path.substr(cut + 1);
        CQelNode& parent = *host.Find(parentPath);
        CQelCommand command(Q(qelcontract::op::kUndoDelete), parent.GetNamespacePath(), kSlots, 0, nullptr);
        command.SetAt(Slots::kName, Q(name));
        if (!parent.RunCommand(command)) {
            // These two codes get a plain explanation; any other code leaves the fact empty, and
            // the service's message stands alone.
            const unsigned long code = parent.GetLastError();
            std::string fact;
            if (code == kNothingDeleted) fact = "nothing deleted there to bring back";
            if (code == static_cast<std::uint32_t>(qelcontract::results::kAlreadyExists)) {
                fact = "an item named " + name + " is there now; rename it (qel rename " + path + " NAME) first";
            }
            Fail("cannot undelete " + path, code, parent.GetLastErrorMessage(), fact);
        }
        // The parent's children were read before the item came back.
        parent.Flush(true, false);
        const std::string handle = Utf8(command.GetString(Slots::kHandle));
        // The handle arrives as text; one without leading digits becomes 0.
        made.push_back(nlohmann::ordered_json{{"path", path}, {"handle", std::strtol(handle.c_str(), nullptr, 10)}});
        if (!m_json) {
            std::cout << "undeleted " << path << " (`qel latest -r " << path << "` writes its working copies)\n";
        }
    }
    if (m_json) std::cout << nlohmann::ordered_json{{"undeleted", made}}.dump(2) << '\n';
    return 0;
}

} // namespace qelhost
