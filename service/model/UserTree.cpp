/*
 * Mirrors the users and groups of a server as nodes below each of its projects, and derives two
 * properties of the user entries from the same accounts. SyncUserTrees opens the transaction,
 * SyncProject works out the wanted children level by level, and Reconcile makes the stored rows
 * match them, top down because each level needs the handles of the one above. An initialiser at
 * namespace scope registers the properties and the follower through which account changes lead
 * back to SyncUserTrees.
 */
#include "model/UserTree.h"

#include <algorithm>

#include "model/Sqlite.h"

namespace qelsvc {

namespace {

constexpr std::u16string_view kSystem = u"System";
constexpr std::u16string_view kUsers = u"Users";

// A child the tree should have below a node.
struct Wanted {
    Text name;
    std::u16string_view type;
};

bool Named(const std::vector<Wanted>& wanted, std::u16string_view name) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return EqualNoCase(w.name, name); });
}

// Brings the user-management children of `parent` to `wanted`: those not
// wanted (or of another type) go, the missing ones are made in the order
// given. Answers the handles of the wanted children, in that order.
std::vector<win::LONG> Reconcile(Store& store, win::LONG parent, const std::vector<Wanted>& wanted) {
    // Collected before any change, because the walk steps from one handle to the next while the
    // code below renames and removes rows.
    std::vector<NodeRow> present;
    for (auto row = store.FirstChild(parent); row; row = store.NextChild(parent, row->handle)) {
        if (row->kind == NodeKind::UserManagement) present.push_back(*row);
    }
    std::vector<win::LONG> handles;
    for (const Wanted& w : wanted) {
        auto at = std::find_if(present.begin(), present.end(), [&](const NodeRow& row) {
            return EqualNoCase(row.name, w.name) && row.typePath == w.type;
        });
        if (at == present.end()) {
            // 0 keeps the place of a child still to be made, so that handles stays parallel to
            // wanted.
            handles.push_back(0);
            continue;
        }
        // The match ignores case, so a user respelled from "ann" to "Ann" keeps its node and
        // handle and is only renamed.
        if (at->name != w.name) store.Rename(at->handle, w.name);
        handles.push_back(at->handle);
        present.erase(at);
    }
    // What is left matched nothing. It goes before the adding, so that a node of the right name
    // but the wrong type has freed that name.
    for (const NodeRow& gone : present) store.Remove(gone.handle);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (handles[i] == 0)
            handles[i] = store.AddNode(parent, NodeKind::UserManagement, wanted[i].name, wanted[i].type);
    }
    return handles;
}

void SyncProject(Store& store, const NodeRow& project, const Accounts& accounts) {
    auto system = store.Child(project.handle, kSystem);
    // Some other node of that name keeps its place; the project then has
    // no user administration.
    if (system && system->kind != NodeKind::UserManagement) return;
    win::LONG systemHandle = system ? system->handle : 0;
    if (!system) {
        systemHandle = store.AddNode(project.handle, NodeKind::UserManagement, kSystem, kSystemFolderType);
    } else if (system->typePath != kSystemFolderType) {
        store.SetTypePath(systemHandle, kSystemFolderType);
    }
    win::LONG users = Reconcile(store, systemHandle, {Wanted{Text(kUsers), kUserGroupType}}).front();

    std::vector<Wanted> entries;
    for (const Account& user : accounts.users) {
        // Names that differ only in case would compete for one row in Reconcile, so the first one
        // wins.
        if (IsPlainName(user.name) && !Named(entries, user.name)) entries.push_back(Wanted{user.name, kUserEntryType});
    }
    // Users come first and groups after them, in step with members: with 3 users, the handle at
    // index 4 belongs to members[1]. Starting from the users also drops a group named like one of
    // them.
    std::vector<Wanted> below = entries;
    std::vector<const std::vector<Text>*> members;
    for (const auto& [group, names] : accounts.groups) {
        if (!IsPlainName(group) || Named(below, group)) continue;
        below.push_back(Wanted{group, kUserGroupType});
        members.push_back(&names);
    }
    std::vector<win::LONG> handles = Reconcile(store, users, below);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        std::vector<Wanted> inside;
        // A user entry keeps an empty list, so Reconcile clears any user-management children below
        // it.
        if (i >= entries.size()) {
            for (const Text& member : *members[i - entries.size()]) {
                auto user = std::find_if(entries.begin(), entries.end(),
                                         [&](const Wanted& w) { return EqualNoCase(w.name, member); });
                if (user != entries.end() && !Named(inside, member)) inside.push_back(*user);
            }
        }
        Reconcile(store, handles[i], inside);
    }
}

} // namespace

Accounts ServerAccounts(Model& model, win::LONG project) {
    Store& store = model.TheStore();
    const ServerId server = store.ServerOf(project);
    Accounts accounts;
    for (const UserRow& user : store.Users(server)) accounts.users.push_back(Account{user.name, user.admin});
    accounts.groups = store.Groups(server);
    return accounts;
}

void SyncUserTrees(Model& model, ServerId server) {
    Store& store = model.TheStore();
    model.Transaction([&] {
        for (const NodeRow& project : store.ServerProjects(server)) {
            SyncProject(store, project, ServerAccounts(model, project.handle));
        }
    });
}

void SyncUserTrees(Model& model) {
    model.Transaction([&] {
        // The inner call opens a transaction inside this one, so Transaction has to allow nesting.
        for (const ServerInfo& server : model.TheStore().OpenServers()) SyncUserTrees(model, server.id);
    });
}

namespace {

bool IsUserEntry(const Node& node) {
    return node.Kind() == NodeKind::UserManagement && node.TypePath() == kUserEntryType;
}

bool DeriveUserName(const Node& node, Text& value) {
    if (!IsUserEntry(node)) return false;
    value = node.Name();
    return true;
}

bool DeriveIsAdmin(const Node& node, Text& value) {
    const Node* project = IsUserEntry(node) ? node.Project() : nullptr;
    if (!project) return false;
    Accounts accounts = ServerAccounts(node.OwnerModel(), project->Handle());
    auto user = std::find_if(accounts.users.begin(), accounts.users.end(),
                             [&](const Account& a) { return EqualNoCase(a.name, node.Name()); });
    // A user who has gone from the server since the last sync answers "0", like one without the
    // right.
    value = user != accounts.users.end() && user->admin ? u"1" : u"0";
    return true;
}

void FollowAccountsHere(Model& model, std::optional<ServerId> server) {
    if (server) {
        SyncUserTrees(model, *server);
    } else {
        SyncUserTrees(model);
    }
}

// Every node of the user administration is read-only as a whole, so these
// need no setting of their own.
constexpr DerivedProperty kUserProperties[] = {
    {contract::prop::kUserName, &DeriveUserName, DerivedProperty::Setting::Allowed},
    {contract::prop::kIsAdmin, &DeriveIsAdmin, DerivedProperty::Setting::Allowed},
};
// The comma expression runs both registrations during static initialisation; the constant exists
// only to trigger them.
[[maybe_unused]] const bool kRegistered =
    (AddDerivedProperties(kUserProperties), AddAccountsFollower(&FollowAccountsHere), true);

} // namespace

} // namespace qelsvc
