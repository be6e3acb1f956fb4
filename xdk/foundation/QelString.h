// CQelString: the wide text type of the library.
//
// A CQelString owns one heap body (Qel::CQelBSTR) which owns one OLE
// Automation system string of 16-bit characters. The string is in one of
// three states: null (no system string), empty (a system string of length
// 0) or text. Copies are always deep, and copying a null string gives an
// empty one; only the members taking a raw text pointer produce a null
// string from a null pointer.
//
// 8-bit text is always in the ANSI code page. The 8-bit views
// (operator const char*, operator const CString&) come from a process-wide
// ring of 256 slots: a view stays valid until 256 further views have been
// taken anywhere in the process.
//
// Members returning `long` return a 32-bit result code (S_OK, E_INVALIDARG,
// E_OUTOFMEMORY, E_FAIL for a string without body, or a platform code).
// Lengths and indexes count 16-bit units; 0xFFFFFFFF as a length means
// "up to the first zero character".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <vector>

#include "foundation/QelExport.h"
#include "qelplat/bstr.h"
#include "qelplat/cstring.h"
#include "qelplat/guid.h"
#include "qelplat/types.h"
#include "qelplat/variant.h"

#include "foundation/QelExport.h"

// The library's public signatures use these platform names unqualified.
using win::_GUID;
using win::CString;
using win::VARIANT;

// 16-bit text from a char16_t literal: QelW(u"Name").
inline const unsigned short* QelW(const char16_t* text) noexcept {
    return reinterpret_cast<const unsigned short*>(text);
}

namespace Qel {

// The string body: owns exactly one system string (or none). Also used on
// its own for the library's global string constants.
class QEL_XDK_API CQelBSTR {
public:
    CQelBSTR() noexcept : m_bstr(nullptr) {}
    // A copy of `text` up to its first zero; null gives no system string.
    explicit CQelBSTR(const unsigned short* text);
    // `length` characters of `text` (zeros included).
    CQelBSTR(const unsigned short* text, unsigned int length);
    // Deep copies: a body never shares its system string.
    CQelBSTR(const CQelBSTR& other);
    CQelBSTR& operator=(const CQelBSTR& other);
    // Releases the system string; leaves the thread's last error as it was.
    virtual ~CQelBSTR();

    // Bodies come from the library's allocation (std::bad_alloc on
    // failure); freed bodies are kept per thread for the next strings.
    QEL_XDK_API static void* operator new(std::size_t size);
    QEL_XDK_API static void operator delete(void* block, std::size_t size) noexcept;

    // The system string (may be null).
    operator const unsigned short*() const noexcept { return m_bstr; }

    unsigned short* m_bstr;
};

} // namespace Qel

class CQelStringRef;
class CQelPtrString;
class CQelPath;
class CQelType;
namespace win {
class IStream;
}
using win::IStream;

class QEL_XDK_API CQelString {
public:
    // --- construction ---
    CQelString();                             // null
    explicit CQelString(unsigned int length); // `length` unset characters
    CQelString(const unsigned short* text);   // null for null, else up to the first zero
    CQelString(const unsigned short* text, unsigned int length);
    CQelString(const unsigned short* text, bool isSystemString);
    CQelString(const char* text);                      // ANSI text; null for null
    CQelString(const char* text, unsigned int length); // null for null or length 0
    CQelString(const CQelString& other);               // null other gives empty
    CQelString(const _GUID& guid);                     // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    CQelString(char c);
    CQelString(unsigned short c);
    CQelString(const CString& text);
    ~CQelString();

    // --- assignment and copying ---
    long Copy(const unsigned short* text, unsigned int length);
    long Copy(const unsigned short* text);
    long Copy(const unsigned short* text, bool isSystemString);
    long Copy(const CQelString& other);
    long Copy(const char* text, int length);
    long Copy(const char* text);
    long Copy(const CString& text);
    long Copy(const VARIANT& value);

    CQelString& operator=(const CQelString& other);
    CQelString& operator=(const CQelStringRef& other);
    CQelString& operator=(const unsigned short* text);
    CQelString& operator=(unsigned short* text);
    CQelString& operator=(const char* text);
    CQelString& operator=(char* text);
    CQelString& operator=(const CString& text);
    CQelString& operator=(char c);
    CQelString& operator=(unsigned short c);
    CQelString& operator=(const CQelPath& path); // the path's text
    CQelString& operator=(const CQelType& type); // the type path

    long Alloc(unsigned int length);
    void Free();

    // --- appending (in place while the text has room; it grows by doubling) ---
    long Append(const unsigned short* text, unsigned int length);
    long Append(const unsigned short* text);
    long Append(const unsigned short* text, bool isSystemString);
    long Append(const CQelString& other);
    long Append(const char* text, unsigned int length = 0xFFFFFFFFu);
    long Append(const CString& text);
    long Append(char c);
    long Append(unsigned short c);

    CQelString& operator+=(const CQelString& other);
    CQelString& operator+=(const unsigned short* text);
    CQelString& operator+=(unsigned short* text);
    CQelString& operator+=(const char* text);
    CQelString& operator+=(char* text);
    CQelString& operator+=(char c);
    CQelString& operator+=(unsigned short c);
    CQelString& operator+=(const CString& text);
    CQelString& operator+=(const CQelPath& path);
    CQelString& operator+=(const CQelType& type);

    // --- access and ownership of the system string ---
    unsigned int GetLength() const;
    bool IsEmpty() const;
    bool IsNull() const;
    bool operator!() const;
    unsigned short* GetBSTR() const;
    operator unsigned short*() const;
    // The text; the empty text for a null string (inline: every comparison
    // and search with a string argument asks).
    operator const unsigned short*() const noexcept {
        if (!m_pBody) return nullptr;
        return m_pBody->m_bstr ? m_pBody->m_bstr : QelW(u"");
    }
    unsigned short** GetBSTRPtr();
    // Releases the system string and returns the address of the (now null)
    // pointer, for receiving an out argument. Use GetAddr() for `this`.
    unsigned short** operator&();
    CQelString& Attach(unsigned short* systemString);
    unsigned short* Detach();
    CQelString* GetAddr();

    unsigned short* GetCopy() const;     // system string; SysFreeString
    unsigned short* GetCopyWSTR() const; // C heap; free()
    long CopyTo(CQelString& target) const;
    long CopyTo(unsigned short** target) const;
    long CopyToWSTR(unsigned short** target) const;
    long CopyToWSTR(unsigned short* buffer, unsigned int size) const;
    long CopyToTSTR(char* buffer, unsigned int size) const;
    long CopyTo(char** target) const; // operator new; operator delete
    unsigned int CopyTo(CString& target) const;
    CString AsCString() const;
    static CString MakeString(unsigned short* text);

    operator const char*() const;    // ring view
    operator const CString&() const; // ring slot

    // --- characters ---
    unsigned short GetAt(unsigned int index) const;
    long SetAt(unsigned int index, unsigned short c);
    unsigned short operator[](int index) const;
    unsigned short operator[](unsigned int index) const;
    // Outside the string: a scratch character that belongs to no string.
    unsigned short& operator[](int index);
    unsigned short& operator[](unsigned int index);

    // --- comparison (count < 0: whole texts) ---
    int Compare(const unsigned short* text, int count = -1) const;
    int CompareNoCase(const unsigned short* text, int count = -1) const;
    int Collate(const unsigned short* text, int count = -1) const;
    int CollateNoCase(const unsigned short* text, int count = -1) const;
    bool BeginsWith(const unsigned short* text) const;
    bool BeginsWithNoCase(const unsigned short* text) const;
    bool EndsWith(const unsigned short* text) const;
    bool EndsWithNoCase(const unsigned short* text) const;

    static bool IsEqual(const unsigned short* a, const unsigned short* b);
    static bool IsLess(const unsigned short* a, const unsigned short* b);
    static bool IsGreater(const unsigned short* a, const unsigned short* b);
    static bool IsEqual(const CQelString& a, const CString& b);
    // Two strings: by code unit, as IsEqual of their texts.
    static bool IsEqual(const CQelString& a, const CQelString& b);

    // --- searching (-1: not found) ---
    int Find(unsigned short c, int start = 0) const;
    int Find(const unsigned short* text, int start = 0) const;
    int FindOneOf(const unsigned short* set) const;
    int ReverseFind(unsigned short c) const;

    // --- substrings (never null; end at the first zero extracted) ---
    CQelString Mid(unsigned int start, unsigned int count) const;
    CQelString Mid(unsigned int start) const;
    CQelString Left(unsigned int count) const;
    CQelString Right(unsigned int count) const;

    // --- numbers ---
    CQelString& FromInt(int value, int radix = 10);
    CQelString& FromLong(long value, int radix = 10);
    CQelString& FromUInt(unsigned int value, int radix = 10);
    CQelString& FromULong(unsigned long value, int radix = 10);
    CQelString& FromInt64(long long value, int radix = 10);
    CQelString& FromUInt64(unsigned long long value, int radix = 10);
    CQelString& FromChar(unsigned short c);
    CQelString& FromBool(bool value);
    CQelString& FromDouble(double value);

    int AsInt(int base = 10) const;
    long AsLong(int base = 10) const;
    unsigned int AsUInt(int base = 10) const;
    unsigned long AsULong(int base = 10) const;
    long long AsInt64() const;
    unsigned long long AsUInt64() const;
    float AsFloat() const;
    double AsDouble() const;
    bool AsBool(bool defaultValue = false) const;

    // --- editing and formatting (QelStringEdit.cpp) ---
    // Members that shorten the text work in place (they write the new
    // terminator and length, never allocate); members that lengthen it
    // make a new system string of the exact new length. Counting members
    // return -1 for a string without body.

    // Trims see the text up to its first zero; a null or empty set does
    // nothing. Trimming everything leaves the empty string, not null.
    void TrimLeft(); // C runtime white space
    void TrimLeft(unsigned short c);
    void TrimLeft(const unsigned short* set);
    void TrimRight();
    void TrimRight(unsigned short c);
    void TrimRight(const unsigned short* set);
    // Over the counted text; the number of characters or occurrences removed.
    int Remove(unsigned short c);
    int Remove(const CQelString& text, bool flag); // non-overlapping, left to right
    int RemoveAll(const CQelString& characters);
    int Replace(unsigned short from, unsigned short to);
    // Text replacement, left to right, never searching inserted text again.
    // 0 (nothing done) for null or empty `from` or `to`. The texts may lie
    // inside the string itself.
    int Replace(const unsigned short* from, const unsigned short* to);
    // Insert before `index` clamped to 0 ... length; the new length, the
    // current one when there is nothing to insert, -1 when the new system
    // string cannot be made (the string is then unchanged). `text` may lie
    // inside the string itself.
    int Insert(int index, unsigned short c);
    int Insert(int index, const unsigned short* text);
    int Delete(int index, int count); // characters removed
    long MakeLower();
    long MakeUpper();

    // printf-style formatting with the C runtime's wide meaning of the
    // conversions ("%s" 16-bit text, "%S" 8-bit text, "%I64d" 64-bit,
    // "%ld" 32-bit). E_INVALIDARG for a null, empty or unsupported format
    // (string unchanged); an empty result leaves the string null. The
    // arguments may point into the string itself.
    long FormatV(const unsigned short* format, std::va_list arguments);
    CQelString& Format(const unsigned short* format, ...);

    // Characters that names may not hold become "%XX" (and leading and
    // trailing blanks "%20"); the resolving members decode them again.
    long EscapeStdCodes(CQelString& target) const;
    CQelString EscapeStdCodes() const;
    long ResolveStdCodeEscapes(CQelString& target) const;
    CQelString ResolveStdCodeEscapes() const;

    // The value of the digits that end the text and where they begin;
    // 0 and the length when the text does not end in a digit.
    int GetSuffixNumber(unsigned int& position) const;
    // Non-empty pieces of the counted text between separators, appended to
    // `parts`; the number appended.
    unsigned int Split(std::vector<CQelString>& parts, unsigned short separator) const;
    // Views of the pieces between any of `separators` (empty: the whole
    // text); valid while this string lives unchanged.
    int Split(std::vector<CQelPtrString>& parts, const CQelString& separators) const;
    // "L1,L2,...<separator><data>": the data cut into pieces of the given
    // lengths ("3,2|abcde" gives "abc" and "de").
    int SplitStringStructure(std::vector<CQelString>& parts, unsigned short separator) const;

    // Record: 32-bit little-endian byte count (2 x length + 2, 0 for null),
    // then the characters and the terminator. ReadFromStream changes the
    // string only when a whole valid record was read (a null record leaves
    // it as it is).
    long WriteToStream(IStream* stream) const;
    long ReadFromStream(IStream* stream);

    // A C runtime date text "Wed Jan 02 02:03:55 1980" (24 characters) as
    // seconds since 1970-01-01 UTC, read as local time; 0 when it does not
    // parse or does not fit 32 bits.
    long GetTimeFromCTime() const;
    // --- end of editing and formatting ---

private:
    friend class CQelStringRef;

    // The system string, null for a null string or a missing body.
    unsigned short* SysText() const noexcept { return m_pBody ? m_pBody->m_bstr : nullptr; }
    // Releases the current system string and stores `fresh` (body required).
    void TakeSysString(unsigned short* fresh) noexcept;
    // Converts `byteCount` ANSI bytes and appends them to the text.
    long AppendAnsi(const char* text, unsigned int byteCount);
    // Append of 16-bit text but for the short piece that fits (inline below).
    long AppendOther(const unsigned short* text, unsigned int length);
    long CopyAnsi(const char* text, unsigned int byteCount);

    Qel::CQelBSTR* m_pBody;
};

// The common append inline, with nothing to save: a piece of up to eight
// characters that fits the block, read whole before it is written (so it
// may be part of the string itself). The count before the text and the
// room in the block's header are the platform's layout (qelplat/bstr.h).
inline long CQelString::Append(const unsigned short* text, unsigned int length) {
    constexpr unsigned int kShortPiece = 8;
    if (m_pBody && text && length - 1u < kShortPiece) {
        if (unsigned short* own = m_pBody->m_bstr) {
            unsigned int bytes;
            __builtin_memcpy(&bytes, reinterpret_cast<const unsigned char*>(own) - sizeof bytes, sizeof bytes);
            const unsigned int units = bytes / 2u;
            if (length <= (win::SysStringRoomBytes(own) - units * 2u) / 2u) {
                unsigned short* dest = own + units;
                if (length >= 4) {
                    unsigned long long head, tail;
                    __builtin_memcpy(&head, text, sizeof head);
                    __builtin_memcpy(&tail, text + length - 4, sizeof tail);
                    __builtin_memcpy(dest, &head, sizeof head);
                    __builtin_memcpy(dest + length - 4, &tail, sizeof tail);
                } else {
                    const unsigned short first = text[0], middle = text[length / 2], last = text[length - 1];
                    dest[0] = first;
                    dest[length / 2] = middle;
                    dest[length - 1] = last;
                }
                bytes = (units + length) * 2u;
                __builtin_memcpy(reinterpret_cast<unsigned char*>(own) - sizeof bytes, &bytes, sizeof bytes);
                own[units + length] = 0;
                return 0; // S_OK
            }
        }
    }
    return AppendOther(text, length);
}

// A view of one piece of a split string: the first character and one past
// the last, pointing into the text of the string that was split.
class QEL_XDK_API CQelPtrString {
public:
    CQelPtrString() noexcept : m_pStart(nullptr), m_pEnd(nullptr) {}
    CQelPtrString(const unsigned short* start, const unsigned short* end) noexcept : m_pStart(start), m_pEnd(end) {}

    unsigned int GetLength() const noexcept { return static_cast<unsigned int>(m_pEnd - m_pStart); }
    // A string of the piece's characters.
    CQelString AsString() const { return CQelString(m_pStart, GetLength()); }

    const unsigned short* m_pStart;
    const unsigned short* m_pEnd;
};

// A new string formatted as CQelString::FormatV does; the empty string
// (never null) when the result is empty or formatting fails.
QEL_XDK_API CQelString QelFormatString(const unsigned short* format, ...);

// A second string type with the single-pointer representation of
// CQelString: it refers to the body of an existing string, which must
// outlive it. Assigning it to a CQelString copies like a CQelString.
class QEL_XDK_API CQelStringRef {
public:
    CQelStringRef(const CQelString& text) noexcept : m_pBody(text.m_pBody) {}

    // The text; the empty text for a null string, null without a body.
    operator const unsigned short*() const noexcept;
    unsigned int GetLength() const noexcept;
    bool IsNull() const noexcept { return !m_pBody || !m_pBody->m_bstr; }

private:
    friend class CQelString;
    Qel::CQelBSTR* m_pBody;
};
