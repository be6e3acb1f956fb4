// Whole-text conversions between code pages and 16-bit text, into
// containers and into a caller's buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/textconvert.h"

using namespace win;

namespace {

// One row of the parameter table. Both texts are string objects rather than literals, so a zero
// inside them counts as text, and each must convert into exactly the other.
struct Case {
    const char* name;
    UINT codePage;
    std::string narrow;
    std::u16string wide;
};

class TextConversion : public ::testing::TestWithParam<Case> {};

TEST_P(TextConversion, BothDirectionsIntoContainers) {
    const Case& c = GetParam();
    // The old content must be replaced, not appended to, so the outputs start out filled.
    std::u16string wide = u"stale";
    EXPECT_TRUE(ToWide(c.codePage, c.narrow, wide));
    EXPECT_EQ(wide, c.wide);
    std::vector<unsigned short> units{1, 2, 3};
    EXPECT_TRUE(ToWide(c.codePage, c.narrow, units));
    EXPECT_EQ(qeltest::U(units.data(), units.size()), c.wide);
    std::string narrow = "stale";
    EXPECT_TRUE(ToNarrow(c.codePage, c.wide, narrow));
    EXPECT_EQ(narrow, c.narrow);
}

TEST_P(TextConversion, BothDirectionsIntoBuffersOfExactlyTheSize) {
    const Case& c = GetParam();
    // The vector is one unit longer than the size handed over. The extra unit holds a marker,
    // which shows any write past the stated size.
    std::vector<WCHAR> wide(c.wide.size() + 1, 0xAAAA);
    ASSERT_EQ(ToWide(c.codePage, c.narrow, wide.data(), c.wide.size()), static_cast<int>(c.wide.size()));
    EXPECT_EQ(qeltest::U(wide.data(), c.wide.size()), c.wide);
    EXPECT_EQ(wide[c.wide.size()], 0xAAAA); // no terminator is written
    std::vector<char> narrow(c.narrow.size() + 1, 'x');
    ASSERT_EQ(ToNarrow(c.codePage, c.wide, narrow.data(), c.narrow.size()), static_cast<int>(c.narrow.size()));
    EXPECT_EQ(std::string(narrow.data(), c.narrow.size()), c.narrow);
    EXPECT_EQ(narrow[c.narrow.size()], 'x');
}

// The sizes are unsigned, so this needs rows with text on both sides: an empty one would turn
// size() - 1 into a huge size.
TEST_P(TextConversion, ABufferOneTooSmallIsRefused) {
    const Case& c = GetParam();
    std::vector<WCHAR> wide(c.wide.size() + 1);
    EXPECT_EQ(ToWide(c.codePage, c.narrow, wide.data(), c.wide.size() - 1), -1);
    std::vector<char> narrow(c.narrow.size() + 1);
    EXPECT_EQ(ToNarrow(c.codePage, c.wide, narrow.data(), c.narrow.size() - 1), -1);
}

// The rows change length differently: the surrogate row goes from 5 bytes to 3 units, the
// Windows-1252 row keeps 6 and 6. The inner zero row passes a length of 3, since a plain literal
// would end at the zero and leave just "a".
INSTANTIATE_TEST_SUITE_P(CodePages, TextConversion,
                         ::testing::Values(Case{"Ascii", CP_UTF8, "Path\\To", u"Path\\To"},
                                           Case{"Utf8TwoBytes", CP_UTF8, "Caf\xC3\xA9", u"Caf\u00E9"},
                                           Case{"Utf8Surrogates", CP_UTF8, "\xF0\x9F\x8E\xB5!", u"\U0001F3B5!"},
                                           Case{"Windows1252", CP_1252, "Caf\xE9 \x80", u"Caf\u00E9 \u20AC"},
                                           Case{"InnerZero", CP_UTF8, std::string("a\0b", 3),
                                                std::u16string(u"a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextConversion, EmptyTextIsConvertedToEmpty) {
    std::u16string wide = u"stale";
    EXPECT_TRUE(ToWide(CP_UTF8, "", wide));
    EXPECT_TRUE(wide.empty());
    std::string narrow = "stale";
    EXPECT_TRUE(ToNarrow(CP_UTF8, u"", narrow));
    EXPECT_TRUE(narrow.empty());
    // With no text to store, a null buffer of size 0 is a success of length 0, not the -1 of a
    // refusal.
    EXPECT_EQ(ToWide(CP_UTF8, "", static_cast<WCHAR*>(nullptr), 0), 0);
}

TEST(TextConversion, WhatCannotBeConvertedLeavesNothing) {
    std::u16string wide = u"stale";
    // 0xFF cannot occur in UTF-8. The valid "ok" before it is dropped as well, so a caller finds
    // no partial result.
    EXPECT_FALSE(ToWide(CP_UTF8, "ok\xFF", wide, MB_ERR_INVALID_CHARS));
    EXPECT_TRUE(wide.empty());
    std::string narrow = "stale";
    const std::u16string loneSurrogate(1, u'\xD800');
    EXPECT_FALSE(ToNarrow(CP_UTF8, loneSurrogate, narrow, WC_ERR_INVALID_CHARS));
    EXPECT_TRUE(narrow.empty());
    WCHAR buffer[8];
    EXPECT_EQ(ToWide(CP_UTF8, "ok\xFF", buffer, 8, MB_ERR_INVALID_CHARS), -1);
    // Without the flag the byte becomes a replacement character.
    EXPECT_TRUE(ToWide(CP_UTF8, "ok\xFF", wide));
    EXPECT_EQ(wide, u"ok\uFFFD");
}

TEST(TextConversion, NoBufferIsRefused) {
    EXPECT_EQ(ToWide(CP_UTF8, "a", static_cast<WCHAR*>(nullptr), 4), -1);
    WCHAR one = 0;
    // MultiByteToWideChar itself answers a size of 0 with the length needed, here 1, which a
    // caller would mistake for a unit written.
    EXPECT_EQ(ToWide(CP_UTF8, "a", &one, 0), -1); // never taken as a size query
    EXPECT_EQ(ToNarrow(CP_UTF8, u"a", static_cast<char*>(nullptr), 4), -1);
}

TEST(TextConversion, WideViewStopsAtTheTerminatorAndTakesNull) {
    EXPECT_EQ(WideView(qeltest::W(u"abc")), u"abc");
    EXPECT_TRUE(WideView(nullptr).empty());
    // With a count the view takes that many units and does not run on to the terminator.
    EXPECT_EQ(WideView(qeltest::W(u"abcdef"), 2), u"ab");
}

} // namespace
