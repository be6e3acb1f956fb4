// The namespace's global selection, the set of objects selected in the
// namespace, seen two ways. Neither keeps a copy: every call asks the
// service, which keeps the selection for the client root (so another
// process of the same root sees it too).
//
// CQelSelection is an item collection of it (light items, no caching);
// CQelIntegrator::GetGlobalSelection(CQelItemCollection&) hands one out.
//
// CQelGlobalSelection is a database node of it: its walk returns nodes of
// the integrator's tree (found there or created along their path), and
// the node operations it offers apply to every selected object. The
// integrator owns at most one (CreateGlobalSelection).
#pragma once

#include "database/QelDbNode.h"
#include "integration/QelItemCollection.h"

class CQelIntegrator;

// Codes of the selection's operations on every selected node.
constexpr std::uint32_t QEL_E_SETPROPERTYLIST = 0x100000feu;
constexpr std::uint32_t QEL_E_FLUSHLIST = 0x100000ffu;
constexpr std::uint32_t QEL_E_INVALIDLIST = 0x10000100u;
constexpr std::uint32_t QEL_E_FLUSHPROPERTIESLIST = 0x10000101u;

class QEL_XDK_API CQelSelection : public CQelItemCollectionImpl {
public:
    CQelSelection() = default;
    CQelSelection(const CQelSelection& other) : CQelItemCollectionImpl(other) {}
    CQelSelection& operator=(const CQelSelection& other) {
        CQelItemCollectionImpl::operator=(other);
        return *this;
    }
    ~CQelSelection() override = default;

    int GetCount() const override;
    bool AddItem(const CQelItem& item) override;
    bool RemoveItem(const CQelItem& item) override;
    bool Clear() override;
    // The selected path equal to `path` letter case ignored, as the
    // namespace spells it.
    bool GetItem(const CQelString& path, CQelItem& item) const override;
    bool GetFirstItem(CQelItem& item) const override;
    bool GetNextItem(CQelItem& item) const override;
    // On the path "Selection": the namespace runs it on its whole selection.
    bool RunCommand(CQelVarCommand& command, win::HWND window) override;

private:
    template <class Ask>
    bool Answer(Ask ask) const;
};

class QEL_XDK_API CQelGlobalSelection : public CQelDbNode {
public:
    // A null integrator leaves 0x10000fa2.
    explicit CQelGlobalSelection(CQelIntegrator* integrator = nullptr);
    CQelGlobalSelection(const CQelGlobalSelection&) = default;
    CQelGlobalSelection& operator=(const CQelGlobalSelection&) = default;
    ~CQelGlobalSelection() override = default;

    static CQelObject* _Create();
    static CQelType GetType();

    // --- node slots, applied to every selected node ---
    // The first node that fails stops the walk (0x100000ff / 0x10000101).
    bool Flush(bool deleteChildren, bool flushNamespace) override;
    bool FlushProperties() override;
    // Always "".
    CQelString GetName() const override;
    // The selected paths joined with "|".
    CQelString GetNamespacePath() const override;
    // Not offered: null with 0x10000fa0.
    CQelNode* BrowseForObject(CQelBrowseFilter& filter, const CQelString& text, bool flag) override;

    // --- the selection ---
    virtual bool Add(CQelNode* node);
    virtual bool Remove(CQelNode* node);
    virtual bool RemoveAll();
    virtual bool Clear();
    // Nodes of the integrator's tree (not the caller's to delete).
    virtual CQelNode* GetFirst() const;
    virtual CQelNode* GetNext() const;
    virtual long GetObjectCount() const;
    virtual bool HasObjects() const;
    // The selected objects' "LocalPath", "ServerPath" or "DbPath", the
    // non-empty ones joined with "|".
    using CQelDbNode::GetDbPath;
    using CQelDbNode::GetLocalPath;
    using CQelDbNode::GetServerPath;
    virtual CQelString GetLocalPath();
    virtual CQelString GetServerPath();
    virtual CQelString GetDbPath();
    // Every selected object is of `type` (true when none is selected).
    virtual bool IsOfType(const CQelType& type) const;
    // Every selected node answers its own IsValid (else 0x10000100).
    using CQelDbNode::IsValid;
    virtual bool IsValid();
    // Not offered: false with 0x10000fa0.
    using CQelDbNode::Rename;
    virtual bool Rename(const CQelString& name);
    // The first node that fails stops the walk (0x100000fe).
    using CQelDbNode::SetProperty;
    virtual bool SetProperty(CQelProperty& property);

    CQelGlobalSelection& operator+=(CQelNode& node) {
        Add(&node);
        return *this;
    }
    CQelGlobalSelection& operator-=(CQelNode& node) {
        Remove(&node);
        return *this;
    }
    CQelNode* operator[](int index) const { return GetAt(index); }

private:
    // The node `index` steps along the walk; null with 1 past the end.
    virtual CQelNode* GetAt(int index) const;
    CQelNode* RemoveAt(int index);
    // The node of a path the namespace answered, found in or added to the tree.
    CQelNode* EnterSelected(win::HRESULT hr, const CQelString& path) const;
    // The selected paths' property `name`, non-empty ones joined with "|".
    CQelString JoinedProperty(const char* name);
    // Adds or removes the node's path without trailing backslash.
    template <class Change>
    bool ChangeWith(CQelNode* node, Change change);
    // `apply` on every selected node; `failure` at the first that fails.
    template <class Apply>
    bool ForEachNode(std::uint32_t failure, Apply apply);

    mutable CQelString m_strCurrentPath;
    CQelIntegrator* m_pIntegrator;
};
