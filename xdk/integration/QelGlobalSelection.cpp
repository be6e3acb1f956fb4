/*
 * Presents the namespace's selection as light items and as nodes of the integrator's tree. Paths
 * are fetched from the namespace proxy when a call needs them, and the last error tells how the
 * call went. The item view continues from the item passed in, while the node view remembers the
 * path of its latest node in m_strCurrentPath, so GetFirst has to come before GetNext. Operations
 * on the selected nodes use that same walk and therefore move its position.
 */
#include "integration/QelGlobalSelection.h"

#include <vector>

#include "integration/QelIntegrator.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "qelcontract/QelContract.h"

namespace {

constexpr unsigned long kNotFound = 1;

CQelNamespaceProxy* Proxy() { return CQelNode::GetNamespace(); }

// Every selected path in selection order (the walk ends at the first
// answer that is not success).
std::vector<CQelString> SelectedPaths(CQelNamespaceProxy& proxy) {
    // Collecting n paths takes n + 1 calls to the proxy, as the last one only learns that there
    // are no more.
    std::vector<CQelString> paths;
    CQelString path;
    for (win::HRESULT hr = proxy.GetFirstSelected(path); hr == 0;) {
        paths.push_back(path);
        // A separate variable, because the call reads the current path while it fills in the next
        // one.
        CQelString next;
        hr = proxy.GetNextSelected(path, next);
        path = next;
    }
    return paths;
}

// `part` after "|" at the end of `joined`, unless it is empty.
void JoinNonEmpty(CQelString& joined, const CQelString& part) {
    // Skipping empty parts keeps separators from doubling: "A", "" and "B" give "A|B".
    if (part.IsEmpty()) return;
    if (!joined.IsEmpty()) joined += "|";
    joined += part;
}

} // namespace

// --- CQelSelection ----------------------------------------------------------------

int CQelSelection::GetCount() const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        // Tells a count of 0 for want of a proxy from an empty selection, which leaves 0 as the
        // last error.
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    const auto count = static_cast<int>(SelectedPaths(*proxy).size());
    SetLastError(0);
    return count;
}

// The proxy's answer to `ask` as the last error; 0x10000fa1 without proxy.
template <class Ask>
bool CQelSelection::Answer(Ask ask) const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    const win::HRESULT hr = ask(*proxy);
    SetLastError(static_cast<unsigned long>(hr));
    // Only S_OK counts as true. Another success code, such as S_FALSE, returns false and can be
    // read as the last error.
    return hr == 0;
}

bool CQelSelection::AddItem(const CQelItem& item) {
    return Answer([&](CQelNamespaceProxy& proxy) { return proxy.AddToSelection(item.GetPath()); });
}

bool CQelSelection::RemoveItem(const CQelItem& item) {
    return Answer([&](CQelNamespaceProxy& proxy) { return proxy.RemoveFromSelection(item.GetPath()); });
}

bool CQelSelection::Clear() {
    return Answer([](CQelNamespaceProxy& proxy) { return proxy.ClearSelection(); });
}

bool CQelSelection::GetItem(const CQelString& path, CQelItem& item) const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    // Set ahead of the search and replaced by 0 on a match, so falling out of the loop needs no
    // further code.
    SetLastError(kNotFound);
    for (const CQelString& selected : SelectedPaths(*proxy)) {
        if (selected.CompareNoCase(path) != 0) continue;
        item.Init(selected);
        SetLastError(0);
        return true;
    }
    // Keeps the caller from reading an earlier item after a failed search.
    item.Reset();
    return false;
}

bool CQelSelection::GetFirstItem(CQelItem& item) const {
    CQelString path;
    const bool found = Answer([&](CQelNamespaceProxy& proxy) { return proxy.GetFirstSelected(path); });
    if (found) {
        item.Init(path);
    } else {
        item.Reset();
    }
    return found;
}

bool CQelSelection::GetNextItem(CQelItem& item) const {
    CQelString path;
    // The item is both the position and the result: its path is read here, and only afterwards is
    // it set to the next one or reset.
    const bool found = Answer([&](CQelNamespaceProxy& proxy) { return proxy.GetNextSelected(item.GetPath(), path); });
    if (found) {
        item.Init(path);
    } else {
        item.Reset();
    }
    return found;
}

// --- CQelGlobalSelection ----------------------------------------------------------

CQelGlobalSelection::CQelGlobalSelection(CQelIntegrator* integrator)
    : CQelDbNode(nullptr), m_strCurrentPath(""), m_pIntegrator(integrator) {
    // The object can be used without an integrator for paths and counts, but EnterSelected then
    // refuses to return nodes.
    SetLastError(integrator ? 0 : QEL_E_BADARGUMENT);
}

template <class Change>
bool CQelGlobalSelection::ChangeWith(CQelNode* node, Change change) {
    if (!node) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelString path = node->GetNamespacePath();
    path.TrimRight('\\');
    // The change goes by path alone, so the node need not belong to this integrator's tree.
    const win::HRESULT hr = change(*proxy, path);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelGlobalSelection::Add(CQelNode* node) {
    return ChangeWith(node,
                      [](CQelNamespaceProxy& proxy, const CQelString& path) { return proxy.AddToSelection(path); });
}

bool CQelGlobalSelection::Remove(CQelNode* node) {
    return ChangeWith(
        node, [](CQelNamespaceProxy& proxy, const CQelString& path) { return proxy.RemoveFromSelection(path); });
}

bool CQelGlobalSelection::RemoveAll() {
    CQelSelection selection;
    const bool cleared = selection.Clear();
    // The last error belongs to the temporary collection and would be lost with it.
    SetLastError(selection.GetLastError());
    return cleared;
}

bool CQelGlobalSelection::Clear() { return RemoveAll(); }

CQelNode* CQelGlobalSelection::EnterSelected(win::HRESULT hr, const CQelString& path) const {
    if (hr != 0) {
        // The end of the selection also arrives here. With the position cleared, a further GetNext
        // fails instead of repeating the last step.
        m_strCurrentPath = "";
        SetLastError(static_cast<unsigned long>(hr));
        return nullptr;
    }
    CQelProperty name(CQelString(qelcontract::prop::kName), 0);
    // The callers have already checked the proxy. The read confirms that the namespace knows the
    // path before a node is made for it, and supplies the name as spelled there.
    const win::HRESULT read = Proxy()->GetProperty(name, path);
    if (read != 0) {
        // On this failure and the two after it m_strCurrentPath stays where it was, so GetNext
        // would ask for the same path again.
        SetLastError(QEL_E_FAIL);
        return nullptr;
    }
    if (!m_pIntegrator) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    // A node already in the tree is reused, so callers holding it and this walk work on the same
    // object.
    CQelNode* node = m_pIntegrator->GetInternalChild_Recursive(path);
    if (!node) {
        node = m_pIntegrator->CreateInternalChild_Recursive(path);
        if (!node) {
            SetLastError(QEL_E_CREATECHILD);
            return nullptr;
        }
        // SetName moves the node's entry in its parent's cache with it, so
        // the next look-up by the namespace's spelling finds this node.
        if (!name.GetString().IsEmpty()) node->SetName(name.GetString());
    }
    // The position moves only when there is a node to return.
    m_strCurrentPath = path;
    SetLastError(0);
    return node;
}

CQelNode* CQelGlobalSelection::GetFirst() const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    CQelString path;
    const win::HRESULT hr = proxy->GetFirstSelected(path);
    return EnterSelected(hr, path);
}

CQelNode* CQelGlobalSelection::GetNext() const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    // Empty before the first GetFirst, after the end of the walk, and after ForEachNode stopped at
    // a failing node.
    if (m_strCurrentPath.IsEmpty()) {
        SetLastError(QEL_E_FAIL);
        return nullptr;
    }
    CQelString path;
    const win::HRESULT hr = proxy->GetNextSelected(m_strCurrentPath, path);
    return EnterSelected(hr, path);
}

long CQelGlobalSelection::GetObjectCount() const {
    CQelSelection selection;
    const long count = selection.GetCount();
    if (selection.GetLastError() != 0) SetLastError(selection.GetLastError());
    return count;
}

bool CQelGlobalSelection::HasObjects() const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelString path;
    // Asking for the first path is enough; no node is created and the position of the walk does
    // not change.
    return proxy->GetFirstSelected(path) == 0;
}

CQelString CQelGlobalSelection::GetNamespacePath() const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString("");
    }
    CQelString joined("");
    for (const CQelString& path : SelectedPaths(*proxy)) JoinNonEmpty(joined, path);
    SetLastError(0);
    return joined;
}

CQelString CQelGlobalSelection::JoinedProperty(const char* name) {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString("");
    }
    CQelString joined("");
    for (const CQelString& path : SelectedPaths(*proxy)) {
        // Since empty values are left out, the pieces cannot be matched to the selected paths by
        // position: values "a", "" and "b" from three objects give "a|b".
        JoinNonEmpty(joined, proxy->GetStringPropertyOf(CQelString(name), path));
    }
    SetLastError(0);
    return joined;
}

CQelString CQelGlobalSelection::GetLocalPath() { return JoinedProperty(qelcontract::prop::kLocalPath); }
CQelString CQelGlobalSelection::GetServerPath() { return JoinedProperty(qelcontract::prop::kServerPath); }
CQelString CQelGlobalSelection::GetDbPath() { return JoinedProperty(qelcontract::prop::kDbPath); }

bool CQelGlobalSelection::IsOfType(const CQelType& type) const {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    for (const CQelString& path : SelectedPaths(*proxy)) {
        // Derived types count as well. The test works on the type the namespace reports for each
        // path, so no nodes are created.
        if (!CQelType(proxy->GetNamespaceTypeOf(path)).InheritsFrom(type)) return false;
    }
    return true;
}

template <class Apply>
bool CQelGlobalSelection::ForEachNode(std::uint32_t failure, Apply apply) {
    // `apply` must not call GetFirst or GetNext on this object, as both share the position this
    // loop depends on.
    for (CQelNode* node = GetFirst(); node; node = GetNext()) {
        if (!apply(*node)) {
            // Nodes handled before the failing one keep their changes. Clearing the position makes
            // a following GetNext fail rather than carry on from here.
            m_strCurrentPath = "";
            SetLastError(failure);
            return false;
        }
    }
    // The end of the walk leaves its own non-zero code as the last error, which is replaced here.
    SetLastError(0);
    return true;
}

bool CQelGlobalSelection::IsValid() {
    return ForEachNode(QEL_E_INVALIDLIST, [](CQelNode& node) { return node.IsValid(); });
}

bool CQelGlobalSelection::Flush(bool deleteChildren, bool flushNamespace) {
    return ForEachNode(QEL_E_FLUSHLIST, [&](CQelNode& node) { return node.Flush(deleteChildren, flushNamespace); });
}

bool CQelGlobalSelection::FlushProperties() {
    return ForEachNode(QEL_E_FLUSHPROPERTIESLIST, [](CQelNode& node) { return node.FlushProperties(); });
}

bool CQelGlobalSelection::SetProperty(CQelProperty& property) {
    return ForEachNode(QEL_E_SETPROPERTYLIST, [&](CQelNode& node) { return node.SetProperty(property); });
}

CQelNode* CQelGlobalSelection::GetAt(int index) const {
    CQelNode* node = GetFirst();
    // Index 2 means GetFirst and then GetNext twice. The position stays on the node reached, so
    // GetNext continues from there.
    for (int i = 0; node && i < index; ++i) node = GetNext();
    // A negative index skips the loop with the first node in hand, hence the separate test.
    if (!node || index < 0) {
        SetLastError(kNotFound);
        return nullptr;
    }
    SetLastError(0);
    return node;
}

CQelNode* CQelGlobalSelection::RemoveAt(int index) {
    CQelNode* node = GetAt(index);
    if (!node) return nullptr;
    // Only the selection changes: the node stays in the tree and is returned even when the removal
    // fails, which the last error shows.
    Remove(node);
    return node;
}

CQelString CQelGlobalSelection::GetName() const { return CQelString(""); }

CQelNode* CQelGlobalSelection::BrowseForObject(CQelBrowseFilter&, const CQelString&, bool) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return nullptr;
}

bool CQelGlobalSelection::Rename(const CQelString&) {
    SetLastError(QEL_E_NOTIMPLEMENTED);
    return false;
}
