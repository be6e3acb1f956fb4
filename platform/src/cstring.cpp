/*
 * Implements a string class that stores 8-bit text in m_text and converts 16-bit input to the
 * active code page on construction and assignment. Null pointers are taken as empty text. Direct
 * writing goes through GetBuffer, followed by ReleaseBuffer to settle the length.
 */
#include "qelplat/cstring.h"

#include <cstring>

#include "qelplat/codepage.h"

namespace win {
namespace {

std::string Narrow(const WCHAR* text, int length) {
    std::string out;
    if (!text || length <= 0) return out;
    // The first conversion only measures, the second fills a buffer of exactly that size. With an
    // explicit length no terminator is counted.
    const int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return out;
    out.resize(std::size_t(needed));
    WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), needed, nullptr, nullptr);
    return out;
}

int WideLength(const WCHAR* text) {
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

} // namespace

CString::CString(const char* text) : m_text(text ? text : "") {}
CString::CString(const char* text, int byteCount)
    : m_text(text && byteCount > 0 ? std::string(text, std::size_t(byteCount)) : std::string()) {}
CString::CString(const WCHAR* text) : m_text(Narrow(text, WideLength(text))) {}
CString::CString(const WCHAR* text, int length) : m_text(Narrow(text, length)) {}
CString::CString(char c, int repeat) : m_text(repeat > 0 ? std::size_t(repeat) : 0, c) {}

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator=(const WCHAR* text) {
    m_text = Narrow(text, WideLength(text));
    return *this;
}

CString& CString::operator+=(const char* text) {
    if (text) m_text += text;
    return *this;
}

// Only grows the text, so a smaller minLength cuts nothing off. The pointer holds until the string
// is next changed.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) m_text.resize(std::size_t(minLength));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative length means up to the first zero: "abc" written into a 10-byte buffer leaves a
    // length of 3.
    if (newLength < 0) newLength = int(std::strlen(m_text.c_str()));
    if (newLength <= GetLength()) m_text.resize(std::size_t(newLength));
}

int CString::Compare(const char* text) const { return std::strcmp(m_text.c_str(), text ? text : ""); }

} // namespace win
