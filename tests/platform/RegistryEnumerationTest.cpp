// Enumeration of subkeys and values into name buffers at the edge of the
// size protocol: a buffer of exactly the name's length has no room for
// the terminator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/registry.h"

using namespace win;
using qeltest::W;

namespace {

constexpr unsigned short kUntouched = 0x5A5A;

// A key below HKCU holding one subkey and one value, both named `name`.
HKEY KeyWithEntry(const char16_t* name) {
    HKEY key = nullptr, sub = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, W(u"Enumerated"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(key, W(name), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    const DWORD data = 1;
    EXPECT_EQ(RegSetValueExW(key, W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data),
              ERROR_SUCCESS);
    return key;
}

// Calls `enumerate(buffer, &chars)` with room for `room` characters in a
// larger buffer; returns the result and checks nothing was written from
// `firstKept` on.
template <typename Char, typename F>
LSTATUS Enumerate(F enumerate, DWORD room, std::size_t firstKept, const char* what) {
    std::vector<Char> buffer(room + 8, Char(kUntouched));
    DWORD chars = room;
    const LSTATUS rc = enumerate(buffer.data(), &chars);
    for (std::size_t i = firstKept; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], Char(kUntouched)) << what << ": written at " << i;
    return rc;
}

} // namespace

TEST(RegistryEnumeration, NameBufferWithoutRoomForTheTerminatorGivesMoreData) {
    const char16_t* name = u"Caf\u00e9Name";
    HKEY key = KeyWithEntry(name);
    const DWORD wideLength = DWORD(std::u16string(name).size());
    const DWORD ansiLength = wideLength + 1; // UTF-8: the é takes two bytes
    auto keyW = [&](WCHAR* b, LPDWORD c) { return RegEnumKeyExW(key, 0, b, c, nullptr, nullptr, nullptr, nullptr); };
    auto keyA = [&](char* b, LPDWORD c) { return RegEnumKeyExA(key, 0, b, c, nullptr, nullptr, nullptr, nullptr); };
    auto valueW = [&](WCHAR* b, LPDWORD c) { return RegEnumValueW(key, 0, b, c, nullptr, nullptr, nullptr, nullptr); };
    auto valueA = [&](char* b, LPDWORD c) { return RegEnumValueA(key, 0, b, c, nullptr, nullptr, nullptr, nullptr); };
    for (DWORD extra : {0u, 1u}) {
        const LSTATUS expected = extra ? ERROR_SUCCESS : ERROR_MORE_DATA;
        // On success the name and its terminator are written, nothing more.
        const std::size_t keptW = extra ? wideLength + 1 : wideLength;
        const std::size_t keptA = extra ? ansiLength + 1 : ansiLength;
        EXPECT_EQ(Enumerate<WCHAR>(keyW, wideLength + extra, keptW, "RegEnumKeyExW"), expected);
        EXPECT_EQ(Enumerate<char>(keyA, ansiLength + extra, keptA, "RegEnumKeyExA"), expected);
        EXPECT_EQ(Enumerate<WCHAR>(valueW, wideLength + extra, keptW, "RegEnumValueW"), expected);
        EXPECT_EQ(Enumerate<char>(valueA, ansiLength + extra, keptA, "RegEnumValueA"), expected);
    }
    RegCloseKey(key);
}
