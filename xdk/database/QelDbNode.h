// The database node: every item of the database below "\Workspace\DbItem\".
// Its operations run one command of the namespace service on the node's
// path; its getters read one property at the time of the call.
#pragma once

#include "foundation/QelArray.h"
#include "namespace/QelNodeClass.h"
#include "qelcontract/QelContract.h"

class CQelDbNodeList;
class CQelDiskItem;
class CQelDiskItemList;
class CQelNodeList;
class CQelPathCollection;
class CQelProject;

// Codes of the database node.
constexpr std::uint32_t QEL_E_NOKEYWORDS = 0x10000099u;
constexpr std::uint32_t QEL_E_NOWORKINGPATH = 0x1000009au;
constexpr std::uint32_t QEL_E_NOCOMMENT = 0x1000009bu;
constexpr std::uint32_t QEL_E_NOMIMETYPE = 0x1000009cu;
constexpr std::uint32_t QEL_E_NOHANDLE = 0x1000009du;
constexpr std::uint32_t QEL_E_SETWORKINGPATH = 0x1000009eu;
constexpr std::uint32_t QEL_E_NOPARENT = 0x100000a1u;
constexpr std::uint32_t QEL_E_NOTREEROOT = 0x100000a2u;
constexpr std::uint32_t QEL_E_NOPROJECT = 0x100000ccu;
constexpr std::uint32_t QEL_E_FAIL = 0x80004005u;

// Bits of "WkspcFlags" the library reads.
constexpr long QEL_FLAG_CHECKEDOUT = qelcontract::wkspc_flags::kCheckedOut;
constexpr long QEL_FLAG_CHECKEDOUT_MULTIPLE = qelcontract::wkspc_flags::kCheckedOutBySeveral;
constexpr long QEL_FLAG_CHECKEDOUT_EXCLUSIVE = qelcontract::wkspc_flags::kCheckedOutExclusively;

enum eDependencyType : std::int32_t {};
enum eGetLatest_FileTimePolicy : std::int32_t {};
enum eGetLatest_OverwriteWritablePolicy : std::int32_t {};
enum eGetLatest_OverwriteCheckedOutPolicy : std::int32_t {};
enum eCheckIn_CreateVersionPolicy : std::int32_t {};
enum eUndoCheckOut_UpdatePolicy : std::int32_t {};
enum eUndoCheckOut_RevertUpdatePolicy : std::int32_t {};

// One reference: four values whose meaning is the namespace's.
struct QEL_XDK_API sQelReference {
    CQelString strValue1;
    CQelString strValue2;
    CQelString strValue3;
    CQelString strValue4;
};

class QEL_XDK_API CQelDependencyIterator : public CQelIterator {
public:
    CQelDependencyIterator() {}
    CQelDependencyIterator(const CQelDependencyIterator&) = default;
    CQelDependencyIterator& operator=(const CQelDependencyIterator&) = default;
    bool IsEnd() const override { return true; }

private:
    // The iterator's state words, kept for its size; nothing reads them yet.
    [[maybe_unused]] std::uint32_t m_word1 = 0;
    [[maybe_unused]] std::uint32_t m_word2 = 0;
};

class QEL_XDK_API CQelDbNode : public CQelNode {
public:
    explicit CQelDbNode(CQelNode* parent = nullptr) : CQelNode(parent), m_pDbNodeList(nullptr) {}
    CQelDbNode(const CQelDbNode& other) = default;
    CQelDbNode& operator=(const CQelDbNode& other) = default;
    static CQelObject* _Create();
    static CQelType GetType();

    // Invalid (0x100000a0) when the name is empty.
    bool IsValid() const override;

    // --- appended virtual operations, in this order ---
    // "WkspcFlags"; -1 when it cannot be read (then unknown: every flag
    // test below is false and the read's error stays).
    virtual long GetStatusFlags() const;
    virtual CQelString GetKeywords() const;
    virtual CQelString GetComment() const;
    virtual CQelString GetMimeType() const;
    virtual long GetHandle() const;
    virtual CQelString GetWorkingPath() const;
    virtual bool SetWorkingPath(const CQelString& path);
    virtual bool IsCheckedOut() const;
    virtual bool IsCheckedOutExclusive() const;
    virtual bool IsCheckedOutMultiple() const;
    virtual bool IsMultipleCheckOutEnabled() const;
    virtual long GetCheckOutUserCount() const;
    // Whether `user` (ignoring case) is one of the users of "Locked By_All";
    // an empty `user` stands for the user logged on to the item's project.
    virtual bool IsCheckedOutByUser(const CQelString& user) const;
    virtual bool IsCheckedOutExclusiveByUser(const CQelString& user) const;
    virtual CQelString GetFirstCheckOutUser() const;
    virtual CQelString GetNextCheckOutUser(const CQelString& previous) const;
    virtual bool GetAllCheckOutUsers(CQelArray<CQelString>& users) const;
    virtual CQelNode* GetFirstDependency(eDependencyType type, CQelDependencyIterator* iterator) const;
    virtual CQelNode* GetNextDependency(eDependencyType type, CQelDependencyIterator* iterator) const;
    virtual bool GetDependencyList(CQelNodeList* list, eDependencyType type) const;

    // --- item commands ---
    bool Activate();
    bool Edit();
    bool Compile();
    // On success the node destroys itself.
    bool Delete();
    bool DeleteLocalCopy();
    bool Rename(const CQelString& newName, bool slot1Flag, bool noDialogWindow);
    bool SignOff(bool slot3Flag, const CQelString& status, const CQelString& comment, bool slot4Flag);
    bool GetUniqueIdentifier(CQelString& id);

    // --- version control ---
    bool CheckOut(bool exclusive, const CQelString& comment, bool slot2Flag, bool slot3Flag, bool slot4Flag,
                  const CQelString& slot0Text, bool noDialogWindow, bool slot6Flag, eGetLatest_FileTimePolicy fileTime);
    bool CheckIn(bool keepCheckedOut, const CQelString& comment, const CQelString& slot1Text, bool slot2Flag,
                 bool slot3Flag, bool slot4Flag, bool slot5Flag, eCheckIn_CreateVersionPolicy createVersion,
                 bool noDialogWindow, bool slot8Flag);
    bool GetLatest(bool slot6Flag, bool slot7Flag, bool slot2Flag, bool slot3Flag, bool slot4Flag,
                   const CQelString& version, bool noDialogWindow, bool slot5Flag,
                   eGetLatest_OverwriteWritablePolicy writable, eGetLatest_OverwriteCheckedOutPolicy checkedOut,
                   eGetLatest_FileTimePolicy fileTime);
    bool UndoCheckOut(bool slot1Flag, bool noDialogWindow, eUndoCheckOut_UpdatePolicy update,
                      eUndoCheckOut_RevertUpdatePolicy revert, eGetLatest_FileTimePolicy fileTime);
    // Imports `source` below this node's parent and takes the new item's name.
    bool Import(const CQelString& source, bool slot7Flag, const CQelString& comment, const CQelString& name,
                bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text, bool slot9Flag,
                bool slot10Flag, bool slot11Flag);
    // Imports `source` below this node; a cached child of the new name is dropped.
    bool ImportDbNode(const CQelString& source, bool slot7Flag, const CQelString& comment, const CQelString& name,
                      bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text, bool slot9Flag,
                      bool slot10Flag, bool slot11Flag);
    // Imports every path of the collection below this node in one command;
    // a path that holds "|" is refused with 0x10000fa2.
    bool ImportCollection(CQelPathCollection& paths, bool slot7Flag, const CQelString& comment, const CQelString& name,
                          bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text,
                          bool slot9Flag, bool slot10Flag, bool slot11Flag);
    // Imports the items below this node in one command; each item that
    // now has a database node of its name here leaves the list and is
    // destroyed, the others stay.
    bool ImportDiskItems(CQelDiskItemList& items, bool slot7Flag, const CQelString& comment, const CQelString& name,
                         bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text,
                         bool slot9Flag, bool slot10Flag, bool slot11Flag);
    // The new database node of the item; on success the item is destroyed
    // and the pointer nulled.
    CQelDbNode* ImportDiskItem(CQelDiskItem*& item, bool slot7Flag, const CQelString& comment, const CQelString& name,
                               bool slot4Flag, bool slot5Flag, bool noDialogWindow, const CQelString& slot8Text,
                               bool slot9Flag, bool slot10Flag, bool slot11Flag);

    // --- references ---
    bool AddReference(const CQelString& target, const CQelString& kind, const CQelString& value3,
                      const CQelString& value4);
    bool AddReference(CQelNode* node, const CQelString& kind, const CQelString& value3, const CQelString& value4);
    // 0 when the count cannot be read.
    int GetReferenceCount(const CQelString& kind);
    // False when the count cannot be read.
    bool GetReferences(const CQelString& kind, CQelArray<sQelReference>& references);
    int GetReferences(const CQelString& kind, int max, sQelReference* buffer);
    bool GetFirstReference(const CQelString& kind, sQelReference& reference, CQelNode*& node);
    bool GetNextReference(const CQelString& kind, const sQelReference& previous, sQelReference& reference,
                          CQelNode*& node);
    bool DeleteReference(const CQelString& kind, const CQelString& value1);
    bool DeleteAllReferences(const CQelString& kind);

    // --- project, dependencies ---
    CQelProject* GetProject() const;
    bool DependencyAdd(CQelNode& node, eDependencyType type);
    bool DependencyRemove(CQelNode& node, eDependencyType type);
    bool DependencyClear(eDependencyType type);
    bool UndoMove(CQelCommand& command);

protected:
    void SetDbNodeList(CQelDbNodeList* list) { m_pDbNodeList = list; }
    bool IsInDbNodeList() const { return m_pDbNodeList != nullptr; }
    void Reset() { CQelNode::Reset(); }
    // Runs `command` with the window argument's meaning (true: -1); the
    // service's result, success codes included, is the last error.
    bool Run(CQelCommand& command, bool noDialogWindow);
    // A string property; `failure` and "" when it cannot be read.
    CQelString ReadString(const char* name, long flags, std::uint32_t failure) const;

private:
    bool ImportInto(CQelNode& target, const CQelString& source, bool slot7Flag, const CQelString& comment,
                    const CQelString& name, bool slot4Flag, bool slot5Flag, bool noDialogWindow,
                    const CQelString& slot8Text, bool slot9Flag, bool slot10Flag, bool slot11Flag,
                    CQelString* madeName);
    // False when the service cannot give the count.
    bool CountReferences(const CQelString& kind, int& count);
    bool RunReferenceCommand(CQelCommand& command, sQelReference& reference, CQelNode*& node);

    CQelDbNodeList* m_pDbNodeList;
};
