#include "integration/QelItemCollection.h"

// --- CQelItemList -----------------------------------------------------------------

int CQelItemList::GetCount() const {
    SetLastError(0);
    return static_cast<int>(m_items.size());
}

bool CQelItemList::AddItem(const CQelItem& item) {
    // The later spelling of a path replaces the earlier one.
    m_items.erase(item.GetPath());
    m_items.emplace(item.GetPath(), item);
    SetLastError(0);
    return true;
}

bool CQelItemList::RemoveItem(const CQelItem& item) {
    m_items.erase(item.GetPath());
    SetLastError(0);
    return true;
}

bool CQelItemList::Clear() {
    m_items.clear();
    SetLastError(0);
    return true;
}

bool CQelItemList::GetItem(const CQelString& path, CQelItem& item) const {
    const auto found = m_items.find(path);
    if (found == m_items.end()) return false;
    item = found->second;
    return true;
}

bool CQelItemList::GetFirstItem(CQelItem& item) const {
    if (m_items.empty()) {
        item.Reset();
        return false;
    }
    item = m_items.begin()->second;
    return true;
}

bool CQelItemList::GetNextItem(CQelItem& item) const {
    auto found = item.IsValid() ? m_items.find(item.GetPath()) : m_items.end();
    if (found == m_items.end() || ++found == m_items.end()) {
        item.Reset();
        return false;
    }
    item = found->second;
    return true;
}

CQelString CQelItemList::GetJoinedPaths() const {
    CQelString joined("");
    for (const auto& entry : m_items) {
        if (!joined.IsEmpty()) joined += "|";
        joined += entry.first;
    }
    return joined;
}

// --- CQelItemCollection -----------------------------------------------------------

void CQelItemCollection::Init(CQelItemCollectionImpl* impl) {
    m_pImpl.reset(impl);
    SetLastError(impl ? 0 : QEL_E_BADARGUMENT);
}

CQelItemCollectionImpl* CQelItemCollection::Impl() const {
    if (!m_pImpl) SetLastError(QEL_E_INTERNALDATA);
    return m_pImpl.get();
}

int CQelItemCollection::GetCount() const {
    CQelItemCollectionImpl* impl = Impl();
    return impl ? impl->GetCount() : -1;
}

bool CQelItemCollection::AddItem(const CQelItem& item) {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->AddItem(item);
}

bool CQelItemCollection::RemoveItem(const CQelItem& item) {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->RemoveItem(item);
}

bool CQelItemCollection::Clear() {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->Clear();
}

bool CQelItemCollection::GetItem(const CQelString& path, CQelItem& item) const {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->GetItem(path, item);
}

bool CQelItemCollection::GetFirstItem(CQelItem& item) const {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->GetFirstItem(item);
}

bool CQelItemCollection::GetNextItem(CQelItem& item) const {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->GetNextItem(item);
}

bool CQelItemCollection::RunCommand(CQelVarCommand& command, win::HWND window) {
    CQelItemCollectionImpl* impl = Impl();
    return impl && impl->RunCommand(command, window);
}

template <class Use>
void CQelItemCollection::Walk(Use use) const {
    CQelItem item;
    m_pImpl->GetFirstItem(item);
    while (item.IsValid()) {
        if (!use(item)) return;
        m_pImpl->GetNextItem(item);
    }
}

template <class Read>
bool CQelItemCollection::Joined(CQelString& paths, Read read) const {
    paths = "";
    if (!Impl()) return false;
    Walk([&](const CQelItem& item) {
        const CQelString one = read(item);
        if (one.IsEmpty()) return true;
        if (!paths.IsEmpty()) paths += "|";
        paths += one;
        return true;
    });
    SetLastError(0);
    return true;
}

bool CQelItemCollection::GetPath(CQelString& paths) const {
    return Joined(paths, [](const CQelItem& item) { return item.GetPath(); });
}

CQelString CQelItemCollection::GetPath() const {
    CQelString paths("");
    GetPath(paths);
    return paths;
}

bool CQelItemCollection::GetLocalPath(CQelString& paths) const {
    return Joined(paths, [](const CQelItem& item) { return item.GetLocalPath(); });
}

CQelString CQelItemCollection::GetType() {
    if (!Impl()) return CQelString("");
    CQelString shared;
    bool mixed = false;
    Walk([&](const CQelItem& item) {
        const CQelString type = item.GetType();
        if (shared.IsNull()) {
            shared = type;
        } else if (!CQelString::IsEqual(shared, type)) {
            mixed = true;
        }
        return !mixed;
    });
    SetLastError(0);
    return mixed || shared.IsNull() ? CQelString("") : shared;
}

eQelBasicNamespaceType CQelItemCollection::GetBasicType() {
    if (!Impl()) return eQelBasicTypeOther;
    bool any = false;
    eQelBasicNamespaceType shared = eQelBasicTypeOther;
    Walk([&](const CQelItem& item) {
        const eQelBasicNamespaceType type = item.GetBasicType();
        if (!any) {
            any = true;
            shared = type;
            return true;
        }
        if (type != shared) shared = eQelBasicTypeOther;
        return shared != eQelBasicTypeOther;
    });
    SetLastError(0);
    return shared;
}

bool CQelItemCollection::IsFileFolder() {
    if (!Impl()) return false;
    bool all = true;
    Walk([&](const CQelItem& item) { return all = item.IsFileFolder(); });
    SetLastError(0);
    return all;
}

bool CQelItemCollection::IsDiskItem() {
    if (!Impl()) return false;
    bool all = true;
    Walk([&](const CQelItem& item) { return all = item.IsDiskItem(); });
    SetLastError(0);
    return all;
}

bool CQelItemCollection::IsFile() { return Impl() && GetBasicType() == eQelBasicTypeFile; }
bool CQelItemCollection::IsFolder() { return Impl() && GetBasicType() == eQelBasicTypeFolder; }
bool CQelItemCollection::IsProject() { return Impl() && GetBasicType() == eQelBasicTypeProject; }
bool CQelItemCollection::IsDiskFile() { return Impl() && GetBasicType() == eQelBasicTypeDiskFile; }
bool CQelItemCollection::IsDiskFolder() { return Impl() && GetBasicType() == eQelBasicTypeDiskFolder; }
