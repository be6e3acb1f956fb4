/*
 * Keeps a fixed number of text parameter slots that callers fill and read and that a service call
 * can read and rewrite. The slots are either system strings owned by the object or a caller's own
 * CQelString array, and the private slot helpers hide that difference from the setters and
 * getters. Setters copy text in and raise the count in use; getters look only below that count.
 * Exchange hands the slots to the service and takes back the texts and the count.
 */
#include "namespace/QelParam.h"

#include <algorithm>
#include <vector>

#include "foundation/QelObject.h"
#include "namespace/internal/QelInternal.h"
#include "qelplat/bstr.h"
#include "qelplat/lasterror.h"
#include "qelplat/memory.h"

namespace {

// The text of a wrapped caller string (null for a null string).
const unsigned short* TextOf(const CQelString& s) {
    return s.IsNull() ? nullptr : static_cast<const unsigned short*>(s);
}

} // namespace

CQelParam::CQelParam(long maximum) : m_pArray(QelLibraryNew<CQelParamArray>()) {
    if (!m_pArray) return;
    m_pArray->lMaxParams = std::max(maximum, 0L);
    m_pArray->plActualParams = &m_pArray->lOwnCount;
}

// Borrows the caller's storage: `first` must start an array of at least `maximum` strings, and
// that array and `actual`, when given, must outlive this object.
CQelParam::CQelParam(long maximum, long* actual, const CQelString& first) : m_pArray(QelLibraryNew<CQelParamArray>()) {
    if (!m_pArray) return;
    m_pArray->lMaxParams = std::max(maximum, 0L);
    m_pArray->plActualParams = actual ? actual : &m_pArray->lOwnCount;
    m_pArray->pCallerParams = const_cast<CQelString*>(&first);
    m_pArray->bOwned = false;
}

// The copy has storage of its own even when `other` borrows its strings. GetMaxParams gives -1 for
// a source without an array, which becomes a capacity of 0 here.
CQelParam::CQelParam(const CQelParam& other) : CQelParam(std::max(other.GetMaxParams(), 0L)) {
    ResetAndCopyFrom(other);
}

CQelParam& CQelParam::operator=(const CQelParam& other) {
    if (this != &other) ResetAndCopyFrom(other);
    return *this;
}

CQelParam::~CQelParam() {
    if (!m_pArray) return;
    // Borrowed strings keep their texts, since they belong to the caller.
    if (m_pArray->bOwned) Reset(true);
    QelLibraryDelete(m_pArray);
}

// The constructors cannot report a failed allocation, so the public methods ask here before they
// touch m_pArray.
bool CQelParam::Usable() const {
    if (m_pArray) return true;
    win::SetLastError(QEL_E_INTERNALDATA);
    return false;
}

// The count may live in a caller's variable and hold anything, so it is limited on every read:
// with 3 slots, 7 counts as 3 and -1 as 0.
long CQelParam::InUse() const { return std::clamp(*m_pArray->plActualParams, 0L, m_pArray->lMaxParams); }

// Allocates the owned array on first need; null means no memory or a capacity of 0.
unsigned short** CQelParam::OwnedSlots() {
    if (!m_pArray->ppParams && m_pArray->lMaxParams > 0) {
        const auto count = static_cast<std::size_t>(m_pArray->lMaxParams);
        void* block = win::CoTaskMemAlloc(count * sizeof(unsigned short*));
        if (!block) return nullptr;
        m_pArray->ppParams = static_cast<unsigned short**>(block);
        // The block comes uninitialised, and Store and Reset free whatever a slot holds, so each
        // slot must start as null.
        std::fill_n(m_pArray->ppParams, count, nullptr);
    }
    return m_pArray->ppParams;
}

const unsigned short* CQelParam::Slot(long index) const {
    if (!m_pArray->bOwned) return TextOf(m_pArray->pCallerParams[index]);
    return m_pArray->ppParams ? m_pArray->ppParams[index] : nullptr;
}

// Takes over `text` in both modes. The index must be in range and, in owned mode, the array must
// already exist.
void CQelParam::Store(long index, unsigned short* text) {
    if (!m_pArray->bOwned) {
        CQelString& target = m_pArray->pCallerParams[index];
        target.Attach(text);
        // A string without body cannot take the text.
        if (text && target.GetBSTR() != text) win::SysFreeString(text);
        return;
    }
    win::SysFreeString(m_pArray->ppParams[index]);
    m_pArray->ppParams[index] = text;
}

bool CQelParam::StoreCopy(long index, const unsigned short* text, unsigned int length) {
    if (m_pArray->bOwned && !OwnedSlots()) return false;
    unsigned short* copy = nullptr;
    if (text) {
        // Copied before Store lets go of the old text, and by length, so embedded null characters
        // survive.
        copy = win::SysAllocStringLen(text, length);
        if (!copy) return false;
    }
    // The count only grows here: with 2 in use, writing index 4 makes it 5, while writing index 0
    // leaves it at 2.
    Store(index, copy);
    *m_pArray->plActualParams = std::max(InUse(), index + 1);
    return true;
}

// Owned slots are released whatever `freeAll` says; borrowed ones, and their count, change only
// when it is true.
void CQelParam::Reset(bool freeAll) {
    if (!Usable()) return;
    CQelParamArray& a = *m_pArray;
    if (a.bOwned) {
        if (a.ppParams) {
            // Runs over the full capacity, because the service may leave a text beyond the count
            // it reports.
            for (long i = 0; i < a.lMaxParams; ++i) win::SysFreeString(a.ppParams[i]);
            win::CoTaskMemFree(a.ppParams);
            a.ppParams = nullptr;
        }
        *a.plActualParams = 0;
        return;
    }
    if (!freeAll) return;
    for (long i = 0, n = InUse(); i < n; ++i) a.pCallerParams[i].Free();
    *a.plActualParams = 0;
}

void CQelParam::ResetAndCopyFrom(const CQelParam& other) {
    if (!Usable()) return;
    Reset(true);
    if (!other.m_pArray) return;
    // The capacity of this object does not change: 5 parameters copied into 3 slots keep the first
    // 3.
    const long n = std::min(other.InUse(), m_pArray->lMaxParams);
    for (long i = 0; i < n; ++i) {
        const unsigned short* text = other.Slot(i);
        if (text) StoreCopy(i, text, win::SysStringLen(const_cast<unsigned short*>(text)));
    }
    // Empty slots at the end are in use as well.
    if (n > InUse()) *m_pArray->plActualParams = n;
}

bool CQelParam::SetAt(long index, const CQelString& value) {
    if (!Usable()) return false;
    if (index < 0 || index >= m_pArray->lMaxParams) return false;
    const unsigned short* text = TextOf(value);
    return StoreCopy(index, text, text ? value.GetLength() : 0);
}

bool CQelParam::SetAt(long index, const CString& value) { return SetAt(index, CQelString(value)); }

bool CQelParam::SetAt(long index, const char* value) {
    // A null pointer stores a null text, and the slot still counts as in use.
    if (!value) return SetAt(index, CQelString());
    CQelString text(value);
    // An allocation failure would look like a null text.
    if (text.IsNull()) return false;
    return SetAt(index, text);
}

bool CQelParam::SetAt(long index, long value) {
    CQelString text;
    text.FromLong(value);
    return SetAt(index, text);
}

bool CQelParam::SetBoolAt(long index, bool value) { return SetAt(index, value ? "1" : "0"); }

CQelString CQelParam::GetString(long index) const {
    if (!Usable()) return CQelString("");
    if (index < 0 || index >= InUse()) return CQelString("");
    const unsigned short* text = Slot(index);
    if (!text) return CQelString("");
    return CQelString(text, win::SysStringLen(const_cast<unsigned short*>(text)));
}

long CQelParam::GetLong(long index) const {
    if (!Usable()) return 0;
    CQelString text = GetString(index);
    return text.IsEmpty() ? 0 : text.AsLong();
}

// Parsed by hand to cover the full unsigned range. Parsing stops at the first non-digit, so "12ab"
// gives 12, and larger values wrap modulo 2^32.
unsigned long CQelParam::GetDWORD(long index) const {
    if (!Usable()) return 0;
    CQelString text = GetString(index);
    const unsigned int length = text.GetLength();
    unsigned int i = 0;
    while (i < length && (text.GetAt(i) == ' ' || (text.GetAt(i) >= '\t' && text.GetAt(i) <= '\r'))) ++i;
    bool negative = false;
    if (i < length && (text.GetAt(i) == '-' || text.GetAt(i) == '+')) negative = text.GetAt(i++) == '-';
    std::uint32_t value = 0;
    bool digits = false;
    for (; i < length && text.GetAt(i) >= '0' && text.GetAt(i) <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text.GetAt(i) - '0');
        digits = true;
    }
    if (!digits) return 0;
    // "-1" gives 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

bool CQelParam::GetBool(long index, bool defaultValue) const {
    if (!Usable()) return defaultValue;
    CQelString text = GetString(index);
    if (text.IsEmpty()) return defaultValue;
    // Only the first character counts: "10" is true and "true" is false.
    return text.GetAt(0) == '1';
}

long CQelParam::GetMaxParams() const {
    if (!Usable()) return -1;
    return m_pArray->lMaxParams;
}

// The pointer is to the live count, so writing through it changes how many slots the getters see.
long* CQelParam::GetActualParams() const {
    if (!Usable()) return nullptr;
    return m_pArray->plActualParams;
}

CQelString CQelParam::GetParams() const {
    Usable();
    return CQelString("");
}

win::HRESULT CQelParam::Exchange(const ServiceCall& call) {
    if (!Usable()) return static_cast<win::HRESULT>(QEL_E_INTERNALDATA);
    CQelParamArray& a = *m_pArray;
    const auto count = static_cast<std::size_t>(a.lMaxParams);
    if (a.bOwned) {
        if (count > 0 && !OwnedSlots()) return win::E_OUTOFMEMORY;
        // The service writes to a local count, which is limited to the capacity before it is
        // stored.
        long actual = InUse();
        win::HRESULT hr = call(a.lMaxParams, &actual, a.ppParams);
        *a.plActualParams = std::clamp(actual, 0L, a.lMaxParams);
        return hr;
    }
    // A CQelString is not a system-string pointer: the service gets a
    // temporary array of copies, and what it leaves there moves back.
    std::vector<unsigned short*> texts(count, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        if (a.pCallerParams[i].IsNull()) continue;
        texts[i] = a.pCallerParams[i].GetCopy();
        if (!texts[i]) {
            // Frees the copies made so far; the remaining entries are null, which SysFreeString
            // ignores. The caller's strings are still unchanged.
            for (unsigned short* text : texts) win::SysFreeString(text);
            return win::E_OUTOFMEMORY;
        }
    }
    long actual = InUse();
    win::HRESULT hr = call(a.lMaxParams, &actual, texts.data());
    // Every slot moves back, even after a failed call or beyond the returned count, because the
    // temporary array would otherwise leak its texts.
    for (std::size_t i = 0; i < count; ++i) Store(static_cast<long>(i), texts[i]);
    *a.plActualParams = std::clamp(actual, 0L, a.lMaxParams);
    return hr;
}
