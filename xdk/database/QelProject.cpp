#include "database/QelProject.h"

#include <vector>

#include "database/QelUser.h"
#include "database/internal/QelLabelSlots.h"
#include "database/internal/QelProjectLogOn.h"
#include "foundation/QelPath.h"
#include "namespace/QelCommand.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr long kSlots = 20;
constexpr long kLabelSlots = 10;
constexpr std::uint32_t kNotConnected = 1;
constexpr std::uint32_t kFailed = 0x80004005u;

CQelString Either(const CQelString& given, const CQelString& stored) { return given.IsEmpty() ? stored : given; }

bool SameKey(const std::vector<unsigned short>& key, const char* name) {
    CQelString text(key.data(), static_cast<unsigned int>(key.size()));
    CQelString wanted(name);
    return text.GetLength() == wanted.GetLength() && text.CompareNoCase(wanted) == 0;
}

} // namespace

// --- an item's project, and who of it has the item ---
// Defined beside the project, not the item: the item's own file stays free
// of the classes derived from it, and calls nothing defined here.

CQelProject* CQelDbNode::GetProject() const {
    if (!HasParent()) {
        SetLastError(QEL_E_NOPARENT);
        return nullptr;
    }
    const CQelType project = CQelProject::GetType();
    for (const CQelNode* node = this; node; node = node->GetParent()) {
        auto* found = dynamic_cast<CQelProject*>(const_cast<CQelNode*>(node));
        if (found && node->IsOfType(project)) {
            SetLastError(0);
            return found;
        }
    }
    SetLastError(QEL_E_NOPROJECT);
    return nullptr;
}

bool CQelDbNode::IsCheckedOutByUser(const CQelString& user) const {
    if (GetName().IsEmpty()) {
        SetLastError(QEL_E_INVALIDDATA);
        return false;
    }
    // No name given: the user logged on to the item's project.
    CQelString name(user);
    if (name.IsEmpty()) {
        CQelProject* project = GetProject();
        if (!project) {
            SetLastError(QEL_E_FAIL);
            return false;
        }
        name = project->GetUserNameA();
        // The project's read failed (its code stays) or names nobody.
        if (name.IsEmpty()) return false;
    }
    CQelArray<CQelString> users;
    if (!GetAllCheckOutUsers(users)) return false;
    // Whole entries, ignoring case: "ann" is not "joanna".
    for (long i = 0; i < users.GetSize(); ++i) {
        if (users.GetAt(i).CompareNoCase(name) == 0) return true;
    }
    return false;
}

bool CQelDbNode::IsCheckedOutExclusiveByUser(const CQelString& user) const {
    return IsCheckedOutByUser(user) && IsCheckedOutExclusive();
}

CQelString QelTimeSyncPolicyText(eQelTimeSyncPolicy policy) {
    switch (policy) {
        case eQelTimeSyncNever:
            return CQelString(qelcontract::word::kTimeSyncNever);
        case eQelTimeSyncMaxDelta:
            return CQelString(qelcontract::word::kTimeSyncMaxDelta);
        case eQelTimeSyncAlways:
            return CQelString(qelcontract::word::kTimeSyncAlways);
        default:
            return CQelString(qelcontract::word::kTimeSyncAsk);
    }
}

// The characters go first and the reference to them second: assigning "" alone would let go of the
// buffer with its old contents still in memory.
void QelWipeString(CQelString& text) {
    unsigned short* chars = text.GetBSTR();
    unsigned int length = text.GetLength();
    if (chars) {
        // Writes through a volatile pointer must be carried out; plain stores to a buffer that is
        // given up right afterwards could be optimized away.
        volatile unsigned short* p = chars;
        for (unsigned int i = 0; i < length; ++i) p[i] = 0;
    }
    text = CQelString("");
}

// --- CQelLabelInfo ---

void CQelLabelInfo::ReadRecord(const CQelString& record) {
    // Without the escapes: "\x" stands for x; a last lone "\" is dropped.
    std::vector<unsigned short> text;
    const unsigned short* chars = record.GetBSTR();
    unsigned int length = record.GetLength();
    for (unsigned int i = 0; chars && i < length; ++i) {
        if (chars[i] == u'\\') {
            if (++i >= length) break;
        }
        text.push_back(chars[i]);
    }
    // Pairs end at "|"; the key runs to the last "=" of the pair.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'|') continue;
        std::size_t equals = i;
        for (std::size_t j = start; j < i; ++j) {
            if (text[j] == u'=') equals = j;
        }
        if (equals != i) {
            std::vector<unsigned short> key(text.begin() + static_cast<long>(start),
                                            text.begin() + static_cast<long>(equals));
            CQelString value(text.data() + equals + 1, static_cast<unsigned int>(i - equals - 1));
            if (SameKey(key, qelcontract::prop::kLabelName))
                m_strName = value;
            else if (SameKey(key, qelcontract::prop::kLabelTime))
                m_Time.FromStorageString(value);
            else if (SameKey(key, qelcontract::prop::kLabelComment))
                m_strComment = value;
            else if (SameKey(key, qelcontract::prop::kLabelUser))
                m_strUser = value;
        }
        start = i + 1;
    }
}

// --- CQelProject ---

CQelProject::CQelProject(CQelNode* parent)
    : CQelDbFolder(parent), m_strUserName(""), m_strPassword(""), m_strHostName("") {
    // A new node has no name yet, so both reads give "".
    m_strUserName = GetUserNameA();
    m_strHostName = GetHostName();
}

CQelProject::CQelProject(const CQelProject& other)
    : CQelDbFolder(other),
      m_strUserName(other.m_strUserName),
      m_strPassword(other.m_strPassword),
      m_strHostName(other.m_strHostName) {}

CQelProject& CQelProject::operator=(const CQelProject& other) {
    // Needed for more than speed: on self-assignment the wipe below would destroy the very
    // password that is to be copied.
    if (this == &other) return *this;
    CQelDbFolder::operator=(other);
    m_strUserName = other.m_strUserName;
    QelWipeString(m_strPassword);
    m_strPassword = other.m_strPassword;
    m_strHostName = other.m_strHostName;
    return *this;
}

CQelProject::~CQelProject() { QelWipeString(m_strPassword); }

CQelString CQelProject::GetUserNameA() const {
    if (GetName().IsEmpty()) return CQelString("");
    return ReadString(qelcontract::prop::kWkspcProjectLogon, 0, QEL_E_NOLOGONPROPERTY);
}

CQelString CQelProject::GetHostName() const {
    if (GetName().IsEmpty()) return CQelString("");
    return ReadString(qelcontract::prop::kWkspcProjectServer, 0, QEL_E_NOSERVERPROPERTY);
}

bool CQelProject::IsConnected() const {
    return GetStringProperty(CQelString(qelcontract::prop::kWkspcConnectionStatus), 0).AsBool(false);
}

bool CQelProject::SetUserName(const CQelString& user) {
    m_strUserName = user;
    SetLastError(0);
    return true;
}

bool CQelProject::SetPassword(const CQelString& password) {
    QelWipeString(m_strPassword);
    m_strPassword = password;
    SetLastError(0);
    return true;
}

bool CQelProject::SetHostName(const CQelString& host) {
    m_strHostName = host;
    SetLastError(0);
    return true;
}

bool CQelProject::Connect(const CQelString& user, const CQelString& password, const CQelString& host, bool slot8Flag,
                          eQelTimeSyncPolicy policy) {
    CQelNode* parent = GetParent();
    if (!parent) {
        SetLastError(kFailed);
        return false;
    }
    if (user.IsEmpty() && password.IsEmpty() && host.IsEmpty()) {
        CQelCommand command(CQelString(qelcontract::op::kProjectLoadAs), GetNamespacePath(), kSlots, 0, nullptr);
        return RunCommand(command);
    }
    return QelRunProjectLoadEx(*this, parent->GetNamespacePath(), GetName(), Either(user, m_strUserName),
                               Either(password, m_strPassword), Either(host, m_strHostName), slot8Flag, policy);
}

bool QelRunProjectLoadEx(CQelNode& runner, const CQelString& path, const CQelString& name, const CQelString& user,
                         const CQelString& password, const CQelString& host, bool flag, eQelTimeSyncPolicy policy) {
    using Slots = qelcontract::slots::ProjectLoadEx;
    CQelCommand command(CQelString(qelcontract::op::kProjectLoadEx), path, kSlots, 0, nullptr);
    command.SetAt(Slots::kName, name);
    command.SetAt(Slots::kUser, user);
    command.SetAt(Slots::kPassword, password);
    command.SetAt(Slots::kServer, host);
    command.SetBoolAt(Slots::kOption8, flag);
    command.SetAt(Slots::kTimeSyncPolicy, QelTimeSyncPolicyText(policy));
    const bool ok = runner.RunCommand(command);
    // The command's copy of the password goes with it.
    CQelString sent = command.GetString(Slots::kPassword);
    QelWipeString(sent);
    command.SetAt(Slots::kPassword, CQelString(""));
    return ok;
}

bool CQelProject::Disconnect() {
    if (!IsConnected()) {
        SetLastError(kNotConnected);
        return false;
    }
    CQelCommand command(CQelString(qelcontract::op::kProjectUnload), GetNamespacePath(), kSlots, 0, nullptr);
    return RunCommand(command);
}

CQelNode* CQelProject::GetNodeFromHandle(long handle) const {
    CQelNode* root = GetRoot();
    CQelNode* parent = GetParent();
    if (!root || !parent) {
        SetLastError(QEL_E_NODENOTINTREE);
        return nullptr;
    }
    CQelCommand command(CQelString(qelcontract::op::kGetPathFromHandle), GetNamespacePath(), kSlots, 0, nullptr);
    using Slots = qelcontract::slots::GetPathFromHandle;
    command.SetAt(Slots::kHandle, handle);
    if (!const_cast<CQelProject*>(this)->RunCommand(command)) return nullptr;
    CQelString text = parent->GetNamespacePath();
    text.Append(CQelString("\\"));
    text.Append(command.GetString(Slots::kOutPath));
    CQelPath path(text);
    path.StandardizeForNamespace();
    CQelNode* node = root->FindNode(path.GetString());
    if (!node) {
        SetLastError(QEL_E_NODENOTINTREE);
        return nullptr;
    }
    return node;
}

CQelDbNode* CQelProject::GetDbNodeFromHandle(long handle) const {
    CQelNode* node = GetNodeFromHandle(handle);
    // Both tests count: IsOfType looks at the namespace type, dynamic_cast at the C++ class of the
    // object. A node that fails either gives null, with no error code set here.
    return node && node->IsOfType(CQelDbNode::GetType()) ? dynamic_cast<CQelDbNode*>(node) : nullptr;
}

CQelFile* CQelProject::GetFileFromHandle(long handle) const {
    CQelNode* node = GetNodeFromHandle(handle);
    return node && node->IsOfType(CQelFile::GetType()) ? dynamic_cast<CQelFile*>(node) : nullptr;
}

CQelFolder* CQelProject::GetFolderFromHandle(long handle) const {
    CQelNode* node = GetNodeFromHandle(handle);
    return node && node->IsOfType(CQelFolder::GetType()) ? dynamic_cast<CQelFolder*>(node) : nullptr;
}

bool CQelProject::AddLabel(const CQelString& name, bool moveExistingLabel, const CQelString& comment,
                           const CQelTime& time, bool slot4Flag, bool noDialogWindow) {
    CQelCommand command(CQelString(qelcontract::op::kAddLabel), GetNamespacePath(), kLabelSlots, 0, nullptr);
    QelSetLabelSlots<qelcontract::slots::AddLabelBelow>(command, name, moveExistingLabel, comment, time, slot4Flag);
    return Run(command, noDialogWindow);
}

bool CQelProject::EnumLabels(CQelArray<CQelLabelInfo>& labels) {
    CQelCommand command(CQelString(qelcontract::op::kEnumLabels), GetNamespacePath(), kLabelSlots, 0, nullptr);
    if (!RunCommand(command)) return false;
    std::vector<CQelString> records;
    command.GetString(qelcontract::slots::EnumLabels::kOutLabels).SplitStringStructure(records, u'|');
    for (const CQelString& record : records) {
        CQelLabelInfo label;
        label.ReadRecord(record);
        labels.Add(label);
    }
    return true;
}

CQelUserGroup* CQelProject::GetUsers() {
    CQelString path = GetNamespacePath();
    path.Append(CQelString("\\System\\Users"));
    return dynamic_cast<CQelUserGroup*>(FindTypedNode(path, CQelUserGroup::GetType()));
}
