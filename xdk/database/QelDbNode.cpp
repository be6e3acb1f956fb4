#include "database/QelDbNode.h"

#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"

namespace {

constexpr long kSlots = 20;
constexpr long kNoDialogWindow = -1;
constexpr unsigned long kNoMoreReferences = 1;  // S_FALSE

void SetPolicy(CQelCommand& command, long slot, long policy) {
    if (policy != -1) command.SetAt(slot, policy);
}

CQelString Bare(const CQelString& path) { return EnsureTrailingBackslash(path, false); }

} // namespace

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
    CQelProperty property{CQelString("WkspcFlags"), 0L};
    property = 0L;
    if (!GetProperty(property)) return -1;
    SetLastError(0);
    return property.GetLong();
}

CQelString CQelDbNode::GetKeywords() const { return ReadString("Keywords", 0, QEL_E_NOKEYWORDS); }
CQelString CQelDbNode::GetComment() const { return ReadString("Comment", 0, QEL_E_NOCOMMENT); }
CQelString CQelDbNode::GetMimeType() const { return ReadString("Mime Type", 0, QEL_E_NOMIMETYPE); }
CQelString CQelDbNode::GetWorkingPath() const { return ReadString("WorkingPath", 0x1881, QEL_E_NOWORKINGPATH); }

long CQelDbNode::GetHandle() const {
    if (!IsValid()) return -1;
    CQelProperty property{CQelString("Handle"), 0L};
    if (!GetProperty(property)) {
        SetLastError(QEL_E_NOHANDLE);
        return -1;
    }
    SetLastError(0);
    return property.GetLong();
}

bool CQelDbNode::SetWorkingPath(const CQelString& path) {
    if (!IsValid()) return false;
    if (!SetProperty(CQelProperty(CQelString("WorkingPath"), path, 6L))) {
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
    CQelProperty property{CQelString("MultipleCheckOutEnabled"), 0L};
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
    CQelProperty property{CQelString("LockCount"), 0L};
    if (!GetProperty(property)) return -1;
    return property.GetLong();
}

bool CQelDbNode::GetAllCheckOutUsers(CQelArray<CQelString>& users) const {
    if (GetName().IsEmpty()) {
        SetLastError(QEL_E_INVALIDDATA);
        return false;
    }
    users.RemoveAll();
    CQelProperty property{CQelString("Locked By_All"), 0L};
    if (!GetProperty(property)) return false;
    property.GetAsStringList(users, '|');
    return true;
}

bool CQelDbNode::IsCheckedOutExclusiveByUser(const CQelString& user) const {
    return IsCheckedOutByUser(user) && IsCheckedOutExclusive();
}

CQelString CQelDbNode::GetFirstCheckOutUser() const {
    CQelArray<CQelString> users;
    if (!GetAllCheckOutUsers(users) || users.GetSize() == 0) return CQelString("");
    return users.GetAt(0);
}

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

#define QEL_PLAIN_COMMAND(Operation, OpCode, Flags)                                         \
    bool CQelDbNode::Operation() {                                                          \
        CQelCommand command(CQelString(OpCode), GetNamespacePath(), kSlots, Flags, nullptr); \
        return Run(command, false);                                                         \
    }
QEL_PLAIN_COMMAND(Activate, "Edit", 0)
QEL_PLAIN_COMMAND(Edit, "Pre_Edit", 6)
QEL_PLAIN_COMMAND(Compile, "Compile", 7)
QEL_PLAIN_COMMAND(DeleteLocalCopy, "DeleteLocalCopy", 1)
#undef QEL_PLAIN_COMMAND

bool CQelDbNode::Delete() {
    CQelCommand command(CQelString("DeleteWithUndo"), GetNamespacePath(), kSlots, 0, nullptr);
    if (!Run(command, false)) return false;
    delete this;
    return true;
}

bool CQelDbNode::Rename(const CQelString& newName, bool slot1Flag, bool noDialogWindow) {
    if (!IsValid()) return false;
    CQelCommand command(CQelString("Rename"), GetNamespacePath(), kSlots, 1, nullptr);
    command.SetAt(0, newName);
    command.SetBoolAt(1, slot1Flag);
    if (!Run(command, noDialogWindow)) return false;
    SetName(newName);
    return true;
}

bool CQelDbNode::SignOff(bool slot3Flag, const CQelString& status, const CQelString& comment, bool slot4Flag) {
    CQelCommand command(CQelString("SignOff"), GetNamespacePath(), kSlots, 1, nullptr);
    command.SetAt(0, status);
    command.SetAt(1, comment);
    command.SetBoolAt(3, slot3Flag);
    command.SetBoolAt(4, slot4Flag);
    return Run(command, false);
}

bool CQelDbNode::GetUniqueIdentifier(CQelString& id) {
    CQelCommand command(CQelString("NamespacePathToUniqueIdentifier"), Bare(GetNamespacePath()), kSlots, 0,
                        nullptr);
    if (!Run(command, false)) return false;
    id = command.GetString(0);
    return true;
}

// --- version control ---

bool CQelDbNode::CheckOut(bool exclusive, const CQelString& comment, bool slot2Flag, bool slot3Flag, bool slot4Flag,
                          const CQelString& slot0Text, bool noDialogWindow, bool slot6Flag, eGetLatest_FileTimePolicy fileTime) {
    CQelCommand command(CQelString("CheckOut"), GetNamespacePath(), kSlots, 1, nullptr);
    command.SetAt(0, slot0Text);
    command.SetAt(1, comment);
    command.SetBoolAt(2, slot2Flag);
    command.SetBoolAt(3, slot3Flag);
    command.SetBoolAt(4, slot4Flag);
    command.SetBoolAt(5, exclusive);
    command.SetBoolAt(6, slot6Flag);
    SetPolicy(command, 7, fileTime);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::CheckIn(bool keepCheckedOut, const CQelString& comment, const CQelString& slot1Text, bool slot2Flag, bool slot3Flag,
                         bool slot4Flag, bool slot5Flag, eCheckIn_CreateVersionPolicy createVersion, bool noDialogWindow, bool slot8Flag) {
    CQelCommand command(CQelString("CheckIn"), GetNamespacePath(), kSlots, 1, nullptr);
    command.SetAt(0, comment);
    command.SetAt(1, slot1Text);
    command.SetBoolAt(2, slot2Flag);
    command.SetBoolAt(3, slot3Flag);
    command.SetBoolAt(4, slot4Flag);
    command.SetBoolAt(5, slot5Flag);
    command.SetAt(6, static_cast<long>(createVersion));
    command.SetBoolAt(7, keepCheckedOut);
    command.SetBoolAt(8, slot8Flag);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::GetLatest(bool slot6Flag, bool slot7Flag, bool slot2Flag, bool slot3Flag, bool slot4Flag, const CQelString& version, bool noDialogWindow,
                           bool slot5Flag, eGetLatest_OverwriteWritablePolicy writable,
                           eGetLatest_OverwriteCheckedOutPolicy checkedOut, eGetLatest_FileTimePolicy fileTime) {
    CQelCommand command(CQelString("GetLatest"), GetNamespacePath(), kSlots, 1, nullptr);
    command.SetAt(0, version);
    command.SetBoolAt(2, slot2Flag);
    command.SetBoolAt(3, slot3Flag);
    command.SetBoolAt(4, slot4Flag);
    command.SetBoolAt(5, slot5Flag);
    command.SetBoolAt(6, slot6Flag);
    command.SetBoolAt(7, slot7Flag);
    command.SetAt(8, static_cast<long>(writable));
    command.SetAt(9, static_cast<long>(checkedOut));
    SetPolicy(command, 10, fileTime);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::UndoCheckOut(bool slot1Flag, bool noDialogWindow, eUndoCheckOut_UpdatePolicy update,
                              eUndoCheckOut_RevertUpdatePolicy revert, eGetLatest_FileTimePolicy fileTime) {
    CQelCommand command(CQelString("UndoCheckOut"), GetNamespacePath(), kSlots, 1, nullptr);
    SetPolicy(command, 0, update);
    command.SetBoolAt(1, slot1Flag);
    SetPolicy(command, 2, revert);
    SetPolicy(command, 3, fileTime);
    return Run(command, noDialogWindow);
}

bool CQelDbNode::ImportInto(CQelNode& target, const CQelString& source, bool slot7Flag, const CQelString& comment,
                            const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text,
                            bool slot9Flag, bool slot10Flag, bool slot11Flag, CQelString& madeName) {
    CQelCommand command(CQelString("Import"), target.GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(0, source);
    command.SetAt(1, comment);
    command.SetAt(2, name);
    command.SetBoolAt(4, slot4Flag);
    command.SetBoolAt(5, slot5Flag);
    command.SetBoolAt(7, slot7Flag);
    command.SetAt(8, slot8Text);
    command.SetBoolAt(9, slot9Flag);
    command.SetBoolAt(10, slot10Flag);
    command.SetBoolAt(11, slot11Flag);
    if (!Run(command, noDialogWindow)) return false;
    const unsigned long answer = GetLastError();
    CQelProperty property{CQelString("Name"), 0L};
    long hr = GetNamespace()->GetProperty(property, command.GetString(2));
    SetLastError(static_cast<unsigned long>(hr));
    if (hr != 0) return false;
    madeName = property.GetString();
    SetLastError(answer);
    return true;
}

bool CQelDbNode::Import(const CQelString& source, bool slot7Flag, const CQelString& comment, const CQelString& name,
                        bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    if (!HasParent()) {
        SetLastError(QEL_E_NOPARENT);
        return false;
    }
    CQelString made;
    if (!ImportInto(*GetParent(), source, slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow, slot8Text, slot9Flag, slot10Flag, slot11Flag, made)) {
        return false;
    }
    SetName(made);
    return true;
}

bool CQelDbNode::ImportDbNode(const CQelString& source, bool slot7Flag, const CQelString& comment, const CQelString& name,
                              bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag) {
    CQelString made;
    if (!ImportInto(*this, source, slot7Flag, comment, name, slot4Flag, slot5Flag, noDialogWindow, slot8Text, slot9Flag, slot10Flag, slot11Flag, made)) return false;
    if (CQelNode* stale = FindInternalChild(made)) delete stale;
    return true;
}

// --- references ---

bool CQelDbNode::AddReference(const CQelString& target, const CQelString& kind, const CQelString& value3,
                              const CQelString& value4) {
    CQelCommand command(CQelString("Reference_Add"), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    const CQelString values[] = {target, kind, value3, value4};
    for (long i = 0; i < 4; ++i) command.SetAt(i, values[i]);
    return Run(command, false);
}

bool CQelDbNode::AddReference(CQelNode* node, const CQelString& kind, const CQelString& value3, const CQelString& value4) {
    if (!node) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    CQelCommand command(CQelString("Reference_AddNamespacePath"), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    const CQelString values[] = {node->GetNamespacePath(), kind, value3, value4};
    for (long i = 0; i < 4; ++i) command.SetAt(i, values[i]);
    return Run(command, false);
}

bool CQelDbNode::CountReferences(const CQelString& kind, int& count) {
    CQelCommand command(CQelString("Reference_Count"), Bare(GetNamespacePath()), 2, 0, nullptr);
    command.SetAt(0, kind);
    count = 0;
    if (!Run(command, false)) return false;
    count = static_cast<int>(command.GetLong(0));
    return true;
}

int CQelDbNode::GetReferenceCount(const CQelString& kind) {
    int count = 0;
    CountReferences(kind, count);
    return count;
}

namespace {

void TakeReference(const CQelCommand& command, long first, sQelReference& reference) {
    reference.strValue1 = command.GetString(first);
    reference.strValue2 = command.GetString(first + 1);
    reference.strValue3 = command.GetString(first + 2);
    reference.strValue4 = command.GetString(first + 3);
}

} // namespace

bool CQelDbNode::GetReferences(const CQelString& kind, CQelArray<sQelReference>& references) {
    // A count that cannot be read is a failure, not an empty list.
    int count = 0;
    if (!CountReferences(kind, count) || count < 0) return false;
    CQelCommand command(CQelString("Reference_Get"), Bare(GetNamespacePath()), 4L * count + 10, 0, nullptr);
    command.SetAt(0, static_cast<long>(count));
    command.SetAt(1, 0L);
    command.SetAt(2, kind);
    if (!Run(command, false)) return false;
    references.RemoveAll();
    for (long i = 0; i < count; ++i) {
        sQelReference reference;
        TakeReference(command, 2 + 4 * i, reference);
        references.Add(reference);
    }
    return true;
}

int CQelDbNode::GetReferences(const CQelString& kind, int max, sQelReference* buffer) {
    if (!buffer || max < 0) {
        SetLastError(QEL_E_BADARGUMENT);
        return -1;
    }
    CQelCommand command(CQelString("Reference_Get"), Bare(GetNamespacePath()), 4L * max + 10, 0, nullptr);
    command.SetAt(0, static_cast<long>(max));
    command.SetAt(1, 0L);
    command.SetAt(2, kind);
    if (!Run(command, false)) return -1;
    long count = command.GetLong(0);
    for (long i = 0; i < count && i < max; ++i) TakeReference(command, 2 + 4 * i, buffer[i]);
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
    TakeReference(command, 0, reference);
    CQelString path = command.GetString(4);
    node = path.IsEmpty() ? nullptr : root->FindNode(path);
    SetLastError(0);
    return true;
}

bool CQelDbNode::GetFirstReference(const CQelString& kind, sQelReference& reference, CQelNode*& node) {
    CQelCommand command(CQelString("Reference_GetFirst"), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    command.SetAt(0, kind);
    return RunReferenceCommand(command, reference, node);
}

bool CQelDbNode::GetNextReference(const CQelString& kind, const sQelReference& previous, sQelReference& reference,
                                  CQelNode*& node) {
    CQelCommand command(CQelString("Reference_GetNext"), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    command.SetAt(0, kind);
    command.SetAt(1, previous.strValue1);
    command.SetAt(2, previous.strValue2);
    return RunReferenceCommand(command, reference, node);
}

bool CQelDbNode::DeleteReference(const CQelString& kind, const CQelString& value1) {
    CQelCommand command(CQelString("Reference_Delete"), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    command.SetAt(0, kind);
    command.SetAt(1, value1);
    return Run(command, false);
}

bool CQelDbNode::DeleteAllReferences(const CQelString& kind) {
    CQelCommand command(CQelString("Reference_DeleteAll"), Bare(GetNamespacePath()), kSlots, 0, nullptr);
    command.SetAt(0, kind);
    return Run(command, false);
}
