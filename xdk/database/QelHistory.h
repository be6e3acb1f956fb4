// The version-control sub-tree of a file: its history, versions and labels.
#pragma once

#include <memory>

#include "database/QelFolder.h"
#include "foundation/QelTime.h"
#include "namespace/QelNodeClass.h"

class CQelHistoryVersion;
class CQelHistoryLabel;

class QEL_XDK_API CQelVersionControlItem : public CQelNode {
public:
    explicit CQelVersionControlItem(CQelNode* parent = nullptr) : CQelNode(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

protected:
    // Runs `command`; the service's result is the last error, success codes
    // (S_FALSE) included.
    bool Run(CQelCommand& command, bool noDialogWindow);
    // The property's text; false (with 0x80004005) when it cannot be read,
    // and at once while the node is invalid.
    bool Read(const char* name, CQelString& value) const;
};

class QEL_XDK_API CQelHistory : public CQelVersionControlItem {
public:
    explicit CQelHistory(CQelNode* parent = nullptr) : CQelVersionControlItem(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

    long GetVersionCount() const;
    long GetLabelCount() const;
    // Children of other types are skipped.
    CQelHistoryVersion* GetFirstVersion(CQelNodeIterator* iterator);
    CQelHistoryVersion* GetNextVersion(CQelNodeIterator* iterator);
    CQelHistoryLabel* GetFirstLabel(CQelNodeIterator* iterator);
    CQelHistoryLabel* GetNextLabel(CQelNodeIterator* iterator);
    bool AddLabel(const CQelString& name, bool moveExistingLabel, const CQelString& comment, const CQelTime& time,
                  bool slot4Flag, bool noDialogWindow);
    // On success the label is destroyed and the pointer nulled.
    bool RemoveLabel(CQelHistoryLabel*& label, bool slot0Flag, bool noDialogWindow);
    bool ShowHistoryDialog();
    bool GetVersion(CQelHistoryVersion* version, bool slot3Flag, const CQelString& target,
                    eQelVersionOverwritePolicy changedCopyPolicy, eQelVersionOverwritePolicy slot2Policy,
                    bool noDialogWindow);
    bool ViewVersion(CQelHistoryVersion* version);
    bool RollbackToVersion(CQelHistoryVersion* version, bool slot3Flag, const CQelString& comment, bool slot1Flag,
                           bool slot2Flag, bool noDialogWindow);

private:
    // The first (or next) child of `type` the iterator reaches.
    CQelNode* Walk(CQelNodeIterator* iterator, bool first, const CQelType& type);
};

class QEL_XDK_API CQelHistoryVersion : public CQelVersionControlItem {
public:
    explicit CQelHistoryVersion(CQelNode* parent = nullptr) : CQelVersionControlItem(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

    long GetVersionNumber() const;
    bool IsOnline() const;
    bool IsAccessible() const;
    bool IsCompressed() const;
    long GetHandle() const;
    long GetBucketHandle() const;
    CQelString GetCreator() const;
    CQelString GetComment() const;
    CQelTime GetCreationTime() const;
    long long GetFileSize() const;
    CQelTime GetFileTime() const;
    CQelString GetBucketFileName() const;
    long GetChecksum() const;

    bool View();
    bool Get(bool slot3Flag, const CQelString& target, eQelVersionOverwritePolicy changedCopyPolicy,
             eQelVersionOverwritePolicy slot2Policy, bool noDialogWindow);
    bool Rollback(bool slot3Flag, const CQelString& comment, bool slot1Flag, bool slot2Flag, bool noDialogWindow);

    // Also forget the version's record.
    bool Flush(bool deleteChildren, bool flushNamespace) override;
    bool FlushProperties() override;

private:
    // A version is a record that never changes: its number, creator,
    // comment, times, size, checksum and handles are read in one batch the
    // first time one of them is asked for, and kept until a flush. Whether
    // its bytes are there (online, accessible) is asked each time.
    struct Record;
    bool ReadRecorded(const char* name, CQelString& value) const;
    mutable std::shared_ptr<const Record> m_record;
};

class QEL_XDK_API CQelHistoryLabel : public CQelVersionControlItem {
public:
    explicit CQelHistoryLabel(CQelNode* parent = nullptr) : CQelVersionControlItem(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

    long GetHandle() const;
    CQelString GetLabelName() const;
    virtual CQelString GetComment() const;
    CQelString GetCreator() const;
    CQelTime GetCreationTime() const;
};
