// Lists of nodes that stand for a multiple selection: one node whose
// namespace path is the members' paths joined by "|", which the service
// takes as one object of the list types. A list never owns its members:
// adding, removing and destroying the list leave them alone. The walk
// index belongs to the list, so two walks at once disturb each other.
//
// A member whose namespace path holds "|" would make the combined path
// mean other nodes: it is refused with 0x10000fa2.
#pragma once

#include "database/QelDbNode.h"
#include "database/QelDiskItem.h"
#include "foundation/QelArray.h"

// Codes of CQelNodeList and CQelDiskItemList.
constexpr std::uint32_t QEL_E_NODELIST_ADD = 0x100003b6u;
constexpr std::uint32_t QEL_E_NODELIST_REMOVE = 0x100003b7u;
constexpr std::uint32_t QEL_E_NODELIST_INDEX = 0x100003b8u;
constexpr std::uint32_t QEL_E_NODELIST_NOTFOUND = 0x100003b9u;
constexpr std::uint32_t QEL_E_NODELIST_SETPROPERTY = 0x100003bau;
constexpr std::uint32_t QEL_E_NODELIST_FLUSH = 0x100003bbu;
constexpr std::uint32_t QEL_E_NODELIST_FLUSHPROPERTIES = 0x100003bdu;
// Codes of CQelDbNodeList.
constexpr std::uint32_t QEL_E_DBNODELIST_ADD = 0x100000fau;
constexpr std::uint32_t QEL_E_DBNODELIST_REMOVE = 0x100000fbu;
constexpr std::uint32_t QEL_E_DBNODELIST_INDEX = 0x100000fcu;
constexpr std::uint32_t QEL_E_DBNODELIST_NOTFOUND = 0x100000fdu;
constexpr std::uint32_t QEL_E_DBNODELIST_SETPROPERTY = 0x100000feu;
constexpr std::uint32_t QEL_E_DBNODELIST_FLUSH = 0x100000ffu;
constexpr std::uint32_t QEL_E_DBNODELIST_INVALID = 0x10000100u;
constexpr std::uint32_t QEL_E_DBNODELIST_FLUSHPROPERTIES = 0x10000101u;

class QEL_XDK_API CQelNodeList : public CQelNode {
public:
    CQelNodeList() : CQelNode(nullptr) {}
    CQelNodeList(const CQelNodeList& other);
    CQelNodeList& operator=(const CQelNodeList& other);
    // The members stay; only the list goes.
    ~CQelNodeList() override = default;
    static CQelObject* _Create();
    static CQelType GetType();

    using CQelNode::Flush;
    using CQelNode::SetProperty;
    // Each member's, in order; the first failure stops the loop.
    bool FlushProperties() override;
    CQelString GetName() const override;
    // The members' paths joined by "|" (empty ones left out).
    CQelString GetNamespacePath() const override;
    // --- appended virtual operations, in this order ---
    // Each member's Flush(false, true).
    virtual bool Flush();
    // The property written to each member in order; members before a
    // failing one keep it.
    virtual bool SetProperty(CQelProperty& property); // NOLINT(bugprone-virtual-near-miss): the list's own write

    // A node may be added twice; without a namespace proxy 0x10000fa1.
    bool Add(CQelNode* node);
    // The first entry of that pointer.
    bool Remove(CQelNode* node);
    bool RemoveAll();
    CQelNode* GetFirst() const;
    // Null at the end, where the index stays.
    CQelNode* GetNext() const;
    long GetObjectCount() const { return m_members.GetSize(); }
    bool HasObjects() const { return GetObjectCount() > 0; }
    CQelNodeList& operator+=(CQelNode& node) {
        Add(&node);
        return *this;
    }
    CQelNodeList& operator-=(CQelNode& node) {
        Remove(&node);
        return *this;
    }
    CQelNode* operator[](int index) const { return GetAt(index); }

private:
    bool RemoveAt(int index);
    CQelNode* GetAt(int index) const;

    CQelArray<CQelNode*> m_members;
    mutable long m_index = 0;
};

class QEL_XDK_API CQelDbNodeList : public CQelDbNode {
public:
    CQelDbNodeList() : CQelDbNode(nullptr) {}
    CQelDbNodeList(const CQelDbNodeList& other);
    CQelDbNodeList& operator=(const CQelDbNodeList& other);
    // The members stay; only the list goes.
    ~CQelDbNodeList() override = default;
    static CQelObject* _Create();
    static CQelType GetType();

    using CQelDbNode::Flush;
    using CQelDbNode::Rename;
    using CQelDbNode::SetProperty;
    bool FlushProperties() override;
    CQelString GetName() const override;
    CQelString GetNamespacePath() const override;
    CQelString GetLocalPath() const override;
    CQelString GetServerPath() const override;
    CQelString GetDbPath() const override;
    // False with 0x10000100 at the first invalid member; an empty list is valid.
    bool IsValid() const override;
    // Not for a list: 0x10000fa0.
    CQelNode* BrowseForObject(CQelBrowseFilter& filter, const CQelString& text, bool flag) override;
    // --- appended virtual operations, in this order ---
    virtual bool Add(CQelDbNode* node);
    virtual bool Remove(CQelDbNode* node);
    virtual bool RemoveAll();
    virtual CQelDbNode* GetFirst() const;
    virtual CQelDbNode* GetNext() const;
    virtual long GetObjectCount() const;
    virtual bool HasObjects() const;
    virtual bool Flush();
    // Not for a list: 0x10000fa0.
    virtual bool Rename(const CQelString& newName);
    virtual bool SetProperty(CQelProperty& property);

    CQelDbNodeList& operator+=(CQelDbNode& node) {
        Add(&node);
        return *this;
    }
    CQelDbNodeList& operator-=(CQelDbNode& node) {
        Remove(&node);
        return *this;
    }
    CQelDbNode* operator[](int index) const { return GetAt(index); }

private:
    bool RemoveAt(int index);
    virtual CQelDbNode* GetAt(int index) const;
    // The members' values of `getter` joined by "|".
    CQelString Joined(CQelString (CQelNode::*getter)() const) const;

    CQelArray<CQelDbNode*> m_members;
    mutable long m_index = 0;
};

class QEL_XDK_API CQelDiskItemList : public CQelDiskItem {
public:
    CQelDiskItemList() : CQelDiskItem(nullptr) {}
    CQelDiskItemList(const CQelDiskItemList& other);
    CQelDiskItemList& operator=(const CQelDiskItemList& other);
    // The members stay; only the list goes.
    ~CQelDiskItemList() override = default;
    static CQelObject* _Create();
    static CQelType GetType();

    using CQelDiskItem::Flush;
    using CQelDiskItem::SetProperty;
    bool FlushProperties() override;
    CQelString GetName() const override;
    CQelString GetNamespacePath() const override;
    // The members' local paths joined by "|": what the imports send.
    CQelString GetLocalPath() const override;
    // Whether the service takes the combined path as a "DiskItemList".
    bool IsValid() const override;
    // --- appended virtual operations, in this order ---
    virtual bool Flush();
    virtual bool SetProperty(CQelProperty& property);

    // Appends the pointer (null included); false for an item whose path holds "|".
    bool Add(CQelDiskItem* item);
    // False, changing nothing, for an index outside 0..count-1.
    bool SetAt(int index, CQelDiskItem* item);
    void RemoveAt(int index);
    void RemoveAll() { m_members.RemoveAll(); }
    // Null for an index outside 0..count-1.
    CQelDiskItem* GetAt(int index) const;
    CQelDiskItem* operator[](int index) const { return GetAt(index); }
    CQelDiskItem*& ElementAt(int index) { return m_members.ElementAt(index); }
    CQelDiskItem*& operator[](int index) { return m_members.ElementAt(index); }
    long GetCount() const { return m_members.GetCount(); }
    long GetSize() const { return m_members.GetSize(); }
    bool IsEmpty() const { return m_members.IsEmpty(); }

private:
    CQelString Joined(CQelString (CQelNode::*getter)() const) const;

    CQelArray<CQelDiskItem*> m_members;
};
