// FormatMessage over the system's and the internet library's message
// tables, and the internet library's last response.
#include <gtest/gtest.h>

#include <string>

#include "WideText.h"
#include "qelplat/lasterror.h"
#include "qelplat/message.h"
#include "qelplat/resource.h"

using qeltest::Utf8;

namespace {

// Looks up message texts by number, language, room and flags in the system's table and in that of
// the internet library, and reads the library's last response. ExpectLookup runs each system case
// through the narrow and the wide function and demands the same result from both, so the tables of
// cases state an expectation once. The user's language, the last response and its mode are shared
// state that outlives a test, so the tests that change them set them back at the end.
constexpr win::DWORD kSystem = win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;

// 17 characters and the line break make 19, so the text needs 20 with its terminator; the "exactly
// fitting" case depends on this.
constexpr const char* kDenied = "Access is denied.\r\n";

// What a lookup gives: its text, or (text null) a failure with this last error.
struct Outcome {
    const char* text;
    // Read only when the text is null; a successful lookup is not held to any last error.
    win::DWORD lastError = 0;
};

// Looks the message up through both FormatMessageA and FormatMessageW into
// `size` characters of room.
void ExpectLookup(win::DWORD flags, win::DWORD id, win::DWORD language, win::DWORD size, const Outcome& expected) {
    // Both buffers hold 256 characters, so the size passed in must not be larger.
    char narrow[256] = "x";
    win::WCHAR wide[256] = {'x', 0};
    // Cleared before each of the two calls and read straight after, so neither can pass on an
    // error left by the other.
    win::SetLastError(0);
    const win::DWORD narrowLength = win::FormatMessageA(flags, nullptr, id, language, narrow, size, nullptr);
    const win::DWORD narrowError = win::GetLastError();
    win::SetLastError(0);
    const win::DWORD wideLength = win::FormatMessageW(flags, nullptr, id, language, wide, size, nullptr);
    const win::DWORD wideError = win::GetLastError();
    if (!expected.text) {
        EXPECT_EQ(narrowLength, 0u);
        EXPECT_EQ(narrowError, expected.lastError);
        EXPECT_EQ(wideLength, 0u);
        EXPECT_EQ(wideError, expected.lastError);
    } else {
        EXPECT_EQ(narrowLength, std::string(expected.text).size());
        EXPECT_STREQ(narrow, expected.text);
        // The byte count also serves as the number of wide characters, which holds only while the
        // expected texts are plain ASCII.
        EXPECT_EQ(wideLength, std::string(expected.text).size());
        EXPECT_EQ(Utf8(wide), expected.text);
    }
}

// Must not exceed the buffers in ExpectLookup.
constexpr win::DWORD kRoom = 256;

TEST(FormatMessage, SystemTexts) {
    // A COM result that wraps a Win32 error is looked up by its low 16 bits: 0x80070005 gives 5,
    // the "Access is denied." message. Message 193 keeps its %1 because inserts are ignored.
    const struct {
        const char* name;
        win::DWORD id;
        Outcome outcome;
    } numbers[] = {
        {"a Win32 number", 2, {"The system cannot find the file specified.\r\n"}},
        {"success", 0, {"The operation completed successfully.\r\n"}},
        {"a COM result", 0x80004002u, {"No such interface supported\r\n"}},
        {"a wrapped Win32 error", 0x80070005u, {kDenied}},
        {"no such message", 0x12345, {nullptr, win::ERROR_MR_MID_NOT_FOUND}},
        {"inserts kept", 193, {"%1 is not a valid Win32 application.\r\n"}},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.name);
        ExpectLookup(kSystem, c.id, 0, kRoom, c.outcome);
    }

    // "Access is denied." in the languages asked for.
    const struct {
        const char* name;
        win::DWORD language;
        Outcome outcome;
    } languages[] = {
        {"the user's language", 0x400, {kDenied}},
        {"the system's language", 0x800, {kDenied}},
        {"English (US)", 0x409, {kDenied}},
        {"English (UK)", 0x809, {kDenied}},
        {"German", 0x407, {nullptr, win::ERROR_RESOURCE_LANG_NOT_FOUND}},
    };
    for (const auto& c : languages) {
        SCOPED_TRACE(c.name);
        ExpectLookup(kSystem, 5, c.language, kRoom, c.outcome);
    }

    // Message 2 does not fit into 10 characters and fails instead of being cut short.
    const struct {
        const char* name;
        win::DWORD id;
        win::DWORD size;
        Outcome outcome;
    } rooms[] = {
        {"buffer too small", 2, 10, {nullptr, win::ERROR_INSUFFICIENT_BUFFER}},
        {"exactly fitting", 5, 20, {kDenied}},
    };
    for (const auto& c : rooms) {
        SCOPED_TRACE(c.name);
        ExpectLookup(kSystem, c.id, 0, c.size, c.outcome);
    }

    // The low byte of the flags is a line width. The full mask removes the line break from the
    // text, and other widths such as 40 are refused. Without the flag to ignore inserts, message
    // 193 fails because its %1 has no argument, while message 5 has none and succeeds.
    const struct {
        const char* name;
        win::DWORD flags;
        win::DWORD id;
        Outcome outcome;
    } flags[] = {
        {"inserts without arguments", win::FORMAT_MESSAGE_FROM_SYSTEM, 193, {nullptr, win::ERROR_INVALID_PARAMETER}},
        {"no inserts needed", win::FORMAT_MESSAGE_FROM_SYSTEM, 5, {kDenied}},
        {"one line", kSystem | win::FORMAT_MESSAGE_MAX_WIDTH_MASK, 5, {"Access is denied."}},
        {"a line width", kSystem | 40, 5, {nullptr, win::ERROR_INVALID_PARAMETER}},
        {"allocating", kSystem | win::FORMAT_MESSAGE_ALLOCATE_BUFFER, 5, {nullptr, win::ERROR_INVALID_PARAMETER}},
        {"no source", win::FORMAT_MESSAGE_IGNORE_INSERTS, 5, {nullptr, win::ERROR_INVALID_PARAMETER}},
        {"no message table",
         win::FORMAT_MESSAGE_FROM_HMODULE | win::FORMAT_MESSAGE_IGNORE_INSERTS,
         5,
         {nullptr, win::ERROR_RESOURCE_TYPE_NOT_FOUND}},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE(c.name);
        ExpectLookup(c.flags, c.id, 0, kRoom, c.outcome);
    }
}

TEST(FormatMessage, TheUsersLanguageDecidesForTheNeutralDefault) {
    // With German as the user's language, asking for exactly that language fails, as the table has
    // no German text. Language 0 still falls back to a text that exists, and the system's language
    // is not touched by the setting.
    win::testing::SetUserDefaultUILanguage(win::MAKELANGID(win::LANG_GERMAN, win::SUBLANG_DEFAULT));
    char text[128];
    EXPECT_EQ(win::FormatMessageA(kSystem, nullptr, 2, win::LANG_USER_DEFAULT, text, sizeof text, nullptr), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_GT(win::FormatMessageA(kSystem, nullptr, 2, 0, text, sizeof text, nullptr), 0u);
    EXPECT_GT(win::FormatMessageA(kSystem, nullptr, 2, win::LANG_SYSTEM_DEFAULT, text, sizeof text, nullptr), 0u);
    // Zero removes the override, and the default is US English again. The checks above do not stop
    // the test, so this line is reached even when one fails.
    win::testing::SetUserDefaultUILanguage(0);
    EXPECT_EQ(win::GetUserDefaultUILanguage(), 0x409);
}

TEST(FormatMessage, InternetLibraryTexts) {
    // Case and the ".dll" ending do not matter: the handle is the same one found as "wininet"
    // below.
    win::HMODULE wininet = win::LoadLibraryExA("WinINet.dll", nullptr, 0);
    ASSERT_NE(wininet, nullptr);
    // GetModuleHandleA adds no reference, so the single FreeLibrary at the end matches the load.
    EXPECT_EQ(win::GetModuleHandleA("wininet"), wininet);
    const win::DWORD fromModule = win::FORMAT_MESSAGE_FROM_HMODULE | win::FORMAT_MESSAGE_IGNORE_INSERTS;
    char text[128];
    ASSERT_GT(win::FormatMessageA(fromModule, wininet, 12029, 0x400, text, sizeof text, nullptr), 0u);
    EXPECT_STREQ(text, "A connection with the server could not be established\r\n");
    // Internet numbers are not the system's, nor system numbers the library's.
    EXPECT_EQ(win::FormatMessageA(kSystem, nullptr, 12029, 0, text, sizeof text, nullptr), 0u);
    EXPECT_EQ(win::FormatMessageA(fromModule, wininet, 2, 0, text, sizeof text, nullptr), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MR_MID_NOT_FOUND);
    // Both sources: the module first, then the system.
    EXPECT_GT(
        win::FormatMessageA(fromModule | win::FORMAT_MESSAGE_FROM_SYSTEM, wininet, 2, 0, text, sizeof text, nullptr),
        0u);
    // Every defined number lies in 12001 ... 12174.
    int defined = 0;
    // Starts below the library's range and runs past its end, so a stray number on either side
    // would be caught.
    for (win::DWORD id = 11990; id < 12200; ++id) {
        if (win::FormatMessageA(fromModule, wininet, id, 0, text, sizeof text, nullptr) == 0) continue;
        EXPECT_GE(id, win::INTERNET_ERROR_BASE);
        EXPECT_LE(id, win::INTERNET_ERROR_LAST);
        ++defined;
    }
    // Without this, an empty table would pass the loop unnoticed.
    EXPECT_GT(defined, 50);
    EXPECT_TRUE(win::FreeLibrary(wininet));
}

TEST(InternetLastResponse, BufferProtocol) {
    win::HMODULE wininet = win::LoadLibraryExA("wininet", nullptr, 0);
    // GetProcAddress gives an untyped function pointer; it must be cast to the exact signature
    // before it is called.
    auto get = reinterpret_cast<win::PFN_InternetGetLastResponseInfoA>(
        win::GetProcAddress(wininet, "InternetGetLastResponseInfoA"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(win::GetProcAddress(wininet, "InternetOpenA"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);

    // Length is the room on the way in and the count on the way out. Non-zero starting values show
    // that the call really wrote an empty response.
    win::DWORD error = 1, length = 16;
    char buffer[16] = "x";
    ASSERT_TRUE(get(&error, buffer, &length)); // empty at start
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(buffer, "");

    win::SetInternetLastResponseInfo(530, "530 Login incorrect.");
    length = 16;
    EXPECT_FALSE(get(&error, buffer, &length));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    // The response has 20 characters, so 16 are too few and the length comes back as 21, with the
    // terminator. On success it is 20, without it.
    EXPECT_EQ(length, 21u);
    char large[64];
    // Set again because the failed call replaced it with the size needed.
    length = sizeof large;
    ASSERT_TRUE(get(&error, large, &length));
    EXPECT_EQ(error, 530u);
    EXPECT_EQ(length, 20u);
    EXPECT_STREQ(large, "530 Login incorrect.");

    // In this mode the library acts as if it lacked the function, so callers can be tested against
    // that. The mode and the response are put back afterwards for later tests.
    win::testing::SetInternetLastResponseMode(win::testing::LastResponseMode::Missing);
    EXPECT_EQ(win::GetProcAddress(wininet, "InternetGetLastResponseInfoA"), nullptr);
    win::testing::SetInternetLastResponseMode(win::testing::LastResponseMode::Normal);
    win::SetInternetLastResponseInfo(0, "");
    win::FreeLibrary(wininet);
}

} // namespace
