#include "database/QelNodeList.h"

#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"

namespace {

constexpr unsigned short kSeparator = '|';

// A member whose path holds the separator would stand for other nodes in
// the combined path.
bool JoinsCleanly(const CQelNode& node) { return node.GetNamespacePath().Find(kSeparator) < 0; }

void Append(CQelString& joined, const CQelString& value) {
    if (value.IsEmpty()) return;
    if (!joined.IsEmpty()) joined += CQelString("|");
    joined += value;
}

// The loops every list runs over its members: the first member that fails
// stops it with the list's code; 0 when none failed.
template <class At, class Step>
std::uint32_t EachMember(long count, At at, std::uint32_t failure, Step step) {
    for (long i = 0; i < count; ++i) {
        auto* member = at(static_cast<int>(i));
        if (member && !step(*member)) return failure;
    }
    return 0;
}

} // namespace

// --- CQelNodeList ---

CQelNodeList::CQelNodeList(const CQelNodeList& other)
    : CQelNode(other), m_members(other.m_members), m_index(other.m_index) {}

CQelNodeList& CQelNodeList::operator=(const CQelNodeList& other) {
    if (this == &other) return *this;
    CQelNode::operator=(other);
    m_members = other.m_members;
    m_index = other.m_index;
    return *this;
}

CQelString CQelNodeList::GetName() const { return CQelString(""); }

CQelString CQelNodeList::GetNamespacePath() const {
    CQelString joined("");
    if (m_members.IsEmpty()) return joined;
    SetLastError(0);
    for (long i = 0; i < m_members.GetSize(); ++i) {
        if (CQelNode* member = m_members.GetAt(i)) Append(joined, member->GetNamespacePath());
    }
    return joined;
}

bool CQelNodeList::Add(CQelNode* node) {
    if (!node || !JoinsCleanly(*node)) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    if (!GetNamespace()) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    try {
        m_members.Add(node);
    } catch (const CQelOutOfMemoryException&) {
        SetLastError(QEL_E_NODELIST_ADD);
        return false;
    }
    SetLastError(0);
    return true;
}

bool CQelNodeList::Remove(CQelNode* node) {
    if (!node) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    for (long i = 0; i < m_members.GetSize(); ++i) {
        if (m_members.GetAt(i) == node) return RemoveAt(static_cast<int>(i));
    }
    SetLastError(QEL_E_NODELIST_REMOVE);
    return false;
}

bool CQelNodeList::RemoveAt(int index) {
    if (index < 0 || index >= m_members.GetSize()) {
        SetLastError(QEL_E_NODELIST_INDEX);
        return false;
    }
    if (!m_members.GetAt(index)) {
        SetLastError(QEL_E_NODELIST_NOTFOUND);
        return false;
    }
    m_members.RemoveAt(index);
    SetLastError(0);
    return true;
}

bool CQelNodeList::RemoveAll() {
    m_members.RemoveAll();
    SetLastError(0);
    return true;
}

CQelNode* CQelNodeList::GetAt(int index) const {
    if (index < 0 || index >= m_members.GetSize()) return nullptr;
    return m_members.GetAt(index);
}

CQelNode* CQelNodeList::GetFirst() const {
    m_index = 0;
    return GetNext();
}

CQelNode* CQelNodeList::GetNext() const {
    CQelNode* node = GetAt(static_cast<int>(m_index));
    if (node) ++m_index;
    return node;
}

bool CQelNodeList::SetProperty(CQelProperty& property) { // NOLINT(bugprone-virtual-near-miss)
    const std::uint32_t code = EachMember(
        m_members.GetSize(), [this](int i) { return GetAt(i); }, QEL_E_NODELIST_SETPROPERTY,
        [&](CQelNode& member) { return member.SetProperty(static_cast<const CQelProperty&>(property)); });
    SetLastError(code);
    return code == 0;
}

bool CQelNodeList::Flush() {
    const std::uint32_t code = EachMember(
        m_members.GetSize(), [this](int i) { return GetAt(i); }, QEL_E_NODELIST_FLUSH,
        [](CQelNode& member) { return member.Flush(false, true); });
    SetLastError(code);
    return code == 0;
}

bool CQelNodeList::FlushProperties() {
    const std::uint32_t code = EachMember(
        m_members.GetSize(), [this](int i) { return GetAt(i); }, QEL_E_NODELIST_FLUSHPROPERTIES,
        [](CQelNode& member) { return member.FlushProperties(); });
    SetLastError(code);
    return code == 0;
}

// --- CQelDbNodeList ---

CQelDbNodeList::CQelDbNodeList(const CQelDbNodeList& other)
    : CQelDbNode(other), m_members(other.m_members), m_index(other.m_index) {}

CQelDbNodeList& CQelDbNodeList::operator=(const CQelDbNodeList& other) {
    if (this == &other) return *this;
    CQelDbNode::operator=(other);
    m_members = other.m_members;
    m_index = other.m_index;
    return *this;
}

CQelString CQelDbNodeList::GetName() const { return CQelString(""); }

CQelString CQelDbNodeList::Joined(CQelString (CQelNode::*getter)() const) const {
    CQelString joined("");
    for (long i = 0; i < GetObjectCount(); ++i) {
        if (CQelDbNode* member = GetAt(static_cast<int>(i))) Append(joined, (member->*getter)());
    }
    return joined;
}

CQelString CQelDbNodeList::GetNamespacePath() const { return Joined(&CQelNode::GetNamespacePath); }
CQelString CQelDbNodeList::GetLocalPath() const { return Joined(&CQelNode::GetLocalPath); }
CQelString CQelDbNodeList::GetServerPath() const { return Joined(&CQelNode::GetServerPath); }
CQelString CQelDbNodeList::GetDbPath() const { return Joined(&CQelNode::GetDbPath); }

bool CQelDbNodeList::IsValid() const {
    for (long i = 0; i < GetObjectCount(); ++i) {
        CQelDbNode* member = GetAt(static_cast<int>(i));
        if (member && !member->IsValid()) {
            SetLastError(QEL_E_DBNODELIST_INVALID);
            return false;
        }
    }
    SetLastError(0);
    return true;
}

CQelNode* CQelDbNodeList::BrowseForObject(CQelBrowseFilter&, const CQelString&, bool) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return nullptr;
}

bool CQelDbNodeList::Rename(const CQelString&) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}

bool CQelDbNodeList::Add(CQelDbNode* node) {
    if (!node || !JoinsCleanly(*node)) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    try {
        m_members.Add(node);
    } catch (const CQelOutOfMemoryException&) {
        SetLastError(QEL_E_DBNODELIST_ADD);
        return false;
    }
    SetLastError(0);
    return true;
}

bool CQelDbNodeList::Remove(CQelDbNode* node) {
    if (!node) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    for (long i = 0; i < GetObjectCount(); ++i) {
        if (GetAt(static_cast<int>(i)) == node) return RemoveAt(static_cast<int>(i));
    }
    SetLastError(QEL_E_DBNODELIST_REMOVE);
    return false;
}

bool CQelDbNodeList::RemoveAt(int index) {
    if (index < 0 || index >= m_members.GetSize()) {
        SetLastError(QEL_E_DBNODELIST_INDEX);
        return false;
    }
    if (!m_members.GetAt(index)) {
        SetLastError(QEL_E_DBNODELIST_NOTFOUND);
        return false;
    }
    m_members.RemoveAt(index);
    SetLastError(0);
    return true;
}

bool CQelDbNodeList::RemoveAll() {
    m_members.RemoveAll();
    SetLastError(0);
    return true;
}

CQelDbNode* CQelDbNodeList::GetAt(int index) const {
    if (index < 0 || index >= m_members.GetSize()) return nullptr;
    return m_members.GetAt(index);
}

long CQelDbNodeList::GetObjectCount() const { return m_members.GetSize(); }
bool CQelDbNodeList::HasObjects() const { return GetObjectCount() > 0; }

CQelDbNode* CQelDbNodeList::GetFirst() const {
    m_index = 0;
    return GetNext();
}

CQelDbNode* CQelDbNodeList::GetNext() const {
    CQelDbNode* node = GetAt(static_cast<int>(m_index));
    if (node) ++m_index;
    return node;
}

bool CQelDbNodeList::SetProperty(CQelProperty& property) {
    const std::uint32_t code = EachMember(
        GetObjectCount(), [this](int i) { return GetAt(i); }, QEL_E_DBNODELIST_SETPROPERTY,
        [&](CQelDbNode& member) { return member.SetProperty(static_cast<const CQelProperty&>(property)); });
    SetLastError(code);
    return code == 0;
}

bool CQelDbNodeList::Flush() {
    const std::uint32_t code = EachMember(
        GetObjectCount(), [this](int i) { return GetAt(i); }, QEL_E_DBNODELIST_FLUSH,
        [](CQelDbNode& member) { return member.Flush(false, true); });
    SetLastError(code);
    return code == 0;
}

bool CQelDbNodeList::FlushProperties() {
    const std::uint32_t code = EachMember(
        GetObjectCount(), [this](int i) { return GetAt(i); }, QEL_E_DBNODELIST_FLUSHPROPERTIES,
        [](CQelDbNode& member) { return member.FlushProperties(); });
    SetLastError(code);
    return code == 0;
}

// --- CQelDiskItemList ---

CQelDiskItemList::CQelDiskItemList(const CQelDiskItemList& other) : CQelDiskItem(other), m_members(other.m_members) {}

CQelDiskItemList& CQelDiskItemList::operator=(const CQelDiskItemList& other) {
    if (this == &other) return *this;
    CQelDiskItem::operator=(other);
    m_members = other.m_members;
    return *this;
}

CQelString CQelDiskItemList::GetName() const { return CQelString(""); }

CQelString CQelDiskItemList::Joined(CQelString (CQelNode::*getter)() const) const {
    CQelString joined("");
    for (long i = 0; i < m_members.GetSize(); ++i) {
        if (CQelDiskItem* member = m_members.GetAt(i)) Append(joined, (member->*getter)());
    }
    SetLastError(0);
    return joined;
}

CQelString CQelDiskItemList::GetNamespacePath() const { return Joined(&CQelNode::GetNamespacePath); }
CQelString CQelDiskItemList::GetLocalPath() const { return Joined(&CQelNode::GetLocalPath); }

bool CQelDiskItemList::IsValid() const {
    if (!GetNamespaceType().InheritsFrom(CQelDiskItemList::GetType())) return false;
    SetLastError(0);
    return true;
}

bool CQelDiskItemList::Add(CQelDiskItem* item) {
    if (item && !JoinsCleanly(*item)) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    try {
        return m_members.Add(item);
    } catch (const CQelOutOfMemoryException&) {
        SetLastError(QEL_E_NODELIST_ADD);
        return false;
    }
}

bool CQelDiskItemList::SetAt(int index, CQelDiskItem* item) {
    if (index < 0 || index >= m_members.GetSize()) return false;
    if (item && !JoinsCleanly(*item)) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    return m_members.SetAt(index, item);
}

void CQelDiskItemList::RemoveAt(int index) {
    if (index >= 0 && index < m_members.GetSize()) m_members.RemoveAt(index);
}

CQelDiskItem* CQelDiskItemList::GetAt(int index) const {
    if (index < 0 || index >= m_members.GetSize()) return nullptr;
    return m_members.GetAt(index);
}

bool CQelDiskItemList::SetProperty(CQelProperty& property) {
    const std::uint32_t code = EachMember(
        m_members.GetSize(), [this](int i) { return GetAt(i); }, QEL_E_NODELIST_SETPROPERTY,
        [&](CQelDiskItem& member) { return member.SetProperty(static_cast<const CQelProperty&>(property)); });
    SetLastError(code);
    return code == 0;
}

bool CQelDiskItemList::Flush() {
    const std::uint32_t code = EachMember(
        m_members.GetSize(), [this](int i) { return GetAt(i); }, QEL_E_NODELIST_FLUSH,
        [](CQelDiskItem& member) { return member.Flush(false, true); });
    SetLastError(code);
    return code == 0;
}

bool CQelDiskItemList::FlushProperties() {
    const std::uint32_t code = EachMember(
        m_members.GetSize(), [this](int i) { return GetAt(i); }, QEL_E_NODELIST_FLUSHPROPERTIES,
        [](CQelDiskItem& member) { return member.FlushProperties(); });
    SetLastError(code);
    return code == 0;
}
