// The user administration of each project: below every project of the
// server a system folder "System" holding the group "Users" of all users,
// which holds one user entry per user of the server and one group node per
// group (each holding user entries of its members):
//
//   \Workspace\Art\System              kSystemFolderType
//   \Workspace\Art\System\Users        kUserGroupType
//   \Workspace\Art\System\Users\ann    kUserEntryType
//   \Workspace\Art\System\Users\Admins kUserGroupType
//   \Workspace\Art\System\Users\Admins\ann
//
// The nodes are server rows of kind NodeKind::UserManagement, so handles,
// paths and enumeration work as for every node, but they follow from the
// users and groups and are no items of version control: commands that
// change items refuse them, and walks over the files of a project leave
// them out. SyncUserTrees keeps them in step; it runs when a project is
// made or loaded and after every change of users or groups.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "model/NamespaceModel.h"

namespace qelsvc {

// A user of a server as the user administration shows it (never with its
// password hash).
struct Account {
    Text name;
    bool admin = false;
};

// The users and groups of the server a project belongs to, in the order
// they were made; groups with their members.
struct Accounts {
    std::vector<Account> users;
    std::vector<std::pair<Text, std::vector<Text>>> groups;
};

// The one place the user administration reads users and groups from the
// store (`project` a project's handle, loaded here or not).
Accounts ServerAccounts(Model& model, win::LONG project);

// Makes the missing user-management nodes below every project of the
// server (of every open server) and removes those of users and groups that are gone (one
// transaction; nothing changes when all is in step). A project whose child
// "System" is some other node is left alone. Users and groups whose name
// is no plain path segment, groups named like a user, and members that
// are no users of the server get no node.
void SyncUserTrees(Model& model, ServerId server);
void SyncUserTrees(Model& model);

// User entries answer the derived properties "UserName" and "IsAdmin"
// ("1" or "0") from the server, and the model's changes of users, groups
// and projects reach SyncUserTrees (both registered by UserTree.cpp).

} // namespace qelsvc
