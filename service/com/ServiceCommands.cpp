#include "com/ServiceCommands.h"

#include <algorithm>
#include <vector>

#include "QelService.h"

#include "com/NodeCommands.h"

namespace qelsvc {

namespace {

constexpr win::LONG kHeaderSlots = 2;
constexpr win::LONG kSlotsPerEntry = 4;
constexpr const char16_t* kEntryProperties[] = {u"NamespaceType", u"WkspcFlags", u"LocalPath"};

win::HRESULT GetChildNodeInfos(CommandContext& context) {
    if (!context.node) return kNoSuchPath;
    win::LONG wanted = 0;
    if (!ParseLong(context.Param(2), wanted) || wanted < 1) return kBadArgument;
    const win::LONG room = (context.maxParams - kHeaderSlots) / kSlotsPerEntry;
    if (room < 1) return kBadArgument;
    wanted = std::min(wanted, room);

    Node* next = nullptr;
    if (context.Param(1) == u"1") {
        next = context.node->FirstChild();
    } else {
        const Node* current = context.node->FindChild(context.Param(0));
        if (!current) return kNoSuchItem;
        next = current->NextSibling();
    }
    win::LONG count = 0;
    win::LONG slot = kHeaderSlots;
    for (; count < wanted && next; ++count, next = next->NextSibling()) {
        context.SetParam(slot++, next->Name());
        for (const char16_t* name : kEntryProperties) {
            Text value;
            win::LONG flags = 0;
            if (!next->GetProperty(name, value, flags)) value.clear();
            context.SetParam(slot++, value);
        }
    }
    context.SetParam(0, DecimalText(count));
    context.SetParam(1, DecimalText(next ? 0 : kNoMore));
    return win::S_OK;
}

bool IsKind(const Node* node, NodeKind kind) { return node && node->Kind() == kind; }

HostSession& Session() { return Service::Instance().GetSession(); }

win::HRESULT WorkspaceCreate(CommandContext& context) {
    if (!IsKind(context.node, NodeKind::Root)) return kBadArgument;
    Session().workspaceOpen = true;
    Session().workspaceFile = context.Param(0);
    return win::S_OK;
}

win::HRESULT WorkspaceClose(CommandContext& context) {
    if (!IsKind(context.node, NodeKind::Workspace)) return kBadArgument;
    if (!Session().workspaceOpen) return kNoSuchItem;
    Session().workspaceOpen = false;
    Session().workspaceFile.clear();
    return win::S_OK;
}

win::HRESULT SuppressInsertProjectDlg(CommandContext& context) {
    if (!IsKind(context.node, NodeKind::Root)) return kBadArgument;
    Session().insertProjectDialogSuppressed = true;
    return win::S_OK;
}

// The properties the model derives rather than stores, in the order they
// are listed.
constexpr const char16_t* kDerivedNames[] = {
    u"Name", u"NamespaceType", u"Handle", u"LocalPath", u"WorkingPath", u"ServerPath", u"DbPath", u"WkspcFlags",
    u"LockCount", u"Locked By_All", u"MultipleCheckOutEnabled", u"History_NumVersions", u"WorkingCopy_Version",
    u"WorkingCopy_State", u"Version_Num", u"Version_Handle",
    u"Version_BucketHandle", u"Version_FileSize", u"Version_CheckSum", u"Version_FileTime", u"Version_BucketFile",
    u"Version_IsOnline", u"Version_IsAccessible", u"Version_IsCompressed", u"Label_Handle", u"Label_Name",
    u"Label_Comment", u"Label_User", u"Label_Time", u"Label_Version", u"VersionControl_User", u"VersionControl_Time",
    u"VersionControl_Comment", u"WkspcProjectLogon", u"WkspcProjectServer", u"WkspcGUI_ConnectionStatus",
    u"UserName", u"IsAdmin",
};
constexpr std::u16string_view kMainWindow = u"MainWindow";

win::HRESULT GetPropertyNames(CommandContext& context) {
    if (!context.node) return kNoSuchPath;
    if (context.maxParams < 1) return kBadArgument;
    std::vector<Text> names;
    auto listed = [&names](std::u16string_view name) {
        return std::any_of(names.begin(), names.end(), [&](const Text& n) { return EqualNoCase(n, name); });
    };
    for (const char16_t* name : kDerivedNames) {
        Text value;
        win::LONG flags = 0;
        if (context.node->GetProperty(name, value, flags)) names.emplace_back(name);
    }
    Text window;
    if (GetSessionProperty(*context.node, kMainWindow, window) == win::S_OK) names.emplace_back(kMainWindow);
    for (const Property& property : context.node->Properties()) {
        if (!listed(property.name)) names.push_back(property.name);
    }
    context.SetParam(0, DecimalText(static_cast<long long>(names.size())));
    for (std::size_t i = 0; i < names.size() && static_cast<win::LONG>(i) + 1 < context.maxParams; ++i) {
        context.SetParam(static_cast<win::LONG>(i) + 1, names[i]);
    }
    return win::S_OK;
}

} // namespace

std::optional<win::HRESULT> RunServiceCommand(CommandContext& context) {
    struct OwnCommand {
        std::u16string_view opCode;
        win::HRESULT (*run)(CommandContext&);
    };
    static constexpr OwnCommand kOwnCommands[] = {
        {kGetChildNodeInfos, &GetChildNodeInfos},
        {u"GetPropertyNames", &GetPropertyNames},
        {u"WorkspaceCreate", &WorkspaceCreate},
        {u"WorkspaceClose", &WorkspaceClose},
        {u"SuppressInsertProjectDlg", &SuppressInsertProjectDlg},
    };
    for (const OwnCommand& command : kOwnCommands) {
        if (EqualNoCase(context.opCode, command.opCode)) return command.run(context);
    }
    return RunNodeCommand(context);
}

std::optional<win::HRESULT> GetSessionProperty(const Node& node, std::u16string_view name, Text& value) {
    if (node.Kind() != NodeKind::Root || !EqualNoCase(name, kMainWindow)) return std::nullopt;
    if (!Session().mainWindow) return kNoSuchItem;
    value = DecimalText(*Session().mainWindow);
    return win::S_OK;
}

std::optional<win::HRESULT> SetSessionProperty(const Node& node, std::u16string_view name, std::u16string_view value) {
    if (node.Kind() != NodeKind::Root || !EqualNoCase(name, kMainWindow)) return std::nullopt;
    win::LONG window = 0;
    if (!ParseLong(value, window)) return kBadArgument;
    Session().mainWindow = window;
    return win::S_OK;
}

} // namespace qelsvc
