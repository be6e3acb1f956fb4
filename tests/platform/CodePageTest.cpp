// Conversions between the 8-bit code pages and 16-bit text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"

using namespace win;
using qeltest::U;
using qeltest::W;

// Checks MultiByteToWideChar and WideCharToMultiByte in both directions: lengths, buffer limits,
// bad input and bad arguments. The round trips choose the code page with SetActiveCodePage and
// convert through CP_ACP, while the other tests name the page in the call. Failures show as a
// result of 0, with the reason read from the last error, which is set to 0 first so that an old
// value cannot satisfy the check. The fixture puts the active page back to UTF-8 after each test.
class CodePageTest : public ::testing::Test {
protected:
    // The active page outlives a test body, and an ASSERT may leave the body early; gtest still
    // calls TearDown then, so a case run in 1252 cannot affect later tests.
    void TearDown() override { SetActiveCodePage(CP_UTF8); }
};

// Both strings end at their first NUL because their lengths are measured, so a case cannot hold an
// embedded NUL.
struct ConversionCase {
    UINT codePage;
    const char* bytes;
    const char16_t* text;
};

TEST_F(CodePageTest, RoundTripsInBothCodePages) {
    const ConversionCase cases[] = {
        {CP_UTF8, "plain", u"plain"},
        {CP_UTF8, "gr\xC3\xBC\xC3\x9F", u"grüß"},
        {CP_UTF8, "\xE2\x82\xAC 5", u"€ 5"},
        {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {CP_1252, "gr\xFC\xDF", u"grüß"},
        {CP_1252, "\x80 5", u"€ 5"},
        {CP_1252, "\x9F", u"Ÿ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(SetActiveCodePage(c.codePage));
        // Lengths are passed explicitly, so no terminator is counted. The two often differ: the
        // bytes F0 9F 98 80 are 4 bytes but 2 units, a surrogate pair.
        const int bytes = int(std::strlen(c.bytes));
        const int units = int(std::char_traits<char16_t>::length(c.text));
        // A null buffer with room 0 only asks for the size; the second call then gets exactly that
        // much room.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes, bytes, nullptr, 0), units);
        std::vector<WCHAR> wide(std::size_t(units) + 1, 0);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes, bytes, wide.data(), units), units);
        EXPECT_EQ(U(wide.data(), std::size_t(units)), c.text);
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, W(c.text), units, nullptr, 0, nullptr, nullptr), bytes);
        std::string narrow(std::size_t(bytes), '\0');
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, W(c.text), units, narrow.data(), bytes, nullptr, nullptr), bytes);
        EXPECT_EQ(narrow, c.bytes);
    }
}

TEST_F(CodePageTest, MinusOneIncludesTheTerminator) {
    // Three letters and the terminator make 4 units; in the other direction "ü" takes 2 bytes and
    // its terminator 1, giving 3.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"ü"), -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST_F(CodePageTest, ShortBufferFailsWithInsufficientBuffer) {
    WCHAR wide[2];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A failed call may still have written the part that fitted, so callers cannot rely on the
    // buffer being unchanged.
    EXPECT_EQ(wide[0], 'a');
    char narrow[3] = {'x', 'x', 'x'};
    SetLastError(0);
    // "a€" needs four bytes; the euro sign is not split.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"a€"), 2, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(narrow[0], 'a');
    // After 'a', 2 of the 3 bytes are left and the euro sign needs 3, so nothing of it is written.
    EXPECT_EQ(narrow[1], 'x');
}

TEST_F(CodePageTest, DestinationOfExactlyTheNeededSizeIsEnough) {
    struct SizeCase {
        int sourceLength; // of "a\u00FC" (3 bytes, 2 units); -1 adds the terminator
        int room;         // bytes or units given
        int result;
    } const cases[] = {{3, 2, 2}, {3, 1, 0}, {-1, 3, 3}, {-1, 2, 0}};
    const char* narrowText = "a\xC3\xBC";
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sourceLength << " into " << c.room);
        WCHAR wide[4] = {'#', '#', '#', '#'};
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrowText, c.sourceLength, wide, c.room), c.result);
        EXPECT_EQ(GetLastError(), c.result ? 0u : ERROR_INSUFFICIENT_BUFFER);
        // The unit just past the given room must keep its mark. Room is at most 3 here, so the
        // index stays inside the 4 elements.
        EXPECT_EQ(wide[c.room], '#');
        // The same sizes one byte larger for the 8-bit side.
        char narrow[5] = {'#', '#', '#', '#', '#'};
        // "ü" is 2 bytes but 1 unit, so the text needs 3 bytes against 2 units. The row {-1, 3, 3}
        // becomes 4 bytes of room and a result of 4.
        const int bytes = c.room + 1;
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"a\u00FC"), c.sourceLength < 0 ? -1 : 2, narrow, bytes, nullptr,
                                      nullptr),
                  c.result ? c.result + 1 : 0);
        EXPECT_EQ(GetLastError(), c.result ? 0u : ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(narrow[bytes], '#');
    }
}

TEST_F(CodePageTest, InvalidInputIsReplacedOrRefused) {
    WCHAR wide[4];
    // The literal is split because a hex escape takes every hex digit after it: "\xFFb" would be
    // read as one escape.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0,
                                  "a\xFF"
                                  "b",
                                  3, wide, 4),
              3);
    EXPECT_EQ(wide[1], 0xFFFD);
    SetLastError(0);
    // With this flag, the byte that was replaced by U+FFFD above makes the whole call fail.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // A lone surrogate becomes U+FFFD in UTF-8; 1252 uses the default character.
    const WCHAR lone[] = {0xD800, 'x'};
    char narrow[8];
    // U+FFFD takes 3 bytes in UTF-8 and 'x' takes 1, hence 4.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 2, narrow, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(narrow, 4), "\xEF\xBF\xBDx");
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_1252, 0, W(u"\u263A"), 1, narrow, 8, nullptr, &used), 1);
    EXPECT_EQ(narrow[0], '?');
    EXPECT_TRUE(used);
}

TEST_F(CodePageTest, BadArgumentsAreRejected) {
    WCHAR wide[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A length of 0 is an error, not an empty conversion; only -1 asks for the terminator to be
    // searched for.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", 3, wide, 4), 0);
    BOOL used;
    // UTF-8 can encode any character, so a default character and a "used" flag are refused for it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"a"), 1, nullptr, 0, "?", &used), 0);
    EXPECT_FALSE(SetActiveCodePage(437));
    EXPECT_TRUE(IsSingleByteCodePage(CP_1252));
    EXPECT_FALSE(IsSingleByteCodePage(CP_UTF8));
}
