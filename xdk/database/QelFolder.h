// Database folders and files.
#pragma once

#include "database/QelDbNode.h"
#include "foundation/QelTime.h"

class CQelHistory;

constexpr std::uint32_t QEL_E_NOSUBFOLDER = 0x100000cdu;
constexpr std::uint32_t QEL_E_NOTAFOLDER = 0x100001c2u;
constexpr std::uint32_t QEL_E_NOTAFILE = 0x100001c3u;
constexpr std::uint32_t QEL_E_NOFILE = 0x100001c6u;

// Sent as "VC_Overwrite_Ask" (0 and any value outside 0..2), "_Always" (1), "_Never" (2).
enum eQelVersionOverwritePolicy : std::int32_t {
    eQelVersionOverwriteAsk = 0,
    eQelVersionOverwriteAlways = 1,
    eQelVersionOverwriteNever = 2,
};
QEL_XDK_API CQelString QelOverwritePolicyText(eQelVersionOverwritePolicy policy);

class CQelFolder;
class CQelFile;

class QEL_XDK_API CQelDbFolder : public CQelDbNode {
public:
    explicit CQelDbFolder(CQelNode* parent = nullptr) : CQelDbNode(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

    CQelFolder* CreateFolder(const CQelString& name, bool showDialog, const CQelString& slot2Text,
                             const CQelString& slot3Text, bool slot5Flag, const CQelString& slot7Text, bool slot8Flag);
    CQelFile* CreateFileA(const CQelString& name, const CQelString& slot2Text, const CQelString& slot3Text,
                          const CQelString& slot4Text);
    CQelFolder* GetFolder(const CQelString& name);
    CQelFile* GetFile(const CQelString& name);
    // The folder or file chosen in the browse dialog; a node of another
    // type gives null with the not-a-folder / not-a-file code.
    CQelFolder* BrowseForFolder();
    CQelFile* BrowseForFile();
    // On success the item is destroyed and the pointer nulled.
    bool Delete(CQelDbNode*& item, bool noDialogWindow);
    bool RemoveFromControl(CQelDbNode*& item, bool noDialogWindow);
    bool GetVersionByTime(const CQelTime& time, bool slot1Flag, bool slot5Flag, const CQelString& slot2Text,
                          eQelVersionOverwritePolicy slot3Policy, eQelVersionOverwritePolicy slot4Policy,
                          bool noDialogWindow);
    bool RollbackByTime(const CQelTime& time, bool slot1Flag, bool slot5Flag, const CQelString& comment, bool slot3Flag,
                        bool slot4Flag, bool noDialogWindow);

private:
    CQelFolder* AsFolder(CQelNode* node);
    CQelFile* AsFile(CQelNode* node);
    bool RunOnItem(const char* opCode, CQelDbNode*& item, bool noDialogWindow);
};

class QEL_XDK_API CQelFolder : public CQelDbFolder {
public:
    explicit CQelFolder(CQelNode* parent = nullptr) : CQelDbFolder(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();
    // The node's path with one trailing backslash.
    CQelString GetNamespacePath() const override;
};

class QEL_XDK_API CQelFile : public CQelDbNode {
public:
    explicit CQelFile(CQelNode* parent = nullptr) : CQelDbNode(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

    // Bit 0x8000 of the status flags (false while they cannot be read).
    bool IsShare() const;
    CQelType GetNamespaceType() const override;
    CQelHistory* GetHistory();
    bool HasHistory() { return GetHistory() != nullptr; }
    bool ShowHistoryDialog();
};
