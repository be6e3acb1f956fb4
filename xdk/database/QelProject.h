// Projects: database folders at the top of a project's tree, with their
// connection to the server, handles, labels and users.
#pragma once

#include <cstdint>

#include "database/QelFolder.h"
#include "foundation/QelArray.h"
#include "foundation/QelTime.h"

class CQelUserGroup;

constexpr std::uint32_t QEL_E_NODENOTINTREE = 0x1000003au;
constexpr std::uint32_t QEL_E_NOLOGONPROPERTY = 0x100000c8u;
constexpr std::uint32_t QEL_E_NOSERVERPROPERTY = 0x100000c9u;

// When the project's files take the server's time; sent as text.
enum eQelTimeSyncPolicy : std::int32_t {
    eQelTimeSyncNever = 0,
    eQelTimeSyncAsk = 1,
    eQelTimeSyncMaxDelta = 2,
    eQelTimeSyncAlways = 3,
};
// "Never", "Ask", "MaxDelta", "Always"; any other value "Ask".
QEL_XDK_API CQelString QelTimeSyncPolicyText(eQelTimeSyncPolicy policy);

// One label of a project.
class QEL_XDK_API CQelLabelInfo {
public:
    CQelLabelInfo() : m_strName(""), m_strComment(""), m_strUser("") {}
    CQelLabelInfo(const CQelLabelInfo& other) = default;
    CQelLabelInfo& operator=(const CQelLabelInfo& other) = default;
    virtual ~CQelLabelInfo() = default;

    // Reads one record "Key=value|Key=value|..." (escaped with "\").
    void ReadRecord(const CQelString& record);

    CQelString m_strName;
    CQelString m_strComment;
    CQelString m_strUser;
    CQelTime m_Time;
};

class QEL_XDK_API CQelProject : public CQelDbFolder {
public:
    explicit CQelProject(CQelNode* parent = nullptr);
    CQelProject(const CQelProject& other);
    CQelProject& operator=(const CQelProject& other);
    ~CQelProject() override;
    static CQelObject* _Create();
    static CQelType GetType();

    CQelString GetUserNameA() const;
    CQelString GetHostName() const;
    bool IsConnected() const;
    bool SetUserName(const CQelString& user);
    // The password stays in this object only and reaches the service only
    // as the parameter of Connect; it is cleared when replaced or released.
    bool SetPassword(const CQelString& password);
    bool SetHostName(const CQelString& host);
    bool Connect(const CQelString& user, const CQelString& password, const CQelString& host, bool slot8Flag,
                 eQelTimeSyncPolicy policy);
    bool Disconnect();

    virtual CQelNode* GetNodeFromHandle(long handle) const;
    CQelDbNode* GetDbNodeFromHandle(long handle) const;
    CQelFile* GetFileFromHandle(long handle) const;
    CQelFolder* GetFolderFromHandle(long handle) const;

    bool AddLabel(const CQelString& name, bool moveExistingLabel, const CQelString& comment, const CQelTime& time,
                  bool slot4Flag, bool noDialogWindow);
    bool EnumLabels(CQelArray<CQelLabelInfo>& labels);
    CQelUserGroup* GetUsers();

private:
    CQelString m_strUserName;
    CQelString m_strPassword;
    CQelString m_strHostName;
};

// Overwrites the characters of a text in place (its copies elsewhere are
// not touched).
QEL_XDK_API void QelWipeString(CQelString& text);
