// Whole-text conversions between 8-bit text of a code page and 16-bit
// text, over MultiByteToWideChar / WideCharToMultiByte: the size is asked
// first, then the text converted, so callers never write that pair out.
//
// Texts are counted (a string_view; no terminator is read or written).
// Into a container: any contiguous container of 1-byte (narrow) or 2-byte
// (wide) elements with clear/resize/data (std::string, std::u16string,
// std::vector<unsigned short>, ...); it ends up holding exactly the
// converted text, or nothing when the text cannot be converted. Into a
// caller's buffer: the length written, or -1 when the text does not fit or
// cannot be converted (the buffer may then have been written in part).
// `flags` are those of the underlying calls (MB_ERR_INVALID_CHARS, ...).
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

#include "codepage.h"
#include "export.h"
#include "types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// --- into a caller's buffer ---

inline int ToWide(UINT codePage, std::string_view text, WCHAR* dest, std::size_t destChars, DWORD flags = 0) {
    if (text.empty()) return 0;
    if (text.size() > INT_MAX || !dest || destChars == 0) return -1;
    const int room = destChars > INT_MAX ? INT_MAX : static_cast<int>(destChars);
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), dest, room);
    return n > 0 ? n : -1;
}

inline int ToNarrow(UINT codePage, std::u16string_view text, char* dest, std::size_t destBytes, DWORD flags = 0) {
    if (text.empty()) return 0;
    if (text.size() > INT_MAX || !dest || destBytes == 0) return -1;
    const int room = destBytes > INT_MAX ? INT_MAX : static_cast<int>(destBytes);
    const int n = WideCharToMultiByte(codePage, flags, reinterpret_cast<const WCHAR*>(text.data()),
                                      static_cast<int>(text.size()), dest, room, nullptr, nullptr);
    return n > 0 ? n : -1;
}

// --- into a container ---

template <class WideContainer>
bool ToWide(UINT codePage, std::string_view text, WideContainer& out, DWORD flags = 0) {
    static_assert(sizeof(*out.data()) == sizeof(WCHAR), "a container of 16-bit units");
    out.clear();
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (units <= 0) return false;
    out.resize(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(codePage, flags, text.data(), size, reinterpret_cast<WCHAR*>(out.data()), units) == units)
        return true;
    out.clear();
    return false;
}

template <class NarrowContainer>
bool ToNarrow(UINT codePage, std::u16string_view text, NarrowContainer& out, DWORD flags = 0) {
    static_assert(sizeof(*out.data()) == 1, "a container of bytes");
    out.clear();
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const auto* units = reinterpret_cast<const WCHAR*>(text.data());
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(codePage, flags, units, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    out.resize(static_cast<std::size_t>(bytes));
    if (WideCharToMultiByte(codePage, flags, units, size, reinterpret_cast<char*>(out.data()), bytes, nullptr,
                            nullptr) == bytes)
        return true;
    out.clear();
    return false;
}

// 16-bit text of the platform's type as a view (up to its first zero, or
// `length` units); null gives the empty view.
inline std::u16string_view WideView(const WCHAR* text) {
    if (!text) return {};
    std::size_t n = 0;
    while (text[n]) ++n;
    return {reinterpret_cast<const char16_t*>(text), n};
}
inline std::u16string_view WideView(const WCHAR* text, std::size_t length) {
    return text ? std::u16string_view(reinterpret_cast<const char16_t*>(text), length) : std::u16string_view();
}

} // namespace win

QEL_PLATFORM_API_END
