#include "model/ProjectCommands.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <set>
#include <tuple>

#include "model/ProjectConnection.h"
#include "model/ProjectRecords.h"
#include "model/Sqlite.h"
#include "model/UserTree.h"

namespace qelsvc {

namespace {

namespace slots = qelcontract::slots;

bool IsWorkspace(const CommandContext& c) { return c.node && c.node->Kind() == NodeKind::Workspace; }

// The project a path below "\Workspace" names: "\Workspace\<name>".
Text ProjectNameOf(std::u16string_view path) {
    constexpr std::u16string_view prefix = u"\\Workspace\\";
    if (path.size() <= prefix.size() || !EqualNoCase(path.substr(0, prefix.size()), prefix)) return {};
    Text name(path.substr(prefix.size()));
    if (!name.empty() && name.back() == u'\\') name.pop_back();
    return NodeName(name).value_or(Text());
}

// A project made or loaded here by a command is connected as the user
// acting on its server (the one logged on, after log-on data), has its
// user administration and, unless this client root gave it one, the local
// path <workspace folder>/files/<name>, where its working copies go.
void Connect(CommandContext& c, Node& project) {
    SyncUserTrees(c.model, c.model.TheStore().ServerOf(project.Handle()));
    SetConnection(c.model, project, c.model.ActorFor(project).user);
    if (!project.FindStored(contract::prop::kLocalPath)) {
        const Text local = FromUtf8((c.model.WorkingFolder() / ToUtf8(project.Name())).string());
        // A working folder outside QEL_ROOT is no local path the service
        // uses and is not stored; the default working path names it anyway.
        [[maybe_unused]] const win::HRESULT hr = project.SetProperty(contract::prop::kLocalPath, local, 0);
        assert(hr == win::S_OK || hr == kBadArgument);
    }
    WriteProjectRecord(c.model, project);
}

// The server a slot names ("" the default one); nullopt for none.
std::optional<ServerId> ServerNamed(CommandContext& c, const Text& name) {
    Store& store = c.model.TheStore();
    if (name.empty()) return store.DefaultServer();
    try {
        return store.UseServer(name);
    } catch (const StoreError& error) {
        if (error.Result() == kBadServerName) return std::nullopt;
        throw;
    }
}

// Whether a new project of that name would clash: the server has it, or
// a project of another server (or a local node) has it in this workspace.
bool NameTaken(CommandContext& c, ServerId server, const Text& name) {
    return c.model.TheStore().ServerProject(server, name) || c.model.Workspace().FindChild(name);
}

// Makes a project of that name on the server and loads it here; the name
// (as stored) is the answer of ProjectNew and ProjectNewEx.
win::HRESULT CreateProject(CommandContext& c, const Text& givenName, ServerId server) {
    const std::optional<Text> normal = NodeName(givenName);
    if (!normal) return kBadArgument;
    const Text& name = *normal;
    return Guarded([&]() -> win::HRESULT {
        if (win::HRESULT hr = c.model.Admit(server); hr != win::S_OK) return hr;
        return c.model.Transaction([&]() -> win::HRESULT {
            if (NameTaken(c, server, name)) return kAlreadyExists;
            Store& store = c.model.TheStore();
            win::LONG handle = store.AddNode(store.WorkspaceHandle(), NodeKind::Project, name,
                                             DefaultTypePath(NodeKind::Project), 0, server);
            if (Node* project = c.model.FindByHandle(handle)) Connect(c, *project);
            static_assert(slots::ProjectNew::kOutName == slots::ProjectNewEx::kName);
            c.SetParam(slots::ProjectNew::kOutName, name);
            return win::S_OK;
        });
    });
}

// The project of that name on `server`, or without one on the default
// server, else on the other servers (those open in the store: every
// registered one while there is room) in the order of their index.
std::optional<NodeRow> ServerProjectNamed(Store& store, const Text& name, std::optional<ServerId> server) {
    if (server) return store.ServerProject(*server, name);
    if (auto row = store.ServerProject(store.DefaultServer(), name)) return row;
    for (const ServerInfo& other : store.OpenServers()) {
        if (other.id == store.DefaultServer()) continue;
        if (auto row = store.ServerProject(other.id, name)) return row;
    }
    return std::nullopt;
}

// Loads the server project of that name into this workspace (a project
// already loaded stays where it is; one whose name a loaded project of
// another server has is refused).
win::HRESULT Load(CommandContext& c, const Text& givenName, std::optional<ServerId> server = std::nullopt) {
    const std::optional<Text> normal = NodeName(givenName);
    if (!normal) return kBadArgument;
    const Text& name = *normal;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            auto row = ServerProjectNamed(c.model.TheStore(), name, server);
            if (!row || row->deleted) return kNoSuchPath;
            Node* there = c.model.Workspace().FindChild(name);
            if (there && there->Handle() != row->handle) return kAlreadyExists;
            c.model.TheStore().SetLoaded(row->handle, true);
            // Without a log-on to a server that asks for one the project
            // is only listed here, not connected, until the user logs on.
            const bool admitted = c.model.Admit(c.model.TheStore().ServerOf(row->handle)) == win::S_OK;
            if (Node* project = c.model.FindByHandle(row->handle); project && admitted) Connect(c, *project);
            return win::S_OK;
        });
    });
}

// Log-on data: the user must be one of the server's users and the
// password theirs; that user then acts on that server. An empty user name
// logs on as the acting user. `server` gets the server logged on to.
// Slots: the command's structure (ProjectLoadEx, ConnectToServer).
template <class Slots>
win::HRESULT LogOn(CommandContext& c, ServerId* server = nullptr) {
    return Guarded([&]() -> win::HRESULT {
        std::optional<ServerId> on = ServerNamed(c, c.Param(Slots::kServer));
        if (!on) return kNoSuchPath;
        Text user = c.Param(Slots::kUser);
        if (user.empty()) user = c.model.ActorOn(*on).user;
        if (user.empty()) user = c.model.ProcessActor().user;
        Text password = c.Param(Slots::kPassword);
        win::HRESULT hr = c.model.CheckPassword(user, password, *on);
        Wipe(password);
        if (hr != win::S_OK) return hr;
        c.model.LogOn(*on, user);
        if (server) *server = *on;
        return win::S_OK;
    });
}

win::HRESULT NewCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    // The first free "Project <n>" on the default server.
    const ServerId server = c.model.TheStore().DefaultServer();
    for (int n = 1;; ++n) {
        Text name = u"Project " + DecimalText(n);
        bool taken = Guarded([&]() -> win::HRESULT {
                         return NameTaken(c, server, name) ? kAlreadyExists : win::S_OK;
                     }) != win::S_OK;
        if (!taken) return CreateProject(c, name, server);
    }
}

// The project is made on the server named ("" the default one).
win::HRESULT NewExCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    using Slots = slots::ProjectNewEx;
    return Guarded([&]() -> win::HRESULT {
        std::optional<ServerId> server = ServerNamed(c, c.Param(Slots::kServer));
        if (!server) return kNoSuchPath;
        return CreateProject(c, c.Param(Slots::kName), *server);
    });
}

// "ProjectInsert" and "ProjectInsertEx": the server project named is
// loaded and the slot gets its name as stored.
win::HRESULT InsertCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    using Slots = slots::ProjectInsert;
    Text name = c.Param(Slots::kName);
    win::HRESULT hr = Load(c, name);
    if (hr == win::S_OK) {
        if (Node* project = c.model.Workspace().FindChild(name)) c.SetParam(Slots::kName, project->Name());
    }
    return hr;
}

win::HRESULT LoadCommand(CommandContext& c) { return Load(c, ProjectNameOf(c.path)); }

win::HRESULT LoadExCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    using Slots = slots::ProjectLoadEx;
    if (!IsTimeSyncPolicy(c.Param(Slots::kTimeSyncPolicy))) return kBadArgument;
    ServerId server = kDefaultServer;
    if (win::HRESULT hr = LogOn<Slots>(c, &server); hr != win::S_OK) return hr;
    return Load(c, c.Param(Slots::kName), server);
}

win::HRESULT UnloadCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    win::LONG handle = c.node->Handle();
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            SetConnection(c.model, *c.node, std::nullopt);
            c.model.TheStore().SetLoaded(handle, false);
            MarkProjectUnloaded(*c.node);
            return win::S_OK;
        });
    });
}

win::HRESULT PathFromHandleCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    using Slots = slots::GetPathFromHandle;
    win::LONG handle = 0;
    if (!ParseLong(c.Param(Slots::kHandle), handle)) return kBadArgument;
    Node* node = c.model.FindByHandle(handle);
    if (!node || node->Project() != c.node) return kNoSuchHandle;
    // The path below the workspace: "<project>\<folder>\<file>".
    Text path = node->Path();
    constexpr std::u16string_view prefix = u"\\Workspace\\";
    c.SetParam(Slots::kOutPath, path.substr(std::min(path.size(), prefix.size())));
    return win::S_OK;
}

// On a project of the server logged on to it also connects that project
// as the user logged on.
win::HRESULT ConnectCommand(CommandContext& c) {
    ServerId server = kDefaultServer;
    if (win::HRESULT hr = LogOn<slots::ConnectToServer>(c, &server); hr != win::S_OK) return hr;
    if (!c.node || c.node->Kind() != NodeKind::Project) return win::S_OK;
    if (c.model.TheStore().ServerOf(c.node->Handle()) != server) return win::S_OK;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            Connect(c, *c.node);
            return win::S_OK;
        });
    });
}

// Ends a log-on from this client root: on a project that of its server,
// elsewhere that of the server slot 1 names. The projects of that server
// connected here as that user are disconnected. S_FALSE when the user was
// not logged on.
win::HRESULT LogOffCommand(CommandContext& c) {
    return Guarded([&]() -> win::HRESULT {
        std::optional<ServerId> server;
        if (c.node && c.node->Kind() == NodeKind::Project) {
            server = c.model.TheStore().ServerOf(c.node->Handle());
        } else {
            server = ServerNamed(c, c.Param(1));
        }
        if (!server) return kNoSuchPath;
        Text user = c.Param(0);
        if (user.empty()) user = c.model.ActorOn(*server).user;
        if (user.empty()) return kNotLoggedOn;
        for (Node* project : c.model.Workspace().Children()) {
            if (project->Kind() != NodeKind::Project || c.model.TheStore().ServerOf(project->Handle()) != *server) {
                continue;
            }
            const std::optional<Text> connected = ConnectedUser(c.model, *project);
            if (connected && EqualNoCase(*connected, user)) SetConnection(c.model, *project, std::nullopt);
        }
        return c.model.LogOff(*server, user) ? win::S_OK : kNoMore;
    });
}

// Labels of the files of a project, one record each: the pairs
// "Label_Name=..|Label_Comment=..|Label_User=..|Label_Time=..|" with "\"
// and "|" of the values escaped by a "\".
Text Escaped(std::u16string_view value) {
    Text out;
    for (char16_t ch : value) {
        if (ch == u'\\' || ch == u'|') out += u'\\';
        out += ch;
    }
    return out;
}

// One "name=value|" of a label record.
Text Pair(std::u16string_view name, std::u16string_view value) { return Text(name) + u'=' + Escaped(value) + u'|'; }

win::HRESULT EnumLabelsCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        std::vector<LabelRow> labels;
        std::vector<Node*> pending{c.node};
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            if (node->Kind() == NodeKind::File) {
                for (LabelRow& label : c.model.TheStore().Labels(node->Handle())) labels.push_back(std::move(label));
                continue;
            }
            for (Node* child : node->Children()) {
                if (IsDatabaseKind(child->Kind())) pending.push_back(child);
            }
        }
        // In the order they were made; the labels one "VC_AddLabel" made on
        // the files of a folder or project (same name, time, user and
        // comment) are one label.
        std::sort(labels.begin(), labels.end(), [](const LabelRow& a, const LabelRow& b) { return a.id < b.id; });
        std::set<std::tuple<Text, long long, Text, Text>> seen;
        std::vector<LabelRow> distinct;
        for (LabelRow& label : labels) {
            if (seen.emplace(LowerCase(label.name), label.time, label.user, label.comment).second) {
                distinct.push_back(std::move(label));
            }
        }
        labels = std::move(distinct);
        std::vector<Text> records;
        for (const LabelRow& label : labels) {
            records.push_back(Pair(contract::prop::kLabelName, label.name) +
                              Pair(contract::prop::kLabelComment, label.comment) +
                              Pair(contract::prop::kLabelUser, label.user) +
                              Pair(contract::prop::kLabelTime, StorageTime(label.time)));
        }
        c.SetParam(slots::EnumLabels::kOutLabels, StringStructure(records));
        return win::S_OK;
    });
}

constexpr Command kCommands[] = {
    {contract::op::kProjectNew, &NewCommand},          {contract::op::kProjectNewEx, &NewExCommand},
    {contract::op::kProjectInsert, &InsertCommand},    {contract::op::kProjectInsertEx, &InsertCommand},
    {contract::op::kProjectLoad, &LoadCommand},        {contract::op::kProjectLoadAs, &LoadCommand},
    {contract::op::kProjectLoadEx, &LoadExCommand},    {contract::op::kProjectUnload, &UnloadCommand},
    {contract::op::kProjectRemove, &UnloadCommand},    {contract::op::kGetPathFromHandle, &PathFromHandleCommand},
    {contract::op::kConnectToServer, &ConnectCommand}, {contract::op::kEnumLabels, &EnumLabelsCommand},
    {contract::op::kLogOff, &LogOffCommand},
};

} // namespace

bool IsTimeSyncPolicy(std::u16string_view text) {
    if (text.empty()) return true;
    for (std::u16string_view policy : {contract::word::kTimeSyncNever, contract::word::kTimeSyncAsk,
                                       contract::word::kTimeSyncMaxDelta, contract::word::kTimeSyncAlways}) {
        if (EqualNoCase(text, policy)) return true;
    }
    return false;
}

CommandTable ProjectCommands() { return kCommands; }

} // namespace qelsvc
