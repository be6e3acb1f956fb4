#include "model/FileStatusCommands.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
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

// When the first check-out was made; "" while nobody holds the file.
bool DeriveCheckOutTime(const Node& node, Text& value) {
    if (node.Kind() != NodeKind::File) return false;
    const auto c = FirstCheckOut(node);
    value = c ? StorageTime(c->time) : Text();
    return true;
}

// The comment the first holder gave the check-out.
bool DeriveCheckOutComment(const Node& node, Text& value) {
    if (node.Kind() != NodeKind::File) return false;
    const auto c = FirstCheckOut(node);
    value = c ? c->comment : Text();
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
    {prop::kCheckOutTime, &DeriveCheckOutTime, ReadOnlyWhereDerived},
    {prop::kCheckOutComment, &DeriveCheckOutComment, ReadOnlyWhereDerived},
    {prop::kServerModificationTime, &DeriveServerTime, ReadOnlyWhereDerived},
    {prop::kClientModificationTime, &DeriveClientTime, ReadOnlyWhereDerived},
    {prop::kFileTimeServer, &DeriveFileTime, ReadOnlyWhereDerived},
    {prop::kFileSizeServer, &DeriveFileSize, ReadOnlyWhereDerived},
};
[[maybe_unused]] const bool kRegistered = (AddDerivedProperties(kFileStatusProperties), true);

// The nodes below a project by their paths ("maps\\a.txt", "/" read as
// "\\"); each folder is looked up once for all the files in it.
class NodesBelow {
public:
    explicit NodesBelow(const Node& project) : m_project(project) {}
    const Node* Find(std::u16string_view below) {
        const std::size_t slash = below.find_last_of(u"\\/");
        const Node* folder = slash == std::u16string_view::npos ? &m_project : Folder(below.substr(0, slash));
        const std::u16string_view name = slash == std::u16string_view::npos ? below : below.substr(slash + 1);
        if (!folder || name.empty()) return folder;
        return folder->FindChild(name);
    }

private:
    const Node* Folder(std::u16string_view path) {
        const Text key(path);
        if (auto it = m_folders.find(key); it != m_folders.end()) return it->second;
        const Node* folder = Find(path);
        m_folders.emplace(key, folder);
        return folder;
    }
    const Node& m_project;
    std::map<Text, const Node*> m_folders;
};

// One file's record: its flags, who holds it, its working copy against
// the versions, from the rows read for all the files of the call.
Text RecordOf(const Node* node, const FileStateRows& rows) {
    if (!node || node->Kind() != NodeKind::File) return u"0";
    static const std::vector<CheckOutRow> kNoCheckOuts;
    static const std::vector<std::pair<win::LONG, long long>> kNoVersions;
    const auto checkOuts = rows.checkOuts.find(node->Handle());
    const auto& heldBy = checkOuts == rows.checkOuts.end() ? kNoCheckOuts : checkOuts->second;
    const auto versions = rows.versions.find(node->Handle());
    const auto& history = versions == rows.versions.end() ? kNoVersions : versions->second;
    CopyState copy;
    try {
        copy = node->OwnerModel().WorkingCopyOf(*node);
    } catch (const StoreError&) {
        copy = CopyState{}; // no place for a working copy: none
    }
    const std::u16string_view state = !copy.present  ? contract::word::kCopyMissing
                                      : copy.changed ? contract::word::kCopyChanged
                                                     : contract::word::kCopyUnchanged;
    long long latest = 0;
    long long base = 0;
    win::LONG latestNumber = 0;
    for (const auto& [number, time] : history) {
        if (number > latestNumber) {
            latestNumber = number;
            latest = time;
        }
        if (copy.present && number == copy.base) base = time;
    }
    const Text fields[] = {DecimalText(static_cast<std::uint32_t>(WkspcFlagsOf(*node, heldBy))),
                           heldBy.empty() ? Text() : heldBy.front().user, Text(state),
                           latestNumber ? StorageTime(latest) : DecimalText(0),
                           base ? StorageTime(base) : DecimalText(0)};
    Text record = u"1";
    for (Text value : fields) {
        record += Slots::kFieldSeparator;
        for (char16_t& c : value) {
            if (c == Slots::kFieldSeparator || c == Slots::kRecordSeparator) c = u' ';
        }
        record += value;
    }
    return record;
}

// The paths are read in the command's one read snapshot of the store; the
// versions and check-outs of all the files in one read of each.
win::HRESULT FileStatusesCommand(CommandContext& c) {
    if (!c.node || c.node->Kind() != NodeKind::Project) return kBadArgument;
    const Text paths = c.Param(Slots::kPaths);
    NodesBelow nodes(*c.node);
    std::vector<const Node*> found;
    std::vector<win::LONG> files;
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(Slots::kRecordSeparator, start);
        if (end == Text::npos) end = paths.size();
        const Node* node = nodes.Find(std::u16string_view(paths).substr(start, end - start));
        found.push_back(node);
        if (node && node->Kind() == NodeKind::File) files.push_back(node->Handle());
        start = end + 1;
    }
    const FileStateRows rows = c.node->OwnerModel().TheStore().FileStates(files);
    Text records;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0) records += Slots::kRecordSeparator;
        records += RecordOf(found[i], rows);
    }
    if (!c.SetParam(Slots::kOutRecords, records)) return kBadArgument;
    return win::S_OK;
}

constexpr Command kCommands[] = {
    {contract::op::kGetFileStatuses, &FileStatusesCommand, CommandScope::ReadSnapshot},
};

} // namespace

CommandTable FileStatusCommands() { return kCommands; }

} // namespace qelsvc
