#include "com/ServiceCommands.h"

#include <algorithm>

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

} // namespace

std::optional<win::HRESULT> RunServiceCommand(CommandContext& context) {
    if (EqualNoCase(context.opCode, kGetChildNodeInfos)) return GetChildNodeInfos(context);
    return RunNodeCommand(context);
}

} // namespace qelsvc
