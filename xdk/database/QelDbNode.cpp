#include "database/QelDbNode.h"

#include <memory>

#include "database/QelNodeList.h"
#include "foundation/QelPath.h"
#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr long kSlots = 20;
constexpr long kNoDialogWindow = -1;
constexpr unsigned long kNoMoreReferences = 1; // S_FALSE
// Joins the paths of several items in one slot.
constexpr unsigned short kPathSeparator = '|';

// A policy of -1 leaves the slot untouched instead of writing -1 into it, so the command carries
// no choice for that policy.
void SetPolicy(CQelCommand& command, long slot, long policy) {
    if (policy != -1) command.SetAt(slot, policy);
}

// The reference commands and GetUniqueIdentifier address the node by this form of the path; the
// other commands send GetNamespacePath() as it is.
CQelString Bare(const CQelString& path) { return EnsureTrailingBackslash(path, false); }

} // namespace

// Writes the last error either way: QEL_E_NONAME for a node without a name, 0 for one with a name.
// A call therefore wipes an older code, which must be read first if it is still wanted.
bool CQelDbNode::IsValid() const {
    if (GetName().IsEmpty()) {
        SetLastError(QEL_E_NONAME);
        return false;
    }
    SetLastError(0);
    return true;
}

bool CQelDbNode::Run(CQelCommand& command, bool noDialogWindow) {
    if (noDialogWindow) command.SetHwnd(kNoDialogWindow);
    return RunCommand(command);
}

// Shared by the string getters. A failed read is reported with the code passed in as failure, in
// place of whatever GetProperty left. An empty return can mean an empty property or a failure, and
// a last error of 0 marks the first.
CQelString CQelDbNode::ReadString(const char* name, long flags, std::uint32_t failure) const {
    if (!IsValid()) return CQelString("");
    CQelProperty property{CQelString(name), flags};
    if (!GetProperty(property)) {
        SetLastError(failure);
        return CQelString("");
    }
    SetLastError(0);
    return property.GetString();
}

// --- getters ---

long CQelDbNode::GetStatusFlags() const {
    if (!IsValid()) return -1;
    CQelProperty property{CQelString(qelcontract::prop::kWkspcFlags), 0L};
    property = 0L;
    if (!GetProperty(property)) return -1;
    SetLastError(0);
    return property.GetLong();
}

CQelString CQelDbNode::GetKeywords() const { return ReadString("Keywords", 0, QEL_E_NOKEYWORDS); }
CQelString CQelDbNode::GetComment() const { return ReadString(qelcontract::prop::kComment, 0, QEL_E_NOCOMMENT); }
CQelString CQelDbNode::GetMimeType() const { return ReadString("Mime Type", 0, QEL_E_NOMIMETYPE); }
CQelString CQelDbNode::GetWorkingPath() const {
    return ReadString(qelcontract::prop::kWorkingPath, 0x1881, QEL_E_NOWORKINGPATH);
}

long CQelDbNode::GetHandle() const {
    if (!IsValid()) return -1;
    CQelProperty property{CQelString(qelcontract::prop::kHandle), 0L};
    if (!GetProperty(property)) {
        SetLastError(QEL_E_NOHANDLE);
        return -1;
    }
    SetLastError(0);
    return property.GetLong();
}

bool CQelDbNode::SetWorkingPath(const CQelString& path) {
    if (!IsValid()) return false;
    if (!SetProperty(CQelProperty(CQelString(qelcontract::prop::kWorkingPath), path, qelcontract::kWorkingPathFlags))) {
        SetLastError(QEL_E_SETWORKINGPATH);
        return false;
    }
    SetLastError(0);
    return true;
}

// The flags are unknown (-1) when they cannot be read: no flag is set then,
// and the read's error stays the last error.
bool CQelDbNode::IsCheckedOut() const {
    SetLastError(0);
    long flags = GetStatusFlags();
    // A long of -1 has all its bits set, so without the first test a failed read would look like a
    // checked-out file. The two queries below need the same guard.
    return flags != -1 && (flags & QEL_FLAG_CHECKEDOUT) != 0;
}

bool CQelDbNode::IsCheckedOutExclusive() const {
    SetLastError(0);
    long flags = GetStatusFlags();
    return flags != -1 && (flags & QEL_FLAG_CHECKEDOUT_EXCLUSIVE) != 0;
}

bool CQelDbNode::IsCheckedOutMultiple() const {
    SetLastError(0);
    long flags = GetStatusFlags();
    return flags != -1 && (flags & QEL_FLAG_CHECKEDOUT_MULTIPLE) != 0;
}

bool CQelDbNode::IsMultipleCheckOutEnabled() const {
    if (GetName().IsEmpty()) {
        SetLastError(QEL_E_INVALIDDATA);
        return false;
    }
    CQelProperty property{CQelString(qelcontract::prop::kMultipleCheckOutEnabled), 0L};
    if (!GetProperty(property)) {
        SetLastError(QEL_E_FAIL);
        return false;
    }
    return property.GetBool(false);
}

long CQelDbNode::GetCheckOutUserCount() const {
    if (GetName().IsEmpty()) {
        SetLastError(QEL_E_INVALIDDATA);
        return -1;
    }
    CQelProperty property{CQelString(qelcontract::prop::kLockCount), 0L};
    if (!GetProperty(property)) return -1;
    return property.GetLong();
}

bool CQelDbNode::GetAllCheckOutUsers(CQelArray<CQelString>& users) const {
    if (GetName().IsEmpty()) {
        SetLastError(QEL_E_INVALIDDATA);
        return false;
    }
    users.RemoveAll();
    CQelProperty property{CQelString(qelcontract::prop::kLockedByAll), 0L};
    if (!GetProperty(property)) return false;
    property.GetAsStringList(users, '|');
    return true;
}

CQelString CQelDbNode::GetFirstCheckOutUser() const {
    CQelArray<CQelString> users;
    // Nobody holding the item and a failed read both give an empty string.
    if (!GetAllCheckOutUsers(users) || users.GetSize() == 0) return CQelString("");
    return users.GetAt(0);
}

// Keeps no position between calls: the list is read again and the name after previous is returned.
// With alice and bob, alice gives bob, and bob gives an empty string because the loop stops one
// short of the end. A user who has checked in since the last call is not found, which also ends
// the walk.
CQelString CQelDbNode::GetNextCheckOutUser(const CQelString& previous) const {
    if (previous.IsEmpty()) return CQelString("");
    CQelArray<CQelString> users;
    if (!GetAllCheckOutUsers(users)) return CQelString("");
    for (long i = 0; i + 1 < users.GetSize(); ++i) {
        if (users.GetAt(i).CompareNoCase(previous) == 0) return users.GetAt(i + 1);
    }
    return CQelString("");
}

CQelNode* CQelDbNode::GetFirstDependency(eDependencyType, CQelDependencyIterator*) const {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return nullptr;
}
CQelNode* CQelDbNode::GetNextDependency(eDependencyType, CQelDependencyIterator*) const {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return nullptr;
}
bool CQelDbNode::GetDependencyList(CQelNodeList*, eDependencyType) const {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}
bool CQelDbNode::DependencyAdd(CQelNode&, eDependencyType) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}
bool CQelDbNode::DependencyRemove(CQelNode&, eDependencyType) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}
bool CQelDbNode::DependencyClear(eDependencyType) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}
bool CQelDbNode::UndoMove(CQelCommand& command) {
    command.SetHwnd(0);
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}

// --- item commands ---

#define QEL_PLAIN_COMMAND(Operation, OpCode, Flags)                                          \
    bool CQelDbNode::Operation() {                                                           \
        CQelCommand command(CQelString(OpCode), GetNamespacePath(), kSlots, Flags, nullptr); \
        return Run(command, false);                                                          \
    }
QEL_PLAIN_COMMAND(Activate, qelcontract::op::kEdit, qelcontract::command_flags::kNone)
QEL_PLAIN_COMMAND(Edit, qelcontract::op::kPreEdit, qelcontract::command_flags::kPreEdit)
QEL_PLAIN_COMMAND(Compile, qelcontract::op::kCompile, qelcontract::command_flags::kCompile)
QEL_PLAIN_COMMAND(DeleteLocalCopy, qelcontract::op::kDeleteLocalCopy, qelcontract::command_flags::kVersionControl)
#undef QEL_PLAIN_COMMAND

bool CQelDbNode::Delete() {
    CQelCommand command(CQelString(qelcontract::op::kDeleteWithUndo), GetNamespacePath(), kSlots, 0, nullptr);
    if (!Run(command, false)) return false;
    delete this;
    return true;
}

bool CQelDbNode::Rename(const CQelString& newName, bool slot1Flag, bool noDialogWindow) {
    if (!IsValid()) return false;
    using Slots = qelcontract::slots::Rename;
    CQelCommand command(CQelString(qelcontract::op::kRename), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kNewName, newName);
    command.SetBoolAt(Slots::kOption1, slot1Flag);
    if (!Run(command, noDialogWindow)) return false;
    SetName(newName);
    return true;
}

bool CQelDbNode::SignOff(bool slot3Flag, const CQelString& status, const CQelString& comment, bool slot4Flag) {
    using Slots = qelcontract::slots::SignOff;
    CQelCommand command(CQelString(qelcontract::op::kSignOff), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kStatus, status);
    command.SetAt(Slots::kComment, comment);
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
    return Run(command, false);
}

bool CQelDbNode::GetUniqueIdentifier(CQelString& id) {
    CQelCommand command(CQelString(qelcontract::op::kPathToUniqueIdentifier), Bare(GetNamespacePath()), kSlots, 0,
                        nullptr);
    if (!Run(command, false)) return false;
    id = command.GetString(qelcontract::slots::UniqueIdentifier::kOut);
    return true;
}

// --- version control ---

bool CQelDbNode::CheckOut(bool exclusive, const CQelString& comment, bool slot2Flag, bool slot3Flag, bool slot4Flag,
                          const CQelString& slot0Text, bool noDialogWindow, bool slot6Flag,
                          eGetLatest_FileTimePolicy fileTime) {
    using Slots = qelcontract::slots::CheckOut;
    CQelCommand command(CQelString(qelcontract::op::kCheckOut), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kOption0, slot0Text);
    command.SetAt(Slots::kComment, comment);
    command.SetBoolAt(Slots::kOption2, slot2Flag);
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
    command.SetBoolAt(Slots::kExclusive, exclusive);
    command.SetBoolAt(Slots::kOption6, slot6Flag);
    SetPolicy(command, Slots::kFileTimePolicy, fileTime);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::CheckIn(bool keepCheckedOut, const CQelString& comment, const CQelString& slot1Text, bool slot2Flag,
                         bool slot3Flag, bool slot4Flag, bool slot5Flag, eCheckIn_CreateVersionPolicy createVersion,
                         bool noDialogWindow, bool slot8Flag) {
    using Slots = qelcontract::slots::CheckIn;
    CQelCommand command(CQelString(qelcontract::op::kCheckIn), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kComment, comment);
    command.SetAt(Slots::kOption1, slot1Text);
    command.SetBoolAt(Slots::kOption2, slot2Flag);
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
    command.SetBoolAt(Slots::kOption5, slot5Flag);
    command.SetAt(Slots::kCreateVersionPolicy, static_cast<long>(createVersion));
    command.SetBoolAt(Slots::kKeepCheckedOut, keepCheckedOut);
    command.SetBoolAt(Slots::kOption8, slot8Flag);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::GetLatest(bool slot6Flag, bool slot7Flag, bool slot2Flag, bool slot3Flag, bool slot4Flag,
                           const CQelString& version, bool noDialogWindow, bool slot5Flag,
                           eGetLatest_OverwriteWritablePolicy writable, eGetLatest_OverwriteCheckedOutPolicy checkedOut,
                           eGetLatest_FileTimePolicy fileTime) {
    using Slots = qelcontract::slots::GetLatest;
    CQelCommand command(CQelString(qelcontract::op::kGetLatest), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kVersion, version);
    command.SetBoolAt(Slots::kOption2, slot2Flag);
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
    command.SetBoolAt(Slots::kOption5, slot5Flag);
    command.SetBoolAt(Slots::kOption6, slot6Flag);
    command.SetBoolAt(Slots::kOption7, slot7Flag);
    command.SetAt(Slots::kWritablePolicy, static_cast<long>(writable));
    command.SetAt(Slots::kCheckedOutPolicy, static_cast<long>(checkedOut));
    SetPolicy(command, Slots::kFileTimePolicy, fileTime);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::UndoCheckOut(bool slot1Flag, bool noDialogWindow, eUndoCheckOut_UpdatePolicy update,
                              eUndoCheckOut_RevertUpdatePolicy revert, eGetLatest_FileTimePolicy fileTime) {
    using Slots = qelcontract::slots::UndoCheckOut;
    CQelCommand command(CQelString(qelcontract::op::kUndoCheckOut), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    SetPolicy(command, Slots::kUpdatePolicy, update);
    command.SetBoolAt(Slots::kOption1, slot1Flag);
    SetPolicy(command, Slots::kRevertPolicy, revert);
    SetPolicy(command, Slots::kFileTimePolicy, fileTime);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::ImportInto(CQelNode& target, const CQelString& source, bool slot7Flag, const CQelString& comment,
                            const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow,
                            const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag,
                            CQelString* madeName) {
    using Slots = qelcontract::slots::Import;
    CQelCommand command(CQelString(qelcontract::op::kImport), target.GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(Slots::kFiles, source);
    command.SetAt(Slots::kComment, comment);
    command.SetAt(Slots::kName, name);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
    command.SetBoolAt(Slots::kOption5, slot5Flag);
    command.SetBoolAt(Slots::kOption7, slot7Flag);
    command.SetAt(Slots::kOption8, slot8Text);
    command.SetBoolAt(Slots::kOption9, slot9Flag);
    command.SetBoolAt(Slots::kOption10, slot10Flag);
    command.SetBoolAt(Slots::kOption11, slot11Flag);
    if (!Run(command, noDialogWindow)) return false;
    if (!madeName) return true;
    const unsigned long answer = GetLastError();
    CQelProperty property{CQelString(qelcontract::prop::kName), 0L};
    long hr = GetNamespace()->GetProperty(property, command.GetString(Slots::kName));
    SetLastError(static_cast<unsigned long>(hr));
    if (hr != 0) return false;
    *madeName = property.GetString();
    SetLastError(answer);
    return true;
}

bool CQelDbNode::Import(const CQelString& source, bool slot7Flag, const CQelString& comment, const CQelString& name,
                        bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text,
                        bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    if (!HasParent()) {
        SetLastError(QEL_E_NOPARENT);
        return false;
    }
    CQelString made;
    if (!ImportInto(*GetParent(), source, slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow, slot8Text,
                    slot9Flag, slot10Flag, slot11Flag, std::addressof(made))) {
        return false;
    }
    SetName(made);
    return true;
}

bool CQelDbNode::ImportDbNode(const CQelString& source, bool slot7Flag, const CQelString& comment,
                              const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow,
                              const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    CQelString made;
    if (!ImportInto(*this, source, slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow, slot8Text, slot9Flag,
                    slot10Flag, slot11Flag, std::addressof(made)))
        return false;
    if (CQelNode* stale = FindInternalChild(made)) delete stale;
    return true;
}

bool CQelDbNode::ImportCollection(CQelPathCollection& paths, bool slot7Flag, const CQelString& comment,
                                  const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow,
                                  const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    // The service splits the text at "|": a path holding one would import
    // other files than those named.
    CQelPathIterator it;
    for (unsigned long entry = paths.GetFirst(&it); entry != 0; entry = paths.GetNext(&it)) {
        if (paths.GetPath(entry).Find(kPathSeparator) >= 0) {
            SetLastError(QEL_E_BADARGUMENT);
            return false;
        }
    }
    const CQelString source = paths.GetPathsAsString(CQelString("|"));
    return ImportInto(*this, source, slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow, slot8Text,
                      slot9Flag, slot10Flag, slot11Flag, nullptr);
}

bool CQelDbNode::ImportDiskItems(CQelDiskItemList& items, bool slot7Flag, const CQelString& comment,
                                 const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow,
                                 const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    if (!ImportInto(*this, items.GetLocalPath(), slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow,
                    slot8Text, slot9Flag, slot10Flag, slot11Flag, nullptr)) {
        return false;
    }
    const CQelType dbItem = CQelDbNode::GetType();
    for (long i = items.GetCount() - 1; i >= 0; --i) {
        if (i >= items.GetCount()) continue; // entries of an item destroyed below went with it
        CQelDiskItem* item = items.GetAt(static_cast<int>(i));
        if (!item) continue;
        CQelNode* made = GetNode(item->GetName());
        if (!made || !made->IsOfType(dbItem)) continue;
        // An item listed twice is destroyed once: every entry of it goes first.
        for (long j = items.GetCount() - 1; j >= 0; --j) {
            if (items.GetAt(static_cast<int>(j)) == item) items.RemoveAt(static_cast<int>(j));
        }
        delete item;
    }
    SetLastError(0);
    return true;
}

CQelDbNode* CQelDbNode::ImportDiskItem(CQelDiskItem*& item, bool slot7Flag, const CQelString& comment,
                                       const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow,
                                       const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    if (!item) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    CQelString made;
    if (!ImportInto(*this, item->GetLocalPath(), slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow,
                    slot8Text, slot9Flag, slot10Flag, slot11Flag, std::addressof(made))) {
        return nullptr;
    }
    delete item;
    item = nullptr;
    if (CQelNode* stale = FindInternalChild(made)) delete stale;
    return dynamic_cast<CQelDbNode*>(GetTypedNode(made, CQelDbNode::GetType()));
}

// --- references ---

namespace {

// Reference_Add and Reference_AddNamespacePath: what it names, its kind, the other two values.
void SetReferenceValues(CQelCommand& command, const CQelString& target, const CQelString& kind,
                        const CQelString& value3, const CQelString& value4) {
    using Slots = qelcontract::slots::ReferenceAdd;
    const CQelString values[Slots::kValues] = {target, kind, value3, value4};
    for (long i = 0; i < Slots::kValues; ++i) command.SetAt(Slots::kFirstValue + i, values[i]);
}

// The four values of an entry, from slot `first` on.
void TakeReference(const CQelCommand& command, long first, sQelReference& reference) {
    reference.strValue1 = command.GetString(first);
    reference.strValue2 = command.GetString(first + 1);
    reference.strValue3 = command.GetString(first + 2);
    reference.strValue4 = command.GetString(first + 3);
}

// Reference_Get: up to `most` entries of the kind from the first; they
// come from slot kOutFirstValue on.
void AskForReferences(CQelCommand& command, long most, const CQelString& kind) {
    using Slots = qelcontract::slots::ReferenceGet;
    command.SetAt(Slots::kMost, most);
    command.SetAt(Slots::kFirstEntry, 0L);
    command.SetAt(Slots::kKind, kind);
}

long GivenReferenceSlot(long entry) {
    using Slots = qelcontract::slots::ReferenceGet;
    return Slots::kOutFirstValue + Slots::kEntrySlots * entry;
}

} // namespace

bool CQelDbNode::AddReference(const CQelString& target, const CQelString& kind, const CQelString& value3,
                              const CQelString& value4) {
    CQelCommand command(CQelString(qelcontract::op::kReferenceAdd), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    SetReferenceValues(command, target, kind, value3, value4);
    return Run(command, false);
}

bool CQelDbNode::AddReference(CQelNode* node, const CQelString& kind, const CQelString& value3,
                              const CQelString& value4) {
    if (!node) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    CQelCommand command(CQelString(qelcontract::op::kReferenceAddNamespacePath), Bare(GetNamespacePath()), kSlots, 0,
                        nullptr);
    SetReferenceValues(command, node->GetNamespacePath(), kind, value3, value4);
    return Run(command, false);
}

bool CQelDbNode::CountReferences(const CQelString& kind, int& count) {
    CQelCommand command(CQelString(qelcontract::op::kReferenceCount), Bare(GetNamespacePath()), 2, 0, nullptr);
    using Slots = qelcontract::slots::ReferenceCount;
    command.SetAt(Slots::kKind, kind);
    count = 0;
    if (!Run(command, false)) return false;
    count = static_cast<int>(command.GetLong(Slots::kOutCount));
    return true;
}

int CQelDbNode::GetReferenceCount(const CQelString& kind) {
    int count = 0;
    // The result of the call is dropped, so 0 can mean no references or a failed command.
    // GetReferences calls CountReferences itself because it has to tell the two apart.
    CountReferences(kind, count);
    return count;
}

bool CQelDbNode::GetReferences(const CQelString& kind, CQelArray<sQelReference>& references) {
    // A count that cannot be read is a failure, not an empty list.
    int count = 0;
    if (!CountReferences(kind, count) || count < 0) return false;
    CQelCommand command(CQelString(qelcontract::op::kReferenceGet), Bare(GetNamespacePath()), 4L * count + 10, 0,
                        nullptr);
    AskForReferences(command, count, kind);
    if (!Run(command, false)) return false;
    references.RemoveAll();
    for (long i = 0; i < count; ++i) {
        sQelReference reference;
        TakeReference(command, GivenReferenceSlot(i), reference);
        references.Add(reference);
    }
    return true;
}

int CQelDbNode::GetReferences(const CQelString& kind, int max, sQelReference* buffer) {
    if (!buffer || max < 0) {
        SetLastError(QEL_E_BADARGUMENT);
        return -1;
    }
    CQelCommand command(CQelString(qelcontract::op::kReferenceGet), Bare(GetNamespacePath()), 4L * max + 10, 0,
                        nullptr);
    AskForReferences(command, max, kind);
    if (!Run(command, false)) return -1;
    long count = command.GetLong(qelcontract::slots::ReferenceGet::kOutCount);
    for (long i = 0; i < count && i < max; ++i) TakeReference(command, GivenReferenceSlot(i), buffer[i]);
    return static_cast<int>(count);
}

bool CQelDbNode::RunReferenceCommand(CQelCommand& command, sQelReference& reference, CQelNode*& node) {
    node = nullptr;
    CQelNode* root = GetRoot();
    if (!root) {
        SetLastError(QEL_E_NOTREEROOT);
        return false;
    }
    // The walk ends with S_FALSE (kept as the last error): no reference.
    if (!Run(command, false) || GetLastError() == kNoMoreReferences) return false;
    using Slots = qelcontract::slots::ReferenceGetFirst;
    TakeReference(command, Slots::kOutFirstValue, reference);
    CQelString path = command.GetString(Slots::kOutPath);
    node = path.IsEmpty() ? nullptr : root->FindNode(path);
    SetLastError(0);
    return true;
}

bool CQelDbNode::GetFirstReference(const CQelString& kind, sQelReference& reference, CQelNode*& node) {
    CQelCommand command(CQelString(qelcontract::op::kReferenceGetFirst), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    command.SetAt(qelcontract::slots::ReferenceGetFirst::kKind, kind);
    return RunReferenceCommand(command, reference, node);
}

bool CQelDbNode::GetNextReference(const CQelString& kind, const sQelReference& previous, sQelReference& reference,
                                  CQelNode*& node) {
    CQelCommand command(CQelString(qelcontract::op::kReferenceGetNext), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    using Slots = qelcontract::slots::ReferenceGetFirst;
    command.SetAt(Slots::kKind, kind);
    command.SetAt(Slots::kPreviousValue1, previous.strValue1);
    command.SetAt(Slots::kPreviousValue2, previous.strValue2);
    return RunReferenceCommand(command, reference, node);
}

bool CQelDbNode::DeleteReference(const CQelString& kind, const CQelString& value1) {
    CQelCommand command(CQelString(qelcontract::op::kReferenceDelete), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    using Slots = qelcontract::slots::ReferenceDelete;
    command.SetAt(Slots::kKind, kind);
    command.SetAt(Slots::kValue1, value1);
    return Run(command, false);
}

bool CQelDbNode::DeleteAllReferences(const CQelString& kind) {
    CQelCommand command(CQelString(qelcontract::op::kReferenceDeleteAll), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    command.SetAt(qelcontract::slots::ReferenceDelete::kKind, kind);
    return Run(command, false);
}
