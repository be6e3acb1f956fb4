/*
 * Answers the administration op-codes on the root: listing servers and their projects, adding a
 * server with its first user, counting what a fixture load would drop, and doing that load. The
 * handlers are reached through the table AdminCommands returns, and each refuses any node but the
 * root before it does anything else. Those that list gather rows of text and leave the slot
 * arithmetic to Listed. AdministrationOf judges who may administer a server; ServerList shows that
 * judgement and StoreLoad enforces it. Servers have to be opened outside a transaction, so the
 * handlers that write open them first and begin their transaction afterwards.
 */
#include "model/AdminCommands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "model/ProjectRecords.h"
#include "model/Sqlite.h"

namespace qelsvc {

namespace {

using ServerListSlots = qelcontract::slots::ServerList;
using ServerProjectsSlots = qelcontract::slots::ServerProjects;
using ServerAddSlots = qelcontract::slots::ServerAdd;
using LoadPlanSlots = qelcontract::slots::StoreLoadPlan;
using LoadSlots = qelcontract::slots::StoreLoad;

bool OnRoot(const CommandContext& c) { return c.node && c.node->Kind() == NodeKind::Root; }

Text Flag(bool on) { return on ? u"1" : u"0"; }

// Slot `countSlot` gets the number of entries; the entries follow from
// slot `header` on, as many whole ones as the slots hold (the caller asks
// again with more).
win::HRESULT Listed(CommandContext& c, win::LONG countSlot, win::LONG header,
                    const std::vector<std::vector<Text>>& entries) {
    // The fixed slots before the first entry must exist; with exactly `header` slots the caller
    // gets the count and no entries.
    if (c.maxParams < header) return kBadArgument;
    // The full number, even when the loop below stops early, so that the caller can work out how
    // many slots to bring. With header 2 and three entries of six values, 15 slots take two
    // entries (up to slot 13) and the count still says 3; 20 slots take them all.
    c.SetParam(countSlot, DecimalText(static_cast<long long>(entries.size())));
    win::LONG slot = header;
    for (const std::vector<Text>& entry : entries) {
        if (slot + static_cast<win::LONG>(entry.size()) > c.maxParams) break;
        for (const Text& value : entry) c.SetParam(slot++, value);
    }
    return win::S_OK;
}

// Who administers a server and whether the user acting there may: every
// user may on a server without users, else only its administrators.
struct Administration {
    bool mayAdminister = true;
    Text administrators; // joined by "|"
    Text actor;
};

Administration AdministrationOf(Model& model, ServerId server) {
    Store& store = model.TheStore();
    Administration out;
    // Where the server asks for log-ons nobody acts there before one.
    const bool admitted = !model.AsksForLogOn(server) || model.LoggedOnUser(server);
    if (admitted) out.actor = model.ActorOn(server).user;
    const std::vector<UserRow> users = store.Users(server);
    for (const UserRow& user : users) {
        if (!user.admin) continue;
        if (!out.administrators.empty()) out.administrators += u'|';
        out.administrators += user.name;
    }
    // With users on the server the default of true no longer holds: the actor must be admitted,
    // have an account there and be an administrator. Without admission the actor stays empty and
    // the answer is false whatever the lookup finds.
    if (!users.empty()) {
        const std::optional<UserRow> account = store.User(server, out.actor);
        out.mayAdminister = admitted && account && account->admin;
    }
    return out;
}

win::HRESULT ServerList(CommandContext& c) {
    if (!OnRoot(c)) return kBadArgument;
    Store& store = c.model.TheStore();
    std::vector<std::vector<Text>> entries;
    for (const ServerInfo& server : store.Servers()) {
        Text projects;
        Administration administration;
        // The struct starts out as true, for a server without users; a server that cannot be
        // opened must not be shown that way.
        administration.mayAdminister = false;
        try {
            if (std::optional<ServerId> id = store.UseServer(server.name)) {
                projects = DecimalText(static_cast<long long>(store.ServerProjects(*id).size()));
                administration = AdministrationOf(c.model, *id);
            }
        } catch (const StoreError&) {
            // Not open here: nothing known of it but its name.
        }
        // The order of these six values is the order of the slots in an entry. An empty `projects`
        // means the server could not be opened, while "0" means it was and has none.
        entries.push_back({server.name, Flag(server.id == store.DefaultServer()), projects,
                           Flag(administration.mayAdminister), administration.administrators, administration.actor});
    }
    c.SetParam(ServerListSlots::kOutServerRoot, FromUtf8(store.ServersShown()));
    return Listed(c, ServerListSlots::kOutCount, ServerListSlots::kOutFirstEntry, entries);
}

win::HRESULT ServerProjects(CommandContext& c) {
    if (!OnRoot(c)) return kBadArgument;
    Store& store = c.model.TheStore();
    const Text name = c.Param(ServerProjectsSlots::kServer);
    // An empty name means the default server; a name the store does not know ends as kNoSuchPath.
    const std::optional<ServerId> server = name.empty() ? store.DefaultServer() : store.UseServer(name);
    if (!server) return kNoSuchPath;
    std::vector<std::vector<Text>> entries;
    for (const NodeRow& project : store.ServerProjects(*server)) entries.push_back({project.name});
    return Listed(c, ServerProjectsSlots::kOutCount, ServerProjectsSlots::kOutFirstEntry, entries);
}

win::HRESULT ServerAdd(CommandContext& c) {
    if (!OnRoot(c)) return kBadArgument;
    Text password = c.Param(ServerAddSlots::kPassword);
    // Param gave a copy, so the slot's own text is wiped apart from it, before the work below
    // begins.
    if (static_cast<std::size_t>(ServerAddSlots::kPassword) < c.params.size() && c.params[ServerAddSlots::kPassword]) {
        Wipe(*c.params[ServerAddSlots::kPassword]);
    }
    const Text name = c.Param(ServerAddSlots::kName), user = c.Param(ServerAddSlots::kUser);
    const win::HRESULT hr = Guarded([&]() -> win::HRESULT {
        // Checked before the server is created, so that a command without a user name leaves no
        // new server behind.
        if (user.empty()) return kBadArgument;
        Store& store = c.model.TheStore();
        if (store.UseServer(name, false)) return kAlreadyExists;
        // Stays ahead of the transaction, since SQLite attaches no database inside one.
        const std::optional<ServerId> server = store.UseServer(name, true);
        return c.model.Transaction([&] { return c.model.PutUser(user, password, true, *server); });
    });
    // The result is kept in `hr` so that the copy is wiped after a refusal as well as after
    // success.
    Wipe(password);
    return hr;
}

win::HRESULT StoreLoad(CommandContext& c) {
    if (!OnRoot(c)) return kBadArgument;
    Store& store = c.model.TheStore();
    // Every server is checked before anything is replaced, so one refusal leaves the whole store
    // as it was.
    for (const ServerInfo& server : store.Servers()) {
        const std::optional<ServerId> id = store.UseServer(server.name);
        // Asked before the administration check, which also says no to a user who is not logged
        // on; in the other order such a user would get kAccessDenied instead of being told to log
        // on.
        if (id && c.model.Admit(*id) != win::S_OK) return kNotLoggedOn;
        if (id && !AdministrationOf(c.model, *id).mayAdminister) return kAccessDenied;
    }
    if (FixtureError error = ReplaceByFixture(c.model, ToUtf8(c.Param(LoadSlots::kFixture)))) {
        c.SetParam(LoadSlots::kOutLine, DecimalText(error.line));
        c.SetParam(LoadSlots::kOutMessage, FromUtf8(error.message));
        return kBadArgument;
    }
    c.node = nullptr; // the root it ran on was replaced
    WriteProjectRecords(c.model);
    return win::S_OK;
}

// The versions of the files at or below a project.
std::size_t VersionsBelow(Model& model, win::LONG project) {
    std::size_t versions = 0;
    // A depth-first walk with its own stack. A handle without a node puts a null on it, which the
    // loop skips, so the count is then 0.
    std::vector<const Node*> pending{model.FindByHandle(project)};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (node->Kind() == NodeKind::File) versions += model.TheStore().Versions(node->Handle()).size();
        for (const Node* child : node->Children()) {
            // Children of other kinds are not followed, so nothing below them is counted.
            if (IsDatabaseKind(child->Kind())) pending.push_back(child);
        }
    }
    return versions;
}

win::HRESULT StoreLoadPlan(CommandContext& c) {
    if (!OnRoot(c)) return kBadArgument;
    Store& store = c.model.TheStore();
    std::vector<std::vector<Text>> entries;
    for (const ServerInfo& server : store.Servers()) {
        const std::optional<ServerId> id = store.UseServer(server.name);
        // Such a server is left out of the plan, whereas ServerList still lists its name.
        if (!id) continue;
        const std::vector<NodeRow> projects = store.ServerProjects(*id);
        // What is below the projects stays unknown without a log-on.
        Text versions;
        // The text stays empty when the count is unknown; "0" says that it was counted and there
        // are no versions.
        if (c.model.Admit(*id) == win::S_OK) {
            std::size_t count = 0;
            for (const NodeRow& project : projects) count += VersionsBelow(c.model, project.handle);
            versions = DecimalText(static_cast<long long>(count));
        }
        entries.push_back({server.name, DecimalText(static_cast<long long>(projects.size())), versions});
    }
    c.SetParam(LoadPlanSlots::kOutWorkingFolder, FromUtf8(c.model.WorkingFolder().string()));
    return Listed(c, LoadPlanSlots::kOutCount, LoadPlanSlots::kOutFirstEntry, entries);
}

} // namespace

CommandTable AdminCommands() {
    using contract::op::kServerAdd, contract::op::kServerList, contract::op::kServerProjects;
    using contract::op::kStoreLoad, contract::op::kStoreLoadPlan;
    constexpr CommandScope own = CommandScope::OwnTransactions;
    // Static because CommandTable is a span that owns nothing: the rows must outlive this call.
    static constexpr Command kAdminCommands[] = {
        {kServerList, &ServerList, own}, {kServerProjects, &ServerProjects, own}, {kServerAdd, &ServerAdd, own},
        {kStoreLoad, &StoreLoad, own},   {kStoreLoadPlan, &StoreLoadPlan, own},
    };
    return kAdminCommands;
}

FixtureError ReplaceByFixture(Model& model, std::string_view fixture) {
    try {
        // Servers are opened before the transaction, for the same reason as in ServerAdd.
        OpenFixtureServers(model, fixture);
        return model.Transaction([&] {
            model.Clear();
            FixtureError error = LoadFixture(model, fixture);
            // Thrown, not returned, because only an exception rolls the transaction back; a plain
            // return would keep the cleared and partly loaded store.
            if (error) throw error;
            return error;
        });
    } catch (const FixtureError& error) {
        return error;
    } catch (const StoreError& error) {
        return FixtureError{1, error.what()};
    }
}

} // namespace qelsvc
