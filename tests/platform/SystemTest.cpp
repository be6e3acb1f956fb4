// What the platform tells the library about the system: environment
// variables, library file names, module folders and time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"
#include "qelplat/system.h"
#include "qelplat/timeformat.h"

using namespace win;

namespace {

// Sets (or with null removes) an environment variable for one test.
class ScopedVariable {
public:
    // The old value is copied before the change because the pointer from getenv may not survive
    // setenv.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Nested objects for the same variable unwind in reverse order, so an inner one brings back
    // the outer one's value first.
    ~ScopedVariable() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    // Keeps a variable that was set to an empty text apart from one that was not set; m_old is
    // empty in both cases.
    bool m_had = false;
};

struct EnvironmentCase {
    const char* name;
    const char* set; // null: not set
    DWORD size;      // of the buffer given
    // Without the terminator when the value fits, with it when it doesn't: "/opt/qel" has 8
    // characters, so a size of 9 gives 8 and a size of 8 gives 9, the size to ask for next.
    DWORD result;
    DWORD lastError;    // checked when the result is 0
    const char* copied; // what the buffer holds afterwards
};

class Environment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(Environment, GetEnvironmentVariableFollowsTheSizeProtocol) {
    const EnvironmentCase& c = GetParam();
    ScopedVariable variable("QEL_SYSTEM_TEST", c.set);
    char buffer[16] = "untouched";
    // A stale error is planted so that the empty value must be seen to reset it to ERROR_SUCCESS;
    // otherwise its result of 0 would look like a failure.
    SetLastError(0xDEAD);
    const DWORD got = GetEnvironmentVariableA("QEL_SYSTEM_TEST", buffer, c.size);
    EXPECT_EQ(got, c.result);
    if (got == 0) {
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_STREQ(buffer, c.copied);
    // The fallback stands in for a variable that isn't set, not for an empty one, which comes back
    // as "".
    EXPECT_EQ(EnvironmentValue("QEL_SYSTEM_TEST", "fallback"), c.set ? c.set : "fallback");
}

INSTANTIATE_TEST_SUITE_P(Cases, Environment,
                         ::testing::Values(EnvironmentCase{"NotSet", nullptr, 16, 0, ERROR_ENVVAR_NOT_FOUND,
                                                           "untouched"},
                                           EnvironmentCase{"Fits", "/opt/qel", 16, 8, 0, "/opt/qel"},
                                           EnvironmentCase{"FitsExactly", "/opt/qel", 9, 8, 0, "/opt/qel"},
                                           EnvironmentCase{"NoRoomForTheTerminator", "/opt/qel", 8, 9, 0, "untouched"},
                                           EnvironmentCase{"NoBufferSize", "/opt/qel", 0, 9, 0, "untouched"},
                                           EnvironmentCase{"SetButEmpty", "", 16, 0, ERROR_SUCCESS, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Environment, NamesThatCannotBeSetAreNotFound) {
    // The cast lets the braced list be deduced as const char* with a null among the names.
    for (const char* name : {static_cast<const char*>(nullptr), "", "A=B"}) {
        char buffer[8] = "x";
        EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
        EXPECT_EQ(EnvironmentValue(name, "none"), "none");
    }
}

TEST(System, LibraryFileNameIsThatOfALoadableLibrary) { EXPECT_EQ(LibraryFileName("Common_DE"), "Common_DE.so"); }

TEST(System, ModuleFolderOfAnAddressInThePlatformLibrary) {
    const std::string expected = std::filesystem::absolute(QEL_PLATFORM_LIBRARY).parent_path().string();
    EXPECT_EQ(ModuleFolderOf(reinterpret_cast<const void*>(&GetEnvironmentVariableA)), expected);
    // A stack address lies in no loaded module, and the answer is then an empty folder.
    int onTheStack = 0;
    EXPECT_TRUE(ModuleFolderOf(&onTheStack).empty());
}

struct TimeCase {
    const char16_t* format;
    const char16_t* text;
};

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, WritesTheFieldsInTheUsersLocale) {
    // LC_ALL overrides the other locale variables, so the English day and month names don't depend
    // on the machine's settings.
    ScopedVariable locale("LC_ALL", "C");
    std::tm fields{};
    // The fields count from different bases: years from 1900, months and days of the year from 0,
    // weekdays from Sunday as 0. March 5 in a leap year is thus month 2 and day 31 + 29 + 4 = 64.
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 2;
    fields.tm_mday = 5;
    fields.tm_wday = 2;
    fields.tm_yday = 64;
    fields.tm_hour = 7;
    fields.tm_min = 4;
    fields.tm_sec = 9;
    WCHAR buffer[64];
    const std::u16string expected = GetParam().text;
    // The result leaves out the terminator. For the empty format it is 0, just as on failure, so
    // the buffer is compared as well.
    EXPECT_EQ(wcsftime(buffer, 64, qeltest::W(GetParam().format), &fields), expected.size());
    EXPECT_EQ(qeltest::U(buffer), expected);
}

// The '#' flag drops leading zeros from numbers, turning "05.03" into "5.3", and selects the long
// form for %x and %c.
INSTANTIATE_TEST_SUITE_P(Formats, TimeText,
                         ::testing::Values(TimeCase{u"%Y-%m-%d %H:%M:%S", u"2024-03-05 07:04:09"},
                                           TimeCase{u"%#d.%#m.%#y %#H:%#M", u"5.3.24 7:4"},
                                           TimeCase{u"%#x", u"Tuesday, March 5, 2024"},
                                           TimeCase{u"%#c", u"Tuesday, March 5, 2024, 07:04:09"},
                                           TimeCase{u"100%% %A", u"100% Tuesday"}, TimeCase{u"", u""}));

TEST(TimeText, WhatDoesNotFitGivesNothing) {
    ScopedVariable locale("LC_ALL", "C");
    std::tm fields{};
    fields.tm_year = 124;
    WCHAR buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(wcsftime(buffer, 5, qeltest::W(u"%Y"), &fields), 4u); // 4 units and the terminator fit
    EXPECT_EQ(qeltest::U(buffer), u"2024");
    // Four units hold the digits but not the terminator. Nothing partial is left: the first unit,
    // '2' from the call before, becomes 0.
    EXPECT_EQ(wcsftime(buffer, 4, qeltest::W(u"%Y"), &fields), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(wcsftime(buffer, 5, nullptr, &fields), 0u);
    EXPECT_EQ(wcsftime(buffer, 5, qeltest::W(u"%Y"), nullptr), 0u);
    EXPECT_EQ(wcsftime(nullptr, 5, qeltest::W(u"%Y"), &fields), 0u);
}

} // namespace

// The environment holds UTF-8; the A functions give text of the active code
// page, as the module folder does, so the two can be joined and passed on.
TEST(System, EnvironmentTextIsInTheActiveCodePage) {
    // The text takes 9 bytes: 5 for the word with its two-byte last letter, 1 for the space and 3
    // for U+263A.
    ScopedVariable variable("QEL_SYSTEM_TEST", "caf\xC3\xA9 \xE2\x98\xBA");
    char buffer[32];
    EXPECT_EQ(GetEnvironmentVariableA("QEL_SYSTEM_TEST", buffer, sizeof buffer), 9u);
    EXPECT_STREQ(buffer, "caf\xC3\xA9 \xE2\x98\xBA");
    {
        // The chosen code page outlasts this block, so CP_UTF8 is selected again at its end for
        // the tests that follow.
        ASSERT_TRUE(SetActiveCodePage(CP_1252));
        EXPECT_EQ(GetEnvironmentVariableA("QEL_SYSTEM_TEST", buffer, sizeof buffer), 0u)
            << "no 1252 spelling of U+263A";
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        // A value that can't be spelled in the active code page gives the fallback, as an unset
        // variable does.
        EXPECT_EQ(EnvironmentValue("QEL_SYSTEM_TEST", "fallback"), "fallback");
        // With U+263A gone the text converts: 5 bytes of UTF-8 become 4, the last letter being the
        // single byte E9. This object is destroyed after the code page is back.
        ScopedVariable latin("QEL_SYSTEM_TEST", "caf\xC3\xA9");
        EXPECT_EQ(GetEnvironmentVariableA("QEL_SYSTEM_TEST", buffer, sizeof buffer), 4u);
        EXPECT_STREQ(buffer, "caf\xE9");
        EXPECT_EQ(EnvironmentValue("QEL_SYSTEM_TEST"), "caf\xE9");
        SetActiveCodePage(CP_UTF8);
    }
}
