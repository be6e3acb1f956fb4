/*
 * Converts GUIDs to and from their braced 38-character text. One parser serves narrow and wide
 * input, and StringFromGUID2 widens what GuidToString prints. Printing uses upper-case digits and
 * parsing takes either case.
 */
#include "qelplat/guid.h"

#include <cstdio>

namespace win {
namespace {

// The terminator gives -1 too, which stops ParseGuid inside a short string before it reads past
// the end.
template <typename Char>
int HexValue(Char c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

template <typename Char>
bool ParseGuid(const Char* t, _GUID* guid) {
    if (!t || !guid) return false;
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static constexpr int kDashes[] = {9, 14, 19, 24};
    if (t[0] != '{') return false;
    // Bytes are collected here first, so a failed parse leaves guid unchanged.
    unsigned char bytes[16];
    int nibbles = 0;
    for (int i = 1; i < 37; ++i) {
        bool dash = false;
        for (int d : kDashes) dash = dash || d == i;
        if (dash) {
            if (t[i] != '-') return false;
            continue;
        }
        int v = HexValue(t[i]);
        if (v < 0) return false;
        // The first digit of a pair is the high half: "A1" stores 0xA0, then 0xA1.
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<unsigned char>(v << 4);
        else
            bytes[nibbles / 2] = static_cast<unsigned char>(bytes[nibbles / 2] | v);
        ++nibbles;
    }
    if (t[37] != '}' || t[38] != 0) return false;
    // Shifts make the result independent of host byte order: bytes 12 34 56 78 become 0x12345678.
    guid->Data1 =
        (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
    return true;
}

} // namespace

std::string GuidToString(const _GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

int StringFromGUID2(const _GUID& guid, WCHAR* text, int size) {
    // 38 characters and the terminator, which the returned 39 includes.
    if (!text || size < 39) return 0;
    const std::string s = GuidToString(guid);
    for (int i = 0; i < 38; ++i) text[i] = static_cast<unsigned char>(s[std::size_t(i)]);
    text[38] = 0;
    return 39;
}

bool GuidFromString(const WCHAR* text, _GUID* guid) { return ParseGuid(text, guid); }
bool GuidFromString(const char* text, _GUID* guid) { return ParseGuid(text, guid); }

} // namespace win
