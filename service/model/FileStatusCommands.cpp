#include "model/FileStatusCommands.h"

#include <optional>
#include <vector>

#include "model/StoreError.h"
#include "model/Text.h"

namespace qelsvc {

namespace {

namespace prop = contract::prop;
using Slots = qelcontract::slots::GetFileStatuses;

std::optional<CheckOutRow> FirstCheckOut(const Node& node) {
    if (node.Kind() != NodeKind::File) return std::nullopt;
    const std::vector<CheckOutRow> checkOuts = node.OwnerModel().TheStore().CheckOuts(node.Handle());
    if (checkOuts.empty()) return std::nullopt;
    return checkOuts.front();
}

std::optional<VersionRow> Latest(const Node& node) {
    if (node.Kind() != NodeKind::File) return std::nullopt;
    return node.OwnerModel().TheStore().LatestVersion(node.Handle());
}

// Of a file: who holds it checked out (the first check-out) and where; ""
// while nobody does.
bool DeriveLockedBy(const Node& node, Text& value) {
    if (node.Kind() != NodeKind::File) return false;
    const auto c = FirstCheckOut(node);
    value = c ? c->user : Text();
    return true;
}

bool DeriveLockedOn(const Node& node, Text& value) {
    if (node.Kind() != NodeKind::File) return false;
    const auto c = FirstCheckOut(node);
    value = c ? c->machine : Text();
    return true;
}

// The time of the latest version (the server's copy) and of the version
// the working copy was made from (the client's; 0 without one).
bool DeriveServerTime(const Node& node, Text& value) {
    const auto latest = Latest(node);
    if (!latest) return false;
    value = StorageTime(latest->time);
    return true;
}

bool DeriveClientTime(const Node& node, Text& value) {
    if (node.Kind() != NodeKind::File) return false;
    Model& model = node.OwnerModel();
    value = DecimalText(0);
    try {
        const CopyState copy = model.WorkingCopyOf(node);
        if (!copy.present || copy.base == 0) return true;
        for (const VersionRow& v : model.TheStore().Versions(node.Handle())) {
            if (v.number == copy.base) value = StorageTime(v.time);
        }
    } catch (const StoreError&) {
        // no place for a working copy: none
    }
    return true;
}

// Seconds since 1970 and bytes of the latest version; a file without
// versions has neither.
bool DeriveFileTime(const Node& node, Text& value) {
    const auto latest = Latest(node);
    if (!latest) return false;
    value = DecimalText(latest->time);
    return true;
}

bool DeriveFileSize(const Node& node, Text& value) {
    const auto latest = Latest(node);
    if (!latest) return false;
    value = DecimalText(latest->size);
    return true;
}

using enum DerivedProperty::Setting;
constexpr DerivedProperty kFileStatusProperties[] = {
    {prop::kLockedBy, &DeriveLockedBy, ReadOnlyWhereDerived},
    {prop::kLockedOn, &DeriveLockedOn, ReadOnlyWhereDerived},
    {prop::kServerModificationTime, &DeriveServerTime, ReadOnlyWhereDerived},
    {prop::kClientModificationTime, &DeriveClientTime, ReadOnlyWhereDerived},
    {prop::kFileTimeServer, &DeriveFileTime, ReadOnlyWhereDerived},
    {prop::kFileSizeServer, &DeriveFileSize, ReadOnlyWhereDerived},
};
[[maybe_unused]] const bool kRegistered = (AddDerivedProperties(kFileStatusProperties), true);

// The node at `below` ("maps\a.txt", "/" read as "\") under `project`.
const Node* NodeBelow(const Node& project, std::u16string_view below) {
    const Node* node = &project;
    std::size_t start = 0;
    while (node && start <= below.size()) {
        std::size_t end = below.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = below.size();
        if (end > start) node = node->FindChild(below.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

Text Value(const Node& node, std::u16string_view name) {
    Text value;
    win::LONG flags = 0;
    if (!node.GetProperty(name, value, flags)) value.clear();
    return value;
}

Text RecordOf(const Node* node) {
    if (!node || node->Kind() != NodeKind::File) return u"0";
    const std::u16string_view fields[] = {prop::kWkspcFlags, prop::kLockedBy, prop::kWorkingCopyState,
                                          prop::kServerModificationTime, prop::kClientModificationTime};
    Text record = u"1";
    for (std::u16string_view name : fields) {
        record += Slots::kFieldSeparator;
        Text value = Value(*node, name);
        for (char16_t& c : value) {
            if (c == Slots::kFieldSeparator || c == Slots::kRecordSeparator) c = u' ';
        }
        record += value;
    }
    return record;
}

// The paths are read in the command's one snapshot of the store.
win::HRESULT FileStatusesCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    const Text paths = c.Param(Slots::kPaths);
    Text records;
    std::size_t start = 0;
    bool first = true;
    while (start <= paths.size()) {
        std::size_t end = paths.find(Slots::kRecordSeparator, start);
        if (end == Text::npos) end = paths.size();
        if (!first) records += Slots::kRecordSeparator;
        first = false;
        records += RecordOf(NodeBelow(*c.node, std::u16string_view(paths).substr(start, end - start)));
        start = end + 1;
    }
    if (!c.SetParam(Slots::kOutRecords, records)) return kBadArgument;
    return win::S_OK;
}

constexpr Command kCommands[] = {
    {contract::op::kGetFileStatuses, &FileStatusesCommand},
};

} // namespace

CommandTable FileStatusCommands() { return kCommands; }

} // namespace qelsvc
