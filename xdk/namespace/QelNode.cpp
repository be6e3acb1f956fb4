#include "namespace/QelNode.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "namespace/QelBrowseFilter.h"
#include "namespace/QelCommand.h"
#include "namespace/QelMenu.h"
#include "namespace/QelNamespaceContract.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelProperty.h"
#include "namespace/QelResponse.h"
#include "namespace/internal/QelInternal.h"
#include "qelplat/ui.h"
#include "qelcontract/QelContract.h"

// Shared by all nodes and not owned by them: no destructor here deletes it. Methods that need it
// report QEL_E_INTERNALDATA while it is null.
CQelNamespaceProxy* CQelNode::m_pNamespaceProxy = nullptr;
CQelNode* CQelNode::m_pRoot = nullptr;

namespace {

constexpr unsigned long kNotFound = 1;

const CQelString& PropertyName() {
    static const CQelString name(qelcontract::prop::kName);
    return name;
}

// The prefixes of the kinds, in the order they are tried.
struct Classification {
    const char16_t* prefix;
    eQelBasicNamespaceType kind;
};
// Matched against the start of a type path, with one backslash added at its end if missing. So
// "\Workspace\DiskItem\File" matches the second row, while "\Workspace\DiskItem\Files" matches
// none. No row is the start of another, so the order would matter only if such a row were added.
constexpr Classification kClassifications[] = {
    {u"\\Workspace\\DbItem\\FileFolder\\File\\Asset\\", eQelBasicTypeFile},
    {u"\\Workspace\\DiskItem\\File\\", eQelBasicTypeDiskFile},
    {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\", eQelBasicTypeFolder},
    {u"\\Workspace\\DiskItem\\Folder\\", eQelBasicTypeDiskFolder},
    {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\", eQelBasicTypeProject},
    {u"\\Workspace\\Workspace\\", eQelBasicTypeWorkspace},
};

int Utf16Length(const char16_t* text) {
    int length = 0;
    while (text[length]) ++length;
    return length;
}

// "LocalPath", "WkspcFlags" and the kind of `path` into `info`; the first
// failing read's result.
long ReadNodeInfo(CQelNamespaceProxy& proxy, const CQelString& path, const CQelString& type, sQelBasicNodeInfo& info) {
    CQelProperty localPath(CQelString(qelcontract::prop::kLocalPath), 0L);
    long hr = proxy.GetProperty(localPath, path);
    if (hr != 0) return hr;
    CQelProperty flags(CQelString(qelcontract::prop::kWkspcFlags), 0L);
    hr = proxy.GetProperty(flags, path);
    if (hr != 0) return hr;
    info.strLocalPath = localPath.GetString();
    info.lFlags = flags.GetLong();
    info.eBasicType = QelClassifyType(type);
    return 0;
}

// Children described per call of the batch read.
constexpr int kNodeInfoBatch = 64;
// The first run of a file's children: its "History", seldom more.
constexpr int kFileRun = 4;
constexpr long kUnknownCommand = win::E_NOTIMPL;
constexpr long kNoMoreChildren = 1;

// The forms of the service's "GetChildNodeInfos" (slot kNamesAndTypes):
// Subtrees is Details with the children of each child below it.
enum class ChildForm { Full, NamesAndTypes, Details, Subtrees };

// Room for the entries of a run of subtrees: a file with its history of a
// few versions takes four.
constexpr int kEntriesPerSubtree = 8;

// One run of child descriptions through the service's "GetChildNodeInfos"
// command: up to `wanted` entries after `current` (or from the first
// child) in `values` (the slots, the entries from the form's first entry
// slot), their number in `entries`; `endResult` is 0 while further
// children may follow.
long RunChildBatch(CQelNamespaceProxy& proxy, const CQelString& path, bool fromFirst, const CQelString& current,
                   int wanted, ChildForm form, std::vector<CQelString>& values, long& entries, long& endResult) {
    using Slots = qelcontract::slots::GetChildNodeInfos;
    entries = 0;
    endResult = 0;
    const bool subtrees = form == ChildForm::Subtrees;
    const bool details = form == ChildForm::Details || subtrees;
    const long first = details ? Slots::kOutFirstDetail : Slots::kOutFirstEntry;
    const long perEntry = subtrees ? Slots::kPerSubtree : details ? Slots::kPerDetail : Slots::kPerEntry;
    const long room = subtrees ? static_cast<long>(wanted) * kEntriesPerSubtree : wanted;
    const long slots = first + perEntry * room;
    // The slots of a walk's runs are many; one buffer per thread serves
    // every run instead of a large allocation per call.
    thread_local std::vector<unsigned short*> params;
    params.assign(static_cast<std::size_t>(slots), nullptr);
    CQelString count;
    count.FromInt(wanted);
    params[Slots::kCurrent] = current.GetCopy();
    params[Slots::kFromFirst] = CQelString(fromFirst ? "1" : "0").GetCopy();
    params[Slots::kMost] = count.GetCopy();
    params[Slots::kNamesAndTypes] = CQelString(subtrees                           ? "3"
                                               : details                          ? "2"
                                               : form == ChildForm::NamesAndTypes ? "1"
                                                                                  : "0")
                                        .GetCopy();
    long actual = Slots::kNamesAndTypes + 1;
    long hr = proxy.RunCommand(kQelNoDialogWindow, path, CQelString(qelcontract::op::kGetChildNodeInfos), 0, nullptr,
                               slots, &actual, params.data());
    // Every slot is the caller's to free, whatever the result; only those
    // in use become strings (a small folder fills few of them).
    const std::size_t used = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<long>(actual, 0)),
                                                     static_cast<std::size_t>(first), params.size());
    values.clear();
    values.reserve(used);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i < used) {
            values.emplace_back().Attach(params[i]);
        } else if (params[i]) {
            CQelString().Attach(params[i]);
        }
    }
    if (hr != 0) return hr;
    entries = std::max<long>(
        0, std::min<long>(values[Slots::kOutCount].AsLong(), std::min<long>(room, (actual - first) / perEntry)));
    endResult = values[Slots::kOutEnd].AsLong();
    return 0;
}

// What the library has seen of the service's state: the stamp of the last
// run of details read, the changes this process had sent through the proxy
// by then and the number of that view. A run's details hold while its view
// is the current one and no change was sent since.
struct SeenState {
    CQelString stamp;
    unsigned long long changes = 0;
    unsigned long long view = 0;
};

SeenState& Seen() {
    static SeenState seen;
    return seen;
}

// The view a run of details just read belongs to: the current one when
// the service saw the same state as at the run before and nothing was sent
// in between (`before`: the changes sent before this read), else a new one.
unsigned long long EnterView(const CQelString& stamp, unsigned long long before, unsigned long long after) {
    SeenState& seen = Seen();
    const bool known = !stamp.IsEmpty() && stamp.Compare(CQelString("0")) != 0;
    if (!known || seen.stamp.Compare(stamp) != 0 || seen.changes != before) {
        ++seen.view;
        seen.stamp = stamp;
    }
    // A run without a stamp vouches for nothing past itself.
    if (!known) seen.stamp = "";
    seen.changes = after;
    return seen.view;
}

// The run as descriptions in `infos` (`got` of them).
long ReadChildBatch(CQelNamespaceProxy& proxy, const CQelString& path, bool fromFirst, const CQelString& current,
                    int wanted, sQelBasicNodeInfo* infos, int& got, long& endResult) {
    using Slots = qelcontract::slots::GetChildNodeInfos;
    got = 0;
    std::vector<CQelString> values;
    long entries = 0;
    long hr = RunChildBatch(proxy, path, fromFirst, current, wanted, ChildForm::Full, values, entries, endResult);
    if (hr != 0) return hr;
    const CQelString prefix = EnsureTrailingBackslash(path, true);
    for (long i = 0; i < entries; ++i) {
        const CQelString* entry = values.data() + Slots::kOutFirstEntry + Slots::kPerEntry * i;
        sQelBasicNodeInfo& info = infos[i];
        info.strName = entry[Slots::kEntryName];
        info.strNamespacePath = prefix;
        info.strNamespacePath += entry[Slots::kEntryName];
        info.eBasicType = QelClassifyType(entry[Slots::kEntryType]);
        info.lFlags = entry[Slots::kEntryFlags].AsLong();
        info.strLocalPath = entry[Slots::kEntryLocalPath];
    }
    got = static_cast<int>(entries);
    return 0;
}

} // namespace

// Entries are kept under their child's current name. Two children of one
// name (a node built with a parent has the empty name until it is named; a
// rename onto a cached name) are both kept and both owned; look-ups find
// the one added last.
struct CQelNode::ChildCache {
    // Ordered by the children's own names (ignoring case), so that no entry
    // holds a copy of a name: a child leaves the set before its name changes
    // (SetName, Reset) and comes back under the new one.
    struct ByName {
        using is_transparent = void;
        static const CQelString& NameOf(const CQelNode* child) { return child->m_strName; }
        static const CQelString& NameOf(const CQelString& name) { return name; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return QelNoCaseLess()(NameOf(a), NameOf(b));
        }
    };
    using Map = std::multiset<CQelNode*, ByName>;
    Map children;
    // The children the service named in one batch read, ahead of the
    // enumeration that asked (GetFirstChild/GetNextChild serve it in
    // order); dropped at its end, by a new enumeration and by Flush.
    using Run = ChildRun;
    std::unique_ptr<Run> run;

    // The details the run read with the child `name` it served last, while
    // they hold (see SeenState); null otherwise.
    RunEntry* Served(const CQelString& name, const CQelNamespaceProxy& proxy) const;

    Map::iterator EntryOf(const CQelNode* child) {
        auto range = children.equal_range(child->m_strName);
        for (auto it = range.first; it != range.second; ++it) {
            if (*it == child) return it;
        }
        return children.end();
    }

    void Insert(CQelNode* child) {
        children.insert(children.lower_bound(child->m_strName), child);
        assert(KeysFollowNames());
    }

    // The rules above, for the asserts: the set is in the order of the
    // children's current names, so a name changed in place would leave an
    // entry EntryOf no longer finds.
    bool KeysFollowNames() const { return std::is_sorted(children.begin(), children.end(), ByName()); }
    bool Holds(const CQelNode* child) const {
        return std::find(children.begin(), children.end(), child) != children.end();
    }
};

// One child as a run of children read it.
struct CQelNode::RunEntry {
    CQelString name;
    CQelString type;
    CQelString checkedOutBy; // "Locked By_All" where someone has it checked out
    long flags = 0;          // "WkspcFlags"
    bool hasChildren = true; // false: the service listed none
    // Its own children, read in the same call (its run when it is walked).
    std::unique_ptr<ChildRun> below;
};

struct CQelNode::ChildRun {
    using Entry = RunEntry;
    std::vector<Entry> entries;
    bool more = false;    // further children follow the run
    std::size_t next = 0; // the entry the last step did not serve yet
    bool details = false; // the entries carry flags, check-outs and children
    unsigned long long view = 0;
};

CQelNode::RunEntry* CQelNode::ChildCache::Served(const CQelString& name, const CQelNamespaceProxy& proxy) const {
    if (!run || !run->details || run->next == 0 || run->next > run->entries.size()) return nullptr;
    const SeenState& seen = Seen();
    if (run->view != seen.view || proxy.ChangesSent() != seen.changes) return nullptr;
    Run::Entry& entry = run->entries[run->next - 1];
    return entry.name.CompareNoCase(name) == 0 ? &entry : nullptr;
}

namespace {

using DetailSlots = qelcontract::slots::GetChildNodeInfos;

// The entries of a run of subtrees from `at` into `run`: `count` of them
// at this level (each followed by its own children; -1: every entry up to
// `total`), in the view `view`. The texts are taken over from the slots.
template <class Run>
void FillSubtreeRun(Run& run, CQelString* base, long& at, long total, long count, unsigned long long view) {
    run.details = true;
    run.view = view;
    for (long i = 0; (count < 0 || i < count) && at < total; ++i) {
        CQelString* entry = base + DetailSlots::kPerSubtree * at++;
        auto& made = run.entries.emplace_back();
        made.name.Attach(entry[DetailSlots::kDetailName].Detach());
        made.type.Attach(entry[DetailSlots::kDetailType].Detach());
        made.checkedOutBy.Attach(entry[DetailSlots::kDetailCheckedOutBy].Detach());
        made.flags = entry[DetailSlots::kDetailFlags].AsLong();
        made.hasChildren = entry[DetailSlots::kDetailHasChildren].Compare(CQelString("0")) != 0;
        const long listed = entry[DetailSlots::kDetailListed].AsLong();
        if (listed <= 0) continue;
        made.below = std::make_unique<Run>();
        made.below->more = entry[DetailSlots::kDetailMoreBelow].Compare(CQelString("0")) != 0;
        FillSubtreeRun(*made.below, base, at, total, listed, view);
    }
}

} // namespace

// --- path helpers ---------------------------------------------------------------

int CountPathParts(const CQelString& path, bool skipFirst) {
    const unsigned short* text = path;
    const unsigned int length = path.GetLength();
    int count = 0;
    for (unsigned int i = skipFirst ? 1 : 0; i < length; ++i) {
        if (text[i] == '\\') ++count;
    }
    // "A\B" and "A\B\" both give 2, because a trailing backslash opens no further part. "\A" gives
    // 2, its first part being empty, or 1 when the first character is skipped. An empty text gives
    // 1.
    return (length > 0 && text[length - 1] == '\\') ? count : count + 1;
}

// Parts count from 0. In "\Workspace\A" without `skipLeading`, part 0 is empty and part 1 is
// "Workspace"; with it, part 0 is "Workspace". An index past the last part gives an empty text.
CQelString GetPathPart(const CQelString& path, int index, bool skipLeading) {
    const unsigned short* text = path;
    const unsigned int length = path.GetLength();
    unsigned int start = (skipLeading && length > 0 && text[0] == '\\') ? 1 : 0;
    for (int i = 0; i < index; ++i) {
        while (start < length && text[start] != '\\') ++start;
        if (start >= length) return CQelString("");
        ++start;
    }
    unsigned int end = start;
    while (end < length && text[end] != '\\') ++end;
    return CQelString(text + start, end - start);
}

// Adds or removes one backslash. An empty path becomes a single backslash in both modes, and
// removing from a single backslash leaves an empty text.
CQelString EnsureTrailingBackslash(const CQelString& path, bool add) {
    if (path.IsEmpty()) return CQelString("\\");
    const bool ends = EndsWithBackslash(path);
    if (add && !ends) {
        CQelString result(path);
        result += static_cast<unsigned short>('\\');
        return result;
    }
    if (!add && ends) return path.Left(path.GetLength() - 1);
    return path;
}

bool EndsWithBackslash(const CQelString& path) {
    const unsigned int length = path.GetLength();
    return length > 0 && path.GetAt(length - 1) == '\\';
}

eQelBasicNamespaceType QelClassifyType(const CQelString& typePath) {
    // Works on a copy that is not null, so that the backslash can be appended without touching the
    // caller's text.
    CQelString text(typePath.IsNull() ? CQelString("") : typePath);
    if (!EndsWithBackslash(text)) text += static_cast<unsigned short>('\\');
    for (const Classification& entry : kClassifications) {
        if (text.CompareNoCase(QelW(entry.prefix), Utf16Length(entry.prefix)) == 0) return entry.kind;
    }
    return eQelBasicTypeOther;
}

// --- construction ---------------------------------------------------------------

CQelNode::CQelNode(CQelNode* parent) : m_pParent(nullptr), m_strName(""), m_pChildren(nullptr), m_pMenu(nullptr) {
    if (parent) {
        parent->AddInternalChild(this);
        SetParent(parent);
    }
}

CQelNode::CQelNode(const CQelNode& other)
    : CQelObject(other),
      m_pParent(other.m_pParent),
      m_pCurrentChild(other.m_pCurrentChild ? std::make_unique<CQelString>(*other.m_pCurrentChild) : nullptr),
      m_strName(other.m_strName),
      m_pChildren(nullptr),
      m_pMenu(nullptr),
      m_pMadeAs(other.m_pMadeAs) {}

CQelNode& CQelNode::operator=(const CQelNode& other) {
    if (this != &other) {
        CQelObject::operator=(other);
        SetName(other.m_strName);
        m_pCurrentChild = other.m_pCurrentChild ? std::make_unique<CQelString>(*other.m_pCurrentChild) : nullptr;
    }
    return *this;
}

CQelNode::~CQelNode() {
    delete m_pMenu;
    m_pMenu = nullptr;
    DeleteInternalChildren();
    assert(!m_pChildren);
    if (m_pParent) m_pParent->Unlink(this);
    if (m_pRoot == this) m_pRoot = nullptr;
}

void CQelNode::Reset() {
    // Re-keyed like any rename while a parent's cache still holds it.
    SetName(CQelString(""));
    m_pParent = nullptr;
    m_pCurrentChild.reset();
    m_pMenu = nullptr;
}

CQelObject* CQelNode::_Create() { return new (std::nothrow) CQelNode(); }
CQelType CQelNode::GetType() { return CQelType(); }
CQelObject* CQelVirtualNode::_Create() { return new (std::nothrow) CQelVirtualNode(); }
CQelType CQelVirtualNode::GetType() { return CQelType(); }

// Sets the back pointer only; filing the node in the parent's cache is the part of
// AddInternalChild.
void CQelNode::SetParent(CQelNode* parent) { m_pParent = parent; }

CQelString& CQelNode::CurrentChild() const {
    if (!m_pCurrentChild) m_pCurrentChild = std::make_unique<CQelString>("");
    return *m_pCurrentChild;
}

void CQelNode::SetName(const CQelString& name) {
    ChildCache* cache = m_pParent ? m_pParent->m_pChildren : nullptr;
    auto entry = cache ? cache->EntryOf(this) : ChildCache::Map::iterator();
    const bool cached = cache && entry != cache->children.end();
    if (cached) cache->children.erase(entry);
    m_strName = name.IsNull() ? CQelString("") : name;
    // Erasing never allocates; inserting may: a node that cannot be
    // re-entered is left to its holder rather than to a dangling entry.
    if (cached) {
        try {
            cache->Insert(this);
        } catch (const std::bad_alloc&) {}
    }
    assert(!cache || cache->KeysFollowNames());
}

CQelString CQelNode::GetName() const { return m_strName; }

// Built on each call by recursion to the top node, so renaming a parent shows at once in the paths
// below it. With an unnamed top node, "Workspace" gives "\Workspace" and its child "A" gives
// "\Workspace\A".
CQelString CQelNode::GetNamespacePath() const {
    if (!m_pParent) return GetName();
    CQelString path = EnsureTrailingBackslash(m_pParent->GetNamespacePath(), true);
    path += GetName();
    return path;
}

CQelString CQelNode::ChildPathPrefix() const { return EnsureTrailingBackslash(GetNamespacePath(), true); }

bool CQelNode::IsOfType(const CQelType& type) const {
    return m_pMadeAs ? m_pMadeAs->InheritsFrom(type) : GetNamespaceType().InheritsFrom(type);
}

namespace {

// One CQelType per distinct type text, for the process's life: a tree has
// a handful of types and a great many nodes.
const CQelType* KeptType(const CQelString& text) {
    // The children of a run mostly share one type: the last one asked for
    // on this thread is answered without the look-up.
    // (Kept entries are never removed, so their keys stay.)
    thread_local const CQelString* lastText = nullptr;
    thread_local const CQelType* lastType = nullptr;
    if (lastText && text.Compare(*lastText) == 0) return lastType;
    static std::mutex lock;
    static std::map<CQelString, std::unique_ptr<CQelType>, QelNoCaseLess> kept;
    std::lock_guard<std::mutex> guard(lock);
    auto entry = kept.try_emplace(text).first;
    if (!entry->second) entry->second = std::make_unique<CQelType>(text);
    lastText = &entry->first;
    lastType = entry->second.get();
    return lastType;
}

} // namespace

// --- child cache ------------------------------------------------------------------

bool CQelNode::AddInternalChild(CQelNode* child) {
    if (!child) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    try {
        if (!m_pChildren) m_pChildren = new ChildCache();
        if (m_pChildren->EntryOf(child) == m_pChildren->children.end()) m_pChildren->Insert(child);
        assert(m_pChildren->Holds(child));
    } catch (const std::bad_alloc&) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return false;
    }
    SetLastError(0);
    return true;
}

void CQelNode::Unlink(CQelNode* child) {
    if (!m_pChildren) return;
    assert(m_pChildren->KeysFollowNames());
    auto entry = m_pChildren->EntryOf(child);
    if (entry != m_pChildren->children.end()) m_pChildren->children.erase(entry);
    // A child is entered once (AddInternalChild), so none is left.
    assert(!m_pChildren->Holds(child));
}

// Gives up ownership without deleting: the caller now has to delete the child, which still points
// to this node as its parent. A child that was not cached also gives true.
bool CQelNode::RemoveInternalChild(CQelNode* child) {
    if (!child) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    Unlink(child);
    SetLastError(0);
    return true;
}

CQelNode* CQelNode::CachedChild(const CQelString& name) const {
    if (!m_pChildren) return nullptr;
    auto found = m_pChildren->children.lower_bound(name);
    if (found == m_pChildren->children.end() || (*found)->m_strName.CompareNoCase(name) != 0) return nullptr;
    return *found;
}

CQelNode* CQelNode::FindInternalChild(const CQelString& name) const {
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    // With the last error at 0, a null result means that the child is not cached, not that the
    // service lacks it.
    SetLastError(0);
    return CachedChild(name);
}

long CQelNode::GetInternalChildCount() const {
    return m_pChildren ? static_cast<long>(m_pChildren->children.size()) : 0;
}

CQelNode* CQelNode::GetInternalChild(int index) const {
    if (index < 0 || index >= GetInternalChildCount()) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    auto it = m_pChildren->children.begin();
    std::advance(it, index);
    SetLastError(0);
    return *it;
}

void CQelNode::DeleteInternalChildren() {
    if (!m_pChildren) return;
    // The cache is taken away first: the children's destructors then find
    // nothing to erase, and a child's deletion cannot disturb the walk.
    std::unique_ptr<ChildCache> cache(m_pChildren);
    m_pChildren = nullptr;
    for (CQelNode* child : cache->children) {
        child->DeleteInternalChildren();
        child->m_pParent = nullptr;
        delete child;
    }
}

// Returns a child with its parent set but neither named nor cached; the caller has to file it or
// delete it.
CQelNode* CQelNode::CreateChildObject(const CQelType& type) {
    CQelNode* child = CreateQelObject(type);
    if (!child) {
        SetLastError(QEL_E_CREATEINTERNALCHILD);
        return nullptr;
    }
    child->SetParent(this);
    // A node may refuse a parent (a workspace takes only an integrator):
    // such a child is not made at all, so no cache holds a detached node.
    if (child->GetParent() != this) {
        // The child's own reason is preferred and has to be read before the child is deleted.
        SetLastError(child->GetLastError() ? child->GetLastError() : QEL_E_CREATEINTERNALCHILD);
        delete child;
        return nullptr;
    }
    SetLastError(0);
    return child;
}

CQelNode* CQelNode::GetOrCreateChildObject(const CQelString& name, const CQelString& typePath) {
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    if (CQelNode* cached = CachedChild(name)) {
        if (typePath.IsEmpty() || cached->IsOfType(CQelType(typePath))) return cached;
        delete cached;
    }
    CQelString typeText(typePath);
    if (typeText.IsEmpty()) {
        if (!m_pNamespaceProxy) {
            SetLastError(QEL_E_INTERNALDATA);
            return nullptr;
        }
        CQelString childPath = ChildPathPrefix();
        childPath += name;
        typeText = m_pNamespaceProxy->GetNamespaceTypeOf(childPath);
    }
    const CQelType* kept = typeText.IsEmpty() ? nullptr : KeptType(typeText);
    CQelNode* child = CreateChildObject(kept ? *kept : CQelType(typeText));
    if (!child) return nullptr;
    child->SetName(name);
    child->m_pMadeAs = kept;
    if (!AddInternalChild(child)) {
        child->m_pParent = nullptr;
        delete child;
        SetLastError(QEL_E_ADDCHILD);
        return nullptr;
    }
    return child;
}

// --- enumeration ------------------------------------------------------------------

CQelNode* CQelNode::EnterEnumeratedChild(long result, const CQelString& name, CQelString& state) {
    if (result != 0) {
        // The end of the children is reported as a non-zero result too. Clearing the position
        // makes a further GetNextChild fail with QEL_E_NOCURRENTCHILD.
        state = "";
        SetLastError(static_cast<unsigned long>(result));
        return nullptr;
    }
    CQelNode* child = GetOrCreateChildObject(name, CQelString(""));
    if (!child) {
        // The position is not moved, so after a failure in GetNextChild another call asks for the
        // same child again.
        SetLastError(QEL_E_CREATECHILD);
        return nullptr;
    }
    state = name;
    SetLastError(0);
    return child;
}

CQelNode* CQelNode::GetFirstChild(CQelNodeIterator* iterator) {
    CQelString& state = iterator ? iterator->m_strCurrent : CurrentChild();
    state = "";
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    // The parent's run of children just said this node has none, or
    // brought this node's children with it.
    if (RunEntry* known = ServedEntry(); known && !known->hasChildren) {
        if (m_pChildren) m_pChildren->run.reset();
        SetLastError(static_cast<unsigned long>(kNoMoreChildren));
        return nullptr;
    } else if (known && known->below) {
        if (!m_pChildren) m_pChildren = new ChildCache();
        m_pChildren->run = std::move(known->below);
        CQelNode* child = nullptr;
        ServeFromRun(*m_pChildren->run, 0, state, child);
        return child;
    }
    if (CQelNode* child = nullptr; StepThroughRun(true, state, child)) return child;
    CQelString name;
    long hr = m_pNamespaceProxy->GetFirstChildName(ChildPathPrefix(), name);
    return EnterEnumeratedChild(hr, name, state);
}

CQelNode* CQelNode::GetNextChild(CQelNodeIterator* iterator) {
    CQelString& state = iterator ? iterator->m_strCurrent : CurrentChild();
    if (state.IsEmpty()) {
        SetLastError(QEL_E_NOCURRENTCHILD);
        return nullptr;
    }
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    if (CQelNode* child = nullptr; StepThroughRun(false, state, child)) return child;
    CQelString name;
    long hr = m_pNamespaceProxy->GetNextChildName(ChildPathPrefix(), state, name);
    return EnterEnumeratedChild(hr, name, state);
}

bool CQelNode::StepThroughRun(bool first, CQelString& state, CQelNode*& child) {
    using Slots = qelcontract::slots::GetChildNodeInfos;
    using Run = ChildCache::Run;
    child = nullptr;
    Run* run = first || !m_pChildren ? nullptr : m_pChildren->run.get();
    std::size_t at = 0;
    if (run) {
        // Where `state` stands in the run: mostly the step before.
        at = run->entries.size() + 1;
        if (run->next > 0 && run->next <= run->entries.size() && run->entries[run->next - 1].name.Compare(state) == 0) {
            at = run->next;
        } else {
            for (std::size_t i = 0; i < run->entries.size(); ++i) {
                if (run->entries[i].name.Compare(state) == 0) at = i + 1;
            }
        }
        if (at > run->entries.size() || (at == run->entries.size() && run->more)) run = nullptr;
    }
    if (!run) {
        // One batch read (one snapshot of the service) for the next run of
        // children, with their own children below them. (The texts of the
        // slots are held only until the run is filled; the buffer for them
        // serves every run of the thread.)
        thread_local std::vector<CQelString> values;
        long entries = 0;
        long endResult = 0;
        if (m_pChildren) m_pChildren->run.reset();
        const unsigned long long before = m_pNamespaceProxy->ChangesSent();
        const bool file = first && m_pMadeAs && QelClassifyType(m_pMadeAs->GetString()) == eQelBasicTypeFile;
        long hr = RunChildBatch(*m_pNamespaceProxy, GetNamespacePath(), first, state, file ? kFileRun : kNodeInfoBatch,
                                ChildForm::Subtrees, values, entries, endResult);
        // A service without the batch read, or one refusing it: the one
        // call of the step answers (and reports) as before.
        if (hr != 0) {
            values.clear();
            return false;
        }
        auto fresh = std::make_unique<Run>();
        fresh->more = endResult == 0 && entries > 0;
        long read = 0;
        FillSubtreeRun(*fresh, values.data() + Slots::kOutFirstDetail, read, entries, -1,
                       EnterView(values[Slots::kOutStamp], before, m_pNamespaceProxy->ChangesSent()));
        values.clear();
        if (!m_pChildren) m_pChildren = new ChildCache();
        m_pChildren->run = std::move(fresh);
        run = m_pChildren->run.get();
        at = 0;
    }
    return ServeFromRun(*run, at, state, child);
}

bool CQelNode::ServeFromRun(ChildRun& run, std::size_t at, CQelString& state, CQelNode*& child) {
    if (at >= run.entries.size()) {
        m_pChildren->run.reset();
        state = "";
        SetLastError(static_cast<unsigned long>(kNoMoreChildren));
        return true;
    }
    run.next = at + 1;
    const CQelString name = run.entries[at].name;
    // A child cached before is served as it is, as the one-call step does.
    child = CachedChild(name);
    if (!child) child = GetOrCreateChildObject(name, run.entries[at].type);
    if (!child) {
        SetLastError(QEL_E_CREATECHILD);
        return true;
    }
    state = name;
    SetLastError(0);
    return true;
}

CQelNode::RunEntry* CQelNode::ServedEntry() const {
    if (!m_pParent || !m_pParent->m_pChildren || !m_pNamespaceProxy) return nullptr;
    return m_pParent->m_pChildren->Served(m_strName, *m_pNamespaceProxy);
}

bool CQelNode::GetEnumeratedInfo(CQelString& type, long& flags, CQelString& checkedOutBy) const {
    const RunEntry* known = ServedEntry();
    if (!known) return false;
    type = known->type;
    flags = known->flags;
    checkedOutBy = known->checkedOutBy;
    return true;
}

int CQelNode::GetNextNodeInfos(bool first, int maxCount, sQelBasicNodeInfo* infos) const {
    if (maxCount < 1 || !infos) {
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    CQelNamespaceProxy& proxy = *m_pNamespaceProxy;
    const CQelString path = GetNamespacePath();
    CQelString& state = CurrentChild();
    int count = 0;
    bool fromFirst = first;
    CQelString current(state);
    for (;;) {
        int got = 0;
        long endResult = 0;
        const int wanted = std::min(maxCount - count, kNodeInfoBatch);
        long hr = ReadChildBatch(proxy, path, fromFirst, current, wanted, infos + count, got, endResult);
        // A service without the batch read: one child at a time.
        if (hr == kUnknownCommand && count == 0) return EnumerateNodeInfos(first, maxCount, infos);
        if (hr != 0) {
            state = "";
            SetLastError(static_cast<unsigned long>(hr));
            return count;
        }
        count += got;
        if (count >= maxCount) {
            state = infos[count - 1].strName;
            SetLastError(0);
            return count;
        }
        if (endResult != 0 || got == 0) {
            state = "";
            SetLastError(static_cast<unsigned long>(endResult != 0 ? endResult : kNoMoreChildren));
            return count;
        }
        fromFirst = false;
        current = infos[count - 1].strName;
    }
}

int CQelNode::EnumerateNodeInfos(bool first, int maxCount, sQelBasicNodeInfo* infos) const {
    CQelNamespaceProxy& proxy = *m_pNamespaceProxy;
    const CQelString path = GetNamespacePath();
    CQelString& state = CurrentChild();
    CQelString name;
    long hr = first ? proxy.GetFirstChildName(path, name) : proxy.GetNextChildName(path, state, name);
    const CQelString prefix = EnsureTrailingBackslash(path, true);
    int count = 0;
    while (hr == 0) {
        sQelBasicNodeInfo& info = infos[count];
        info.strName = name;
        info.strNamespacePath = prefix;
        info.strNamespacePath += name;
        ReadNodeInfo(proxy, info.strNamespacePath, proxy.GetNamespaceTypeOf(info.strNamespacePath), info);
        ++count;
        if (count >= maxCount) {
            state = info.strName;
            SetLastError(0);
            return count;
        }
        hr = proxy.GetNextChildName(path, info.strName, name);
    }
    state = "";
    SetLastError(static_cast<unsigned long>(hr));
    return count;
}

// Asks the service, so it can differ from GetInternalChildCount, which counts only the nodes
// cached so far.
long CQelNode::GetChildCount() const {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return -1;
    }
    long count = -1;
    long hr = m_pNamespaceProxy->GetChildCountOf(GetNamespacePath(), count);
    if (hr < 0) {
        SetLastError(static_cast<unsigned long>(hr));
        return -1;
    }
    return count;
}

// --- look-ups ---------------------------------------------------------------------

CQelNode* CQelNode::GetNode(const CQelString& name) {
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    // Only a direct child is accepted: "A" counts as one part, while "A\B" and "\A" count as two
    // and are refused.
    if (CountPathParts(name, false) != 1) {
        SetLastError(QEL_E_NOTINTREE);
        return nullptr;
    }
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    CQelString childPath = ChildPathPrefix();
    childPath += name;
    CQelProperty spelling(PropertyName(), 0L);
    long hr = m_pNamespaceProxy->GetProperty(spelling, childPath);
    SetLastError(static_cast<unsigned long>(hr));
    if (hr != 0) return nullptr;
    // The proxy returns 0 even when the service's read fails, so the empty name is the sign that
    // there is no such child.
    if (spelling.GetString().IsEmpty()) {
        SetLastError(kNotFound);
        return nullptr;
    }
    CQelNode* child = GetOrCreateChildObject(name, CQelString(""));
    if (!child) {
        SetLastError(kNotFound);
        return nullptr;
    }
    // Takes over the service's spelling, so that a child asked for as "readme" is named "ReadMe"
    // if the service says so; SetName refiles the entry.
    child->SetName(spelling.GetString());
    SetLastError(0);
    return child;
}

CQelNode* CQelNode::GetTypedNode(const CQelString& name, const CQelType& type) {
    SetLastError(0);
    CQelNode* node = GetNode(name);
    // A node of the wrong type gives null with the last error 0, but it stays cached. An empty
    // type matches nothing.
    return (node && !type.IsEmpty() && node->IsOfType(type)) ? node : nullptr;
}

CQelNode* CQelNode::FindNode(const CQelString& path) {
    CQelPath normal(path);
    normal.StandardizeForNamespace();
    // The first pass uses the caches alone and makes no service call; only when it finds nothing
    // does the second pass ask the service and create nodes.
    if (CQelNode* cached = GetInternalChild_Recursive(normal.GetString())) {
        SetLastError(0);
        return cached;
    }
    CQelNode* node = CreateInternalChild_Recursive(normal.GetString());
    if (!node) {
        SetLastError(QEL_E_NOTINTREE);
        return nullptr;
    }
    SetLastError(0);
    return node;
}

CQelNode* CQelNode::FindTypedNode(const CQelString& path, const CQelType& type) {
    SetLastError(0);
    CQelNode* node = FindNode(path);
    return (node && !type.IsEmpty() && node->IsOfType(type)) ? node : nullptr;
}

CQelNode* CQelNode::GetInternalChild_Recursive(const CQelString& path) { return WalkCache(path, false); }

CQelNode* CQelNode::CreateInternalChild_Recursive(const CQelString& path) { return WalkCache(path, true); }

CQelNode* CQelNode::WalkCache(const CQelString& path, bool create) {
    if (!m_pRoot) {
        SetLastError(QEL_E_CREATECHILD);
        return nullptr;
    }
    int depth = 0;
    for (const CQelNode* node = this; node != m_pRoot && node->m_pParent; node = node->m_pParent) ++depth;
    const int parts = CountPathParts(path, false);
    if (parts <= depth || GetPathPart(path, depth, false).CompareNoCase(GetName()) != 0) {
        SetLastError(0);
        return nullptr;
    }
    CQelNode* current = this;
    bool existenceKnown = false;
    for (int i = depth + 1; i < parts; ++i) {
        const CQelString part = GetPathPart(path, i, false);
        if (CQelNode* cached = current->CachedChild(part)) {
            current = cached;
            continue;
        }
        if (!create) {
            SetLastError(0);
            return nullptr;
        }
        if (!existenceKnown && i + 1 == parts) {
            // Only the last part is missing: reading its type tells whether
            // it is there (the service finds and admits it as it would for
            // the existence check), and one call does.
            if (!m_pNamespaceProxy) {
                SetLastError(QEL_E_INTERNALDATA);
                return nullptr;
            }
            CQelString childPath = current->ChildPathPrefix();
            childPath += part;
            CQelString type;
            if (m_pNamespaceProxy->GetPropertyValue(childPath, CQelString(qelcontract::prop::kNamespaceType), type,
                                                    nullptr) != 0) {
                SetLastError(0);
                return nullptr;
            }
            CQelNode* child = current->GetOrCreateChildObject(part, type);
            if (!child) SetLastError(QEL_E_CREATECHILD);
            return child;
        }
        if (!existenceKnown) {
            if (!m_pNamespaceProxy) {
                SetLastError(QEL_E_INTERNALDATA);
                return nullptr;
            }
            if (!m_pNamespaceProxy->Exists(path)) {
                SetLastError(0);
                return nullptr;
            }
            existenceKnown = true;
        }
        CQelNode* child = current->GetOrCreateChildObject(part, CQelString(""));
        if (!child) {
            SetLastError(QEL_E_CREATECHILD);
            return nullptr;
        }
        current = child;
    }
    return current;
}

// --- description ------------------------------------------------------------------

CQelType CQelNode::GetNamespaceType() const {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelType();
    }
    SetLastError(0);
    return CQelType(m_pNamespaceProxy->GetNamespaceTypeOf(GetNamespacePath()));
}

bool CQelNode::GetNodeInfo(sQelBasicNodeInfo* info) const {
    if (!info) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    info->strName = GetName();
    info->strNamespacePath = GetNamespacePath();
    CQelType type = GetNamespaceType();
    long hr = ReadNodeInfo(*m_pNamespaceProxy, info->strNamespacePath, type.GetString(), *info);
    // Set last, because GetNamespaceType above resets the last error. Name and path are filled in
    // even when the result is false.
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelNode::IsValid() const {
    if (m_strName.IsEmpty()) {
        SetLastError(QEL_E_NONAME);
        return false;
    }
    SetLastError(0);
    return true;
}

// --- flushing, icons --------------------------------------------------------------

bool CQelNode::Flush(bool deleteChildren, bool flushNamespace) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    if (deleteChildren) DeleteInternalChildren();
    if (m_pChildren) m_pChildren->run.reset();
    if (!flushNamespace) {
        SetLastError(0);
        return true;
    }
    long hr = m_pNamespaceProxy->Flush(GetNamespacePath(), 1, 1, CQelString(""));
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelNode::FlushProperties() {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    long hr = m_pNamespaceProxy->Flush(GetNamespacePath(), 1, 2, CQelString(""));
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelNode::GetIcon(long& icon1, long& icon2, long& icon3, long& icon4) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    long hr =
        m_pNamespaceProxy->GetIcon(QelWindowFrom(GetCallerWindow()), EnsureTrailingBackslash(GetNamespacePath(), false),
                                   icon1, icon2, icon3, icon4);
    if (hr < 0) {
        SetLastError(QEL_E_NOICON);
        return false;
    }
    SetLastError(0);
    return true;
}

// --- creation, browsing, unique identifiers ---------------------------------------

namespace {

// The library's commands leave room for this many parameters.
constexpr long kCommandParams = 20;

CQelString FlagText(bool flag) { return CQelString(flag ? "1" : "0"); }

} // namespace

CQelNode* CQelNode::CreateNode(const CQelString& slot0Text, const CQelString& slot1Text, bool showDialog,
                               const CQelString& slot2Text, const CQelString& slot3Text, const CQelString& slot4Text,
                               bool slot5Flag, bool slot6Flag) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    using Slots = qelcontract::slots::NewFile;
    CQelCommand command(CQelString(qelcontract::op::kNewFile), GetNamespacePath(), kCommandParams, 0, nullptr);
    command.SetAt(Slots::kName, slot0Text);
    command.SetAt(Slots::kKind, slot1Text);
    command.SetAt(Slots::kComment, slot2Text);
    command.SetAt(Slots::kOption3, slot3Text);
    command.SetAt(Slots::kOption4, slot4Text);
    command.SetAt(Slots::kPickFreeName, FlagText(slot5Flag));
    command.SetAt(Slots::kOption6, FlagText(slot6Flag));
    if (!showDialog) command.SetHwnd(kQelNoDialogWindow);
    if (!RunCommand(command)) return nullptr;
    const unsigned long answer = GetLastError();
    CQelNode* child = GetOrCreateChildObject(command.GetString(Slots::kOutName), CQelString(""));
    if (!child) {
        SetLastError(QEL_E_CREATECHILD);
        return nullptr;
    }
    SetLastError(answer);
    return child;
}

CQelNode* CQelNode::BrowseForObject(CQelBrowseFilter& filter, const CQelString& text, bool flag) {
    CQelCommand command(CQelString(qelcontract::op::kBrowseForObject), GetNamespacePath(), kCommandParams, 0, nullptr);
    using Slots = qelcontract::slots::BrowseForObject;
    command.SetAt(Slots::kFilter, filter.GetFilterString());
    command.SetAt(Slots::kTitle, text);
    command.SetAt(Slots::kOption2, FlagText(flag));
    command.SetHwnd(QelWindowFrom(win::GetForegroundWindow()));
    if (!RunCommand(command)) return nullptr;
    const unsigned long answer = GetLastError();
    const CQelString chosen = command.GetString(Slots::kOutPath);
    CQelNode* node = chosen.IsEmpty() ? nullptr : GetInternalChild_Recursive(chosen);
    if (!node && !chosen.IsEmpty()) node = CreateInternalChild_Recursive(chosen);
    if (!node) {
        SetLastError(QEL_E_CREATECHILD);
        return nullptr;
    }
    SetLastError(answer);
    return node;
}

CQelNode* CQelNode::ResolveUniqueIdentifier(const CQelString& id, bool slot1Flag, const CQelString& slot2Text,
                                            const CQelString& slot3Text) {
    if (!m_pRoot) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    CQelCommand command(CQelString(qelcontract::op::kUniqueIdentifierToPath),
                        EnsureTrailingBackslash(GetNamespacePath(), false), kCommandParams, 0, nullptr);
    using Slots = qelcontract::slots::UniqueIdentifier;
    command.SetAt(Slots::kIn, id);
    command.SetAt(Slots::kOption1, FlagText(slot1Flag));
    command.SetAt(Slots::kOption2, slot2Text);
    command.SetAt(Slots::kOption3, slot3Text);
    if (!RunCommand(command)) return nullptr;
    const CQelString path = command.GetString(Slots::kOut);
    if (path.IsEmpty()) return nullptr;
    CQelNode* node = m_pRoot->FindNode(path);
    SetLastError(m_pRoot->GetLastError());
    return node;
}

// --- properties -------------------------------------------------------------------

bool CQelNode::SetProperty(const CQelProperty& property) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    long hr = m_pNamespaceProxy->SetProperty(property, GetNamespacePath());
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

// True does not prove that the service knew the property: the proxy reports a failed read as 0
// with an empty value. False means that there is no connection.
bool CQelNode::GetProperty(CQelProperty& property) const {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    long hr = m_pNamespaceProxy->GetProperty(property, EnsureTrailingBackslash(GetNamespacePath(), false));
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

CQelString CQelNode::GetStringProperty(const CQelString& name, long flags) const {
    CQelProperty property(name, flags);
    return GetProperty(property) ? property.GetString() : CQelString("");
}

bool CQelNode::GetProperties(CQelPropertyCollection& properties, long) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelCommand command(CQelString(qelcontract::op::kPrefetchProperties), GetNamespacePath(), properties.GetCount(), 0,
                        nullptr);
    CQelPropertyIterator it;
    long i = 0;
    for (CQelProperty* p = properties.GetFirst(&it); p; p = properties.GetNext(&it)) command.SetAt(i++, p->GetName());
    if (!RunCommand(command)) return false;
    i = 0;
    for (CQelProperty* p = properties.GetFirst(&it); p; p = properties.GetNext(&it))
        p->SetValue(command.GetString(i++));
    return true;
}

bool CQelNode::PrefetchProperties(const CQelPropertyCollection& properties) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    // One slot more than the pairs fill tells this form from the read.
    using Slots = qelcontract::slots::PrefetchProperties;
    CQelCommand command(CQelString(qelcontract::op::kPrefetchProperties), GetNamespacePath(),
                        Slots::kEntrySlots * properties.GetCount() + 1, 0, nullptr);
    CQelPropertyIterator it;
    long i = 0;
    for (CQelProperty* p = properties.GetFirst(&it); p; p = properties.GetNext(&it), i += Slots::kEntrySlots) {
        command.SetAt(i + Slots::kEntryName, p->GetName());
        command.SetAt(i + Slots::kEntryFlags, p->GetFlags());
    }
    // Loading ahead is a hint: its outcome does not matter to the caller.
    RunCommand(command);
    SetLastError(0);
    return true;
}

CQelString CQelNode::ReadPathProperty(const char* name, std::uint32_t failure) const {
    if (!IsValid()) return CQelString("");
    CQelProperty property(CQelString(name), 0L);
    if (!GetProperty(property)) {
        // Replaces the error only when GetProperty returns false. A read that the service refused
        // gives an empty text with the last error 0.
        SetLastError(failure);
        return CQelString("");
    }
    SetLastError(0);
    return property.GetString();
}

CQelString CQelNode::GetLocalPath() const { return ReadPathProperty(qelcontract::prop::kLocalPath, QEL_E_NOLOCALPATH); }
CQelString CQelNode::GetServerPath() const {
    return ReadPathProperty(qelcontract::prop::kServerPath, QEL_E_NOSERVERPATH);
}
CQelString CQelNode::GetDbPath() const { return ReadPathProperty(qelcontract::prop::kDbPath, QEL_E_NODBPATH); }

CQelMenu* CQelNode::GetMenu() {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return nullptr;
    }
    CQelMenuProxy* proxy = new (std::nothrow) CQelMenuProxy();
    if (!proxy) {
        SetLastError(static_cast<std::uint32_t>(win::E_OUTOFMEMORY));
        return nullptr;
    }
    IQelMenuItem* entry = nullptr;
    win::HRESULT hr = m_pNamespaceProxy->GetMenu(GetNamespacePath(), &entry);
    if (win::SUCCEEDED(hr)) hr = entry ? proxy->Attach(entry) : win::E_POINTER;
    if (entry) entry->Release();
    SetLastError(static_cast<std::uint32_t>(hr));
    ReleaseMenu();
    if (hr != win::S_OK) {
        delete proxy;
        return nullptr;
    }
    m_pMenu = new (std::nothrow) CQelMenu(this);
    if (!m_pMenu) {
        delete proxy;
        SetLastError(static_cast<std::uint32_t>(win::E_OUTOFMEMORY));
        return nullptr;
    }
    m_pMenu->SetMenuProxy(proxy);
    return m_pMenu;
}

void CQelNode::ReleaseMenu() {
    // Clearing the pointer keeps the destructor from deleting the menu again.
    delete m_pMenu;
    m_pMenu = nullptr;
}

bool CQelNode::RunCommand(CQelCommand& command) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelParam* params = command.GetParamArray();
    if (!params || !params->GetParamArray()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    CQelResponse* response = command.GetResponse();
    CQelResponseObjectProxy* responseObject = response ? response->GetResponseObjectProxy() : nullptr;
    // The command's own path, which need not be this node's.
    const win::HRESULT hr = params->Exchange([&](long maximum, long* actual, unsigned short** texts) {
        return m_pNamespaceProxy->RunCommand(command.GetHwnd(), command.GetPath(), command.GetOpCode(),
                                             command.GetFlags(), responseObject, maximum, actual, texts);
    });
    SetLastError(static_cast<unsigned long>(hr));
    return win::SUCCEEDED(hr);
}

// RunCommand(CQelVarCommand&, HWND) is the XML layer's (xml/QelNodeXmlCommand.cpp).
