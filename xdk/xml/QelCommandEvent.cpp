#include "xml/QelCommandEvent.h"

#include <new>

#include "integration/QelItem.h"
#include "namespace/QelNode.h"
#include "qelcontract/QelContract.h"
#include "xml/QelXmlDocument.h"

namespace xn = qelcontract::xml;

namespace {

const char kWorkspacePrefix[] = "\\Workspace\\";
const char kFavoritesPrefix[] = "\\Workspace\\Favorites\\";
constexpr unsigned int kWorkspacePrefixLength = sizeof kWorkspacePrefix - 1;

bool BeginsNoCase(const CQelString& text, const char* prefix) {
    const CQelString head(prefix);
    return text.GetLength() >= head.GetLength() && text.Left(head.GetLength()).CompareNoCase(head) == 0;
}

} // namespace

CQelCommandEvent::CQelCommandEvent() : m_pDocument(new (std::nothrow) CQelXmlDocument) {}

CQelCommandEvent::CQelCommandEvent(const CQelCommandEvent& other)
    : CQelObject(other),
      m_pDocument(new (std::nothrow) CQelXmlDocument),
      m_event(other.m_event),
      m_strCommandPath(other.m_strCommandPath) {}

CQelCommandEvent& CQelCommandEvent::operator=(const CQelCommandEvent& other) {
    if (this == &other) return *this;
    CQelObject::operator=(other);
    if (!m_pDocument) m_pDocument = new (std::nothrow) CQelXmlDocument;
    m_event = other.m_event;
    m_strCommandPath = other.m_strCommandPath;
    return *this;
}

CQelCommandEvent::~CQelCommandEvent() {
    m_event = nullptr;
    delete m_pDocument;
}

void CQelCommandEvent::SetCurrent(const CQelString& commandPath, win::IXMLDOMNode* event) {
    m_event = event;
    m_strCommandPath = commandPath;
}

bool CQelCommandEvent::GetAttribute(const CQelString& name, CQelString& value) {
    if (!m_pDocument) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    const win::HRESULT hr = CQelXmlDocument::GetAttribute(m_event.Get(), name, value);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

CQelString CQelCommandEvent::GetSeverity() {
    CQelString value;
    return GetAttribute(CQelString(xn::kSeverity), value) ? value : CQelString("");
}

bool CQelCommandEvent::IsSeverity(const char* word) { return GetSeverity().CompareNoCase(CQelString(word)) == 0; }

bool CQelCommandEvent::IsError() { return IsSeverity(xn::kError); }
bool CQelCommandEvent::IsWarning() { return IsSeverity(xn::kWarning); }
bool CQelCommandEvent::IsNotification() { return IsSeverity(xn::kNotification); }

long CQelCommandEvent::GetCode() {
    CQelString value;
    if (!GetAttribute(CQelString(xn::kCode), value)) return -1;
    return value.IsEmpty() ? 0 : value.AsInt();
}

CQelString CQelCommandEvent::GetPath() {
    CQelString value;
    return GetAttribute(CQelString(xn::kPath), value) ? value : CQelString("");
}

CQelString CQelCommandEvent::GetMessageA() {
    if (!m_pDocument) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString("");
    }
    CQelString text;
    const win::HRESULT hr = CQelXmlDocument::GetText(m_event.Get(), text);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0 ? text : CQelString("");
}

bool CQelCommandEvent::GetItem(CQelItem& item) {
    const CQelString path = GetPath();
    if (path.IsEmpty()) return false;
    CQelItem commandItem;
    if (!CQelItem::GetItem(m_strCommandPath, commandItem)) return false;
    CQelString target = commandItem.GetPath();
    if (BeginsNoCase(m_strCommandPath, kFavoritesPrefix)) {
        // A favourite is a shortcut: the event's path lies in the project of its target.
        target = CQelString("");
        if (!commandItem.GetProperty(CQelString(qelcontract::prop::kShortcutTarget), target, nullptr)) return false;
    }
    if (!BeginsNoCase(target, kWorkspacePrefix)) return false;
    int end = target.Find(static_cast<unsigned short>('\\'), static_cast<int>(kWorkspacePrefixLength));
    if (end < 0) end = static_cast<int>(target.GetLength());
    CQelString projectPath = target.Left(static_cast<unsigned int>(end));
    projectPath += path;
    return CQelItem::GetItem(projectPath, item);
}
