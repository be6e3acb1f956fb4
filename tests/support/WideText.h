// 16-bit text helpers shared by the tests: literals as the platform's
// WCHAR/unsigned short pointers and back to std::u16string for assertions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qeltest {

// A u"" literal as the platform's 16-bit text pointer.
inline const unsigned short* W(const char16_t* text) { return reinterpret_cast<const unsigned short*>(text); }

// The characters of a std::u16string (zero-terminated) as the platform's
// 16-bit text pointer, for counted calls that keep embedded zeros.
inline const unsigned short* W(const std::u16string& text) {
    return reinterpret_cast<const unsigned short*>(text.c_str());
}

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

// A zero-terminated 16-bit text (null gives empty) as UTF-8; a lone
// surrogate becomes U+FFFD.
inline std::string Utf8(const unsigned short* text) {
    std::string s;
    auto put = [&s](char32_t c, int continuationBytes, unsigned lead) {
        s += static_cast<char>(lead | (c >> (6 * continuationBytes)));
        while (continuationBytes-- > 0) s += static_cast<char>(0x80 | ((c >> (6 * continuationBytes)) & 0x3F));
    };
    for (; text && *text; ++text) {
        char32_t c = *text;
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80)
            put(c, 0, 0);
        else if (c < 0x800)
            put(c, 1, 0xC0);
        else if (c < 0x10000)
            put(c, 2, 0xE0);
        else
            put(c, 3, 0xF0);
    }
    return s;
}

// Readable form of 16-bit text for failure messages (\0 and non-ASCII as escapes).
inline std::string Show(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

} // namespace qeltest
