// The 8-bit string class of the class library: bytes in the active code
// page, length counted in bytes, always terminated, may hold zero bytes.
#pragma once

#include <string>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

class CString {
public:
    CString() = default;
    CString(const char* text);                // null gives the empty string
    CString(const char* text, int byteCount); // exactly that many bytes
    CString(const WCHAR* text);               // converted from 16-bit text up to its zero
    CString(const WCHAR* text, int length);   // `length` units converted
    CString(char c, int repeat = 1);
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(const WCHAR* text);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    operator const char*() const { return m_text.c_str(); }
    const char* GetString() const { return m_text.c_str(); }
    char GetAt(int index) const { return m_text[static_cast<std::size_t>(index)]; }
    void SetAt(int index, char c) { m_text[static_cast<std::size_t>(index)] = c; }

    // Writable buffer of at least `minLength` bytes; ReleaseBuffer(-1)
    // takes the length from the first zero byte.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(const char* text);
    CString& operator+=(char c) {
        m_text += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }

    int Compare(const char* text) const;
    bool operator==(const CString& other) const { return m_text == other.m_text; }
    bool operator==(const char* text) const { return Compare(text) == 0; }

    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

} // namespace win

QEL_PLATFORM_API_END
