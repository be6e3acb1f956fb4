/*
 * Handlers that list children and property names and keep the host's session state, together with
 * the functions that install them. A child listing picks its slot layout from the requested form
 * and fills it through PutInfos, PutDetails or PutSubtree, which read properties through
 * ListedProperty and so respect admission. The workspace commands and the main window property
 * share the session held by the Service instance. The last-error command stands apart: it is
 * answered from the raw parameter array, without an engine context.
 */
#include "com/ServiceCommands.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "QelService.h"

#include "com/Admission.h"
#include "com/NodeCommands.h"
#include "model/DiskView.h"

namespace qelsvc {

namespace {

namespace prop = contract::prop;
namespace slots = qelcontract::slots;

using Infos = slots::GetChildNodeInfos;

// A property of a listed child as a read of it answers, "" where that read
// is refused or finds none (a project of a server nobody is logged on to
// is listed with only what is open of it).
Text ListedProperty(Model& model, const Node& child, std::u16string_view name) {
    Text value;
    win::LONG flags = 0;
    // Admission is asked first, so a refused property is not read at all. Clearing covers whatever
    // a failed read may have left in value.
    if (AdmitPropertyRead(model, child, name) != win::S_OK || !child.GetProperty(name, value, flags)) value.clear();
    return value;
}

// The kinds whose children are the tree's own rows (a file's: its
// "History" at least).
bool HasTreeChildren(NodeKind kind) {
    // Kinds that fall to the default are reported as possibly having children, since the tree's
    // own rows cannot settle the question for them.
    switch (kind) {
        case NodeKind::Project:
        case NodeKind::Folder:
        case NodeKind::File:
        case NodeKind::History:
        case NodeKind::Version:
        case NodeKind::Label:
            return true;
        default:
            return false;
    }
}

// Both gates must open: the node as an item, and the listing command on it. This asks about the
// child what a later listing of it would be asked.
bool ListingAdmitted(Model& model, const Node& node) {
    return AdmitItem(model, node) == win::S_OK &&
           AdmitCommand(model, node, contract::op::kGetChildNodeInfos) == win::S_OK;
}

// Whether listing `child`'s children could name any: "0" only for the
// kinds whose children are the tree's own rows and where the listing
// would be admitted (a refusal is the listing's to report).
bool MayHaveChildren(Model& model, const Node& child) {
    // A file is answered without looking at its rows or asking for admission, as it has at least
    // one child.
    if (!HasTreeChildren(child.Kind()) || child.Kind() == NodeKind::File) return true;
    // A refused listing also counts as "may have", so that the caller tries it and receives the
    // refusal there.
    if (!ListingAdmitted(model, child)) return true;
    return child.FirstChild() != nullptr;
}

// One entry of the walk's form (slot kNamesAndTypes "2") at `entry`;
// `hasChildren` as MayHaveChildren answers.
void PutDetails(CommandContext& context, const Node& child, win::LONG entry, bool hasChildren) {
    context.SetParam(entry + Infos::kDetailName, child.Name());
    context.SetParam(entry + Infos::kDetailType, ListedProperty(context.model, child, prop::kNamespaceType));
    const Text flags = ListedProperty(context.model, child, prop::kWkspcFlags);
    // The text is kept because the next slot depends on its bits, which saves a second read.
    context.SetParam(entry + Infos::kDetailFlags, flags);
    win::LONG bits = 0;
    // The holder is read only when one of the two check-out bits is set. An empty flags text, as
    // after a refused read, sets no bit and leaves the holder slot empty.
    const bool checkedOut = ParseLong(flags, bits) && (bits & (kFlagCheckedOutByMe | kFlagCheckedOutByOther)) != 0;
    context.SetParam(entry + Infos::kDetailCheckedOutBy,
                     checkedOut ? ListedProperty(context.model, child, prop::kLockedByAll) : Text());
    context.SetParam(entry + Infos::kDetailHasChildren, hasChildren ? u"1" : u"0");
}

// The walk's form (slot kNamesAndTypes "3"): `node` as entry `at`, then
// its children depth first while `budget` (entries left below the child
// of the run it stands under) and `room` (entries the slots hold) last.
// The number of entries written.
win::LONG PutSubtree(CommandContext& context, const Node& node, win::LONG at, win::LONG room, win::LONG& budget) {
    // Entries lie flat in depth-first order, so a node's index is the count of entries written
    // before it. With room 3, a node at index 0 with leaf children B, C and D writes itself, B at
    // 1 and C at 2. At D, 0 + 3 reaches the room, so it records 2 listed and more below, and
    // returns 3.
    const win::LONG entry = Infos::kOutFirstDetail + Infos::kPerSubtree * at;
    // Where the listing is refused, or the children are no rows of the
    // tree, the caller lists them (and meets the refusal) itself.
    const bool listable = HasTreeChildren(node.Kind()) && ListingAdmitted(context.model, node);
    const Node* first = listable ? node.FirstChild() : nullptr;
    // Without a permitted listing the answer is "1", which leaves the caller to ask. With one, it
    // is simply whether a first child exists.
    PutDetails(context, node, entry, !listable || first);
    win::LONG written = 1;
    win::LONG listed = 0;
    bool more = false;
    if (listable) {
        for (const Node* child = first; child; child = child->NextSibling()) {
            // at + written is the next free entry. The budget is shared by reference with the
            // deeper calls, so a large early branch can use it up for the siblings that follow.
            if (budget == 0 || at + written >= room) {
                more = true;
                break;
            }
            // Charged before descending, so the child pays for itself ahead of its own
            // descendants.
            --budget;
            written += PutSubtree(context, *child, at + written, room, budget);
            ++listed;
        }
    }
    // Only direct children are counted here, whereas written covers the whole subtree. The caller
    // needs the direct count to rebuild the nesting from the flat order. It is known only after
    // the loop, hence the late write.
    context.SetParam(entry + Infos::kDetailListed, DecimalText(listed));
    // Speaks of this node's own children only; a cut further down is marked on the entry where it
    // happened.
    context.SetParam(entry + Infos::kDetailMoreBelow, more ? u"1" : u"0");
    return written;
}

// One entry of the forms of four slots at `entry`.
void PutInfos(CommandContext& context, const Node& child, win::LONG entry, bool namesAndTypes) {
    context.SetParam(entry + Infos::kEntryName, child.Name());
    context.SetParam(entry + Infos::kEntryType, ListedProperty(context.model, child, prop::kNamespaceType));
    // The unused slots are set to empty and not skipped, so no incoming text can pass for a
    // result.
    context.SetParam(entry + Infos::kEntryFlags,
                     namesAndTypes ? Text() : ListedProperty(context.model, child, prop::kWkspcFlags));
    context.SetParam(entry + Infos::kEntryLocalPath,
                     namesAndTypes ? Text() : ListedProperty(context.model, child, prop::kLocalPath));
}

win::HRESULT GetChildNodeInfos(CommandContext& context) {
    if (!context.node) return kNoSuchPath;
    const Text form(context.Param(Infos::kNamesAndTypes));
    const bool subtrees = form == u"3";
    // Form "3" extends form "2": it shares the first slot and the stamp, but its entries have
    // their own size.
    const bool details = form == u"2" || subtrees;
    const bool namesAndTypes = form == u"1";
    const win::LONG first = details ? Infos::kOutFirstDetail : Infos::kOutFirstEntry;
    const win::LONG perEntry = subtrees ? Infos::kPerSubtree : details ? Infos::kPerDetail : Infos::kPerEntry;
    win::LONG wanted = 0;
    if (!ParseLong(context.Param(Infos::kMost), wanted) || wanted < 1) return kBadArgument;
    // Whole entries only; the division drops the rest. If first were 4 and perEntry 5, a maxParams
    // of 21 would give 17 / 5 = 3. An array too short for one entry gives less than 1 and is
    // refused.
    const win::LONG room = (context.maxParams - first) / perEntry;
    if (room < 1) return kBadArgument;
    wanted = std::min(wanted, room);

    Node* next = nullptr;
    if (context.Param(Infos::kFromFirst) == u"1") {
        next = context.node->FirstChild();
    } else {
        // A listing continues after a child given by name, so it fails with kNoSuchItem if that
        // child has since been renamed or removed.
        const Node* current = context.node->FindChild(context.Param(Infos::kCurrent));
        if (!current) return kNoSuchItem;
        next = current->NextSibling();
    }
    win::LONG count = 0;
    if (subtrees) {
        // Two limits apply: wanted counts the children of this run, room counts entries including
        // their descendants. next stops at the first child not listed, which decides the end mark
        // below.
        for (win::LONG listed = 0; listed < wanted && count < room && next; ++listed, next = next->NextSibling()) {
            // Each child of the run starts with a full budget, so a deep one takes nothing from
            // its successors except room.
            win::LONG budget = Infos::kMostBelowEach;
            count += PutSubtree(context, *next, count, room, budget);
        }
    }
    // The flat forms use one entry per child, so count is both the limit and the index.
    for (; !subtrees && count < wanted && next; ++count, next = next->NextSibling()) {
        const win::LONG entry = first + perEntry * count;
        if (details) {
            PutDetails(context, *next, entry, MayHaveChildren(context.model, *next));
        } else {
            PutInfos(context, *next, entry, namesAndTypes);
        }
    }
    context.SetParam(Infos::kOutCount, DecimalText(count));
    // A remaining child gives 0, the end of the children gives kNoMore. A node without children
    // therefore succeeds with a count of 0 and the end mark set.
    context.SetParam(Infos::kOutEnd, DecimalText(next ? 0 : kNoMore));
    if (details) context.SetParam(Infos::kOutStamp, DecimalText(static_cast<long long>(context.model.ReadEpoch())));
    return win::S_OK;
}

bool IsKind(const Node* node, NodeKind kind) { return node && node->Kind() == kind; }

HostSession& Session() { return Service::Instance().GetSession(); }

// Runs on the root, since there need not be an open workspace yet. Creating while one is open
// replaces the remembered file.
win::HRESULT WorkspaceCreate(CommandContext& context) {
    if (!IsKind(context.node, NodeKind::Root)) return kBadArgument;
    Session().workspaceOpen = true;
    Session().workspaceFile = context.Param(slots::WorkspaceCreate::kFile);
    return win::S_OK;
}

win::HRESULT WorkspaceClose(CommandContext& context) {
    if (!IsKind(context.node, NodeKind::Workspace)) return kBadArgument;
    // The workspace node can be addressed without a workspace being open, so the session's flag
    // decides.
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
    prop::kName,
    prop::kNamespaceType,
    prop::kHandle,
    prop::kLocalPath,
    prop::kWorkingPath,
    prop::kServerPath,
    prop::kDbPath,
    prop::kWkspcFlags,
    prop::kLockCount,
    prop::kLockedByAll,
    prop::kMultipleCheckOutEnabled,
    prop::kHistoryNumVersions,
    prop::kWorkingCopyVersion,
    prop::kWorkingCopyState,
    prop::kVersionNum,
    prop::kVersionHandle,
    prop::kVersionBucketHandle,
    prop::kVersionFileSize,
    prop::kVersionCheckSum,
    prop::kVersionFileTime,
    prop::kVersionBucketFile,
    prop::kVersionIsOnline,
    prop::kVersionIsAccessible,
    prop::kVersionIsCompressed,
    prop::kLabelHandle,
    prop::kLabelName,
    prop::kLabelComment,
    prop::kLabelUser,
    prop::kLabelTime,
    prop::kLabelVersion,
    prop::kVersionControlUser,
    prop::kVersionControlTime,
    prop::kVersionControlComment,
    prop::kWkspcProjectLogon,
    prop::kWkspcProjectServer,
    prop::kWkspcConnectionStatus,
    prop::kUserName,
    prop::kIsAdmin,
};

win::HRESULT GetPropertyNames(CommandContext& context) {
    // A path without a node may still name an item on disk, whose properties are listed elsewhere.
    if (!context.node) return IsDiskItemPath(context.path) ? DiskPropertyNames(context) : kNoSuchPath;
    if (context.maxParams < 1) return kBadArgument;
    std::vector<Text> names;
    // Ignores case and looks at the names collected so far, including those added during the loop
    // over stored properties.
    auto listed = [&names](std::u16string_view name) {
        return std::any_of(names.begin(), names.end(), [&](const Text& n) { return EqualNoCase(n, name); });
    };
    for (const char16_t* name : kDerivedNames) {
        Text value;
        win::LONG flags = 0;
        // Derived names are candidates only: a name is listed if this node actually answers it.
        if (context.node->GetProperty(name, value, flags)) names.emplace_back(name);
    }
    Text window;
    // The result is an optional, and an empty one does not equal S_OK. So the name appears only on
    // the root, and only once a window has been set.
    if (GetSessionProperty(*context.node, prop::kMainWindow, window) == win::S_OK)
        names.emplace_back(prop::kMainWindow);
    for (const Property& property : context.node->Properties()) {
        if (!listed(property.name)) names.push_back(property.name);
    }
    using Slots = slots::GetPropertyNames;
    // Counts all names, not just those that fit. If names started at slot 1, seven names in an
    // array of 5 would report 7 and write 4, so the caller can tell that it needs a larger array.
    context.SetParam(Slots::kOutCount, DecimalText(static_cast<long long>(names.size())));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const win::LONG slot = Slots::kOutFirstName + static_cast<win::LONG>(i);
        if (slot >= context.maxParams) break;
        context.SetParam(slot, names[i]);
    }
    return win::S_OK;
}

} // namespace

// An empty optional means the operation code is not this one and the caller should go on; any
// HRESULT is the final answer. The code is compared exactly, including case.
std::optional<win::HRESULT> RunModelFreeCommand(std::u16string_view opCode, std::u16string_view path,
                                                win::LONG maxParams, win::LONG* actualParams, win::BSTR* params) {
    using Slots = slots::ServiceLastError;
    if (opCode != contract::op::kServiceLastError) return std::nullopt;
    if (path != u"" && path != u"\\") return kBadArgument;
    if (!actualParams || !params) return win::E_POINTER;
    // Tests the text slot before either slot is written.
    if (maxParams <= Slots::kOutText) return kBadArgument;
    const Service::LastError last = Service::Instance().CallersLastError();
    // Eight hexadecimal digits and the terminator. Leading zeros are kept, so a code of 5 reads
    // "00000005".
    char code[9];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(last.code));
    // Writes straight into the caller's array, as there is no context to do it. The count is
    // raised only after both strings are in place, and a larger count is left as it was.
    if (!PutSys(&params[Slots::kOutCode], FromUtf8(code)) || !PutSys(&params[Slots::kOutText], FromUtf8(last.text))) {
        return win::E_OUTOFMEMORY;
    }
    *actualParams = std::max<win::LONG>(*actualParams, Slots::kOutText + 1);
    return win::S_OK;
}

// The table is static, so it remains valid after this function returns. The two listing commands
// read a snapshot, while those that change the session keep the default scope.
void InstallComCommands(CommandEngine& engine) {
    static constexpr Command kOwnCommands[] = {
        {contract::op::kGetChildNodeInfos, &GetChildNodeInfos, CommandScope::ReadSnapshot},
        {contract::op::kGetPropertyNames, &GetPropertyNames, CommandScope::ReadSnapshot},
        {contract::op::kWorkspaceCreate, &WorkspaceCreate},
        {contract::op::kWorkspaceClose, &WorkspaceClose},
        {contract::op::kSuppressInsertProjectDlg, &SuppressInsertProjectDlg},
    };
    engine.Install(kOwnCommands);
    engine.Install(NodeCommands());
}

// Three outcomes: an empty optional when this is not a session property, so the caller can look
// elsewhere; kNoSuchItem when no window was set; S_OK with value filled. In the first two cases
// value is left alone.
std::optional<win::HRESULT> GetSessionProperty(const Node& node, std::u16string_view name, Text& value) {
    if (node.Kind() != NodeKind::Root || !EqualNoCase(name, prop::kMainWindow)) return std::nullopt;
    // Tests whether a window was set and not its number, so a stored 0 is still reported.
    if (!Session().mainWindow) return kNoSuchItem;
    value = DecimalText(*Session().mainWindow);
    return win::S_OK;
}

std::optional<win::HRESULT> SetSessionProperty(const Node& node, std::u16string_view name, std::u16string_view value) {
    if (node.Kind() != NodeKind::Root || !EqualNoCase(name, prop::kMainWindow)) return std::nullopt;
    win::LONG window = 0;
    // Parsed into a local first, so text that is no number leaves the earlier window in place.
    if (!ParseLong(value, window)) return kBadArgument;
    Session().mainWindow = window;
    return win::S_OK;
}

} // namespace qelsvc
