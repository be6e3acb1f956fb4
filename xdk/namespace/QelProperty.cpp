#include "namespace/QelProperty.h"

#include <map>
#include <new>

#include "namespace/internal/QelInternal.h"

#include "qelplat/codepage.h"
#include "qelplat/textconvert.h"
#include "qelplat/wstr.h"

CQelProperty::CQelProperty() : m_strName(""), m_strValue(""), m_lFlags(0) {}

CQelProperty::CQelProperty(const CQelString& name, long flags)
    : m_strName(name), m_strValue(""), m_lFlags(static_cast<win::LONG>(flags)) {}

CQelProperty::CQelProperty(const CQelString& name, const CQelString& value, long flags)
    : m_strName(name), m_strValue(value), m_lFlags(static_cast<win::LONG>(flags)) {}

// The number ends up as decimal text, 42 as "42", just as if it had been set later.
CQelProperty::CQelProperty(const CQelString& name, long value, long flags) : CQelProperty(name, flags) {
    SetValue(value);
}

CQelProperty::CQelProperty(const CQelString& name, int value, long flags)
    : CQelProperty(name, static_cast<long>(value), flags) {}

CQelProperty::CQelProperty(const CQelString& name, bool value, long flags) : CQelProperty(name, flags) {
    SetBoolValue(value);
}

// A null pointer is taken as empty text, here and in the other overloads that accept character
// pointers as a value.
CQelProperty::CQelProperty(const CQelString& name, const char* value, long flags)
    : CQelProperty(name, CQelString(value ? value : ""), flags) {}

CQelProperty::CQelProperty(const CQelString& name, const unsigned short* value, long flags)
    : CQelProperty(name, value ? CQelString(value) : CQelString(""), flags) {}

CQelProperty::CQelProperty(const CQelProperty& other)
    : CQelObject(other), m_strName(other.m_strName), m_strValue(other.m_strValue), m_lFlags(other.m_lFlags) {}

CQelProperty::~CQelProperty() = default;

CQelObject* CQelProperty::_Create() { return new (std::nothrow) CQelProperty(); }

void CQelProperty::SetName(const CQelString& name) { m_strName = name; }

CQelString CQelProperty::GetName() const { return m_strName; }

void CQelProperty::SetValue(const CQelString& value) { m_strValue = value; }

void CQelProperty::SetValue(long value) { m_strValue.FromLong(value); }

void CQelProperty::SetBoolValue(bool value) { m_strValue = value ? "1" : "0"; }

void CQelProperty::SetHugeIntValue(long long value) { m_strValue.FromInt64(value); }

// Takes over name, value and flags, while this object keeps its own last error; the copy
// constructor copies that too.
CQelProperty& CQelProperty::operator=(const CQelProperty& other) {
    if (this != &other) {
        m_strName = other.m_strName;
        m_strValue = other.m_strValue;
        m_lFlags = other.m_lFlags;
    }
    return *this;
}

// Changes the value only. Name and flags stay, so assigning to an element of a collection leaves
// the entry under its key.
CQelProperty& CQelProperty::operator=(const CQelString& value) {
    SetValue(value);
    return *this;
}

CQelProperty& CQelProperty::operator=(const char* value) { return *this = CQelString(value ? value : ""); }

CQelProperty& CQelProperty::operator=(const unsigned short* value) {
    return *this = value ? CQelString(value) : CQelString("");
}

CQelProperty& CQelProperty::operator=(long value) {
    SetValue(value);
    return *this;
}

CQelProperty& CQelProperty::operator=(int value) { return *this = static_cast<long>(value); }

CQelProperty& CQelProperty::operator=(long long value) {
    SetHugeIntValue(value);
    return *this;
}

CQelProperty& CQelProperty::operator=(bool value) {
    SetBoolValue(value);
    return *this;
}

CQelString CQelProperty::GetString() const { return m_strValue; }

// Refers to the stored text itself, so the reference must not outlive the property and shows later
// changes; GetString returns a separate string.
CQelProperty::operator const CQelString&() const { return m_strValue; }

long CQelProperty::GetLong() const {
    if (m_strValue.IsEmpty()) return 0;
    return win::wcstol(static_cast<const unsigned short*>(m_strValue), nullptr, 10);
}

CQelProperty::operator long() const { return GetLong(); }

int CQelProperty::GetInt() const { return static_cast<int>(GetLong()); }

CQelProperty::operator int() const { return GetInt(); }

long long CQelProperty::GetHugeInt() const { return m_strValue.IsEmpty() ? 0 : m_strValue.AsInt64(); }

CQelProperty::operator long long() const { return GetHugeInt(); }

// The default applies to empty text only; any other text is judged by AsBool, with false as its
// fallback.
bool CQelProperty::GetBool(bool defaultValue) const {
    return m_strValue.IsEmpty() ? defaultValue : m_strValue.AsBool(false);
}

CQelProperty::operator bool() const { return GetBool(false); }

long CQelProperty::GetFlags() const { return m_lFlags; }

void CQelProperty::SetFlags(long flags) { m_lFlags = static_cast<win::LONG>(flags); }

void CQelProperty::AddFlags(long flags) { m_lFlags |= static_cast<win::LONG>(flags); }

// Clears just the given bits: flags 7 without 2 leaves 5, and bits that were not set do no harm.
void CQelProperty::RemoveFlags(long flags) { m_lFlags &= ~static_cast<win::LONG>(flags); }

// Appends to `list` without clearing it and returns only the number of pieces added. Empty pieces
// are dropped: "a;;b;" split at ';' adds "a" and "b" and returns 2.
long CQelProperty::GetAsStringList(CQelArray<CQelString>& list, char separator) const {
    long added = 0;
    unsigned int length = m_strValue.GetLength();
    // The separator is a character of the ANSI code page.
    auto sep = static_cast<unsigned short>(static_cast<unsigned char>(separator));
    win::WCHAR wide = 0;
    // The plain byte value remains the separator when the conversion does not give exactly one
    // wide character.
    if (win::ToWide(win::CP_ACP, std::string_view(&separator, 1), &wide, 1, win::MB_ERR_INVALID_CHARS) == 1) sep = wide;
    unsigned int start = 0;
    // Runs one step past the last character so that the end of the text closes the final piece;
    // the length test comes first and keeps GetAt within the text.
    for (unsigned int i = 0; i <= length; ++i) {
        if (i < length && m_strValue.GetAt(i) != sep) continue;
        if (i > start) {
            list.Add(m_strValue.Mid(start, i - start));
            ++added;
        }
        start = i + 1;
    }
    return added;
}

// --- CQelPropertyCollection -----------------------------------------------------

namespace {

// Last error when Remove by name finds nothing, GetNext has no further entry or Element has no map
// yet.
constexpr unsigned long kNoEntry = 1;

// The one spare property Element hands out when it has no entry to give.
CQelProperty& SpareProperty() {
    // Shared by all collections. Element blanks it on every call, so whatever was written to it is
    // gone by the next one.
    static CQelProperty spare;
    return spare;
}

} // namespace

struct CQelPropertyCollection::Map {
    // Map nodes keep their address while other entries come and go. Iterators and the references
    // from Element rely on this.
    std::map<CQelString, CQelProperty, QelNoCaseLess> entries;
};

CQelPropertyCollection::CQelPropertyCollection() : m_pMap(nullptr) {}

// A copy of the other's entries (null for none); null with E_OUTOFMEMORY
// in `failed` when memory runs out.
CQelPropertyCollection::Map* CQelPropertyCollection::CopyOf(const CQelPropertyCollection& other, bool& failed) {
    failed = false;
    if (!other.m_pMap) return nullptr;
    try {
        // May throw part way through the copy; the flag then tells this null from that of a
        // collection without a map.
        return new Map(*other.m_pMap);
    } catch (const std::bad_alloc&) {
        failed = true;
        return nullptr;
    }
}

CQelPropertyCollection::CQelPropertyCollection(const CQelPropertyCollection& other)
    : CQelObject(other), m_pMap(nullptr) {
    bool failed = false;
    m_pMap = CopyOf(other, failed);
    // The new object is then an empty collection, and this code replaces the one copied from the
    // other.
    if (failed) SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
}

CQelPropertyCollection& CQelPropertyCollection::operator=(const CQelPropertyCollection& other) {
    if (this == &other) return *this;
    // Copied before the entries, so that an out-of-memory code set further down is not overwritten
    // by the other's code.
    CQelObject::operator=(other);
    bool failed = false;
    Map* copy = CopyOf(other, failed);
    // On failure this collection keeps what it held.
    if (failed) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return *this;
    }
    // Ends the life of all entries held so far; iterators and element references into them must
    // not be used any more.
    delete m_pMap;
    m_pMap = copy;
    return *this;
}

CQelPropertyCollection::~CQelPropertyCollection() { delete m_pMap; }

bool CQelPropertyCollection::Add(const CQelProperty& property) {
    const CQelString name = property.GetName();
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    try {
        if (!m_pMap) m_pMap = new Map();
        // try_emplace copies the property only if the name is new. Otherwise the entry keeps its
        // existing key and just its property is replaced.
        auto [entry, inserted] = m_pMap->entries.try_emplace(name, property);
        // Replaced in place: iterators on the entry stay valid.
        if (!inserted) entry->second = property;
    } catch (const std::bad_alloc&) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return false;
    }
    SetLastError(0);
    return true;
}

bool CQelPropertyCollection::Add(const CQelString& name, long flags) { return Add(CQelProperty(name, flags)); }

// Returns a copy, so changing it does not touch the collection. An unknown name gives an empty
// property of that name with last error 0; Contains tells whether an entry exists.
CQelProperty CQelPropertyCollection::Get(const CQelString& name) const {
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return CQelProperty();
    }
    SetLastError(0);
    if (m_pMap) {
        auto found = m_pMap->entries.find(name);
        if (found != m_pMap->entries.end()) return found->second;
    }
    return CQelProperty(name, 0L);
}

CQelProperty CQelPropertyCollection::operator[](const unsigned short* name) const { return Get(CQelString(name)); }

CQelProperty CQelPropertyCollection::operator[](const char* name) const { return Get(CQelString(name)); }

// Backs the non-const index operators. Unlike Get, it adds a missing entry, so merely reading
// through them can enlarge the collection.
CQelProperty& CQelPropertyCollection::Element(const CQelString& name) {
    CQelProperty& spare = SpareProperty();
    spare = CQelProperty();
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return spare;
    }
    // Indexing never creates the map. Before a first Add, or a copy from a collection that has
    // one, values assigned this way go to the spare property and are not kept.
    if (!m_pMap) {
        SetLastError(kNoEntry);
        return spare;
    }
    try {
        // A new entry carries its key as its name, so that it is found
        // again by name and iteration passes over it.
        auto entry = m_pMap->entries.try_emplace(name, name, 0L).first;
        SetLastError(0);
        return entry->second;
    } catch (const std::bad_alloc&) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return spare;
    }
}

CQelProperty& CQelPropertyCollection::operator[](const unsigned short* name) { return Element(CQelString(name)); }

CQelProperty& CQelPropertyCollection::operator[](const char* name) { return Element(CQelString(name)); }

bool CQelPropertyCollection::Contains(const CQelString& name) const {
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    SetLastError(0);
    return m_pMap && m_pMap->entries.count(name) > 0;
}

bool CQelPropertyCollection::Remove(const CQelString& name) {
    if (name.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    if (m_pMap && m_pMap->entries.erase(name) > 0) {
        SetLastError(0);
        return true;
    }
    SetLastError(kNoEntry);
    return false;
}

// Erases the current entry and moves the iterator to the one after it, or to null at the end. A
// loop must therefore not call GetNext after a successful removal, or it would skip an entry. The
// current property must still exist, since its name is read here.
bool CQelPropertyCollection::Remove(CQelPropertyIterator* iterator) {
    if (!iterator) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    SetLastError(0);
    CQelProperty* current = iterator->m_pCurrent;
    iterator->m_pCurrent = nullptr;
    if (!current || !m_pMap) return false;
    auto found = m_pMap->entries.find(current->GetName());
    // Comparing addresses makes sure the entry found is the very one the iterator stands on, not
    // one of the same name in another collection.
    if (found == m_pMap->entries.end() || &found->second != current) return false;
    auto following = m_pMap->entries.erase(found);
    if (following != m_pMap->entries.end()) iterator->m_pCurrent = &following->second;
    return true;
}

void CQelPropertyCollection::RemoveAll() {
    // The map itself stays, so Element can still add entries afterwards.
    if (m_pMap) m_pMap->entries.clear();
    SetLastError(0);
}

CQelProperty* CQelPropertyCollection::GetFirst(CQelPropertyIterator* iterator) const {
    if (!iterator) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    SetLastError(0);
    // The pointer leads to the stored property, not to a copy, so the caller can change the entry
    // through it.
    iterator->m_pCurrent = (m_pMap && !m_pMap->entries.empty()) ? &m_pMap->entries.begin()->second : nullptr;
    return iterator->m_pCurrent;
}

CQelProperty* CQelPropertyCollection::GetNext(CQelPropertyIterator* iterator) const {
    if (!iterator) {
        SetLastError(QEL_E_BADARGUMENT);
        return nullptr;
    }
    CQelProperty* current = iterator->m_pCurrent;
    iterator->m_pCurrent = nullptr;
    if (m_pMap && current) {
        auto found = m_pMap->entries.find(current->GetName());
        // The order matters: `found` is advanced only once it is known to be the current entry. If
        // that property was renamed through the pointer, the lookup fails and the iteration ends
        // early.
        if (found != m_pMap->entries.end() && &found->second == current && ++found != m_pMap->entries.end()) {
            iterator->m_pCurrent = &found->second;
            SetLastError(0);
            return iterator->m_pCurrent;
        }
    }
    // Reaching the end and having no current entry look the same to the caller: null, a cleared
    // iterator and last error 1.
    SetLastError(kNoEntry);
    return nullptr;
}

long CQelPropertyCollection::GetCount() const {
    SetLastError(0);
    return m_pMap ? static_cast<long>(m_pMap->entries.size()) : 0;
}
