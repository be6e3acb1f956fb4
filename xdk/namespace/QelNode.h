// CQelNode: the library's view of one node of the namespace tree.
//
// The tree of objects is built lazily: a child object exists only after a
// call has reached it (an enumeration, a look-up, a creation) and stays in
// its parent's child cache until the parent flushes or dies. The root is
// the integrator, whose name is empty, so every namespace path starts with
// "\".
//
// Ownership: the child cache owns its children. Emptying it deletes them
// (depth first); a child that is destroyed removes its own entry, so a
// caller that deletes a node it was handed only prunes the cache. Cache
// keys compare ignoring case and always follow the child's current name
// (SetName re-keys the entry); children that share a name are all kept,
// and a look-up finds the one entered last.
//
// Every operation that can fail sets the node's last error: 0, the
// service's result, or one of the library's codes. Operations that need
// the service fail with 0x10000fa1 while no proxy exists.
#pragma once

#include <memory>

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "foundation/QelType.h"
#include "namespace/QelObjectFactory.h"
#include "qelplat/types.h"

class CQelNamespaceProxy;
class CQelProperty;
class CQelPropertyCollection;
class CQelBrowseFilter;
class CQelCommand;
class CQelVarCommand;
class CQelMenu;

// Codes of the node operations.
constexpr std::uint32_t QEL_E_NONAME = 0x100000a0u;
constexpr std::uint32_t QEL_E_NOLOCALPATH = 0x10000096u;
constexpr std::uint32_t QEL_E_NOSERVERPATH = 0x10000097u;
constexpr std::uint32_t QEL_E_NODBPATH = 0x10000098u;

enum eQelBasicNamespaceType {
    eQelBasicTypeWorkspace = 0,
    eQelBasicTypeProject = 1,
    eQelBasicTypeFile = 2,
    eQelBasicTypeFolder = 3,
    eQelBasicTypeDiskFile = 4,
    eQelBasicTypeDiskFolder = 5,
    eQelBasicTypeOther = 6,
};

// The kind of a type text, by prefix (ignoring case; a missing trailing
// "\" is added first).
QEL_XDK_API eQelBasicNamespaceType QelClassifyType(const CQelString& typePath);

struct QEL_XDK_API sQelBasicNodeInfo {
    CQelString strName;
    CQelString strNamespacePath;
    CQelString strLocalPath; // "LocalPath"
    long lFlags = 0;         // "WkspcFlags"
    eQelBasicNamespaceType eBasicType = eQelBasicTypeOther;
};

// --- path helpers -----------------------------------------------------------------
// The number of "\" (from index 1 when `skipFirst`), plus one when the
// path does not end in "\": "\a\b" and "\a\b\" have 3 parts, "a" has 1.
QEL_XDK_API int CountPathParts(const CQelString& path, bool skipFirst);
// The text between the i-th and the (i+1)-th "\" (part 0 is the text
// before the first "\"); "" when the part is empty or does not exist.
// With `skipLeading` a leading "\" is passed over first, so that part 0
// is the first name.
QEL_XDK_API CQelString GetPathPart(const CQelString& path, int index, bool skipLeading);
// An empty path becomes "\"; otherwise one trailing "\" is added or
// removed as needed.
QEL_XDK_API CQelString EnsureTrailingBackslash(const CQelString& path, bool add);
QEL_XDK_API bool EndsWithBackslash(const CQelString& path);

// The state of one enumeration of a node's children: the current child's
// name; at the end while it is empty.
class QEL_XDK_API CQelNodeIterator : public CQelIterator {
public:
    CQelNodeIterator() : m_strCurrent("") {}
    CQelNodeIterator(const CQelNodeIterator&) = default;
    CQelNodeIterator& operator=(const CQelNodeIterator&) = default;
    bool IsEnd() const override { return m_strCurrent.IsEmpty(); }
    const CQelString& GetCurrentName() const { return m_strCurrent; }

private:
    friend class CQelNode;
    CQelString m_strCurrent;
};

class QEL_XDK_API CQelNode : public CQelObject {
public:
    // Entered into the parent's cache (under its name, re-keyed by SetName)
    // when a parent is given.
    explicit CQelNode(CQelNode* parent = nullptr);
    // A copy has the same parent and name but no cache entry, children or
    // menu of its own; it must not outlive that parent.
    CQelNode(const CQelNode& other);
    // The name (re-keyed in this node's parent) and the enumeration state;
    // this node keeps its parent, children and menu.
    CQelNode& operator=(const CQelNode& other);
    // Deletes the menu and the cached children, leaves the parent's cache
    // and, when this is the root, clears the root pointer.
    ~CQelNode() override;

    static CQelObject* _Create();
    static CQelType GetType();

    // --- slots 1-27 ---
    virtual CQelNode* GetFirstChild(CQelNodeIterator* iterator);
    virtual CQelNode* GetNextChild(CQelNodeIterator* iterator);
    // Up to `maxCount` children as descriptions, without making objects,
    // read in runs of many children per service call where the service
    // offers it. The number filled; 0 when the node has no (further)
    // children or no room was given (nothing is written then).
    virtual int GetNextNodeInfos(bool first, int maxCount, sQelBasicNodeInfo* infos) const;
    virtual long GetChildCount() const;
    // What the enumeration that served this node last (its parent's
    // GetFirstChild/GetNextChild) read of it with its siblings: its type,
    // "WkspcFlags" and "Locked By_All" ("" unless someone has it checked
    // out). Only while that holds: the run is still the parent's, the
    // service saw the same state at every read since and no change was
    // sent through the proxy; false (nothing written) otherwise.
    bool GetEnumeratedInfo(CQelString& type, long& flags, CQelString& checkedOutBy) const;
    // The direct child `name` (one path part), spelled as the service
    // spells it; null with 1 when there is none.
    virtual CQelNode* GetNode(const CQelString& name);
    virtual CQelNode* GetTypedNode(const CQelString& name, const CQelType& type);
    // The node of an absolute namespace path that passes through this node.
    virtual CQelNode* FindNode(const CQelString& path);
    virtual CQelNode* FindTypedNode(const CQelString& path, const CQelType& type);
    // Runs "NewFile" on this node (slots 0-6 in the order of the parameters,
    // flags as "1"/"0"; window -1 without `showDialog`) and returns the child
    // that slot 2 names.
    virtual CQelNode* CreateNode(const CQelString& slot0Text, const CQelString& slot1Text, bool showDialog,
                                 const CQelString& slot2Text, const CQelString& slot3Text, const CQelString& slot4Text,
                                 bool slot5Flag, bool slot6Flag);
    virtual bool Flush(bool deleteChildren, bool flushNamespace);
    virtual bool FlushProperties();
    virtual bool SetProperty(const CQelProperty& property);
    // A property the service does not have reads as "" with success.
    virtual bool GetProperty(CQelProperty& property) const;
    virtual CQelString GetStringProperty(const CQelString& name, long flags) const;
    // The values of all the collection's properties in one command
    // ("PrefetchProperties" with one slot per name); `flags` is not used.
    virtual bool GetProperties(CQelPropertyCollection& properties, long flags);
    // Asks the service to load the properties ahead (names and flags in
    // 2 x count + 1 slots); true whatever the service answers.
    virtual bool PrefetchProperties(const CQelPropertyCollection& properties);
    virtual CQelString GetName() const;
    virtual CQelString GetNamespacePath() const;
    virtual CQelType GetNamespaceType() const;
    virtual CQelString GetLocalPath() const;
    virtual CQelString GetServerPath() const;
    virtual CQelString GetDbPath() const;
    virtual bool IsValid() const;
    virtual bool GetNodeInfo(sQelBasicNodeInfo* info) const;
    // The node of a unique identifier ("UniqueIdentifierToNamespacePath"),
    // found from the root; null when the service names no path.
    virtual CQelNode* ResolveUniqueIdentifier(const CQelString& id, bool slot1Flag, const CQelString& slot2Text,
                                              const CQelString& slot3Text);
    // The node the user chose in the service's browse dialog (owned by the
    // foreground window) for the filter's text and the title `text`; the
    // choice must lie at or below this node.
    virtual CQelNode* BrowseForObject(CQelBrowseFilter& filter, const CQelString& text, bool flag);
    // Stores the parent pointer only: neither cache is touched.
    virtual void SetParent(CQelNode* parent);

    // --- attributes ---
    // Parent none, name and current child empty, menu none; nothing is
    // deleted or detached.
    void Reset();
    CQelNode* GetParent() const { return m_pParent; }
    bool HasParent() const { return m_pParent != nullptr; }
    // Also moves this node's entry in its parent's cache to the new name.
    void SetName(const CQelString& name);
    CQelNode* GetRoot() const { return m_pRoot; }
    bool HasRoot() const { return m_pRoot != nullptr; }
    static CQelNamespaceProxy* GetNamespace() { return m_pNamespaceProxy; }
    bool IsOfType(const CQelType& type) const;
    bool HasChildren() const { return GetChildCount() > 0; }
    bool HasChilds() const { return HasChildren(); }
    // The cached child `name`, or a new one of `typePath` (empty: the type
    // the service reports). A cached child of another type is replaced.
    CQelNode* GetOrCreateChildObject(const CQelString& name, const CQelString& typePath);
    CQelMenu* GetMenu();
    void ReleaseMenu();
    // The service's four icon values of this node.
    bool GetIcon(long& icon1, long& icon2, long& icon3, long& icon4);
    // Sends the command (with its own path, window and response) through
    // the proxy; what the service writes to the slots is read through the
    // command afterwards. 0x10000fa2 when the command has no parameters.
    // True for every success code; the last error is the service's result
    // (S_FALSE stays 1, so callers can tell it from S_OK).
    bool RunCommand(CQelCommand& command);
    bool RunCommand(CQelVarCommand& command, win::HWND window);

    // The one proxy and the root (the integrator), process-wide. The root
    // pointer is cleared when the root is destroyed.
    static CQelNamespaceProxy* m_pNamespaceProxy;
    static CQelNode* m_pRoot;

protected:
    bool AddInternalChild(CQelNode* child);
    bool RemoveInternalChild(CQelNode* child);
    CQelNode* FindInternalChild(const CQelString& name) const;
    long GetInternalChildCount() const;
    bool HasInternalChildren() const { return GetInternalChildCount() > 0; }
    CQelNode* GetInternalChild(int index) const;
    void DeleteInternalChildren();
    CQelNode* CreateInternalChild_Recursive(const CQelString& path);
    CQelNode* GetInternalChild_Recursive(const CQelString& path);

private:
    struct ChildCache;
    struct ChildRun;
    struct RunEntry;

    CQelNode* CreateChildObject(const CQelType& type);
    // The cached child of `name` without touching the last error.
    CQelNode* CachedChild(const CQelString& name) const;
    // Walks the cache along `path`; `create` makes missing nodes.
    CQelNode* WalkCache(const CQelString& path, bool create);
    // Takes `child` out of the cache without deleting it.
    void Unlink(CQelNode* child);
    // Namespace path with one trailing "\".
    CQelString ChildPathPrefix() const;
    // "" when the name is empty; `failure` when the property slot fails.
    CQelString ReadPathProperty(const char* name, std::uint32_t failure) const;
    // The descriptions one child at a time (GetNextChild and property reads).
    int EnumerateNodeInfos(bool first, int maxCount, sQelBasicNodeInfo* infos) const;
    // Shared by both enumerations once the service has named a child.
    CQelNode* EnterEnumeratedChild(long result, const CQelString& name, CQelString& state);
    // The enumeration's step served from a run of children read in one
    // batch (the first run, or the next one when `state` ends a run); false
    // when the service gives no such run, and the one-call step answers.
    bool StepThroughRun(bool first, CQelString& state, CQelNode*& child);
    // The step that serves entry `at` of `run` (this node's run), or ends
    // the enumeration past its last entry.
    bool ServeFromRun(ChildRun& run, std::size_t at, CQelString& state, CQelNode*& child);
    // The entry of the parent's run that served this node, while it holds
    // (GetEnumeratedInfo, the children read with it); null otherwise.
    RunEntry* ServedEntry() const;

    // The enumeration state of the calls without an iterator (made by the
    // first of them: a walk with iterators leaves most nodes without one).
    CQelString& CurrentChild() const;

    CQelNode* m_pParent;
    mutable std::unique_ptr<CQelString> m_pCurrentChild;
    CQelString m_strName;
    ChildCache* m_pChildren;
    CQelMenu* m_pMenu;
    // The type the node was made for (its class follows from it), kept
    // once per distinct type for the whole process; null when not known.
    // IsOfType answers from it without asking the service.
    const CQelType* m_pMadeAs = nullptr;
};

// A plain node with no behaviour of its own; its type is empty.
class QEL_XDK_API CQelVirtualNode : public CQelNode {
public:
    explicit CQelVirtualNode(CQelNode* parent = nullptr) : CQelNode(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();
};
