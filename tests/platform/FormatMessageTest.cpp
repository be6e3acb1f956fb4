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

constexpr win::DWORD kSystem = win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;

struct Lookup {
    const char* name;
    win::DWORD flags;
    win::DWORD id;
    win::DWORD language;
    win::DWORD size;
    const char* text;      // null: the call fails
    win::DWORD lastError;  // when it fails
};

TEST(FormatMessage, SystemTexts) {
    const Lookup cases[] = {
        {"a Win32 number", kSystem, 2, 0, 256, "The system cannot find the file specified.\r\n", 0},
        {"success", kSystem, 0, 0, 256, "The operation completed successfully.\r\n", 0},
        {"a COM result", kSystem, 0x80004002u, 0, 256, "No such interface supported\r\n", 0},
        {"a wrapped Win32 error", kSystem, 0x80070005u, 0, 256, "Access is denied.\r\n", 0},
        {"the user's language", kSystem, 5, 0x400, 256, "Access is denied.\r\n", 0},
        {"the system's language", kSystem, 5, 0x800, 256, "Access is denied.\r\n", 0},
        {"English (US)", kSystem, 5, 0x409, 256, "Access is denied.\r\n", 0},
        {"English (UK)", kSystem, 5, 0x809, 256, "Access is denied.\r\n", 0},
        {"German", kSystem, 5, 0x407, 256, nullptr, win::ERROR_RESOURCE_LANG_NOT_FOUND},
        {"no such message", kSystem, 0x12345, 0, 256, nullptr, win::ERROR_MR_MID_NOT_FOUND},
        {"buffer too small", kSystem, 2, 0, 10, nullptr, win::ERROR_INSUFFICIENT_BUFFER},
        {"exactly fitting", kSystem, 5, 0, 20, "Access is denied.\r\n", 0},
        {"inserts kept", kSystem, 193, 0, 256, "%1 is not a valid Win32 application.\r\n", 0},
        {"inserts without arguments", win::FORMAT_MESSAGE_FROM_SYSTEM, 193, 0, 256, nullptr,
         win::ERROR_INVALID_PARAMETER},
        {"no inserts needed", win::FORMAT_MESSAGE_FROM_SYSTEM, 5, 0, 256, "Access is denied.\r\n", 0},
        {"one line", kSystem | win::FORMAT_MESSAGE_MAX_WIDTH_MASK, 5, 0, 256, "Access is denied.", 0},
        {"a line width", kSystem | 40, 5, 0, 256, nullptr, win::ERROR_INVALID_PARAMETER},
        {"allocating", kSystem | win::FORMAT_MESSAGE_ALLOCATE_BUFFER, 5, 0, 256, nullptr,
         win::ERROR_INVALID_PARAMETER},
        {"no source", win::FORMAT_MESSAGE_IGNORE_INSERTS, 5, 0, 256, nullptr, win::ERROR_INVALID_PARAMETER},
        {"no message table", win::FORMAT_MESSAGE_FROM_HMODULE | win::FORMAT_MESSAGE_IGNORE_INSERTS, 5, 0, 256,
         nullptr, win::ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.name);
        char narrow[256] = "x";
        win::WCHAR wide[256] = {'x', 0};
        win::SetLastError(0);
        win::DWORD n = win::FormatMessageA(c.flags, nullptr, c.id, c.language, narrow, c.size, nullptr);
        if (!c.text) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(win::GetLastError(), c.lastError);
        } else {
            EXPECT_EQ(n, std::string(c.text).size());
            EXPECT_STREQ(narrow, c.text);
        }
        win::SetLastError(0);
        n = win::FormatMessageW(c.flags, nullptr, c.id, c.language, wide, c.size, nullptr);
        if (!c.text) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(win::GetLastError(), c.lastError);
        } else {
            EXPECT_EQ(n, std::string(c.text).size());
            EXPECT_EQ(Utf8(wide), c.text);
        }
    }
}

TEST(FormatMessage, TheUsersLanguageDecidesForTheNeutralDefault) {
    win::testing::SetUserDefaultUILanguage(win::MAKELANGID(win::LANG_GERMAN, win::SUBLANG_DEFAULT));
    char text[128];
    EXPECT_EQ(win::FormatMessageA(kSystem, nullptr, 2, win::LANG_USER_DEFAULT, text, sizeof text, nullptr), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_GT(win::FormatMessageA(kSystem, nullptr, 2, 0, text, sizeof text, nullptr), 0u);
    EXPECT_GT(win::FormatMessageA(kSystem, nullptr, 2, win::LANG_SYSTEM_DEFAULT, text, sizeof text, nullptr), 0u);
    win::testing::SetUserDefaultUILanguage(0);
    EXPECT_EQ(win::GetUserDefaultUILanguage(), 0x409);
}

TEST(FormatMessage, InternetLibraryTexts) {
    win::HMODULE wininet = win::LoadLibraryExA("WinINet.dll", nullptr, 0);
    ASSERT_NE(wininet, nullptr);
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
    EXPECT_GT(win::FormatMessageA(fromModule | win::FORMAT_MESSAGE_FROM_SYSTEM, wininet, 2, 0, text, sizeof text,
                                  nullptr),
              0u);
    // Every defined number lies in 12001 ... 12174.
    int defined = 0;
    for (win::DWORD id = 11990; id < 12200; ++id) {
        if (win::FormatMessageA(fromModule, wininet, id, 0, text, sizeof text, nullptr) == 0) continue;
        EXPECT_GE(id, win::INTERNET_ERROR_BASE);
        EXPECT_LE(id, win::INTERNET_ERROR_LAST);
        ++defined;
    }
    EXPECT_GT(defined, 50);
    EXPECT_TRUE(win::FreeLibrary(wininet));
}

TEST(InternetLastResponse, BufferProtocol) {
    win::HMODULE wininet = win::LoadLibraryExA("wininet", nullptr, 0);
    auto get = reinterpret_cast<win::PFN_InternetGetLastResponseInfoA>(
        win::GetProcAddress(wininet, "InternetGetLastResponseInfoA"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(win::GetProcAddress(wininet, "InternetOpenA"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);

    win::DWORD error = 1, length = 16;
    char buffer[16] = "x";
    ASSERT_TRUE(get(&error, buffer, &length));  // empty at start
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(buffer, "");

    win::SetInternetLastResponseInfo(530, "530 Login incorrect.");
    length = 16;
    EXPECT_FALSE(get(&error, buffer, &length));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 21u);
    char large[64];
    length = sizeof large;
    ASSERT_TRUE(get(&error, large, &length));
    EXPECT_EQ(error, 530u);
    EXPECT_EQ(length, 20u);
    EXPECT_STREQ(large, "530 Login incorrect.");

    win::testing::SetInternetLastResponseMode(win::testing::LastResponseMode::Missing);
    EXPECT_EQ(win::GetProcAddress(wininet, "InternetGetLastResponseInfoA"), nullptr);
    win::testing::SetInternetLastResponseMode(win::testing::LastResponseMode::Normal);
    win::SetInternetLastResponseInfo(0, "");
    win::FreeLibrary(wininet);
}

} // namespace
