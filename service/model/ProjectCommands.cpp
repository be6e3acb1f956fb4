#include "model/ProjectCommands.h"

#include <algorithm>

#include "model/ProjectConnection.h"
#include "model/Sqlite.h"
#include "model/UserTree.h"

namespace qelsvc {

namespace {

bool IsWorkspace(const CommandContext& c) { return c.node && c.node->Kind() == NodeKind::Workspace; }

// The project a path below "\Workspace" names: "\Workspace\<name>".
Text ProjectNameOf(std::u16string_view path) {
    constexpr std::u16string_view prefix = u"\\Workspace\\";
    if (path.size() <= prefix.size() || !EqualNoCase(path.substr(0, prefix.size()), prefix)) return {};
    Text name(path.substr(prefix.size()));
    if (!name.empty() && name.back() == u'\\') name.pop_back();
    return IsPlainName(name) ? name : Text();
}

// A project made or loaded here by a command is connected as the acting
// user (the one logged on, after log-on data) and has its user
// administration.
void Connect(CommandContext& c, const Node& project) {
    SyncUserTrees(c.model);
    SetConnection(c.model, project, c.model.CurrentActor().user);
}

// Makes a server project of that name and loads it here.
win::HRESULT CreateProject(CommandContext& c, const Text& name) {
    if (!IsPlainName(name)) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            if (c.model.TheStore().ServerProject(name)) return kAlreadyExists;
            Node& project = c.model.Workspace().AddChild(NodeKind::Project, name);
            Connect(c, project);
            c.SetParam(0, project.Name());
            return win::S_OK;
        });
    });
}

// Loads the server project of that name into this workspace (a project
// already loaded stays where it is).
win::HRESULT Load(CommandContext& c, const Text& name) {
    if (!IsPlainName(name)) return kBadArgument;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            auto row = c.model.TheStore().ServerProject(name);
            if (!row || row->deleted) return kNoSuchPath;
            c.model.TheStore().SetLoaded(row->handle, true);
            if (Node* project = c.model.FindByHandle(row->handle)) Connect(c, *project);
            return win::S_OK;
        });
    });
}

// Log-on data: the user must be one of the server's users and the
// password theirs. An empty user name logs on as the acting user.
win::HRESULT LogOn(CommandContext& c, win::LONG userSlot, win::LONG passwordSlot, win::LONG serverSlot) {
    Text server = c.Param(serverSlot);
    if (!server.empty() && !EqualNoCase(server, c.model.ServerName())) return kNoSuchPath;
    Text user = c.Param(userSlot);
    if (user.empty()) user = c.model.CurrentActor().user;
    Text password = c.Param(passwordSlot);
    win::HRESULT hr = c.model.CheckPassword(user, password);
    std::fill(password.begin(), password.end(), u'\0');
    if (hr != win::S_OK) return hr;
    Actor actor = c.model.CurrentActor();
    actor.user = user;
    c.model.SetActor(std::move(actor));
    return win::S_OK;
}

win::HRESULT NewCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    // The first free "Project <n>".
    for (int n = 1;; ++n) {
        Text name = u"Project " + DecimalText(n);
        bool taken = Guarded([&]() -> win::HRESULT {
                         return c.model.TheStore().ServerProject(name) ? kAlreadyExists : win::S_OK;
                     }) != win::S_OK;
        if (!taken) return CreateProject(c, name);
    }
}

win::HRESULT NewExCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    return CreateProject(c, c.Param(0));
}

// "ProjectInsert" and "ProjectInsertEx": slot 0 names a server project;
// it is loaded and slot 0 keeps its name.
win::HRESULT InsertCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    Text name = c.Param(0);
    win::HRESULT hr = Load(c, name);
    if (hr == win::S_OK) {
        if (Node* project = c.model.Workspace().FindChild(name)) c.SetParam(0, project->Name());
    }
    return hr;
}

win::HRESULT LoadCommand(CommandContext& c) { return Load(c, ProjectNameOf(c.path)); }

win::HRESULT LoadExCommand(CommandContext& c) {
    if (!IsWorkspace(c)) return kBadArgument;
    if (!IsTimeSyncPolicy(c.Param(9))) return kBadArgument;
    if (win::HRESULT hr = LogOn(c, 1, 2, 3); hr != win::S_OK) return hr;
    return Load(c, c.Param(0));
}

win::HRESULT UnloadCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    win::LONG handle = c.node->Handle();
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            SetConnection(c.model, *c.node, std::nullopt);
            c.model.TheStore().SetLoaded(handle, false);
            return win::S_OK;
        });
    });
}

win::HRESULT PathFromHandleCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    win::LONG handle = 0;
    if (!ParseLong(c.Param(0), handle)) return kBadArgument;
    Node* node = c.model.FindByHandle(handle);
    if (!node || node->Project() != c.node) return kNoSuchHandle;
    // The path below the workspace: "<project>\<folder>\<file>".
    Text path = node->Path();
    constexpr std::u16string_view prefix = u"\\Workspace\\";
    c.SetParam(0, path.substr(std::min(path.size(), prefix.size())));
    return win::S_OK;
}

// On a project it also connects that project as the user logged on.
win::HRESULT ConnectCommand(CommandContext& c) {
    if (win::HRESULT hr = LogOn(c, 0, 1, 2); hr != win::S_OK) return hr;
    if (!c.node || c.node->Kind() != NodeKind::Project) return win::S_OK;
    return Guarded([&]() -> win::HRESULT {
        return c.model.Transaction([&]() -> win::HRESULT {
            Connect(c, *c.node);
            return win::S_OK;
        });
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
        // In the order they were made.
        std::sort(labels.begin(), labels.end(), [](const LabelRow& a, const LabelRow& b) { return a.id < b.id; });
        // A string structure: the lengths of the records, "|", the records.
        Text lengths, records;
        for (const LabelRow& label : labels) {
            Text record = u"Label_Name=" + Escaped(label.name) + u"|Label_Comment=" + Escaped(label.comment) +
                          u"|Label_User=" + Escaped(label.user) + u"|Label_Time=" + StorageTime(label.time) + u"|";
            if (!lengths.empty()) lengths += u',';
            lengths += DecimalText(static_cast<long long>(record.size()));
            records += record;
        }
        records = records.empty() ? Text() : lengths + u"|" + records;
        c.SetParam(0, records);
        return win::S_OK;
    });
}

constexpr NamedCommand kCommands[] = {
    {u"ProjectNew", &NewCommand},
    {u"ProjectNewEx", &NewExCommand},
    {u"ProjectInsert", &InsertCommand},
    {u"ProjectInsertEx", &InsertCommand},
    {u"ProjectLoad", &LoadCommand},
    {u"ProjectLoadAs", &LoadCommand},
    {u"ProjectLoadEx", &LoadExCommand},
    {u"ProjectUnload", &UnloadCommand},
    {u"ProjectRemove", &UnloadCommand},
    {u"GetPathFromHandle", &PathFromHandleCommand},
    {u"ConnectToServer", &ConnectCommand},
    {u"VersionControl_EnumLabels", &EnumLabelsCommand},
};

} // namespace

bool IsTimeSyncPolicy(std::u16string_view text) {
    if (text.empty()) return true;
    for (std::u16string_view policy : {u"Never", u"Ask", u"MaxDelta", u"Always"}) {
        if (EqualNoCase(text, policy)) return true;
    }
    return false;
}

std::span<const NamedCommand> ProjectCommands() { return kCommands; }

} // namespace qelsvc
