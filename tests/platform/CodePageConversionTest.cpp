// Conversions between the code pages and 16-bit text at the edges: whole
// characters that need two units, and byte sequences that are not UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"

using namespace win;
using qeltest::W;

TEST(CodePageConversion, SurrogatePairBecomesOneDefaultCharacterIn1252) {
    struct Case {
        const char16_t* text;
        int units;
        std::string expected;
        BOOL used;
    } cases[] = {
        {u"a\U0001F600b", 4, "a?b", TRUE},
        {u"a\xD83D"
         u"b",
         3, "a?b", TRUE}, // a lone high surrogate is one character too
        {u"a\xDE00"
         u"b",
         3, "a?b", TRUE}, // and so is a lone low one
        {u"a\u00e9b", 3,
         "a\xE9"
         "b",
         FALSE},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        BOOL used = 2;
        const int n = WideCharToMultiByte(CP_1252, 0, W(c.text), c.units, out, sizeof out, nullptr, &used);
        EXPECT_EQ(std::string(out, std::size_t(n > 0 ? n : 0)), c.expected);
        EXPECT_EQ(used, c.used) << c.expected;
        EXPECT_EQ(WideCharToMultiByte(CP_1252, 0, W(c.text), c.units, nullptr, 0, nullptr, nullptr),
                  int(c.expected.size()));
    }
}

TEST(CodePageConversion, InvalidUtf8GivesOneReplacementPerByteOrFailsWhenStrict) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string lenient;
    } cases[] = {
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"cut short", "a\xE2\x82", u"a\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        std::vector<WCHAR> out(16, 0x5555);
        const int n = MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), int(c.bytes.size()), out.data(), 16);
        EXPECT_EQ(qeltest::U(out.data(), std::size_t(n > 0 ? n : 0)), c.lenient) << c.what;
        EXPECT_EQ(out[std::size_t(n > 0 ? n : 0)], 0x5555) << c.what << ": written past the result";
        SetLastError(0);
        EXPECT_EQ(
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), out.data(), 16), 0)
            << c.what;
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.what;
    }
}
