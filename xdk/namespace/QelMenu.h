// The context menu of a node, as the namespace builds it: each CQelMenu
// stands for one entry (an IQelMenuItem of the service) through a
// CQelMenuProxy; a host walks it with GetFirst and GetNext (depth by
// GetFirst on an entry), reads captions, state and flags, and runs the
// entry's command on the node.
//
// Ownership: the node owns its root menu, a menu owns its proxy and every
// child menu its GetFirst/GetNext made; those stay valid until the root
// menu is destroyed. A copy owns neither.
#pragma once

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "foundation/QelType.h"
#include "qelcontract/QelNamespaceContract.h"

class CQelNode;
class CQelProperty;

// A counted reference to one menu entry of the service. Every call
// answers the entry's result, or E_FAIL without an entry.
class QEL_XDK_API CQelMenuProxy {
public:
    CQelMenuProxy() = default;
    CQelMenuProxy(const CQelMenuProxy& other);
    CQelMenuProxy& operator=(const CQelMenuProxy& other);
    virtual ~CQelMenuProxy();

    // Takes a reference to `entry` and releases the previous one; a null
    // entry is refused (E_INVALIDARG).
    [[nodiscard]] win::HRESULT Attach(IQelMenuItem* entry);
    IQelMenuItem* GetEntry() const { return m_pEntry; }

    // A new proxy of the first child / next sibling, null when there is
    // none (or memory ran out).
    [[nodiscard]] win::HRESULT GetFirst(CQelMenuProxy*& child) const;
    [[nodiscard]] win::HRESULT GetNext(CQelMenuProxy*& sibling) const;
    [[nodiscard]] win::HRESULT GetInfo(long& number, CQelString& text1, CQelString& text2, CQelString& text3) const;
    [[nodiscard]] win::HRESULT GetState(long& grayed, long& isDefault) const;
    [[nodiscard]] win::HRESULT GetParameter(CQelString& parameter) const;
    [[nodiscard]] win::HRESULT GetFlags(long& flags) const;
    // A failed read leaves the value empty and still answers 0.
    [[nodiscard]] win::HRESULT GetProperty(const CQelString& name, CQelString& value) const;
    [[nodiscard]] win::HRESULT SetProperty(const CQelString& name, const CQelString& value) const;

private:
    [[nodiscard]] win::HRESULT Step(bool first, CQelMenuProxy*& out) const;
    IQelMenuItem* m_pEntry = nullptr;
};

class QEL_XDK_API CQelMenu : public CQelObject {
public:
    static CQelObject* _Create();
    static CQelType GetType();

    CQelMenu(); // no node, no proxy
    explicit CQelMenu(CQelNode* node);
    explicit CQelMenu(CQelMenu* parent);
    CQelMenu(const CQelMenu& other);
    CQelMenu& operator=(const CQelMenu& other);
    ~CQelMenu() override;

    void SetMenuProxy(CQelMenuProxy* proxy);
    CQelMenuProxy* GetMenuProxy() { return m_pProxy; }
    CQelMenu* GetParent() const { return m_pParent; }
    bool HasParent() const { return m_pParent != nullptr; }
    CQelNode* GetNode() const { return m_pNode; }

    // The first child entry, null with last error 0 when there is none.
    CQelMenu* GetFirst();
    // The entry after the one GetFirst/GetNext returned last; null at the
    // end (the cursor stays) and before any GetFirst (error unchanged).
    CQelMenu* GetNext();
    bool GetInfo(long& number, CQelString& text1, CQelString& text2, CQelString& text3) const;
    CQelString GetParameter();
    long GetFlags() const; // -1 on failure
    bool IsGrayed() const;
    bool IsDefault() const;
    // A property the entry lacks reads as empty, with true.
    bool GetProperty(CQelProperty& property);
    bool SetProperty(const CQelProperty& property);

private:
    CQelMenu* Adopt(win::HRESULT hr, CQelMenuProxy* proxy);
    void Destroy();
    // Whether the entry's state reads 1 in the half `defaultHalf` picks
    // (the default mark, else the greyed one); false on any failure.
    bool StateSet(bool defaultHalf) const;

    CQelMenuProxy* m_pProxy = nullptr;
    CQelMenuProxy* m_pCursor = nullptr;
    CQelMenu* m_pParent = nullptr;
    CQelNode* m_pNode = nullptr;
    CQelArray<CQelMenu*> m_children;
    bool m_bOwns = true;
};
