/*
 * Runs namespace commands on local disk items and looks up a disk folder's children as typed files
 * or folders. An operation builds a command on a namespace path, runs it, and leaves the outcome
 * as the last error of the object it was called on. Creating a folder ends in the same typed
 * look-up as the getters: the command comes first, then the new node is fetched by name.
 */
#include "database/QelDiskItem.h"

#include "namespace/QelCommand.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr long kSlots = 20;
constexpr long kNoDialogWindow = -1;

} // namespace

bool CQelDiskItem::Activate() {
    CQelCommand command(CQelString(qelcontract::op::kEdit), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kNone, nullptr);
    if (!RunCommand(command)) return false;
    SetLastError(0);
    return true;
}

CQelDiskFile::CQelDiskFile(CQelDiskFolder* parent) : CQelDiskItem(parent) {}
CQelDiskFile::CQelDiskFile(CQelFolder* parent) : CQelDiskItem(parent) {}
CQelDiskFolder::CQelDiskFolder(CQelDiskFolder* parent) : CQelDiskItem(parent) {}
CQelDiskFolder::CQelDiskFolder(CQelFolder* parent) : CQelDiskItem(parent) {}

CQelDiskFolder* CQelDiskFolder::CreateFolder(const CQelString& name, bool showDialog) {
    using Slots = qelcontract::slots::DiskNewFolder;
    CQelCommand command(CQelString(qelcontract::op::kDiskNewFolder), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kNone, nullptr);
    command.SetAt(Slots::kParent, EnsureTrailingBackslash(GetNamespacePath(), true));
    command.SetAt(Slots::kName, name);
    if (!showDialog) command.SetHwnd(kNoDialogWindow);
    // The service's own code is replaced here. Once the command has succeeded, the look-up sets
    // the last error, so QEL_E_NOSUBFOLDER from this method means that the command ran but no
    // child of that name was found.
    if (!RunCommand(command)) {
        SetLastError(QEL_E_CREATEDISKFOLDER);
        return nullptr;
    }
    SetLastError(0);
    return GetFolder(name);
}

template <class Child>
Child* CQelDiskFolder::TypedChild(const CQelString& name, std::uint32_t wrongKind) {
    CQelNode* node = GetNode(name);
    if (!node) {
        SetLastError(QEL_E_NOSUBFOLDER);
        return nullptr;
    }
    auto* child = dynamic_cast<Child*>(node);
    // Both the C++ class and the type reported for the node must match before the pointer is
    // handed out.
    if (!child || !node->IsOfType(Child::GetType())) {
        SetLastError(wrongKind);
        return nullptr;
    }
    SetLastError(0);
    return child;
}

CQelDiskFolder* CQelDiskFolder::GetFolder(const CQelString& name) {
    return TypedChild<CQelDiskFolder>(name, QEL_E_NOTAFOLDER);
}

CQelDiskFile* CQelDiskFolder::GetFile(const CQelString& name) { return TypedChild<CQelDiskFile>(name, QEL_E_NOTAFILE); }

bool CQelDiskFolder::Delete(CQelDiskItem*& item) {
    if (!item) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    CQelCommand command(CQelString(qelcontract::op::kDeleteWithUndo), item->GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kNone, nullptr);
    // A failed command leaves the object and the caller's pointer as they were.
    if (!RunCommand(command)) return false;
    delete item;
    item = nullptr;
    SetLastError(0);
    return true;
}
