// The version-control sub-tree of a file: its history, versions and labels.
#pragma once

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
    bool AddLabel(const CQelString& name, bool b2, const CQelString& comment, const CQelTime& time, bool b5,
                  bool noDialogWindow);
    // On success the label is destroyed and the pointer nulled.
    bool RemoveLabel(CQelHistoryLabel*& label, bool b2, bool noDialogWindow);
    bool ShowHistoryDialog();
    bool GetVersion(CQelHistoryVersion* version, bool b2, const CQelString& target,
                    eQelVersionOverwritePolicy p4, eQelVersionOverwritePolicy p5, bool noDialogWindow);
    bool ViewVersion(CQelHistoryVersion* version);
    bool RollbackToVersion(CQelHistoryVersion* version, bool b2, const CQelString& comment, bool b4, bool b5,
                           bool noDialogWindow);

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
    bool Get(bool b1, const CQelString& target, eQelVersionOverwritePolicy p3, eQelVersionOverwritePolicy p4,
             bool noDialogWindow);
    bool Rollback(bool b1, const CQelString& comment, bool b3, bool b4, bool noDialogWindow);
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
