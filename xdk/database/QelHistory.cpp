/*
 * Reads a file's history through its version and label nodes and runs the commands that fetch,
 * view, roll back or label versions. CQelHistory walks its children with a caller's iterator and
 * picks out one type; its version operations delegate to the version object and then take over
 * that object's last error. Most version getters go through ReadRecorded, which fetches ten
 * properties in one batch and answers later calls from that copy until a flush drops it. Label
 * getters, and version properties outside the batch, are read singly on each call.
 */
#include "database/QelHistory.h"

#include <cstring>

#include "database/internal/QelLabelSlots.h"
#include "namespace/QelCommand.h"
#include "namespace/QelProperty.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr long kSlots = 20;
constexpr std::uint32_t kReadFailed = 0x80004005u;

} // namespace

// --- CQelVersionControlItem ---

bool CQelVersionControlItem::Run(CQelCommand& command, bool noDialogWindow) {
    // Without this the command keeps its default window; -1 stands for no dialog window.
    if (noDialogWindow) command.SetHwnd(-1);
    return RunCommand(command);
}

bool CQelVersionControlItem::Read(const char* name, CQelString& value) const {
    // An invalid node returns before the service is asked. On either failure the value is left
    // untouched, so callers supply their own default.
    if (!IsValid()) return false;
    CQelProperty property{CQelString(name), 0L};
    if (!GetProperty(property)) {
        SetLastError(kReadFailed);
        return false;
    }
    SetLastError(0);
    value = property.GetString();
    return true;
}

namespace {

// These wrap the text in a temporary property so that its own conversions are used. The name "v"
// only fills the constructor's argument.
long AsLong(const CQelString& text) { return CQelProperty(CQelString("v"), text, 0L).GetLong(); }
bool AsBool(const CQelString& text) { return CQelProperty(CQelString("v"), text, 0L).GetBool(false); }

} // namespace

// --- CQelHistory ---

long CQelHistory::GetVersionCount() const {
    CQelString value;
    // -1 marks a failed read, which keeps it apart from a history with 0 versions.
    return Read(qelcontract::prop::kHistoryNumVersions, value) ? AsLong(value) : -1;
}

// Versions and labels are children of the same node, so the walk skips those of the other type.
// The iterator carries the position: pass the one used for the first call to each following call.
// With children version, label, version, the first label is found at the second child and the next
// call runs to the end.
CQelNode* CQelHistory::Walk(CQelNodeIterator* iterator, bool first, const CQelType& type) {
    if (!iterator) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    CQelNode* child = first ? GetFirstChild(iterator) : GetNextChild(iterator);
    while (child && !child->IsOfType(type)) child = GetNextChild(iterator);
    // Running out of children is no failure.
    if (!child && GetLastError() == 1) SetLastError(0);
    return child;
}

CQelHistoryVersion* CQelHistory::GetFirstVersion(CQelNodeIterator* iterator) {
    // The walk has already tested the reported type; the cast checks the C++ class as well and
    // gives null if it differs.
    return dynamic_cast<CQelHistoryVersion*>(Walk(iterator, true, CQelHistoryVersion::GetType()));
}

CQelHistoryVersion* CQelHistory::GetNextVersion(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelHistoryVersion*>(Walk(iterator, false, CQelHistoryVersion::GetType()));
}

CQelHistoryLabel* CQelHistory::GetFirstLabel(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelHistoryLabel*>(Walk(iterator, true, CQelHistoryLabel::GetType()));
}

CQelHistoryLabel* CQelHistory::GetNextLabel(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelHistoryLabel*>(Walk(iterator, false, CQelHistoryLabel::GetType()));
}

long CQelHistory::GetLabelCount() const {
    // The walk is not const because it records errors and fetches children, hence the cast. The
    // count is taken anew by visiting the children on every call. An error during the walk ends
    // the loop too, so a count of 0 alone does not prove that there are no labels.
    auto* self = const_cast<CQelHistory*>(this);
    CQelNodeIterator iterator;
    long count = 0;
    for (CQelHistoryLabel* label = self->GetFirstLabel(&iterator); label; label = self->GetNextLabel(&iterator)) {
        ++count;
    }
    return count;
}

bool CQelHistory::AddLabel(const CQelString& name, bool moveExistingLabel, const CQelString& comment,
                           const CQelTime& time, bool slot4Flag, bool noDialogWindow) {
    CQelCommand command(CQelString(qelcontract::op::kAddLabel), GetNamespacePath(), kSlots, 0, nullptr);
    QelSetLabelSlots<qelcontract::slots::AddLabel>(command, name, moveExistingLabel, comment, time, slot4Flag);
    return Run(command, noDialogWindow);
}

bool CQelHistory::RemoveLabel(CQelHistoryLabel*& label, bool slot0Flag, bool noDialogWindow) {
    if (!label) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    // The path is the label's, but the command runs through the history, so the result stays
    // readable here after the label object is destroyed.
    CQelCommand command(CQelString(qelcontract::op::kRemoveLabel), label->GetNamespacePath(), kSlots, 0, nullptr);
    command.SetBoolAt(qelcontract::slots::RemoveLabel::kOption0, slot0Flag);
    if (!Run(command, noDialogWindow)) return false;
    // Reached only after the command has succeeded; a failure leaves the label and the caller's
    // pointer usable.
    delete label;
    label = nullptr;
    return true;
}

bool CQelHistory::ShowHistoryDialog() {
    CQelCommand command(CQelString(qelcontract::op::kShowHistory), GetNamespacePath(), kSlots, 0, nullptr);
    return Run(command, false);
}

bool CQelHistory::GetVersion(CQelHistoryVersion* version, bool slot3Flag, const CQelString& target,
                             eQelVersionOverwritePolicy changedCopyPolicy, eQelVersionOverwritePolicy slot2Policy,
                             bool noDialogWindow) {
    if (!version) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    const bool ok = version->Get(slot3Flag, target, changedCopyPolicy, slot2Policy, noDialogWindow);
    // The version ran the command and holds its result. Copying it here lets callers ask the
    // history they called, on success as well as on failure.
    TakeLastErrorOf(*version);
    return ok;
}

bool CQelHistory::ViewVersion(CQelHistoryVersion* version) {
    if (!version) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    const bool ok = version->View();
    TakeLastErrorOf(*version);
    return ok;
}

bool CQelHistory::RollbackToVersion(CQelHistoryVersion* version, bool slot3Flag, const CQelString& comment,
                                    bool slot1Flag, bool slot2Flag, bool noDialogWindow) {
    if (!version) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    const bool ok = version->Rollback(slot3Flag, comment, slot1Flag, slot2Flag, noDialogWindow);
    TakeLastErrorOf(*version);
    return ok;
}

// --- CQelHistoryVersion ---

namespace {

// What a version's record holds, read in one batch, with the names in
// both forms: the getters ask by the 8-bit one, the batch sends the 16-bit
// one (so that reading a record converts no names).
struct RecordedProperty {
    const char* name;
    const char16_t* wide;
};
#define QEL_RECORDED(id) \
    { qelcontract::prop::k##id, qelcontract::u16::prop::k##id }
// The position in this table is also the slot in the batch command and the index in
// Record::values. VersionFileSize, for example, stands at index 4, so it is sent in slot 4 and
// read back from values[4]. A new entry needs no other change, because the sizes follow from the
// table.
constexpr RecordedProperty kRecordedProperties[] = {
    QEL_RECORDED(VersionNum),         QEL_RECORDED(VersionControlUser),  QEL_RECORDED(VersionControlComment),
    QEL_RECORDED(VersionControlTime), QEL_RECORDED(VersionFileSize),     QEL_RECORDED(VersionFileTime),
    QEL_RECORDED(VersionHandle),      QEL_RECORDED(VersionBucketHandle), QEL_RECORDED(VersionCheckSum),
    QEL_RECORDED(VersionBucketFile),
};
#undef QEL_RECORDED
constexpr std::size_t kRecordSize = sizeof kRecordedProperties / sizeof kRecordedProperties[0];

} // namespace

struct CQelHistoryVersion::Record {
    CQelString values[kRecordSize];
};

// Answers a getter from the record, filling it on first use. A name outside the table, an invalid
// node or a missing namespace goes to the single read instead, which reports the failure itself.
// IsOnline, IsAccessible and IsCompressed take that way because their names are not in the table.
bool CQelHistoryVersion::ReadRecorded(const char* name, CQelString& value) const {
    std::size_t at = 0;
    while (at < kRecordSize && std::strcmp(kRecordedProperties[at].name, name) != 0) ++at;
    if (at == kRecordSize || !IsValid() || !GetNamespace()) return Read(name, value);
    if (!m_record) {
        // The batch read of properties by name, one slot each (as
        // GetProperties sends it), without a collection to fill and search.
        CQelCommand batch(CQelString(QelW(qelcontract::u16::op::kPrefetchProperties)), GetNamespacePath(),
                          static_cast<long>(kRecordSize), 0, nullptr);
        // The command carries property names in and their values out through the same slots, so
        // the order used here must be the one used to copy the answers.
        for (std::size_t i = 0; i < kRecordSize; ++i)
            batch.SetAt(static_cast<long>(i), CQelString(QelW(kRecordedProperties[i].wide)));
        // A service that refuses the batch is asked one property at a time.
        if (!const_cast<CQelHistoryVersion*>(this)->RunCommand(batch)) return Read(name, value);
        // The record is filled completely before it is stored. After a refused batch nothing is
        // stored, so the next getter tries the batch again.
        auto record = std::make_shared<Record>();
        for (std::size_t i = 0; i < kRecordSize; ++i) record->values[i] = batch.GetString(static_cast<long>(i));
        m_record = std::move(record);
    }
    // An answer from the record makes no service call, so an error left by an earlier operation
    // has to be cleared here.
    SetLastError(0);
    value = m_record->values[at];
    return true;
}

bool CQelHistoryVersion::Flush(bool deleteChildren, bool flushNamespace) {
    // The record is dropped before the base class flushes, whatever the flush returns. Without
    // this the getters would go on giving the old values.
    m_record.reset();
    return CQelVersionControlItem::Flush(deleteChildren, flushNamespace);
}

bool CQelHistoryVersion::FlushProperties() {
    m_record.reset();
    return CQelVersionControlItem::FlushProperties();
}

// Convert is applied as a call, so it may be a function such as AsLong or one of the macros below.
// A version number recorded as "7" passes through AsLong and returns 7, while a failed read
// returns the default.
#define QEL_VERSION_GETTER(Type, Operation, Property, Convert, Default)  \
    Type CQelHistoryVersion::Operation() const {                         \
        CQelString value;                                                \
        return ReadRecorded(Property, value) ? Convert(value) : Default; \
    }
#define QEL_AS_TEXT(value) (value)
#define QEL_AS_TIME(value) CQelTime(value)
QEL_VERSION_GETTER(long, GetVersionNumber, qelcontract::prop::kVersionNum, AsLong, -1)
QEL_VERSION_GETTER(bool, IsOnline, qelcontract::prop::kVersionIsOnline, AsBool, false)
QEL_VERSION_GETTER(bool, IsAccessible, qelcontract::prop::kVersionIsAccessible, AsBool, false)
QEL_VERSION_GETTER(bool, IsCompressed, qelcontract::prop::kVersionIsCompressed, AsBool, false)
QEL_VERSION_GETTER(long, GetHandle, qelcontract::prop::kVersionHandle, AsLong, -1)
QEL_VERSION_GETTER(long, GetBucketHandle, qelcontract::prop::kVersionBucketHandle, AsLong, -1)
QEL_VERSION_GETTER(CQelString, GetCreator, qelcontract::prop::kVersionControlUser, QEL_AS_TEXT, CQelString(""))
QEL_VERSION_GETTER(CQelString, GetComment, qelcontract::prop::kVersionControlComment, QEL_AS_TEXT, CQelString(""))
QEL_VERSION_GETTER(CQelTime, GetFileTime, qelcontract::prop::kVersionFileTime, QEL_AS_TIME, CQelTime(CQelString("")))
QEL_VERSION_GETTER(CQelString, GetBucketFileName, qelcontract::prop::kVersionBucketFile, QEL_AS_TEXT, CQelString(""))
QEL_VERSION_GETTER(long, GetChecksum, qelcontract::prop::kVersionCheckSum, AsLong, -1)
#undef QEL_VERSION_GETTER

CQelTime CQelHistoryVersion::GetCreationTime() const {
    // The two failures give differently built times: one from empty text for an invalid version, a
    // default-constructed one when the read fails.
    if (!IsValid()) return CQelTime(CQelString(""));
    CQelString value;
    return ReadRecorded(qelcontract::prop::kVersionControlTime, value) ? CQelTime(value) : CQelTime();
}

long long CQelHistoryVersion::GetFileSize() const {
    if (!IsValid()) return -1;
    CQelString value;
    if (!ReadRecorded(qelcontract::prop::kVersionFileSize, value)) return -1;
    // Read as a huge integer because a 32-bit long ends at 2147483647; a file of 3000000000 bytes
    // would not fit.
    return CQelProperty(CQelString(qelcontract::prop::kVersionFileSize), value, 0L).GetHugeInt();
}

bool CQelHistoryVersion::View() {
    SetLastError(0);
    CQelCommand command(CQelString(qelcontract::op::kViewVersion), GetNamespacePath(), kSlots, 0, nullptr);
    return Run(command, false);
}

bool CQelHistoryVersion::Get(bool slot3Flag, const CQelString& target, eQelVersionOverwritePolicy changedCopyPolicy,
                             eQelVersionOverwritePolicy slot2Policy, bool noDialogWindow) {
    using Slots = qelcontract::slots::GetVersion;
    // The path of this node identifies the version, so no slot has to carry its number.
    CQelCommand command(CQelString(qelcontract::op::kGetVersion), GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(Slots::kTarget, target);
    command.SetAt(Slots::kPolicy, QelOverwritePolicyText(changedCopyPolicy));
    command.SetAt(Slots::kPolicy2, QelOverwritePolicyText(slot2Policy));
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    return Run(command, noDialogWindow);
}

bool CQelHistoryVersion::Rollback(bool slot3Flag, const CQelString& comment, bool slot1Flag, bool slot2Flag,
                                  bool noDialogWindow) {
    using Slots = qelcontract::slots::RollBack;
    // As in Get, the version to return to is given by this node's path; the slots hold only the
    // comment and the options.
    CQelCommand command(CQelString(qelcontract::op::kRollBack), GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(Slots::kComment, comment);
    // The flag fills the policy slot: "1" is Always, "0" Ask.
    command.SetBoolAt(Slots::kPolicy, slot1Flag);
    command.SetBoolAt(Slots::kOption2, slot2Flag);
    command.SetBoolAt(Slots::kOption3, slot3Flag);
    return Run(command, noDialogWindow);
}

// --- CQelHistoryLabel ---

#define QEL_LABEL_GETTER(Type, Operation, Property, Convert, Default) \
    Type CQelHistoryLabel::Operation() const {                        \
        CQelString value;                                             \
        return Read(Property, value) ? Convert(value) : Default;      \
    }
// These use Read directly, so each call asks for the current value and there is no record to drop.
QEL_LABEL_GETTER(long, GetHandle, qelcontract::prop::kLabelHandle, AsLong, -1)
QEL_LABEL_GETTER(CQelString, GetLabelName, qelcontract::prop::kLabelName, QEL_AS_TEXT, CQelString(""))
QEL_LABEL_GETTER(CQelString, GetComment, qelcontract::prop::kLabelComment, QEL_AS_TEXT, CQelString(""))
QEL_LABEL_GETTER(CQelString, GetCreator, qelcontract::prop::kLabelUser, QEL_AS_TEXT, CQelString(""))
QEL_LABEL_GETTER(CQelTime, GetCreationTime, qelcontract::prop::kLabelTime, QEL_AS_TIME, CQelTime(CQelString("")))
#undef QEL_LABEL_GETTER
#undef QEL_AS_TEXT
#undef QEL_AS_TIME
