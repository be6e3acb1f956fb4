/*
 * Creates, finds, browses for and deletes items below a database folder, runs version commands by
 * time, and gives files their share test and history. An operation typically fills a command's
 * slots, aims it at a namespace path and hands it to Run, whose result stays as the last error.
 * Nodes that come back from a look-up, a creation or the browse dialog pass through AsFolder or
 * AsFile, which yield the typed pointer or null. The path getter is virtual, so commands issued on
 * a CQelFolder carry its form with the trailing backslash.
 */
#include "database/QelFolder.h"

#include "database/QelHistory.h"
#include "namespace/QelBrowseFilter.h"
#include "namespace/QelCommand.h"
#include "namespace/internal/QelInternal.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr long kSlots = 20;
constexpr const char* kFileType = "\\Workspace\\DbItem\\FileFolder\\File\\Asset\\";
constexpr const char* kFolderType = "\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\";
constexpr long kShareFlag = 0x8000;

} // namespace

CQelString QelOverwritePolicyText(eQelVersionOverwritePolicy policy) {
    // Two values are named and the rest take the default: 0 becomes the Ask word, and so does a
    // stray 7. An unknown policy therefore never turns into Always.
    switch (policy) {
        case eQelVersionOverwriteAlways:
            return CQelString(qelcontract::word::kOverwriteAlways);
        case eQelVersionOverwriteNever:
            return CQelString(qelcontract::word::kOverwriteNever);
        default:
            return CQelString(qelcontract::word::kOverwriteAsk);
    }
}

// --- CQelDbFolder ---

// A node of the tree as a folder or a file: its object must be one and the
// service must report the type.
CQelFolder* CQelDbFolder::AsFolder(CQelNode* node) {
    auto* folder = dynamic_cast<CQelFolder*>(node);
    // A null node ends here as well: dynamic_cast gives null for it, and the test stops before
    // IsOfType is called on it.
    if (!folder || !node->IsOfType(CQelFolder::GetType())) {
        SetLastError(QEL_E_NOTAFOLDER);
        return nullptr;
    }
    SetLastError(0);
    return folder;
}

CQelFile* CQelDbFolder::AsFile(CQelNode* node) {
    auto* file = dynamic_cast<CQelFile*>(node);
    if (!file || !node->IsOfType(CQelFile::GetType())) {
        SetLastError(QEL_E_NOTAFILE);
        return nullptr;
    }
    SetLastError(0);
    return file;
}

CQelFolder* CQelDbFolder::CreateFolder(const CQelString& name, bool showDialog, const CQelString& slot2Text,
                                       const CQelString& slot3Text, bool slot5Flag, const CQelString& slot7Text,
                                       bool slot8Flag) {
    using Slots = qelcontract::slots::NewFolder;
    CQelCommand command(CQelString(qelcontract::op::kNewFolder), GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(Slots::kName, name);
    command.SetAt(Slots::kOption2, slot2Text);
    command.SetAt(Slots::kOption3, slot3Text);
    command.SetAt(Slots::kOption5, slot5Flag ? 1L : 0L);
    command.SetAt(Slots::kOption7, slot7Text);
    command.SetBoolAt(Slots::kOption8, slot8Flag);
    // The dialog is shown when asked for.
    if (!Run(command, !showDialog)) return nullptr;
    // The new folder is looked up by name after the command, so null can also mean that the
    // command succeeded but the look-up did not; the last error then comes from GetFolder.
    return GetFolder(name);
}

CQelFile* CQelDbFolder::CreateFileA(const CQelString& name, const CQelString& slot2Text, const CQelString& slot3Text,
                                    const CQelString& slot4Text) {
    CQelNode* node = CreateNode(name, CQelString(kFileType), /*showDialog=*/true, slot2Text, slot3Text, slot4Text,
                                /*slot5Flag=*/false, /*slot6Flag=*/false);
    // A null node keeps the code CreateNode left, while a node of another kind gets QEL_E_NOTAFILE
    // from AsFile.
    return node ? AsFile(node) : nullptr;
}

CQelFolder* CQelDbFolder::GetFolder(const CQelString& name) {
    CQelNode* node = GetNode(name);
    // No child of that name and a child of the wrong kind are told apart by code: the first is set
    // here, the second by AsFolder.
    if (!node) {
        SetLastError(QEL_E_NOSUBFOLDER);
        return nullptr;
    }
    return AsFolder(node);
}

CQelFile* CQelDbFolder::GetFile(const CQelString& name) {
    CQelNode* node = GetNode(name);
    if (!node) {
        SetLastError(QEL_E_NOFILE);
        return nullptr;
    }
    return AsFile(node);
}

namespace {

// Builds the rules both browse dialogs share, from wide to narrow: the root is hidden, the
// workspace and the folder type are shown, then the System, Property and DiskItem branches are
// hidden. For a folder search, files are hidden and the folder type is the accepted one. For a
// file search, folders stay shown but are marked NoExpand, and the file type is accepted.
void CommonBrowseFilter(CQelBrowseFilter& filter, bool forFolder, const CQelString& root) {
    const CQelString folderType(kFolderType), fileType(kFileType);
    filter.Hide(CQelString("\\"));
    filter.Show(CQelString("\\Workspace"));
    filter.Show(folderType);
    if (forFolder) filter.Hide(fileType);
    filter.Hide(CQelString("\\Workspace\\DbItem\\FileFolder\\System"));
    filter.Hide(CQelString("\\Workspace\\DbItem\\Property"));
    filter.Hide(CQelString("\\Workspace\\DiskItem"));
    if (!forFolder) filter.NoExpand(folderType);
    filter.NoDrag(CQelString("\\"));
    filter.NoDrop(CQelString("\\"));
    filter.Command(CQelBrowseFilter::eNoLabelEdit, CQelString("\\"));
    filter.Command(CQelBrowseFilter::eDisableCommand, CQelString(""));
    filter.Command(CQelBrowseFilter::eAccept, forFolder ? folderType : fileType);
    filter.SetRoot(root);
}

} // namespace

CQelFolder* CQelDbFolder::BrowseForFolder() {
    CQelBrowseFilter filter;
    CommonBrowseFilter(filter, true, GetNamespacePath());
    CQelNode* node = BrowseForObject(filter, QelLibraryText(968, "Select a subfolder"), true);
    // Only a folder is an answer.
    return node ? AsFolder(node) : nullptr;
}

CQelFile* CQelDbFolder::BrowseForFile() {
    CQelBrowseFilter filter;
    CommonBrowseFilter(filter, false, GetNamespacePath());
    CQelNode* node = BrowseForObject(filter, QelLibraryText(969, "Select a file"), true);
    // Without a node, AsFile is skipped so that its not-a-file code does not replace what the
    // dialog call left.
    return node ? AsFile(node) : nullptr;
}

// Shared body of Delete and RemoveFromControl, which differ only in the command word. The command
// names the item's path but runs through this folder, so its result is recorded on the folder and
// outlives the item.
bool CQelDbFolder::RunOnItem(const char* opCode, CQelDbNode*& item, bool noDialogWindow) {
    if (!item) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    CQelCommand command(CQelString(opCode), item->GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    if (!Run(command, noDialogWindow)) return false;
    // The object goes only after the command has succeeded. The parameter is a reference, so the
    // caller's own pointer becomes null; other copies of it must not be used afterwards.
    delete item;
    item = nullptr;
    return true;
}

bool CQelDbFolder::Delete(CQelDbNode*& item, bool noDialogWindow) {
    return RunOnItem(qelcontract::op::kDelete, item, noDialogWindow);
}

bool CQelDbFolder::RemoveFromControl(CQelDbNode*& item, bool noDialogWindow) {
    return RunOnItem(qelcontract::op::kRemoveFromControl, item, noDialogWindow);
}

bool CQelDbFolder::GetVersionByTime(const CQelTime& time, bool slot1Flag, bool slot5Flag, const CQelString& slot2Text,
                                    eQelVersionOverwritePolicy slot3Policy, eQelVersionOverwritePolicy slot4Policy,
                                    bool noDialogWindow) {
    using Slots = qelcontract::slots::GetVersionByTime;
    // CQelHistoryVersion::Get sends the same command word on a version's path; here the path is
    // the folder's and the time slot says which state is wanted.
    CQelCommand command(CQelString(qelcontract::op::kGetVersion), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kTime, time.ToStorageString());
    command.SetBoolAt(Slots::kOption1, slot1Flag);
    command.SetAt(Slots::kOption2, slot2Text);
    command.SetAt(Slots::kPolicy, QelOverwritePolicyText(slot3Policy));
    command.SetAt(Slots::kPolicy2, QelOverwritePolicyText(slot4Policy));
    command.SetBoolAt(Slots::kOption5, slot5Flag);
    return Run(command, noDialogWindow);
}

bool CQelDbFolder::RollbackByTime(const CQelTime& time, bool slot1Flag, bool slot5Flag, const CQelString& comment,
                                  bool slot3Flag, bool slot4Flag, bool noDialogWindow) {
    using Slots = qelcontract::slots::RollBackByTime;
    CQelCommand command(CQelString(qelcontract::op::kRollBackByTime), GetNamespacePath(), kSlots,
                        qelcontract::command_flags::kVersionControl, nullptr);
    command.SetAt(Slots::kTime, time.ToStorageString());
    command.SetBoolAt(Slots::kOption1, slot1Flag);
    command.SetAt(Slots::kComment, comment);
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
    command.SetBoolAt(Slots::kOption5, slot5Flag);
    return Run(command, noDialogWindow);
}

// --- CQelFolder ---

CQelString CQelFolder::GetNamespacePath() const { return EnsureTrailingBackslash(CQelNode::GetNamespacePath(), true); }

// --- CQelFile ---

bool CQelFile::IsShare() const {
    long flags = GetStatusFlags();
    // The test for -1 must come first: -1 has every bit set, so -1 & 0x8000 is nonzero and an
    // unreadable file would count as a share.
    return flags != -1 && (flags & kShareFlag) != 0;
}

CQelType CQelFile::GetNamespaceType() const {
    // A share reports the plain file type instead of the type the base class would give. The flags
    // are read again on each call, so the answer follows the current share state.
    if (IsShare()) return CQelType(CQelString(kFileType));
    return CQelNode::GetNamespaceType();
}

CQelHistory* CQelFile::GetHistory() {
    // Null when the typed look-up gives nothing or its object is not a CQelHistory. HasHistory
    // relies on this and repeats the look-up each time.
    return dynamic_cast<CQelHistory*>(GetTypedNode(CQelString("History"), CQelHistory::GetType()));
}

bool CQelFile::ShowHistoryDialog() {
    CQelCommand command(CQelString(qelcontract::op::kShowHistory), GetNamespacePath(), kSlots, 0, nullptr);
    return Run(command, false);
}
