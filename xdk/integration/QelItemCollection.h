// Sets of items a host acts on at once.
//
// CQelItemCollectionImpl is the interface of a set: an in-memory
// CQelItemList, or the namespace's global selection (CQelSelection,
// integration/QelGlobalSelection.h). CQelItemCollection is the one type
// the host holds: it forwards the set operations to its implementation
// and answers questions about the whole set (its paths, common type and
// kind). A walk over a set goes GetFirstItem, then GetNextItem with the
// same item while it stays valid: an implementation leaves the item
// invalid when there is no first or no further one.
#pragma once

#include <map>
#include <memory>

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "integration/QelItem.h"
#include "namespace/QelNode.h"
#include "qelplat/types.h"

class CQelVarCommand;

class QEL_XDK_API CQelItemCollectionImpl : public CQelObject {
public:
    ~CQelItemCollectionImpl() override = default;
    virtual int GetCount() const = 0;
    virtual bool AddItem(const CQelItem& item) = 0;
    virtual bool RemoveItem(const CQelItem& item) = 0;
    virtual bool Clear() = 0;
    virtual bool GetItem(const CQelString& path, CQelItem& item) const = 0;
    virtual bool GetFirstItem(CQelItem& item) const = 0;
    // `item` is the current item on entry and the next one on success.
    virtual bool GetNextItem(CQelItem& item) const = 0;
    // The command on every item of the set in one call of the namespace.
    virtual bool RunCommand(CQelVarCommand& command, win::HWND window) = 0;

protected:
    CQelItemCollectionImpl() = default;
    CQelItemCollectionImpl(const CQelItemCollectionImpl&) = default;
    CQelItemCollectionImpl& operator=(const CQelItemCollectionImpl&) = default;
};

// Items kept by path in path order; paths that differ only in letter case
// are one entry.
class QEL_XDK_API CQelItemList : public CQelItemCollectionImpl {
public:
    CQelItemList() = default;
    CQelItemList(const CQelItemList&) = default;
    CQelItemList& operator=(const CQelItemList&) = default;
    ~CQelItemList() override = default;

    int GetCount() const override;
    // Adds the item or replaces the entry of its path.
    bool AddItem(const CQelItem& item) override;
    bool RemoveItem(const CQelItem& item) override;
    bool Clear() override;
    // No entry: false with `item` unchanged.
    bool GetItem(const CQelString& path, CQelItem& item) const override;
    bool GetFirstItem(CQelItem& item) const override;
    bool GetNextItem(CQelItem& item) const override;
    // On the list's paths joined with "|" in path order.
    bool RunCommand(CQelVarCommand& command, win::HWND window) override;

    // The paths joined with "|" in path order ("" for an empty list).
    CQelString GetJoinedPaths() const;

private:
    struct NoCaseLess {
        bool operator()(const CQelString& a, const CQelString& b) const { return a.CompareNoCase(b) < 0; }
    };
    std::map<CQelString, CQelItem, NoCaseLess> m_items;
};

class QEL_XDK_API CQelItemCollection : public CQelObject {
public:
    CQelItemCollection() = default;
    // A copy refers to the same implementation; the last one to go destroys it.
    CQelItemCollection(const CQelItemCollection&) = default;
    CQelItemCollection& operator=(const CQelItemCollection&) = default;
    ~CQelItemCollection() override = default;

    // Takes ownership of `impl`; a null one leaves 0x10000fa2.
    void Init(CQelItemCollectionImpl* impl);

    // Forwarded; without implementation 0x10000fa1 and failure (-1).
    int GetCount() const;
    bool AddItem(const CQelItem& item);
    bool RemoveItem(const CQelItem& item);
    bool Clear();
    bool GetItem(const CQelString& path, CQelItem& item) const;
    bool GetFirstItem(CQelItem& item) const;
    bool GetNextItem(CQelItem& item) const;
    bool RunCommand(CQelVarCommand& command, win::HWND window);

    // The items' paths (local paths) joined with "|" in the set's order.
    bool GetPath(CQelString& paths) const;
    CQelString GetPath() const;
    bool GetLocalPath(CQelString& paths) const;
    // The type all items share; "" when they differ or the set is empty.
    CQelString GetType();
    eQelBasicNamespaceType GetBasicType();
    // Every item answers true (also for an empty set).
    bool IsFileFolder();
    bool IsDiskItem();
    // The shared basic type is the one asked about.
    bool IsFile();
    bool IsFolder();
    bool IsProject();
    bool IsDiskFile();
    bool IsDiskFolder();

private:
    // The implementation, or null with 0x10000fa1.
    CQelItemCollectionImpl* Impl() const;
    // Calls `use` with each item of the set until it answers false.
    template <class Use>
    void Walk(Use use) const;
    // The items' texts of `read` joined with "|", empty ones left out.
    template <class Read>
    bool Joined(CQelString& paths, Read read) const;

    std::shared_ptr<CQelItemCollectionImpl> m_pImpl;
};
