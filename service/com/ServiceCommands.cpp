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

    const auto& children = context.node->Children();
    std::size_t next = 0;
    if (context.Param(1) != u"1") {
        const Text current = context.Param(0);
        auto found = std::find_if(children.begin(), children.end(),
                                  [&](const std::unique_ptr<Node>& child) { return EqualNoCase(child->Name(), current); });
        if (found == children.end()) return kNoSuchItem;
        next = static_cast<std::size_t>(found - children.begin()) + 1;
    }
    win::LONG count = 0;
    win::LONG slot = kHeaderSlots;
    for (; count < wanted && next < children.size(); ++count, ++next) {
        const Node& child = *children[next];
        context.SetParam(slot++, child.Name());
        for (const char16_t* name : kEntryProperties) {
            Text value;
            win::LONG flags = 0;
            if (!child.GetProperty(name, value, flags)) value.clear();
            context.SetParam(slot++, value);
        }
    }
    context.SetParam(0, DecimalText(count));
    context.SetParam(1, DecimalText(next < children.size() ? 0 : kNoMore));
    return win::S_OK;
}

} // namespace

std::optional<win::HRESULT> RunServiceCommand(CommandContext& context) {
    if (EqualNoCase(context.opCode, kGetChildNodeInfos)) return GetChildNodeInfos(context);
    return RunNodeCommand(context);
}

} // namespace qelsvc
