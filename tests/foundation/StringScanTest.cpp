// The members that scan a text up to its first zero, over texts long enough
// to be read several characters at a time: copies, comparison and search,
// with the zero or the difference at every position.
#include <gtest/gtest.h>

#include <string>

#include "QelString.h"
#include "WideText.h"

using namespace std::string_literals;
using qeltest::U;
using qeltest::W;

namespace {

// A text of `length` characters "abcdefg..." with a zero at `zeroAt`
// (none for -1).
std::u16string Text(unsigned int length, int zeroAt = -1) {
    // Letters repeat after 26, so index 26 is 'a' again. The zero replaces a letter and the size
    // stays `length`: Text(5, 2) is "ab", a zero, then "de". zeroAt must lie inside the text.
    std::u16string text;
    for (unsigned int i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    if (zeroAt >= 0) text[static_cast<std::size_t>(zeroAt)] = 0;
    return text;
}

// The explicit size carries a zero inside the text, and what follows it, into the string; the
// pointer alone would not tell how far to go.
CQelString Counted(const std::u16string& text) {
    return CQelString(W(text.c_str()), static_cast<unsigned int>(text.size()));
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Up to lengths copied in blocks of 32 and 64 characters and their tails.
TEST(StringScanTest, CopyEndsAtTheFirstZero) {
    for (unsigned int length = 0; length <= 140; ++length)
        for (int zeroAt = -1; zeroAt < static_cast<int>(length); ++zeroAt) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", zero at " << zeroAt);
            const CQelString source = Counted(Text(length, zeroAt));
            const CQelString copy(source);
            CQelString assigned(W(u"old"));
            assigned = source;
            const std::u16string expected = Text(zeroAt < 0 ? length : static_cast<unsigned int>(zeroAt));
            EXPECT_EQ(copy.GetLength(), expected.size());
            EXPECT_EQ(U(copy), expected);
            EXPECT_EQ(U(assigned, assigned.GetLength()), expected);
        }
}

TEST(StringScanTest, CompareStopsAtDifferenceZeroOrCount) {
    const std::u16string base = Text(37);
    // The last round, at 37, changes nothing, so the texts are equal and the results are 0. At 5,
    // '~' replaces 'f' and sorts above the letters, giving -1; against "abcde" the own text is
    // longer, giving 1.
    for (unsigned int at = 0; at <= base.size(); ++at) {
        SCOPED_TRACE(at);
        const CQelString own = Counted(base);
        // Differing at `at`, shorter at `at`, and the own text cut at `at`.
        std::u16string greater = base, shorter = base.substr(0, at);
        if (at < base.size()) greater[at] = u'~';
        const CQelString cut = Counted(Text(37, at < base.size() ? static_cast<int>(at) : -1));
        EXPECT_EQ(Sign(own.Compare(W(greater.c_str()))), at < base.size() ? -1 : 0);
        EXPECT_EQ(Sign(own.Compare(W(shorter.c_str()))), at < base.size() ? 1 : 0);
        EXPECT_EQ(Sign(cut.Compare(W(shorter.c_str()))), 0);
        // A count of `at` ends just before the difference, and one more includes it. At 0 nothing
        // is compared, so a count of 0 must not mean "no limit".
        EXPECT_EQ(own.Compare(W(greater.c_str()), static_cast<int>(at)), 0);
        EXPECT_EQ(Sign(own.Compare(W(greater.c_str()), static_cast<int>(at) + 1)), at < base.size() ? -1 : 0);
        // A count far beyond both texts must still stop at their terminators.
        EXPECT_EQ(own.Compare(W(base.c_str()), 1000), 0);
    }
}

TEST(StringScanTest, FindSeesTheTextUpToItsFirstZero) {
    const struct {
        const char* name;
        std::u16string text;
        std::u16string needle;
        int start;
        int found;
    } kCases[] = {
        {"at the end of a long text", std::u16string(250, u'x') + u"needle", u"needle", 0, 250},
        {"a start of the needle before it", u"nenenneedlee", u"needle", 0, 5},
        {"cut by the end", u"xxxxxxxxxxneedl", u"needle", 0, -1},
        {"longer than the text", u"need", u"needle", 0, -1},
        {"after the zero", u"xxxxxxxxxxxx\0needle"s, u"needle", 0, -1},
        {"before the zero", u"xneedlex\0needle"s, u"needle", 2, -1},
        {"from the start", u"needle needle", u"needle", 1, 7},
        {"start at the end", u"abc", u"c", 3, -1},
        {"start at the zero", u"ab\0c"s, u"c", 2, -1},
        {"start behind the zero", u"ab\0needle"s, u"needle", 3, -1},
        {"start behind the zero, long", std::u16string(40, u'x') + u"\0needle"s, u"needle", 41, -1},
        {"the needle at the very end", u"xxneedle", u"needle", 2, 2},
        {"a longer needle at the end", u"xxneed", u"needles", 0, -1},
        {"one character", u"abcabc", u"c", 3, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Counted(c.text).Find(W(c.needle.c_str()), c.start), c.found);
    }
}

// The zero replaces 'u' at 20, and 'v' to 'z' stand behind it at 21 to 25, so letters from 20 on
// are not found from the start.
TEST(StringScanTest, FindCharacterStopsAtTheFirstZero) {
    const std::u16string text = Text(30, 20);
    const CQelString s = Counted(text);
    for (unsigned int i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        const int expected = i < 20 ? static_cast<int>(i) : -1;
        EXPECT_EQ(s.Find(static_cast<unsigned short>(u'a' + i % 26)), expected);
    }
    EXPECT_EQ(s.Find(static_cast<unsigned short>(0)), 20);
    // From behind the zero, the search runs on to the terminator.
    EXPECT_EQ(s.Find(static_cast<unsigned short>(0), 21), 30);
    // A start behind the zero makes the hidden part visible: 'z' is found at its place, 25.
    EXPECT_EQ(s.Find(static_cast<unsigned short>(u'a' + 25), 21), 25);
}

} // namespace
