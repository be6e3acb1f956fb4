// CQelString and its body Qel::CQelBSTR.
#include "foundation/QelString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "qelplat/bstr.h"
#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"
#include "qelplat/memory.h"
#include "qelplat/wprintf.h"
#include "qelplat/wstr.h"

using win::BSTR;
using win::HRESULT;
using win::WCHAR;

namespace {

// Stands in for a length and means "measure up to the terminator". A caller passing this value as
// a real count would have its text measured instead.
constexpr unsigned int kToFirstZero = 0xFFFFFFFFu;
// The longest system string: its byte count must fit the 32-bit prefix.
constexpr unsigned int kMaxChars = 0x7FFFFFFFu;
// The number of conversions an 8-bit result outlives: the slot is refilled when the 256th
// conversion after it comes. It must stay a power of two, or the counter's wrap at 2^32 would
// break the even rotation through the slots.
constexpr unsigned int kRingSlots = 256;

// The text view of a null string.
const WCHAR kEmptyText[1] = {0};

// Handed out by the writable operator[] for positions outside a string.
WCHAR g_scratch = 0;

// Backs the conversions to 8-bit text, which return a pointer or reference without giving the
// caller anything to free. All strings share the one ring, so a result that has to last must be
// copied.
struct ConversionRing {
    CString slots[kRingSlots];
    // Taken with one atomic step, so that conversions on several threads
    // never see an index outside the ring (the ring itself is unlocked).
    std::atomic<unsigned int> next{0};
};

// Built on first use, so a string converted while other static objects are still being constructed
// finds a working ring.
ConversionRing& Ring() {
    static ConversionRing ring;
    return ring;
}

const CString& EmptyCString() {
    static const CString empty;
    return empty;
}

// Takes the next ring slot and fills it with `text` in 8-bit form.
const CString& RingView(const WCHAR* text) {
    ConversionRing& ring = Ring();
    // The counter wraps at 2^32, a multiple of the ring size.
    CString& slot = ring.slots[ring.next.fetch_add(1, std::memory_order_relaxed) % kRingSlots];
    // Overwrites whatever this slot held, which ends the life of the text handed out 256
    // conversions earlier.
    slot = text;
    return slot;
}

// Takes the memory from the library allocator and constructs the body in place. It must be paired
// with DeleteBody, which returns the block to the same allocator with the same size.
Qel::CQelBSTR* NewBody() {
    // Throws std::bad_alloc, unless the allocator was set to return nothing.
    void* block = win::LibraryAlloc(sizeof(Qel::CQelBSTR));
    // A null result is stored as it is by the constructors, which is why the methods of CQelString
    // test m_pBody before using it.
    return block ? ::new (block) Qel::CQelBSTR() : nullptr;
}

// Every body is made by NewBody, so its type is known: no virtual call.
// Releasing the system string leaves the thread's last error as it is, so
// the body's destructor need not keep it.
void DeleteBody(Qel::CQelBSTR* body) noexcept {
    if (!body) return;
    win::SysFreeString(body->m_bstr);
    body->m_bstr = nullptr;
    body->Qel::CQelBSTR::~CQelBSTR();
    Qel::CQelBSTR::operator delete(body, sizeof(Qel::CQelBSTR));
}

// With kToFirstZero the text must be non-null and terminated. With any other length it is not read
// here, so it may lack a terminator.
unsigned int ResolveLength(const WCHAR* text, unsigned int length) {
    return length == kToFirstZero ? static_cast<unsigned int>(win::wcslen(text)) : length;
}

unsigned int ResolveByteCount(const char* text, unsigned int length) {
    return length == kToFirstZero ? static_cast<unsigned int>(std::strlen(text)) : length;
}

// The counted length of a non-null system string, read from its prefix.
unsigned int SysLength(const WCHAR* text) {
    std::uint32_t bytes;
    // The 32-bit byte count sits directly before the first character. For "hello" it holds 10,
    // giving 5 characters. The count includes zeros inside the text, and the pointer must be a
    // real system string, since an ordinary literal has no such prefix.
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof bytes, sizeof bytes);
    return bytes / 2u;
}

// The characters of a system string before its first zero, at most its
// counted length.
unsigned int TextLength(const WCHAR* text) { return win::SysStringTextLen(const_cast<BSTR>(text)); }

BSTR CopySysString(BSTR source) { return source ? win::SysAllocStringLen(source, win::SysStringLen(source)) : nullptr; }

// The number of 16-bit units `byteCount` ANSI bytes become (0 for bytes the
// code page cannot take in, or more bytes than one call converts).
unsigned int AnsiUnits(const char* text, unsigned int byteCount) {
    // The conversion call takes its length as a signed int, so a larger count would turn negative
    // in the cast.
    if (byteCount == 0 || byteCount > INT_MAX) return 0;
    int units = win::MultiByteToWideChar(win::CP_ACP, 0, text, static_cast<int>(byteCount), nullptr, 0);
    return units > 0 ? static_cast<unsigned int>(units) : 0;
}

void ConvertAnsi(const char* text, unsigned int byteCount, WCHAR* dest, unsigned int units) {
    // `units` must be what AnsiUnits gave for the same bytes. A zero destination size would make
    // the call a size query instead of a conversion, hence the test.
    if (units)
        win::MultiByteToWideChar(win::CP_ACP, 0, text, static_cast<int>(byteCount), dest, static_cast<int>(units));
}

// A new system string holding `byteCount` ANSI bytes converted; null when
// it cannot be made (also for bytes that give no characters at all).
BSTR AllocFromAnsi(const char* text, unsigned int byteCount) {
    unsigned int units = AnsiUnits(text, byteCount);
    // Zero units are a failure only when there were bytes to convert. An empty input goes on and
    // yields an empty, non-null system string.
    if (units == 0 && byteCount != 0) return nullptr;
    BSTR fresh = win::SysAllocStringLen(nullptr, units);
    if (fresh) ConvertAnsi(text, byteCount, fresh, units);
    return fresh;
}

// Lengthens the body's system string (not null) by `extra` characters,
// writing the new count and terminator: where the new characters go. In
// place while its block has the room; else it moves to a block with room
// for twice the new length (doubling keeps a run of appends amortised
// constant). Null when no room can be had: the string is then unchanged.
WCHAR* Regrown(Qel::CQelBSTR& body, unsigned int extra);

[[gnu::always_inline]] inline WCHAR* Lengthen(Qel::CQelBSTR& body, unsigned int extra) {
    BSTR text = body.m_bstr;
    const unsigned int length = SysLength(text);
    if (extra > (win::SysStringRoomBytes(text) - length * 2u) / 2u) return Regrown(body, extra);
    const std::uint32_t bytes = (length + extra) * 2u;
    std::memcpy(reinterpret_cast<unsigned char*>(text) - sizeof bytes, &bytes, sizeof bytes);
    text[length + extra] = 0;
    return text + length;
}

WCHAR* Regrown(Qel::CQelBSTR& body, unsigned int extra) {
    const unsigned int oldLength = SysLength(body.m_bstr);
    if (extra > kMaxChars - oldLength) return nullptr;
    const unsigned int length = oldLength + extra;
    const unsigned int room = oldLength > kMaxChars - length ? kMaxChars : length + oldLength;
    BSTR grown = win::SysReAllocStringRoom(body.m_bstr, room);
    if (!grown) return nullptr;
    body.m_bstr = grown;
    if (win::SysStringRoomBytes(grown) / 2u < length) return nullptr;
    return Lengthen(body, extra);
}

// Texts up to this length are searched in one pass without their length.
constexpr unsigned int kShortText = 32;

// The longest piece CopyUnits copies without a call.
constexpr unsigned int kShortPiece = 8;

// Copies `count` characters; loads before stores for up to kShortPiece
// (the pieces most appends are made of), so that `source` may overlap.
[[gnu::always_inline]] inline void CopyUnits(WCHAR* dest, const WCHAR* source, unsigned int count) {
    if (count >= 4 && count <= kShortPiece) {
        std::uint64_t head, tail;
        std::memcpy(&head, source, sizeof head);
        std::memcpy(&tail, source + count - 4, sizeof tail);
        std::memcpy(dest, &head, sizeof head);
        std::memcpy(dest + count - 4, &tail, sizeof tail);
    } else if (count == 0) {
        return;
    } else if (count < 4) {
        const WCHAR first = source[0], middle = source[count / 2], last = source[count - 1];
        dest[0] = first;
        dest[count / 2] = middle;
        dest[count - 1] = last;
    } else {
        std::memmove(dest, source, count * sizeof(WCHAR));
    }
}

int AnsiBytes(const WCHAR* text, unsigned int units) {
    return win::WideCharToMultiByte(win::CP_ACP, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
}

// Converts `units` characters into `buffer` of `size` (>= 1) bytes, always
// terminated. What does not fit is cut before the first character whose
// bytes would not fit whole, so no character is ever split.
void WriteAnsi(const WCHAR* text, unsigned int units, char* buffer, unsigned int size) {
    if (units > INT_MAX) units = INT_MAX;
    unsigned int room = size - 1;
    int needed = AnsiBytes(text, units);
    if (needed <= 0) {
        buffer[0] = 0;
        return;
    }
    if (static_cast<unsigned int>(needed) > room) {
        // Find the longest prefix of whole characters that fits.
        unsigned int fitting = 0, bytes = 0;
        while (fitting < units) {
            unsigned int step = 1;
            if (text[fitting] >= 0xD800 && text[fitting] < 0xDC00 && fitting + 1 < units &&
                text[fitting + 1] >= 0xDC00 && text[fitting + 1] < 0xE000)
                step = 2;
            int charBytes = AnsiBytes(text + fitting, step);
            if (charBytes <= 0 || bytes + static_cast<unsigned int>(charBytes) > room) break;
            bytes += static_cast<unsigned int>(charBytes);
            fitting += step;
        }
        units = fitting;
        needed = static_cast<int>(bytes);
    }
    if (needed > 0)
        needed =
            win::WideCharToMultiByte(win::CP_ACP, 0, text, static_cast<int>(units), buffer, needed, nullptr, nullptr);
    buffer[needed > 0 ? needed : 0] = 0;
}

using WholeCompare = int (*)(const WCHAR*, const WCHAR*);
using CountedCompare = int (*)(const WCHAR*, const WCHAR*, std::size_t);

// The comparison rules shared by Compare, CompareNoCase, Collate and
// CollateNoCase; `own` is the system string (null for a null string).
int CompareTexts(const WCHAR* own, const WCHAR* text, int count, WholeCompare whole, CountedCompare counted) {
    // A null string and an empty text compare as equal, and null sorts before any text that has
    // characters. These tests also keep null pointers away from the comparison functions, which do
    // not accept them.
    if (own == text) return 0;
    if (!own) return text[0] ? -1 : 0;
    if (!text) return own[0] ? 1 : 0;
    return count < 0 ? whole(own, text) : counted(own, text, static_cast<std::size_t>(count));
}

// Compares the tail of `own` that is as long as `text`. For "readme.txt" and ".txt" the lengths
// are 10 and 4, so the comparison starts at index 6. Null or empty `text` ends every string, and a
// null `own` ends only with the empty text.
bool EndsWithText(const WCHAR* own, const WCHAR* text, WholeCompare whole) {
    if (own == text || !text) return true;
    if (!own) return text[0] == 0;
    std::size_t ownLength = win::wcslen(own), textLength = win::wcslen(text);
    if (ownLength < textLength) return false;
    return whole(own + ownLength - textLength, text) == 0;
}

// The digits are 0-9 followed by the 26 letters, which allows radixes up to 36.
bool ValidRadix(int radix) { return radix >= 2 && radix <= 36; }

} // namespace

// ---------------------------------------------------------------------------
// Qel::CQelBSTR

namespace Qel {

// Copies up to the first zero, while the constructor with a length copies exactly that many
// characters, zeros included. Null text leaves the body holding a null string in both.
CQelBSTR::CQelBSTR(const unsigned short* text) : m_bstr(text ? win::SysAllocString(text) : nullptr) {}

CQelBSTR::CQelBSTR(const unsigned short* text, unsigned int length)
    : m_bstr(text ? win::SysAllocStringLen(text, length) : nullptr) {}

CQelBSTR::CQelBSTR(const CQelBSTR& other) : m_bstr(CopySysString(other.m_bstr)) {}

// The copy is made before the old string is released. If the allocation fails, the body ends up
// holding null, not its former text.
CQelBSTR& CQelBSTR::operator=(const CQelBSTR& other) {
    if (this != &other) {
        BSTR fresh = CopySysString(other.m_bstr);
        win::SysFreeString(m_bstr);
        m_bstr = fresh;
    }
    return *this;
}

CQelBSTR::~CQelBSTR() {
    if (!m_bstr) return;
    // Releasing memory may change the thread's last-error value. It is saved and put back so that
    // a temporary string destroyed between a failing system call and the caller's GetLastError
    // does not hide the error.
    win::DWORD lastError = win::GetLastError();
    win::SysFreeString(m_bstr);
    win::SetLastError(lastError);
}

void* CQelBSTR::operator new(std::size_t size) {
    if (void* block = win::LibraryAlloc(size)) return block;
    throw std::bad_alloc();
}

// The library allocator is given the block size on release too, so the size has to match the one
// used to allocate.
void CQelBSTR::operator delete(void* block, std::size_t size) noexcept { win::LibraryFree(block, size); }

} // namespace Qel

// ---------------------------------------------------------------------------
// Construction

CQelString::CQelString() : m_pBody(NewBody()) {}

// Gives a string whose counted length is `length` but whose characters are not set; the caller is
// expected to write them.
CQelString::CQelString(unsigned int length) : m_pBody(NewBody()) { Alloc(length); }

// The body is fresh: the text goes straight into it (a failed allocation
// leaves it null, as Copy would).
CQelString::CQelString(const unsigned short* text) : m_pBody(NewBody()) {
    if (m_pBody && text) m_pBody->m_bstr = win::SysAllocStringLen(text, ResolveLength(text, kToFirstZero));
}

CQelString::CQelString(const unsigned short* text, unsigned int length) : m_pBody(NewBody()) {
    if (m_pBody && text) m_pBody->m_bstr = win::SysAllocStringLen(text, ResolveLength(text, length));
}

CQelString::CQelString(const unsigned short* text, bool isSystemString) : m_pBody(NewBody()) {
    Copy(text, isSystemString);
}

CQelString::CQelString(const char* text) : m_pBody(NewBody()) { Copy(text, -1); }

// Null text or a zero length leaves a null string, not an empty one. The value 0xFFFFFFFF has the
// bytes counted up to the terminator.
CQelString::CQelString(const char* text, unsigned int length) : m_pBody(NewBody()) {
    if (text && length != 0) CopyAnsi(text, ResolveByteCount(text, length));
}

CQelString::CQelString(const CQelString& other) : m_pBody(NewBody()) {
    BSTR source = other.SysText();
    if (m_pBody && source)
        m_pBody->m_bstr = win::SysAllocStringText(source);
    else
        Copy(other);
}

CQelString::CQelString(const _GUID& guid) : m_pBody(NewBody()) {
    WCHAR text[39];
    // The text form has 38 characters: 32 hexadecimal digits, 4 hyphens and 2 braces. The call
    // returns the count with the terminator, 39, and 0 when the buffer is too small. In that case
    // the string stays null.
    if (win::StringFromGUID2(guid, text, 39) == 39) Copy(text, 38u);
}

CQelString::CQelString(char c) : m_pBody(NewBody()) { CopyAnsi(&c, 1); }

CQelString::CQelString(unsigned short c) : m_pBody(NewBody()) { Copy(&c, 1u); }

CQelString::CQelString(const CString& text) : m_pBody(NewBody()) { Copy(text); }

CQelString::~CQelString() { DeleteBody(m_pBody); }

// The one place where the held string is exchanged: it takes ownership of `fresh`, which must be a
// system string or null, and frees the old one. The body must exist, so callers test m_pBody
// first. Anything still reading the old text has to be finished before this call.
void CQelString::TakeSysString(unsigned short* fresh) noexcept {
    BSTR old = m_pBody->m_bstr;
    m_pBody->m_bstr = fresh;
    if (old && old != fresh) win::SysFreeString(old);
}

// ---------------------------------------------------------------------------
// Assignment and copying. The new system string is made before the old
// one is released, so the source may lie inside the string's own text.

long CQelString::Copy(const unsigned short* text, unsigned int length) {
    // Null text makes the string null and counts as success. When the allocation fails the string
    // also becomes null, whereas a failed Append leaves the old value in place.
    if (!m_pBody) return win::E_FAIL;
    if (text && text == m_pBody->m_bstr) return win::S_OK;
    BSTR fresh = nullptr;
    if (text) {
        fresh = win::SysAllocStringLen(text, ResolveLength(text, length));
        if (!fresh) {
            TakeSysString(nullptr);
            return win::E_OUTOFMEMORY;
        }
    }
    TakeSysString(fresh);
    return win::S_OK;
}

long CQelString::Copy(const unsigned short* text) { return Copy(text, kToFirstZero); }

long CQelString::Copy(const unsigned short* text, bool isSystemString) {
    if (!m_pBody) return win::E_FAIL;
    if (!text) return Copy(text, kToFirstZero);
    unsigned int length =
        isSystemString ? win::SysStringLen(const_cast<BSTR>(text)) : static_cast<unsigned int>(win::wcslen(text));
    return Copy(text, length);
}

long CQelString::Copy(const CQelString& other) {
    // The text view of `other`: up to its first zero, the empty text for null.
    BSTR source = other.SysText();
    if (!source || !m_pBody) return Copy(static_cast<const unsigned short*>(other), kToFirstZero);
    if (source == m_pBody->m_bstr) return win::S_OK;
    BSTR fresh = win::SysAllocStringText(source);
    TakeSysString(fresh);
    return fresh ? win::S_OK : win::E_OUTOFMEMORY;
}

// Zero bytes give an empty string. Bytes that cannot be converted leave the string null and are
// reported as E_OUTOFMEMORY, just like a failed allocation.
long CQelString::CopyAnsi(const char* text, unsigned int byteCount) {
    if (!m_pBody) return win::E_FAIL;
    BSTR fresh = AllocFromAnsi(text, byteCount);
    TakeSysString(fresh);
    return fresh ? win::S_OK : win::E_OUTOFMEMORY;
}

long CQelString::Copy(const char* text, int length) {
    if (!m_pBody) return win::E_FAIL;
    if (length < -1) return win::E_INVALIDARG;
    if (!text) {
        TakeSysString(nullptr);
        return win::S_OK;
    }
    return CopyAnsi(text,
                    length == -1 ? static_cast<unsigned int>(std::strlen(text)) : static_cast<unsigned int>(length));
}

long CQelString::Copy(const char* text) { return Copy(text, -1); }

// Passes the counted length, so zeros inside the CString are converted along with the rest.
long CQelString::Copy(const CString& text) {
    return CopyAnsi(text.GetString(), static_cast<unsigned int>(text.GetLength()));
}

long CQelString::Copy(const VARIANT& value) {
    if (!m_pBody) return win::E_FAIL;
    VARIANT local;
    win::VariantInit(&local);
    HRESULT hr = win::VariantCopy(&local, &value);
    if (win::SUCCEEDED(hr) && local.vt != win::VT_BSTR)
        hr = win::VariantChangeTypeEx(&local, &local, 0, 0, win::VT_BSTR);
    if (win::SUCCEEDED(hr)) {
        BSTR text = local.bstrVal;
        if (text && win::wcslen(text) == win::SysStringLen(text)) {
            // The copy is already what the string receives: keep it.
            TakeSysString(text);
            local.vt = win::VT_EMPTY;
        } else {
            hr = Copy(text, kToFirstZero);
        }
    }
    win::VariantClear(&local);
    return hr;
}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): Copy keeps a text copied onto itself
CQelString& CQelString::operator=(const CQelString& other) {
    Copy(other);
    return *this;
}

CQelString& CQelString::operator=(const CQelStringRef& other) {
    Copy(static_cast<const unsigned short*>(other), kToFirstZero);
    return *this;
}

CQelString& CQelString::operator=(const unsigned short* text) {
    Copy(text, kToFirstZero);
    return *this;
}

CQelString& CQelString::operator=(unsigned short* text) {
    Copy(text, kToFirstZero);
    return *this;
}

CQelString& CQelString::operator=(const char* text) {
    Copy(text, -1);
    return *this;
}

CQelString& CQelString::operator=(char* text) {
    Copy(text, -1);
    return *this;
}

CQelString& CQelString::operator=(const CString& text) {
    Copy(text);
    return *this;
}

CQelString& CQelString::operator=(char c) {
    CopyAnsi(&c, 1);
    return *this;
}

CQelString& CQelString::operator=(unsigned short c) {
    Copy(&c, 1u);
    return *this;
}

// Discards the old text and makes room for `length` characters whose contents are undefined; only
// the terminator after them is set. On failure the string is null.
long CQelString::Alloc(unsigned int length) {
    if (!m_pBody) return win::E_FAIL;
    BSTR fresh = win::SysAllocStringLen(nullptr, length);
    TakeSysString(fresh);
    return fresh ? win::S_OK : win::E_OUTOFMEMORY;
}

void CQelString::Free() {
    if (m_pBody) TakeSysString(nullptr);
}

// ---------------------------------------------------------------------------
// Appending: in place while the system string's block has room, else into
// a new one with room to spare; on failure the string keeps its value.

namespace {

// Append of 16-bit text but for the short piece that fits its block.
long AppendWide(CQelString& string, Qel::CQelBSTR* body, const unsigned short* text, unsigned int length) {
    if (!body) return win::E_FAIL;
    if (!text) return win::E_INVALIDARG;
    BSTR old = body->m_bstr;
    if (!old) return string.Copy(text, length);
    length = ResolveLength(text, length);
    if (length == 0) return win::S_OK;
    // `text` may lie inside the string, which may move: keep its offset.
    const auto at = reinterpret_cast<std::uintptr_t>(text) - reinterpret_cast<std::uintptr_t>(old);
    const bool inside = at < (std::uintptr_t(SysLength(old)) + 1) * sizeof(WCHAR);
    WCHAR* dest = Lengthen(*body, length);
    if (!dest) return win::E_OUTOFMEMORY;
    if (inside) text = reinterpret_cast<const WCHAR*>(reinterpret_cast<const unsigned char*>(body->m_bstr) + at);
    CopyUnits(dest, text, length);
    return win::S_OK;
}

} // namespace

long CQelString::AppendOther(const unsigned short* text, unsigned int length) {
    return AppendWide(*this, m_pBody, text, length);
}

long CQelString::Append(const unsigned short* text) { return Append(text, kToFirstZero); }

long CQelString::Append(const unsigned short* text, bool isSystemString) {
    if (!m_pBody) return win::E_FAIL;
    if (!text) return win::E_INVALIDARG;
    unsigned int length =
        isSystemString ? win::SysStringLen(const_cast<BSTR>(text)) : static_cast<unsigned int>(win::wcslen(text));
    return Append(text, length);
}

long CQelString::Append(const CQelString& other) {
    return Append(static_cast<const unsigned short*>(other), kToFirstZero);
}

long CQelString::AppendAnsi(const char* text, unsigned int byteCount) {
    BSTR old = m_pBody->m_bstr;
    if (!old) return CopyAnsi(text, byteCount);
    unsigned int units = AnsiUnits(text, byteCount);
    if (units == 0) return byteCount == 0 ? win::S_OK : win::E_OUTOFMEMORY;
    WCHAR* dest = Lengthen(*m_pBody, units);
    if (!dest) return win::E_OUTOFMEMORY;
    ConvertAnsi(text, byteCount, dest, units);
    return win::S_OK;
}

long CQelString::Append(const char* text, unsigned int length) {
    if (!m_pBody) return win::E_FAIL;
    // Unlike the 16-bit overload, a zero length is an invalid argument here. Appending an empty
    // CString comes through this test as well, so it returns E_INVALIDARG and leaves the string as
    // it was.
    if (!text || length == 0) return win::E_INVALIDARG;
    return AppendAnsi(text, ResolveByteCount(text, length));
}

long CQelString::Append(const CString& text) {
    return Append(text.GetString(), static_cast<unsigned int>(text.GetLength()));
}

long CQelString::Append(char c) {
    if (!m_pBody) return win::E_FAIL;
    if (c == 0) return win::E_INVALIDARG;
    return AppendAnsi(&c, 1);
}

long CQelString::Append(unsigned short c) {
    if (!m_pBody) return win::E_FAIL;
    if (c == 0) return win::E_INVALIDARG;
    return Append(&c, 1u);
}

CQelString& CQelString::operator+=(const CQelString& other) {
    Append(other);
    return *this;
}

CQelString& CQelString::operator+=(const unsigned short* text) {
    Append(text, kToFirstZero);
    return *this;
}

CQelString& CQelString::operator+=(unsigned short* text) {
    Append(text, kToFirstZero);
    return *this;
}

CQelString& CQelString::operator+=(const char* text) {
    Append(text, kToFirstZero);
    return *this;
}

CQelString& CQelString::operator+=(char* text) {
    Append(text, kToFirstZero);
    return *this;
}

CQelString& CQelString::operator+=(char c) {
    Append(c);
    return *this;
}

CQelString& CQelString::operator+=(unsigned short c) {
    Append(c);
    return *this;
}

CQelString& CQelString::operator+=(const CString& text) {
    Append(text);
    return *this;
}

// ---------------------------------------------------------------------------
// Access and ownership of the system string

unsigned int CQelString::GetLength() const {
    BSTR text = SysText();
    // The counted length, which may exceed the visible text when there are zeros inside.
    return text ? SysLength(text) : 0;
}

bool CQelString::IsEmpty() const { return GetLength() == 0; }

bool CQelString::IsNull() const { return SysText() == nullptr; }

// Differs from IsNull when there is no body: this gives false, IsNull gives true.
bool CQelString::operator!() const { return m_pBody && !m_pBody->m_bstr; }

unsigned short* CQelString::GetBSTR() const { return SysText(); }

CQelString::operator unsigned short*() const { return SysText(); }

// Hands out the address of the held pointer without releasing what it holds. Whoever stores a new
// system string through it has to deal with the old one; operator& frees it beforehand.
unsigned short** CQelString::GetBSTRPtr() { return m_pBody ? &m_pBody->m_bstr : nullptr; }

// Meant for functions that return a system string through a pointer. The old text is released
// first so that overwriting the pointer does not leak it, which also means that merely taking the
// address empties the string.
unsigned short** CQelString::operator&() {
    if (!m_pBody) return nullptr;
    TakeSysString(nullptr);
    return &m_pBody->m_bstr;
}

// The string now owns `systemString` and will free it with SysFreeString, so no other kind of
// memory may be passed. Without a body nothing is taken and the caller remains the owner.
CQelString& CQelString::Attach(unsigned short* systemString) {
    if (m_pBody) TakeSysString(systemString);
    return *this;
}

// The caller becomes the owner and must release the result with SysFreeString. The string itself
// stays usable and is null afterwards.
unsigned short* CQelString::Detach() {
    if (!m_pBody) return nullptr;
    BSTR text = m_pBody->m_bstr;
    m_pBody->m_bstr = nullptr;
    return text;
}

// The way to get the address of the object itself, as operator& is overloaded and yields the
// address of the text pointer.
CQelString* CQelString::GetAddr() { return this; }

unsigned short* CQelString::GetCopy() const { return CopySysString(SysText()); }

// The result comes from malloc and must be released with free, not SysFreeString. Null means
// either an empty string or a failed allocation; CopyToWSTR tests for emptiness first to keep the
// two apart.
unsigned short* CQelString::GetCopyWSTR() const {
    unsigned int length = GetLength();
    if (length == 0) return nullptr;
    std::size_t bytes = (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, SysText(), bytes);
    return copy;
}

long CQelString::CopyTo(CQelString& target) const {
    if (!m_pBody) return win::E_FAIL;
    return target.Copy(*this);
}

long CQelString::CopyTo(unsigned short** target) const {
    if (!m_pBody) return win::E_FAIL;
    if (!target) return win::E_INVALIDARG;
    BSTR own = m_pBody->m_bstr;
    // A null string succeeds without writing to the target, so the caller should set it
    // beforehand. What the target held before is not freed on any path.
    if (!own) return win::S_OK;
    if (*target == own) return win::E_INVALIDARG;
    BSTR copy = CopySysString(own);
    if (!copy) return win::E_OUTOFMEMORY;
    *target = copy;
    return win::S_OK;
}

long CQelString::CopyToWSTR(unsigned short** target) const {
    if (!m_pBody) return win::E_FAIL;
    if (!target || *target == m_pBody->m_bstr) return win::E_INVALIDARG;
    if (IsEmpty()) {
        *target = nullptr;
        return win::S_OK;
    }
    WCHAR* copy = GetCopyWSTR();
    if (!copy) return win::E_OUTOFMEMORY;
    *target = copy;
    return win::S_OK;
}

long CQelString::CopyToWSTR(unsigned short* buffer, unsigned int size) const {
    if (!m_pBody) return win::E_FAIL;
    if (!buffer || size == 0) return win::E_INVALIDARG;
    unsigned int length = GetLength();
    if (length == 0) {
        buffer[0] = 0;
        return win::S_OK;
    }
    // length + 1 copies the terminator too; it cannot overflow (kMaxChars).
    unsigned int count = length + 1 < size ? length + 1 : size;
    std::memcpy(buffer, m_pBody->m_bstr, count * sizeof(WCHAR));
    if (size < length + 1) buffer[size - 1] = 0;
    return win::S_OK;
}

// `size` counts bytes. Text that does not fit is cut at a whole character, and the call still
// returns S_OK.
long CQelString::CopyToTSTR(char* buffer, unsigned int size) const {
    if (!m_pBody) return win::E_FAIL;
    if (!buffer || size == 0) return win::E_INVALIDARG;
    BSTR text = m_pBody->m_bstr;
    if (!text || win::SysStringLen(text) == 0) {
        buffer[0] = 0;
        return win::S_OK;
    }
    WriteAnsi(text, static_cast<unsigned int>(win::wcslen(text)), buffer, size);
    return win::S_OK;
}

long CQelString::CopyTo(char** target) const {
    if (!m_pBody) return win::E_FAIL;
    if (!target) return win::S_OK;
    // Two bytes a character, or more when the code page needs more.
    std::size_t size = 2 * static_cast<std::size_t>(GetLength()) + 2;
    // Five characters reserve 12 bytes. If the code page needs three bytes for each, needed is 15
    // and the size grows to 16, terminator included.
    if (BSTR text = m_pBody->m_bstr) {
        std::size_t units = win::wcslen(text);
        int needed = units ? AnsiBytes(text, static_cast<unsigned int>(units)) : 0;
        if (needed > 0 && static_cast<std::size_t>(needed) + 1 > size) size = static_cast<std::size_t>(needed) + 1;
    }
    if (size > UINT_MAX) return win::E_OUTOFMEMORY;
    // The buffer comes from operator new, so the caller has to release it with operator delete,
    // unlike the malloc result of GetCopyWSTR.
    auto* buffer = static_cast<char*>(::operator new(size, std::nothrow));
    if (!buffer) return win::E_OUTOFMEMORY;
    *target = buffer;
    return CopyToTSTR(buffer, static_cast<unsigned int>(size));
}

// Copies the counted length including zeros inside, while AsCString stops at the first zero. The
// result is the number of 16-bit characters, not of bytes in the target.
unsigned int CQelString::CopyTo(CString& target) const {
    if (!m_pBody) return 0;
    unsigned int length = GetLength();
    target = length ? CString(m_pBody->m_bstr, static_cast<int>(length)) : CString();
    return length;
}

CString CQelString::AsCString() const {
    BSTR text = SysText();
    return text ? CString(text) : CString();
}

CString CQelString::MakeString(unsigned short* text) { return text ? CString(text) : CString(); }

// The pointer refers to a ring slot, not to this string: later changes to the string do not show
// in it, and it lasts only until the slot is reused.
CQelString::operator const char*() const {
    if (!m_pBody) return nullptr;
    return RingView(static_cast<const unsigned short*>(*this)).GetString();
}

CQelString::operator const CString&() const {
    if (!m_pBody) return EmptyCString();
    return RingView(static_cast<const unsigned short*>(*this));
}

// ---------------------------------------------------------------------------
// Characters

unsigned short CQelString::GetAt(unsigned int index) const { return index < GetLength() ? m_pBody->m_bstr[index] : 0; }

long CQelString::SetAt(unsigned int index, unsigned short c) {
    if (!m_pBody) return win::E_FAIL;
    if (index >= GetLength()) return win::E_INVALIDARG;
    // Storing a zero shortens the visible text but not the counted length, so GetLength stays the
    // same.
    m_pBody->m_bstr[index] = c;
    return win::S_OK;
}

unsigned short CQelString::operator[](int index) const {
    return index < 0 ? 0 : GetAt(static_cast<unsigned int>(index));
}

unsigned short CQelString::operator[](unsigned int index) const { return GetAt(index); }

unsigned short& CQelString::operator[](int index) {
    if (index >= 0) return (*this)[static_cast<unsigned int>(index)];
    // Reset on every use, so a value written through an earlier out-of-range reference is not read
    // back as a character.
    g_scratch = 0;
    return g_scratch;
}

unsigned short& CQelString::operator[](unsigned int index) {
    if (index < GetLength()) return m_pBody->m_bstr[index];
    g_scratch = 0;
    return g_scratch;
}

// ---------------------------------------------------------------------------
// Comparison

int CQelString::Compare(const unsigned short* text, int count) const {
    if (!m_pBody) return -1;
    const WCHAR* own = m_pBody->m_bstr;
    if (own == text || !own || !text) return CompareTexts(own, text, count, win::wcscmp, win::wcsncmp);
    // By code unit up to the first difference or the first zero of either
    // text (`text` is never read past its terminator). Without a count the
    // own terminator ends the loop at the latest, so it needs no bound.
    std::size_t n = 0;
    auto ends = [own, text](std::size_t at) { return own[at] != text[at] || own[at] == 0; };
    if (count < 0) {
        for (;; n += 4) {
            if (ends(n)) break;
            if (ends(n + 1)) {
                n += 1;
                break;
            }
            if (ends(n + 2)) {
                n += 2;
                break;
            }
            if (ends(n + 3)) {
                n += 3;
                break;
            }
        }
    } else {
        const auto limit = static_cast<std::size_t>(count);
        while (n < limit && !ends(n)) ++n;
        if (n == limit) return 0;
    }
    return own[n] == text[n] ? 0 : (own[n] < text[n] ? -1 : 1);
}

int CQelString::CompareNoCase(const unsigned short* text, int count) const {
    if (!m_pBody) return -1;
    return CompareTexts(m_pBody->m_bstr, text, count, win::_wcsicmp, win::_wcsnicmp);
}

int CQelString::Collate(const unsigned short* text, int count) const {
    if (!m_pBody) return -1;
    return CompareTexts(m_pBody->m_bstr, text, count, win::wcscoll, win::_wcsncoll);
}

int CQelString::CollateNoCase(const unsigned short* text, int count) const {
    if (!m_pBody) return -1;
    return CompareTexts(m_pBody->m_bstr, text, count, win::_wcsicoll, win::_wcsnicoll);
}

// A null `text` counts as the empty text, which begins every string.
bool CQelString::BeginsWith(const unsigned short* text) const {
    if (!m_pBody) return false;
    if (!text) text = kEmptyText;
    // Counting only the characters of `text` makes the rest of the string irrelevant. A shorter
    // string fails at its own terminator: "ab" against "abc" differs at index 2.
    return Compare(text, static_cast<int>(win::wcslen(text))) == 0;
}

bool CQelString::BeginsWithNoCase(const unsigned short* text) const {
    if (!m_pBody) return false;
    if (!text) text = kEmptyText;
    return CompareNoCase(text, static_cast<int>(win::wcslen(text))) == 0;
}

bool CQelString::EndsWith(const unsigned short* text) const {
    return m_pBody && EndsWithText(m_pBody->m_bstr, text, win::wcscmp);
}

bool CQelString::EndsWithNoCase(const unsigned short* text) const {
    return m_pBody && EndsWithText(m_pBody->m_bstr, text, win::_wcsicmp);
}

// Null and the empty text are equal here, matching the rule in CompareTexts. IsLess and IsGreater
// follow it as well, so null is below every non-empty text and nothing is below null.
bool CQelString::IsEqual(const unsigned short* a, const unsigned short* b) {
    if (a == b) return true;
    if (!a) return b[0] == 0;
    if (!b) return a[0] == 0;
    return win::wcscmp(a, b) == 0;
}

bool CQelString::IsLess(const unsigned short* a, const unsigned short* b) {
    if (a == b) return false;
    if (!a) return b[0] != 0;
    if (!b) return false;
    return win::wcscmp(a, b) < 0;
}

bool CQelString::IsGreater(const unsigned short* a, const unsigned short* b) {
    if (a == b) return false;
    if (!b) return a[0] != 0;
    if (!a) return false;
    return win::wcscmp(a, b) > 0;
}

bool CQelString::IsEqual(const CQelString& a, const CString& b) {
    if (!a.m_pBody) return false;
    unsigned int length = a.GetLength();
    auto bytes = static_cast<unsigned int>(b.GetLength());
    // One byte is one character only in a single-byte code page; otherwise
    // the lengths can be compared only after the conversion.
    if (win::IsSingleByteCodePage(win::GetACP()) && length != bytes) return false;
    if (length == 0 || bytes == 0) return length == bytes;
    if (AnsiUnits(b.GetString(), bytes) != length) return false;
    std::vector<WCHAR> converted(length);
    ConvertAnsi(b.GetString(), bytes, converted.data(), length);
    // Compares all counted characters, so zeros inside the texts take part, unlike in the
    // comparisons that stop at the first zero.
    return std::memcmp(converted.data(), a.m_pBody->m_bstr, length * sizeof(WCHAR)) == 0;
}

bool CQelString::IsEqual(const CQelString& a, const CQelString& b) {
    // Two strings without a body are not equal to each other, although two null strings are.
    if (!a.m_pBody || !b.m_pBody) return false;
    return IsEqual(a.m_pBody->m_bstr, b.m_pBody->m_bstr);
}

// ---------------------------------------------------------------------------
// Searching

int CQelString::Find(unsigned short c, int start) const {
    if (start < 0) start = 0;
    const unsigned int length = GetLength();
    if (static_cast<unsigned int>(start) >= length) return -1;
    // Up to the first zero: the terminator ends the range at the latest.
    const WCHAR* own = m_pBody->m_bstr;
    // The range includes the terminator, so the search always stops on a real element and `found`
    // can be read without an end test. Searching for the character 0 therefore gives the index of
    // the first zero from `start` on.
    const WCHAR* found = std::find_if(own + start, own + length + 1, [c](WCHAR x) { return x == c || x == 0; });
    return *found == c ? static_cast<int>(found - own) : -1;
}

int CQelString::Find(const unsigned short* text, int start) const {
    const unsigned int length = GetLength();
    if (length == 0 || !text || !text[0]) return -1;
    if (start < 0) start = 0;
    if (static_cast<unsigned int>(start) > length) return -1;
    // The text is seen up to its first zero.
    const WCHAR* own = m_pBody->m_bstr;
    if (length <= kShortText) {
        // One pass, without lengths: the own terminator (or a zero before
        // it) ends the search, and a piece matches where `text` ends.
        for (int i = 0; i < start; ++i)
            if (!own[i]) return -1;
        for (auto i = static_cast<unsigned int>(start); own[i]; ++i) {
            if (own[i] != text[0]) continue;
            unsigned int j = 1;
            while (text[j] && own[i + j] == text[j]) ++j;
            if (!text[j]) return static_cast<int>(i);
        }
        return -1;
    }
    const WCHAR* end = own + TextLength(own);
    const WCHAR* from = own + start;
    if (from >= end) return -1;
    const WCHAR* found = std::search(from, end, text, text + win::wcslen(text));
    return found != end ? static_cast<int>(found - own) : -1;
}

int CQelString::FindOneOf(const unsigned short* set) const {
    if (GetLength() == 0 || !set || !set[0]) return -1;
    const WCHAR* own = m_pBody->m_bstr;
    const WCHAR* found = win::wcspbrk(own, set);
    return found ? static_cast<int>(found - own) : -1;
}

int CQelString::ReverseFind(unsigned short c) const {
    const WCHAR* own = SysText();
    if (!own) return -1;
    // The terminator takes part in this search, so looking for 0 gives the length of the visible
    // text instead of -1.
    const WCHAR* found = win::wcsrchr(own, c);
    return found ? static_cast<int>(found - own) : -1;
}

// ---------------------------------------------------------------------------
// Substrings

CQelString CQelString::Mid(unsigned int start, unsigned int count) const {
    unsigned int length = GetLength();
    if (start >= length) return CQelString(kEmptyText);
    // Compared by subtraction so that a huge `count` cannot overflow start + count. With length 5,
    // start 3 and count 10 the count becomes 2.
    if (count > length - start) count = length - start;
    const WCHAR* from = m_pBody->m_bstr + start;
    // The piece ends at the first zero inside it, so the result can be shorter than `count`.
    return CQelString(from, static_cast<unsigned int>(win::wcsnlen(from, count)));
}

CQelString CQelString::Mid(unsigned int start) const {
    unsigned int length = GetLength();
    return Mid(start, start < length ? length - start : 0);
}

CQelString CQelString::Left(unsigned int count) const { return Mid(0, count); }

CQelString CQelString::Right(unsigned int count) const {
    unsigned int length = GetLength();
    // For length 5 and count 2 this is Mid(3, 2). A count at or above the length takes the whole
    // text, which also keeps the subtraction from wrapping.
    return count < length ? Mid(length - count, count) : Mid(0, length);
}

// ---------------------------------------------------------------------------
// Numbers. Text of an invalid radix leaves the string as it is.

CQelString& CQelString::FromInt(int value, int radix) {
    // Radix 2 is the longest case: 32 digits and the terminator. The 64-bit versions need 65 for
    // the same reason.
    WCHAR text[33];
    if (ValidRadix(radix)) Copy(win::_itow(value, text, radix), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromLong(long value, int radix) {
    WCHAR text[33];
    if (ValidRadix(radix)) Copy(win::_ltow(static_cast<win::LONG>(value), text, radix), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromUInt(unsigned int value, int radix) {
    WCHAR text[33];
    if (ValidRadix(radix)) Copy(win::_ultow(value, text, radix), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromULong(unsigned long value, int radix) {
    WCHAR text[33];
    if (ValidRadix(radix)) Copy(win::_ultow(static_cast<win::ULONG>(value), text, radix), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromInt64(long long value, int radix) {
    WCHAR text[65];
    if (ValidRadix(radix)) Copy(win::_i64tow(value, text, radix), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromUInt64(unsigned long long value, int radix) {
    WCHAR text[65];
    if (ValidRadix(radix)) Copy(win::_ui64tow(value, text, radix), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromChar(unsigned short c) {
    Copy(&c, 1u);
    return *this;
}

CQelString& CQelString::FromBool(bool value) {
    Copy(value ? QelW(u"1") : QelW(u"0"), kToFirstZero);
    return *this;
}

CQelString& CQelString::FromDouble(double value) {
    // Enough for "%f" of the largest double (309 digits, sign, six decimals).
    WCHAR text[352];
    if (win::swprintf_s(text, std::size(text), QelW(u"%f"), value) >= 0) Copy(text, kToFirstZero);
    return *this;
}

int CQelString::AsInt(int base) const { return static_cast<int>(AsLong(base)); }

long CQelString::AsLong(int base) const { return GetLength() ? win::wcstol(m_pBody->m_bstr, nullptr, base) : 0; }

unsigned int CQelString::AsUInt(int base) const { return static_cast<unsigned int>(AsULong(base)); }

unsigned long CQelString::AsULong(int base) const {
    return GetLength() ? win::wcstoul(m_pBody->m_bstr, nullptr, base) : 0;
}

long long CQelString::AsInt64() const { return GetLength() ? win::_wtoi64(m_pBody->m_bstr) : 0; }

// An unsigned parse: the same bits as AsInt64 wherever that does not
// overflow ("-1" gives all bits set), and the values above the signed
// range read as themselves instead of saturating at the signed maximum.
unsigned long long CQelString::AsUInt64() const {
    return GetLength() ? win::_wcstoui64(m_pBody->m_bstr, nullptr, 10) : 0;
}

float CQelString::AsFloat() const { return static_cast<float>(AsDouble()); }

double CQelString::AsDouble() const { return GetLength() ? win::wcstod(m_pBody->m_bstr, nullptr) : 0.0; }

// True only for "1" or "TRUE" in any case; other text such as "2" or "yes" is false. The default
// applies just to a null or empty string, not to text that is not understood, and without a body
// the result is false whatever the default.
bool CQelString::AsBool(bool defaultValue) const {
    if (!m_pBody) return false;
    if (GetLength() == 0) return defaultValue;
    const WCHAR* text = m_pBody->m_bstr;
    if (win::wcscmp(text, QelW(u"1")) == 0) return true;
    return GetLength() == 4 && win::_wcsicmp(text, QelW(u"TRUE")) == 0;
}

// ---------------------------------------------------------------------------
// CQelStringRef

CQelStringRef::operator const unsigned short*() const noexcept {
    // Gives the same view as the const conversion of CQelString: null only without a body, the
    // empty text for a null string.
    if (!m_pBody) return nullptr;
    return m_pBody->m_bstr ? m_pBody->m_bstr : kEmptyText;
}

// The counted length, zeros inside included; 0 for a missing body as well as for a null string.
unsigned int CQelStringRef::GetLength() const noexcept {
    return m_pBody && m_pBody->m_bstr ? win::SysStringLen(m_pBody->m_bstr) : 0;
}
