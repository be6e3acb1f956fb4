// 16-bit text helpers shared by the tests: literals as the platform's
// WCHAR/unsigned short pointers and back to std::u16string for assertions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qeltest {

// A u"" literal as the platform's 16-bit text pointer.
inline const unsigned short* W(const char16_t* text) { return reinterpret_cast<const unsigned short*>(text); }

// A zero-terminated 16-bit text (null gives empty) as std::u16string.
inline std::u16string U(const unsigned short* text) {
    std::u16string s;
    for (; text && *text; ++text) s += static_cast<char16_t>(*text);
    return s;
}

// The first n units of a 16-bit text, zeros included.
inline std::u16string U(const unsigned short* text, std::size_t n) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

// A writable, zero-terminated copy of a 16-bit text.
inline std::vector<unsigned short> Buffer(std::u16string_view s) {
    std::vector<unsigned short> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// ASCII/Latin-1 bytes widened unit by unit.
inline std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w += static_cast<char16_t>(c);
    return w;
}

} // namespace qeltest
