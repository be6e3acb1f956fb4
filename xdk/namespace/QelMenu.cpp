/*
 * Presents the service's menu tree in two layers: a proxy holds a counted reference to one entry,
 * and a CQelMenu holds a proxy plus the child menus made so far. GetFirst asks the menu's own
 * proxy and GetNext the proxy under the cursor, so GetFirst has to come first. Both pass the
 * result to Adopt, which stores the child and moves the cursor. An owning menu deletes its
 * children and its proxy; a copy points at the same objects with the owning flag off and must not
 * use them after the original is gone.
 */
#include "namespace/QelMenu.h"

#include <new>

#include "namespace/QelProperty.h"
#include "qelplat/bstr.h"

namespace {

// The text of an out-string, which is freed.
CQelString Taken(win::BSTR& text) {
    CQelString result(text ? CQelString(text, true) : CQelString(""));
    // SysFreeString accepts null, so an out-string the service left unset needs no branch here.
    win::SysFreeString(text);
    text = nullptr;
    return result;
}

} // namespace

// --- CQelMenuProxy -------------------------------------------------------------------

CQelMenuProxy::CQelMenuProxy(const CQelMenuProxy& other) : m_pEntry(other.m_pEntry) {
    // Every proxy holds a reference of its own, which its destructor gives back.
    if (m_pEntry) m_pEntry->AddRef();
}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): the reference is taken before the old one goes
CQelMenuProxy& CQelMenuProxy::operator=(const CQelMenuProxy& other) {
    if (other.m_pEntry) other.m_pEntry->AddRef();
    if (m_pEntry) m_pEntry->Release();
    m_pEntry = other.m_pEntry;
    return *this;
}

CQelMenuProxy::~CQelMenuProxy() {
    if (m_pEntry) m_pEntry->Release();
}

win::HRESULT CQelMenuProxy::Attach(IQelMenuItem* entry) {
    if (!entry) return win::E_INVALIDARG;
    // The new reference is taken before the old one is released, so attaching the entry already
    // held cannot drop its last reference.
    entry->AddRef();
    if (m_pEntry) m_pEntry->Release();
    m_pEntry = entry;
    return win::S_OK;
}

win::HRESULT CQelMenuProxy::Step(bool first, CQelMenuProxy*& out) const {
    out = nullptr;
    if (!m_pEntry) return win::E_FAIL;
    IQelMenuItem* entry = nullptr;
    const win::HRESULT hr = first ? m_pEntry->GetFirst(&entry) : m_pEntry->GetNext(&entry);
    // The pointer decides here, not the result code, so a proxy can come back beside a failure;
    // Adopt deletes it then.
    if (entry) {
        out = new (std::nothrow) CQelMenuProxy();
        if (out) (void)out->Attach(entry);
        // Attach took a reference for the proxy, so the one GetFirst or GetNext handed over is
        // released, also when no proxy could be made.
        entry->Release();
    }
    return hr;
}

win::HRESULT CQelMenuProxy::GetFirst(CQelMenuProxy*& child) const { return Step(true, child); }
win::HRESULT CQelMenuProxy::GetNext(CQelMenuProxy*& sibling) const { return Step(false, sibling); }

win::HRESULT CQelMenuProxy::GetInfo(long& number, CQelString& text1, CQelString& text2, CQelString& text3) const {
    if (!m_pEntry) return win::E_FAIL;
    win::LONG n = 0;
    win::BSTR t1 = nullptr, t2 = nullptr, t3 = nullptr;
    const win::HRESULT hr = m_pEntry->GetInfo(&n, &t1, &t2, &t3);
    // The outputs are written even when the entry fails, as 0 and "" where it set nothing. Without
    // an entry they stay untouched.
    number = n;
    text1 = Taken(t1);
    text2 = Taken(t2);
    text3 = Taken(t3);
    return hr;
}

win::HRESULT CQelMenuProxy::GetState(long& grayed, long& isDefault) const {
    if (!m_pEntry) return win::E_FAIL;
    win::LONG g = 0, d = 0;
    const win::HRESULT hr = m_pEntry->GetState(&g, &d);
    grayed = g;
    isDefault = d;
    return hr;
}

win::HRESULT CQelMenuProxy::GetParameter(CQelString& parameter) const {
    if (!m_pEntry) return win::E_FAIL;
    win::BSTR text = nullptr;
    const win::HRESULT hr = m_pEntry->GetParameter(&text);
    parameter = Taken(text);
    return hr;
}

win::HRESULT CQelMenuProxy::GetFlags(long& flags) const {
    if (!m_pEntry) return win::E_FAIL;
    win::LONG f = 0;
    const win::HRESULT hr = m_pEntry->GetFlags(&f);
    flags = f;
    return hr;
}

win::HRESULT CQelMenuProxy::GetProperty(const CQelString& name, CQelString& value) const {
    if (!m_pEntry) return win::E_FAIL;
    // GetCopy's string belongs to this method and is freed after the call, whatever the result.
    win::BSTR n = name.GetCopy();
    win::BSTR text = nullptr;
    const win::HRESULT hr = m_pEntry->GetProperty(n, &text);
    win::SysFreeString(n);
    value = Taken(text);
    // With the failure turned into "" and S_OK, a missing entry is the one error that reaches
    // CQelMenu::GetProperty.
    if (win::FAILED(hr)) value = "";
    return win::S_OK;
}

win::HRESULT CQelMenuProxy::SetProperty(const CQelString& name, const CQelString& value) const {
    if (!m_pEntry) return win::E_FAIL;
    win::BSTR n = name.GetCopy();
    win::BSTR v = value.GetCopy();
    const win::HRESULT hr = m_pEntry->SetProperty(n, v);
    win::SysFreeString(n);
    win::SysFreeString(v);
    return hr;
}

// --- CQelMenu ------------------------------------------------------------------------

CQelMenu::CQelMenu() = default;
CQelMenu::CQelMenu(CQelNode* node) : m_pNode(node) {}
// A child takes its parent's node, so GetNode gives the same node at every depth below the root.
CQelMenu::CQelMenu(CQelMenu* parent) : m_pParent(parent), m_pNode(parent ? parent->m_pNode : nullptr) {}

CQelMenu::CQelMenu(const CQelMenu& other)
    : CQelObject(other),
      m_pProxy(other.m_pProxy),
      m_pCursor(other.m_pCursor),
      m_pParent(other.m_pParent),
      m_pNode(other.m_pNode),
      m_children(other.m_children),
      m_bOwns(false) {}

CQelMenu& CQelMenu::operator=(const CQelMenu& other) {
    if (this == &other) return *this;
    // Destroy has to run while m_bOwns still describes the old contents; the flag is cleared only
    // after the pointers are replaced.
    Destroy();
    CQelObject::operator=(other);
    m_pProxy = other.m_pProxy;
    m_pCursor = other.m_pCursor;
    m_pParent = other.m_pParent;
    m_pNode = other.m_pNode;
    m_children = other.m_children;
    m_bOwns = false;
    return *this;
}

CQelMenu::~CQelMenu() {
    try {
        Destroy();
    } catch (...) {
        // Only the children's storage throws, when it is gone.
    }
}

// Deleting a child runs the same steps for its own children, so the whole subtree goes. A menu
// that owns nothing just forgets its pointers. The cursor points to a child's proxy and so must be
// cleared along with the children.
void CQelMenu::Destroy() {
    if (m_bOwns) {
        for (long i = 0; i < m_children.GetCount(); ++i) delete m_children.GetAt(i);
        delete m_pProxy;
    }
    m_children.RemoveAll();
    m_pProxy = nullptr;
    m_pCursor = nullptr;
}

void CQelMenu::SetMenuProxy(CQelMenuProxy* proxy) {
    // Setting the proxy already held must not delete it, hence the comparison.
    if (m_bOwns && m_pProxy != proxy) delete m_pProxy;
    m_pProxy = proxy;
    m_bOwns = true;
}

// Takes over `proxy` on every path: it is deleted on failure, handed to a new child, or already
// belongs to the child found.
CQelMenu* CQelMenu::Adopt(win::HRESULT hr, CQelMenuProxy* proxy) {
    if (win::FAILED(hr)) {
        delete proxy;
        SetLastError(static_cast<std::uint32_t>(hr));
        return nullptr;
    }
    // The end of the children is no error: null with last error 0 marks it, while a failure leaves
    // its code. The cursor is not moved.
    if (!proxy) {
        SetLastError(0);
        return nullptr;
    }
    for (long i = 0; i < m_children.GetCount(); ++i) {
        CQelMenu* child = m_children.GetAt(i);
        if (child->m_pProxy == proxy) {
            m_pCursor = proxy;
            SetLastError(0);
            return child;
        }
    }
    CQelMenu* child = new (std::nothrow) CQelMenu(this);
    // The child receives the proxy only after it has been stored. Until then its own proxy is
    // null, so deleting both on failure frees nothing twice.
    if (!child || !m_children.Add(child)) {
        delete child;
        delete proxy;
        SetLastError(static_cast<std::uint32_t>(win::E_OUTOFMEMORY));
        return nullptr;
    }
    child->SetMenuProxy(proxy);
    m_pCursor = proxy;
    SetLastError(0);
    return child;
}

CQelMenu* CQelMenu::GetFirst() {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    CQelMenuProxy* child = nullptr;
    const win::HRESULT hr = m_pProxy->GetFirst(child);
    return Adopt(hr, child);
}

CQelMenu* CQelMenu::GetNext() {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    if (!m_pCursor) return nullptr;
    CQelMenuProxy* sibling = nullptr;
    // The cursor's entry is asked, not this menu's own, because the walk goes through this menu's
    // children.
    const win::HRESULT hr = m_pCursor->GetNext(sibling);
    return Adopt(hr, sibling);
}

bool CQelMenu::GetInfo(long& number, CQelString& text1, CQelString& text2, CQelString& text3) const {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    // Only S_OK counts as success; the result code itself is not kept in the last error.
    return m_pProxy->GetInfo(number, text1, text2, text3) == win::S_OK;
}

CQelString CQelMenu::GetParameter() {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString("");
    }
    CQelString parameter;
    if (m_pProxy->GetParameter(parameter) != win::S_OK) return CQelString("");
    return parameter;
}

long CQelMenu::GetFlags() const {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return -1;
    }
    long flags = 0;
    return m_pProxy->GetFlags(flags) == win::S_OK ? flags : -1;
}

bool CQelMenu::StateSet(bool defaultHalf) const {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    long grayed = 0, isDefault = 0;
    const win::HRESULT hr = m_pProxy->GetState(grayed, isDefault);
    // Unlike GetInfo, this records the result of each call, so a successful read sets the last
    // error to 0.
    SetLastError(static_cast<std::uint32_t>(hr));
    return hr == win::S_OK && (defaultHalf ? isDefault : grayed) == 1;
}

bool CQelMenu::IsGrayed() const { return StateSet(false); }

bool CQelMenu::IsDefault() const { return StateSet(true); }

bool CQelMenu::GetProperty(CQelProperty& property) {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelString value;
    const win::HRESULT hr = m_pProxy->GetProperty(property.GetName(), value);
    if (hr != win::S_OK) return false;
    property.SetValue(value);
    return true;
}

bool CQelMenu::SetProperty(const CQelProperty& property) {
    if (!m_pProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    return m_pProxy->SetProperty(property.GetName(), property.GetString()) == win::S_OK;
}
