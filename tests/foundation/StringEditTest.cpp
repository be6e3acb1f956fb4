// CQelString editing in place (trims, removing, replacing, inserting,
// deleting, case), formatting, escapes, suffix numbers, splitting, stream
// records and C runtime date texts.
#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "StringFixture.h"
#include "qelplat/stream.h"

using namespace std::string_literals;
using namespace qeltest;

namespace {

// ---------------------------------------------------------------------------
// Trimming

const OpCase kTrims[] = {
    {"TrimRight() of 'ab  '", u"ab  ",
     [](CQelString& s) -> long {
         // Returning the length checks that the counted length drops from 4 to 2 along with the
         // text.
         s.TrimRight();
         return s.GetLength();
     },
     u"ab", 2},
    {"TrimRight() of tabs and newlines", u"a b\t\r\n",
     [](CQelString& s) -> long {
         s.TrimRight();
         return 0;
     },
     u"a b"},
    {"TrimLeft() of white space", u" \t\na b ",
     [](CQelString& s) -> long {
         s.TrimLeft();
         return 0;
     },
     u"a b "},
    {"TrimLeft('x') of 'xxa'", u"xxa",
     [](CQelString& s) -> long {
         s.TrimLeft(u'x');
         return 0;
     },
     u"a"},
    {"TrimRight('x') of 'axx'", u"axxbxx",
     [](CQelString& s) -> long {
         // Only the run at the very end goes: in "axxbxx" the first "xx" is shielded by the 'b'
         // and stays.
         s.TrimRight(u'x');
         return 0;
     },
     u"axxb"},
    {"blanks only trim to empty, left", u"   ",
     [](CQelString& s) -> long {
         s.TrimLeft();
         return 0;
     },
     u""},
    {"blanks only trim to empty, right", u"   ",
     [](CQelString& s) -> long {
         s.TrimRight();
         return 0;
     },
     u""},
    {"trimming null stays null", kNull,
     [](CQelString& s) -> long {
         // A null string must come out null, not turned into an empty one by either trim.
         s.TrimLeft();
         s.TrimRight();
         return 0;
     },
     kNull},
    {"TrimLeft(set)", u",;a,b",
     [](CQelString& s) -> long {
         // The argument is a set, so the order of its characters does not matter: ',' and ';' both
         // go, and the trim stops at 'a', which keeps the comma after it.
         s.TrimLeft(W(u";,"));
         return 0;
     },
     u"a,b"},
    {"TrimRight(set)", u"a,b;,",
     [](CQelString& s) -> long {
         s.TrimRight(W(u";,"));
         return 0;
     },
     u"a,b"},
    {"null and empty sets do nothing", u" a ",
     [](CQelString& s) -> long {
         // A null or empty set is not the same as the call without argument, which would strip the
         // blanks. Here " a " keeps both of them.
         s.TrimLeft(kNoText);
         s.TrimRight(kNoText);
         s.TrimLeft(W(u""));
         s.TrimRight(W(u""));
         return 0;
     },
     u" a "},
    {"TrimLeft stops at a zero and keeps the rest", u"  \0 a"s,
     [](CQelString& s) -> long {
         // A zero is not white space, so the trim ends there after two blanks. The characters
         // behind it stay counted: five characters become three.
         s.TrimLeft();
         return 0;
     },
     u"\0 a"s},
    {"TrimRight sees the text up to its first zero", u"ab \0cd"s,
     [](CQelString& s) -> long {
         // The run of blanks is looked for before the first zero, not at the counted end. Cutting
         // at that run also drops the zero and "cd", so six characters become two.
         s.TrimRight();
         return 0;
     },
     u"ab"},
    {"TrimRight without a run before the zero", u"ab\0 "s,
     [](CQelString& s) -> long {
         // No blank stands directly before the zero, so nothing is cut and the blank behind the
         // zero survives; the counted length stays 4.
         s.TrimRight();
         return 0;
     },
     u"ab\0 "s},
};

TEST_F(StringTest, TrimsFollowTheirTable) { RunOps(kTrims); }

// ---------------------------------------------------------------------------
// Removing and replacing characters and texts

const OpCase kRemovals[] = {
    {"Remove('a') of banana", u"banana", [](CQelString& s) -> long { return s.Remove(u'a'); }, u"bnn", 3},
    {"Remove over the counted text", u"a\0a"s, [](CQelString& s) -> long { return s.Remove(u'a'); }, u"\0"s, 2},
    {"Remove(0) removes nothing", u"a\0a"s, [](CQelString& s) -> long { return s.Remove(u'\0'); }, u"a\0a"s},
    {"Remove('a') of null", kNull, [](CQelString& s) -> long { return s.Remove(u'a'); }, kNull},
    {"Remove of every character", u"aaa", [](CQelString& s) -> long { return s.Remove(u'a'); }, u"", 3},
    {"Remove('an', false)", u"banana", [](CQelString& s) -> long { return s.Remove(Str(u"an"), false); }, u"ba", 2},
    {"Remove('an', true)", u"banana", [](CQelString& s) -> long { return s.Remove(Str(u"an"), true); }, u"ba", 2},
    {"Remove of a text is non-overlapping", u"banana",
     [](CQelString& s) -> long { return s.Remove(Str(u"ana"), false); }, u"bna", 1},
    {"Remove of a text cut off by the end", u"banan",
     [](CQelString& s) -> long { return s.Remove(Str(u"ann"), false); }, u"banan"},
    {"Remove of a text across zeros", u"ab\0ab\0"s, [](CQelString& s) -> long { return s.Remove(Str(u"b\0"s), false); },
     u"aa", 2},
    {"Remove of an empty text", u"abc", [](CQelString& s) -> long { return s.Remove(Str(u""), false); }, u"abc"},
    {"Remove of the string itself", u"abc", [](CQelString& s) -> long { return s.Remove(s, false); }, u"", 1},
    {"RemoveAll('an') of banana", u"banana", [](CQelString& s) -> long { return s.RemoveAll(Str(u"an")); }, u"b", 5},
    {"RemoveAll('a') of banana", u"banana", [](CQelString& s) -> long { return s.RemoveAll(Str(u"a")); }, u"bnn", 3},
    {"RemoveAll with a zero among the characters", u"a\0b\0"s,
     [](CQelString& s) -> long { return s.RemoveAll(Str(u"\0"s)); }, u"ab", 2},
    {"RemoveAll of nothing", u"abc", [](CQelString& s) -> long { return s.RemoveAll(CQelString()); }, u"abc"},
    {"RemoveAll of its own characters", u"abcab", [](CQelString& s) -> long { return s.RemoveAll(s); }, u"", 5},
    {"Replace('a', 'o')", u"banana", [](CQelString& s) -> long { return s.Replace(u'a', u'o'); }, u"bonono", 3},
    {"Replace of a character after a zero", u"\0a"s, [](CQelString& s) -> long { return s.Replace(u'a', u'b'); },
     u"\0b"s, 1},
    {"Replace from 0", u"a\0"s, [](CQelString& s) -> long { return s.Replace(u'\0', u'b'); }, u"a\0"s},
    {"Replace to 0", u"aa", [](CQelString& s) -> long { return s.Replace(u'a', u'\0'); }, u"aa"},
    {"Replace with itself", u"aa", [](CQelString& s) -> long { return s.Replace(u'a', u'a'); }, u"aa"},
};

// The returned counts differ by method. Remove of a text counts occurrences and RemoveAll, which
// takes its argument as a set of characters, counts characters: "an" in "banana" gives 2 and "ba"
// for the first, 5 and "b" for the second. A zero is refused as the single character to remove,
// yet works as a member of RemoveAll's set.
TEST_F(StringTest, RemovalsFollowTheirTable) { RunOps(kRemovals); }

// Matches are found from left to right and inserted text is not searched again, so 'a' by "aa" in
// "aaa" gives six characters and a count of 3. An empty replacement does not delete; it changes
// nothing. The string is searched over its counted length, past zeros. Both arguments may point
// into the string: in "abcabc", offset 5 is "c" and offset 0 the whole text, so each 'c' becomes
// "abcabc" and the result has 2+6+2+6 = 16 characters. They must therefore be read before the text
// they lie in is overwritten.
const OpCase kTextReplacements[] = {
    {"'a' by 'aa' in 'aaa'", u"aaa", [](CQelString& s) -> long { return s.Replace(W(u"a"), W(u"aa")); }, u"aaaaaa", 3},
    {"'a' by the empty text", u"aaa", [](CQelString& s) -> long { return s.Replace(W(u"a"), W(u"")); }, u"aaa"},
    {"the empty text by 'x'", u"aaa", [](CQelString& s) -> long { return s.Replace(W(u""), W(u"x")); }, u"aaa"},
    {"null from", u"aaa", [](CQelString& s) -> long { return s.Replace(kNoText, W(u"x")); }, u"aaa"},
    {"null to", u"aaa", [](CQelString& s) -> long { return s.Replace(W(u"a"), kNoText); }, u"aaa"},
    {"the same pointer", u"aaa",
     [](CQelString& s) -> long {
         // One variable makes both arguments the same address. Two equal literals need not share
         // storage, so writing the literal twice might not test this case.
         const unsigned short* a = W(u"a");
         return s.Replace(a, a);
     },
     u"aaa"},
    {"in the null string", kNull, [](CQelString& s) -> long { return s.Replace(W(u"a"), W(u"b")); }, kNull},
    {"no occurrence", u"abc", [](CQelString& s) -> long { return s.Replace(W(u"x"), W(u"yy")); }, u"abc"},
    {"shrinking in place", u"banana", [](CQelString& s) -> long { return s.Replace(W(u"an"), W(u"X")); }, u"bXXa", 2},
    {"same length", u"banana", [](CQelString& s) -> long { return s.Replace(W(u"ana"), W(u"ANA")); }, u"bANAna", 1},
    {"growing at both ends", u"aXa", [](CQelString& s) -> long { return s.Replace(W(u"a"), W(u"<a>")); }, u"<a>X<a>",
     2},
    {"across an embedded zero", u"ab\0ab"s, [](CQelString& s) -> long { return s.Replace(W(u"ab"), W(u"xyz")); },
     u"xyz\0xyz"s, 2},
    {"after a trailing zero", u"ab\0"s, [](CQelString& s) -> long { return s.Replace(W(u"b"), W(u"c")); }, u"ac\0"s, 1},
    {"from and to in the text itself, growing", u"abcabc",
     [](CQelString& s) -> long { return s.Replace(s.GetBSTR() + 5, s.GetBSTR()); }, u"ababcabcababcabc", 2},
    {"from and to in the text itself, shrinking", u"abcabc",
     [](CQelString& s) -> long { return s.Replace(s.GetBSTR(), s.GetBSTR() + 4); }, u"bc", 1},
    {"to in the text itself, same length", u"abcd",
     [](CQelString& s) -> long { return s.Replace(W(u"ab"), s.GetBSTR() + 2); }, u"cdcd", 1},
};

TEST_F(StringTest, TextReplacementsFollowTheirTable) { RunOps(kTextReplacements); }

TEST_F(StringTest, GrowingReplacementThatCannotAllocateChangesNothing) {
    CQelString s(W(u"aaa"));
    // Growing from three to six characters needs a new system string, and that allocation is the
    // one that fails. The count of 0 tells the caller that nothing was replaced.
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(s.Replace(W(u"a"), W(u"bb")), 0);
    win::testing::FailSysAllocations(0);
    EXPECT_TRUE(HoldsText(s, u"aaa"));
    // "aa" matches once at the start of "aaa" and leaves the last 'a', giving "ba". The shorter
    // text fits the present block, so the armed failure is not met.
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(s.Replace(W(u"aa"), W(u"b")), 1) << "shrinking needs no allocation";
    EXPECT_TRUE(HoldsText(s, u"ba"));
}

// ---------------------------------------------------------------------------
// Inserting, deleting, case

const OpCase kInsertions[] = {
    {"Insert(99, 'x')", u"ab", [](CQelString& s) -> long { return s.Insert(99, u'x'); }, u"abx", 3},
    {"Insert(-1, 'x')", u"ab", [](CQelString& s) -> long { return s.Insert(-1, u'x'); }, u"xab", 3},
    {"Insert(1, 'x')", u"ab", [](CQelString& s) -> long { return s.Insert(1, u'x'); }, u"axb", 3},
    {"Insert('x') into null", kNull, [](CQelString& s) -> long { return s.Insert(5, u'x'); }, u"x", 1},
    {"Insert text", u"ab", [](CQelString& s) -> long { return s.Insert(1, W(u"XY")); }, u"aXYb", 4},
    {"Insert text keeps the counted characters", u"a\0b"s, [](CQelString& s) -> long { return s.Insert(3, W(u"c")); },
     u"a\0bc"s, 4},
    {"Insert null text", u"ab", [](CQelString& s) -> long { return s.Insert(0, kNoText); }, u"ab", 2},
    {"Insert empty text into null", kNull, [](CQelString& s) -> long { return s.Insert(0, W(u"")); }, kNull},
    {"Insert text into null", kNull, [](CQelString& s) -> long { return s.Insert(3, W(u"zz")); }, u"zz", 2},
    {"Insert its own text", u"abc", [](CQelString& s) -> long { return s.Insert(1, s.GetBSTR()); }, u"aabcbc", 6},
    {"Insert part of its own text", u"abc", [](CQelString& s) -> long { return s.Insert(-1, s.GetBSTR() + 1); },
     u"bcabc", 5},
    {"Delete(1, 100)", u"abcd", [](CQelString& s) -> long { return s.Delete(1, 100); }, u"a", 3},
    {"Delete(4, 1)", u"abcd", [](CQelString& s) -> long { return s.Delete(4, 1); }, u"abcd"},
    {"Delete(-3, 2)", u"abcd", [](CQelString& s) -> long { return s.Delete(-3, 2); }, u"cd", 2},
    {"Delete(1, 0)", u"abcd", [](CQelString& s) -> long { return s.Delete(1, 0); }, u"abcd"},
    {"Delete everything", u"abcd", [](CQelString& s) -> long { return s.Delete(0, 4); }, u"", 4},
    {"Delete in null", kNull, [](CQelString& s) -> long { return s.Delete(0, 1); }, kNull},
    {"MakeLower changes A-Z only", u"AbC-\u00C4", [](CQelString& s) -> long { return s.MakeLower(); }, u"abc-\u00C4"},
    {"MakeUpper", u"aBc", [](CQelString& s) -> long { return s.MakeUpper(); }, u"ABC"},
    {"MakeLower stops at a zero", u"AB\0CD"s, [](CQelString& s) -> long { return s.MakeLower(); }, u"ab\0CD"s},
    {"MakeUpper of null", kNull, [](CQelString& s) -> long { return s.MakeUpper(); }, kNull},
};

// Insert returns the new length, Delete the number of characters removed. Positions are clamped,
// not refused: Insert at 99 appends and at -1 prepends. Delete(-3, 2) moves its start to 0 but
// keeps its count, so "abcd" loses "ab" and not nothing. Inserting a string's own text uses the
// text as it was before the call: "abc" into itself at 1 gives "a" + "abc" + "bc".
TEST_F(StringTest, InsertionsDeletionsAndCaseFollowTheirTable) { RunOps(kInsertions); }

TEST_F(StringTest, InsertThatCannotAllocateChangesNothing) {
    CQelString s(W(u"ab"));
    // Two failures are planned, one for the character overload and one for the text overload.
    // Insert reports failure as -1, because 0 could be taken for a length.
    win::testing::FailSysAllocations(2);
    EXPECT_EQ(s.Insert(1, u'x'), -1);
    EXPECT_EQ(s.Insert(1, W(u"xy")), -1);
    win::testing::FailSysAllocations(0);
    EXPECT_TRUE(HoldsText(s, u"ab"));
}

TEST_F(StringTest, AppendOfItsOwnText) {
    CQelString s(W(u"abc"));
    // The source lies in the very block that has to grow, so the old characters must stay readable
    // until they are copied.
    EXPECT_EQ(s.Append(s.GetBSTR()), 0);
    EXPECT_TRUE(HoldsText(s, u"abcabc"));
    // Offset 4 of "abcabc" with a count of 2 picks "bc" out of the middle of the string's own
    // text.
    EXPECT_EQ(s.Append(s.GetBSTR() + 4, 2u), 0);
    EXPECT_TRUE(HoldsText(s, u"abcabcbc"));
    s += s;
    EXPECT_TRUE(HoldsText(s, u"abcabcbcabcabcbc"));
}

// Appending its own text while the string moves to a larger block, from
// short blocks to large ones: the piece is read from where it went.
TEST_F(StringTest, AppendOfItsOwnTextWhileTheStringMoves) {
    CQelString s(W(u"abcdefgh"));
    std::u16string expected = u"abcdefgh";
    // Each step turns a length n into 2(n + 3): 8, 22, 50 and so on, up to 917498 characters after
    // 16 steps. The doubling makes the string outgrow its block again and again, at many different
    // sizes.
    for (int step = 0; step < 16; ++step) {
        const unsigned int length = s.GetLength();
        // The pointer is computed from the length before the call and aims at the last three
        // characters of the block that the append may replace.
        ASSERT_EQ(s.Append(s.GetBSTR() + length - 3, 3u), 0);
        // substr makes a separate copy first, so the expected text does not depend on how
        // appending to itself works.
        expected += expected.substr(expected.size() - 3);
        ASSERT_EQ(s.Append(s.GetBSTR()), 0);
        expected += expected;
    }
    ASSERT_EQ(s.GetLength(), expected.size());
    // The string is built from pointer and counted length, so the check covers all counted
    // characters and does not stop at a terminator.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.GetBSTR()), s.GetLength()), expected);
}

// ---------------------------------------------------------------------------
// Escapes

struct EscapeCase {
    // What decoding must give back. In kDecodings this is only the decoder's result; encoding it
    // need not yield the other field.
    std::u16string plain;
    std::u16string escaped;
};

// Blanks are escaped only in the runs at the start and the end: "  a:b c " keeps the blank between
// 'b' and 'c'. The percent sign has to be escaped too, or the text "%20" would decode to a blank;
// as "%2520" it comes back unchanged. The encoder writes its hex digits in upper case.
const EscapeCase kEscapes[] = {
    {u"  a:b c ", u"%20%20a%3Ab c%20"},
    {u"100%", u"100%25"},
    {u"   ", u"%20%20%20"},
    {u"\\/:*?<>|%,\"", u"%5C%2F%3A%2A%3F%3C%3E%7C%25%2C%22"},
    {u" a b ", u"%20a b%20"},
    {u"plain", u"plain"},
    {u"%20", u"%2520"},
    {u"", u""},
};

TEST_F(StringTest, EscapesAndTheirRoundTrip) {
    for (const EscapeCase& c : kEscapes) {
        SCOPED_TRACE(Show(c.plain));
        CQelString plain = Str(c.plain);
        CQelString escaped;
        // Both forms of each method are checked: the one that fills a target and returns a status,
        // and the one that returns the string.
        EXPECT_EQ(plain.EscapeStdCodes(escaped), 0);
        EXPECT_TRUE(HoldsText(escaped, c.escaped));
        EXPECT_TRUE(HoldsText(plain.EscapeStdCodes(), c.escaped));
        CQelString back;
        EXPECT_EQ(escaped.ResolveStdCodeEscapes(back), 0);
        EXPECT_TRUE(HoldsText(back, c.plain));
        EXPECT_TRUE(HoldsText(escaped.ResolveStdCodeEscapes(), c.plain));
    }
    // Four of the eight characters are escaped, two leading blanks, the colon and the trailing
    // blank, and each grows by two: 8 + 4 * 2 = 16.
    EXPECT_EQ(Str(u"  a:b c ").EscapeStdCodes().GetLength(), 16u);
}

// The decoder accepts either case of hex digits but only the codes that the encoder can produce,
// so "%41" stays as it is. A percent sign that starts no known code is copied and the search goes
// on behind it: "%%20" becomes "% ". Decoding ends at the first zero, which drops the "%20" after
// it.
const EscapeCase kDecodings[] = {
    {u":%41%2", u"%3a%41%2"}, {u" x|", u"%20x%7c"},     {u"\"%*,/:<>?\\|", u"%22%25%2a%2C%2f%3A%3c%3E%3f%5c%7C"},
    {u"% ", u"%%20"},         {u"%G0%a0%", u"%G0%a0%"}, {u"ab", u"ab\0%20"s},
};

TEST_F(StringTest, DecodingKnowsOnlyItsCodes) {
    for (const EscapeCase& c : kDecodings) {
        SCOPED_TRACE(Show(c.escaped));
        EXPECT_TRUE(HoldsText(Str(c.escaped).ResolveStdCodeEscapes(), c.plain));
    }
}

TEST_F(StringTest, EscapesOfNullAndIntoThemselves) {
    CQelString none;
    // Null input gives an empty string here, not a null one.
    EXPECT_TRUE(HoldsText(none.EscapeStdCodes(), u""));
    EXPECT_TRUE(HoldsText(none.ResolveStdCodeEscapes(), u""));
    // Encoding ends at the first zero, so the colon behind it is lost. The round trip holds only
    // for texts without embedded zeros.
    EXPECT_TRUE(HoldsText(Str(u"a\0:"s).EscapeStdCodes(), u"a"));

    CQelString s(W(u" a:b"));
    // Source and target are the same string. The escaped text is longer than the source, so it has
    // to be complete before the target's old text is given up.
    EXPECT_EQ(s.EscapeStdCodes(s), 0);
    EXPECT_TRUE(HoldsText(s, u"%20a%3Ab"));
    EXPECT_EQ(s.ResolveStdCodeEscapes(s), 0);
    EXPECT_TRUE(HoldsText(s, u" a:b"));
}

TEST_F(StringTest, EscapesThatCannotAllocateKeepTheTarget) {
    CQelString s(W(u"a:b"));
    CQelString target(W(u"keep"));
    // One failure for each of the two calls. "a:b" holds no code to resolve, yet resolving still
    // makes a new system string and can run out of memory.
    win::testing::FailSysAllocations(2);
    EXPECT_EQ(s.EscapeStdCodes(target), win::E_OUTOFMEMORY);
    EXPECT_EQ(s.ResolveStdCodeEscapes(target), win::E_OUTOFMEMORY);
    win::testing::FailSysAllocations(0);
    EXPECT_TRUE(HoldsText(target, u"keep"));
}

// ---------------------------------------------------------------------------
// Suffix numbers

TEST_F(StringTest, SuffixNumbers) {
    struct Case {
        // Counted text, so that cases can hold zeros.
        std::u16string text;
        int number;
        // Index of the first digit of the run at the end, or the text's length when there is no
        // number.
        unsigned int position;
    };
    // Only digits at the very end count: "a1b22" gives 22 at index 3, while "file12a" gives 0 at
    // its length, 7. Leading zeros belong to the run, so "007" starts at 0. A digit behind a
    // leading zero character yields no number. That last literal is written in two parts because
    // "\05" in one piece would be a single octal escape.
    const Case cases[] = {
        {u"file12", 12, 4},
        {u"a1b22", 22, 3},
        {u"file12a", 0, 7},
        {u"007", 7, 0},
        {u"x9", 9, 1},
        {u"", 0, 0},
        {u"abc", 0, 3},
        {u"1a\0"s, 0, 3},
        {u"\0"
         u"5"s,
         0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.text));
        // No case expects 12345, so a call that failed to set the position would be noticed.
        unsigned int position = 12345;
        EXPECT_EQ(Str(c.text).GetSuffixNumber(position), c.number);
        EXPECT_EQ(position, c.position);
    }
    unsigned int position = 12345;
    EXPECT_EQ(CQelString().GetSuffixNumber(position), 0);
    EXPECT_EQ(position, 0u);
}

// ---------------------------------------------------------------------------
// Splitting

std::vector<std::u16string> Texts(const std::vector<CQelString>& parts) {
    // Plain strings let a whole list of pieces be compared at once, its order included.
    std::vector<std::u16string> texts;
    for (const CQelString& p : parts) texts.push_back(Text(p));
    return texts;
}

TEST_F(StringTest, SplitAtOneSeparatorSkipsEmptyPieces) {
    struct Case {
        std::u16string text;
        unsigned short separator;
        std::vector<std::u16string> parts;
    };
    // The text is searched over its counted length. A zero stays inside a piece when the separator
    // is a comma, and is itself a valid separator. Empty pieces are dropped, so ",,," yields
    // nothing.
    const Case cases[] = {
        {u",a,,b,", u',', {u"a", u"b"}},      {u"abc", u',', {u"abc"}},        {u",,,", u',', {}}, {u"", u',', {}},
        {u"a\0b,c"s, u',', {u"a\0b"s, u"c"}}, {u"a\0b"s, u'\0', {u"a", u"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.text));
        std::vector<CQelString> parts;
        // The element already present shows that Split appends and does not clear, and that it
        // returns only the number of new pieces: ",a,,b," returns 2 while the vector ends up with
        // 3.
        parts.emplace_back(W(u"before"));
        EXPECT_EQ(Str(c.text).Split(parts, c.separator), c.parts.size());
        std::vector<std::u16string> expected = c.parts;
        expected.insert(expected.begin(), u"before");
        EXPECT_EQ(Texts(parts), expected);
    }
    std::vector<CQelString> parts;
    EXPECT_EQ(CQelString().Split(parts, u','), 0u);
    EXPECT_TRUE(parts.empty());
}

TEST_F(StringTest, SplitIntoViewsAtAnyOfTheSeparators) {
    CQelString s(W(u"a, b;;c"));
    std::vector<CQelPtrString> views;
    EXPECT_EQ(s.Split(views, Str(u", ;")), 3);
    ASSERT_EQ(views.size(), 3u);
    // The views must point into the string's own buffer, not at copies. They are therefore usable
    // only while the string lives and keeps that buffer.
    const unsigned short* base = s.GetBSTR();
    // Offsets in "a, b;;c" are 'a' at 0, 'b' at 3 and 'c' at 6. The end pointer is one past the
    // last character, and neighbouring separators such as ", " or ";;" make no empty view.
    EXPECT_EQ(views[0].m_pStart, base);
    EXPECT_EQ(views[0].m_pEnd, base + 1);
    EXPECT_EQ(views[1].m_pStart, base + 3);
    EXPECT_EQ(views[2].m_pStart, base + 6);
    EXPECT_EQ(views[2].m_pEnd, base + 7);
    EXPECT_TRUE(HoldsText(views[1].AsString(), u"b"));

    views.clear();
    EXPECT_EQ(s.Split(views, CQelString()), 1) << "no separators: the whole text";
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].GetLength(), 7u);
    // These strings are temporaries, and a view into one would dangle after the statement. None of
    // the three calls adds a view, not even an empty text without separators, so the vector still
    // holds the single view into s.
    EXPECT_EQ(Str(u",,").Split(views, Str(u",")), 0);
    EXPECT_EQ(CQelString().Split(views, Str(u",")), 0);
    EXPECT_EQ(Str(u"").Split(views, CQelString()), 0);
    EXPECT_EQ(views.size(), 1u);
}

TEST_F(StringTest, StringStructures) {
    struct Case {
        std::u16string text;
        int result;
        std::vector<std::u16string> parts;
    };
    // The lengths before the first separator cut consecutive pieces from the text behind it. An
    // empty entry is skipped, a negative one counts as 0, and a length beyond the rest takes what
    // is left: "2,10|abcde" gives "ab" and "cde". Once the text is used up, further lengths still
    // produce pieces, so "2,2,2|ab" returns 3. A later separator is ordinary text. A piece ends at
    // a zero, which makes "3|a\0c" give "a".
    const Case cases[] = {
        {u"3,2|abcde", 2, {u"abc", u"de"}},
        {u"abc", 0, {}},
        {u"3,,2|abcde", 2, {u"abc", u"de"}},
        {u"2,10|abcde", 2, {u"ab", u"cde"}},
        {u"0,2|ab", 2, {u"", u"ab"}},
        {u"-1,2|ab", 2, {u"", u"ab"}},
        {u"|abc", 0, {}},
        {u"4,4|abcde", 2, {u"abcd", u"e"}},
        {u"2,2,2|ab", 3, {u"ab", u"", u""}},
        {u"1,1|a|b", 2, {u"a", u"|"}},
        {u"3|a\0c"s, 1, {u"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.text));
        std::vector<CQelString> parts;
        EXPECT_EQ(Str(c.text).SplitStringStructure(parts, u'|'), c.result);
        EXPECT_EQ(Texts(parts), c.parts);
        // Pieces without characters must be empty strings and not null ones.
        for (const CQelString& p : parts) EXPECT_FALSE(p.IsNull());
    }
}

// ---------------------------------------------------------------------------
// Formatting

// FormatV with the call's arguments.
long Fmt(CQelString& s, const char16_t* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // A null format is passed on as a null pointer of the string's character type, so the refusal
    // of null is tested in FormatV itself. The result is kept in a variable because va_end has to
    // run before the return.
    long rc = s.FormatV(format ? W(format) : kNoText, arguments);
    va_end(arguments);
    return rc;
}

// %s takes 16-bit and %S 8-bit text, whatever the platform's own printf does. Sizes are those of
// 32-bit long and 16-bit short: %hd of 70000 prints 70000 - 65536 = 4464. The bytes E2 98 BA are
// UTF-8 for U+263A, so the ANSI code page is UTF-8 here. "%400f" pads the eight characters of
// "1.000000" with 392 blanks, and "%.40d" of -5 gives a sign, 39 zeros and the 5. Null text prints
// as "(null)", which a precision of 2 cuts to "(n".
const OpCase kFormats[] = {
    {"'%d-%s'", kNull, [](CQelString& s) { return Fmt(s, u"%d-%s", 7, W(u"x")); }, u"7-x"},
    {"%S takes 8-bit text", kNull, [](CQelString& s) { return Fmt(s, u"[%S]", "narrow"); }, u"[narrow]"},
    {"%hs and %hS take 8-bit text", kNull, [](CQelString& s) { return Fmt(s, u"%hs%hS", "a", "b"); }, u"ab"},
    {"%ls and %lS take 16-bit text", kNull, [](CQelString& s) { return Fmt(s, u"%ls%lS", W(u"a"), W(u"b")); }, u"ab"},
    {"8-bit text in the ANSI code page", kNull, [](CQelString& s) { return Fmt(s, u"%S", "\xE2\x98\xBA"); }, u"\u263A"},
    {"%I64d takes 64 bits", kNull, [](CQelString& s) { return Fmt(s, u"%I64d|%I64x", 1LL << 40, -1LL); },
     u"1099511627776|ffffffffffffffff"},
    {"%ld takes 32 bits", kNull, [](CQelString& s) { return Fmt(s, u"%ld %lu", -5, 7u); }, u"-5 7"},
    {"%hd takes a short", kNull, [](CQelString& s) { return Fmt(s, u"%hd", 70000); }, u"4464"},
    {"width and precision of text", kNull, [](CQelString& s) { return Fmt(s, u"%5.2s|", W(u"abcdef")); }, u"   ab|"},
    {"characters", kNull, [](CQelString& s) { return Fmt(s, u"%-4c|%C|%lc", u'z', 'q', 0x263A); }, u"z   |q|\u263A"},
    {"a character with precision 0 is still printed", kNull, [](CQelString& s) { return Fmt(s, u"%.0c|", u'z'); },
     u"z|"},
    {"integers", kNull, [](CQelString& s) { return Fmt(s, u"%x %X %o %u %i %#x", 255, 255, 8, 3000000000u, -3, 255); },
     u"ff FF 10 3000000000 -3 0xff"},
    {"width and precision from arguments", kNull, [](CQelString& s) { return Fmt(s, u"%*d|%.*f", 5, 42, 2, 3.14159); },
     u"   42|3.14"},
    {"%g", kNull, [](CQelString& s) { return Fmt(s, u"%g %G", 0.5, 2.5); }, u"0.5 2.5"},
    {"F, L and N are ignored", kNull, [](CQelString& s) { return Fmt(s, u"%Lf %Fs %Ns", 1.5, W(u"far"), W(u"near")); },
     u"1.500000 far near"},
    {"text after a skipped prefix is what %s takes", kNull,
     [](CQelString& s) { return Fmt(s, u"%Ls", W(u"wide text")); }, u"wide text"},
    {"percent signs", kNull, [](CQelString& s) { return Fmt(s, u"100%% %%d"); }, u"100% %d"},
    {"null text", kNull, [](CQelString& s) { return Fmt(s, u"%s|%.2s", kNoText, kNoText); }, u"(null)|(n"},
    {"a wide field of a fixed-point number", kNull, [](CQelString& s) { return Fmt(s, u"%400f", 1.0); },
     std::u16string(392, u' ') + u"1.000000"},
    {"a long integer precision", kNull, [](CQelString& s) { return Fmt(s, u"%.40d", -5); },
     u"-" + std::u16string(39, u'0') + u"5"},
    {"an empty result leaves the string null", u"old", [](CQelString& s) { return Fmt(s, u"%s", W(u"")); }, kNull},
    {"%n writes nothing and fails", u"old",
     [](CQelString& s) {
         // The argument is a valid int, as %n demands. This failure differs from the refused
         // formats below: it returns E_FAIL and the old text is gone, leaving the string null.
         static int target = 0;
         return Fmt(s, u"ab%n", &target);
     },
     kNull, win::E_FAIL},
};

// Formats refused with E_INVALIDARG; the string keeps its text.
const Call kRefusedFormats[] = {
    {"%E is refused", [](CQelString& s) { return Fmt(s, u"%E", 1.0); }},
    {"%a is refused", [](CQelString& s) { return Fmt(s, u"%a", 1.0); }},
    {"a lone percent sign at the end", [](CQelString& s) { return Fmt(s, u"abc%"); }},
    {"%lld is not a prefix of this printf", [](CQelString& s) { return Fmt(s, u"%lld", 1LL); }},
    {"%I64 with text", [](CQelString& s) { return Fmt(s, u"%I64s", W(u"x")); }},
    {"a negative width argument", [](CQelString& s) { return Fmt(s, u"%*d", -1, 5); }},
    {"a negative precision argument", [](CQelString& s) { return Fmt(s, u"%.*d", -1, 5); }},
    {"a width beyond int", [](CQelString& s) { return Fmt(s, u"%9999999999d", 5); }},
    {"a null format", [](CQelString& s) { return Fmt(s, nullptr); }},
    {"an empty format", [](CQelString& s) { return Fmt(s, u""); }},
};

TEST_F(StringTest, FormatsFollowTheirTable) {
    RunOps(kFormats);
    for (const Call& c : kRefusedFormats) {
        SCOPED_TRACE(c.name);
        // A fresh string for each format shows that the refusal comes before the old text is
        // touched.
        CQelString s(W(u"keep"));
        EXPECT_EQ(c.op(s), win::E_INVALIDARG);
        EXPECT_TRUE(HoldsText(s, u"keep"));
    }
}

TEST_F(StringTest, FormattingThatCannotAllocateLeavesNull) {
    CQelString s(W(u"old"));
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(Fmt(s, u"%d", 5), win::E_OUTOFMEMORY);
    win::testing::FailSysAllocations(0);
    // Running out of memory costs the old text, unlike a refused format, which keeps it.
    EXPECT_TRUE(s.IsNull());
}

TEST_F(StringTest, FormatArgumentsMayBeTheStringItself) {
    CQelString s(W(u"abc"));
    // The arguments point into the text that Format is about to replace, so the result must be
    // finished before the old text goes. Comparing addresses shows that Format returns the string
    // itself and not a copy.
    EXPECT_EQ(s.Format(W(u"%s-%s"), s.GetBSTR(), s.GetBSTR()).GetAddr(), s.GetAddr());
    EXPECT_TRUE(HoldsText(s, u"abc-abc"));
    s = W(u"x%%y%d");
    // Here the format is the string's own text: "%%" becomes one percent sign and %d takes the 1.
    s.Format(s.GetBSTR(), 1);
    EXPECT_TRUE(HoldsText(s, u"x%y1"));
}

TEST_F(StringTest, LongFloatingPointTextsFitTheirEstimate) {
    CQelString s;
    EXPECT_EQ(Fmt(s, u"%f", -DBL_MAX), 0);
    // A sign, the 309 integer digits of DBL_MAX, the point and the six default decimals: 317
    // characters.
    EXPECT_EQ(s.GetLength(), 1u + 309u + 1u + 6u);
    EXPECT_EQ(Fmt(s, u"%.200e", -1.0), 0);
    const std::u16string mantissa = u"-1." + std::u16string(200, u'0') + u"e+";
    // The comparison ends at "e+" because C runtimes differ in how many exponent digits they
    // print.
    EXPECT_EQ(Text(s).substr(0, mantissa.size()), mantissa);
    EXPECT_EQ(Fmt(s, u"%.300g", -DBL_MIN), 0);
    // The exact decimal form of DBL_MIN has more than 300 significant digits, so %g fills its
    // precision; sign, point and exponent come on top.
    EXPECT_GT(s.GetLength(), 300u);
}

// Where FormatV leaves a null string or an error code, this function returns an empty string: for
// an empty result, a refused format and a null format alike. Callers cannot tell these cases
// apart.
TEST_F(StringTest, QelFormatStringIsNeverNull) {
    EXPECT_TRUE(HoldsText(QelFormatString(W(u"%d:%S"), 3, "x"), u"3:x"));
    EXPECT_TRUE(Holds(QelFormatString(W(u"%s"), W(u"")), State::Empty));
    EXPECT_TRUE(Holds(QelFormatString(W(u"%E"), 1.0), State::Empty));
    EXPECT_TRUE(Holds(QelFormatString(kNoText), State::Empty));
}

// ---------------------------------------------------------------------------
// Stream records

class StreamRecordTest : public StringTest {
protected:
    void SetUp() override {
        // The stream is created after the base set-up and released before the base tear-down, in
        // reverse order.
        StringTest::SetUp();
        ASSERT_EQ(win::CreateMemoryStream(&m_stream), win::S_OK);
    }
    void TearDown() override {
        m_stream->Release();
        StringTest::TearDown();
    }
    void Rewind() {
        win::LARGE_INTEGER start;
        start.QuadPart = 0;
        ASSERT_EQ(m_stream->Seek(start, win::STREAM_SEEK_SET, nullptr), win::S_OK);
    }
    // The stream's whole contents.
    std::string Bytes() {
        Rewind();
        // A single read of at most 256 bytes, ample for the layout cases, whose longest record has
        // 10. It leaves the position behind the bytes read, so a test has to rewind before it
        // reads the record.
        std::string bytes(256, '\0');
        win::ULONG read = 0;
        m_stream->Read(bytes.data(), static_cast<win::ULONG>(bytes.size()), &read);
        bytes.resize(read);
        return bytes;
    }
    // Replaces the contents by `bytes` and rewinds.
    void Fill(const std::string& bytes) {
        win::ULARGE_INTEGER zero;
        zero.QuadPart = 0;
        // Without the cut to size zero, a shorter record would leave the tail of the previous one
        // behind it. SetSize does not move the position, hence the rewind before the write.
        m_stream->SetSize(zero);
        Rewind();
        m_stream->Write(bytes.data(), static_cast<win::ULONG>(bytes.size()), nullptr);
        Rewind();
    }

    win::IStream* m_stream = nullptr;
};

TEST_F(StreamRecordTest, RecordsHaveTheirByteLayout) {
    struct Case {
        const char* name;
        Value text;
        std::string bytes;
    };
    // A record is a four-byte count, low byte first, then two bytes per character and a two-byte
    // terminator. The count is in bytes and includes the terminator: "ab" gives 2 * 2 + 2 = 6. An
    // empty string therefore has count 2, which keeps it distinct from null, whose record is a
    // bare count of 0.
    const Case cases[] = {
        {"null", kNull, "\0\0\0\0"s},
        {"empty", u"", "\2\0\0\0\0\0"s},
        {"text", u"ab", "\6\0\0\0a\0b\0\0\0"s},
        {"zeros and wide characters", u"\0\u263A"s, "\6\0\0\0\0\0\x3A\x26\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQelString s;
        Assign(s, c.text);
        Fill("");
        EXPECT_EQ(s.WriteToStream(m_stream), 0);
        EXPECT_EQ(Bytes(), c.bytes);
        // Bytes has moved the position to the end of the record.
        Rewind();
        CQelString back(W(u"keep"));
        EXPECT_EQ(back.ReadFromStream(m_stream), 0);
        if (!c.text)
            EXPECT_TRUE(HoldsText(back, u"keep")) << "a null record leaves the string as it is";
        else
            EXPECT_TRUE(Holds(back, c.text));
    }
}

TEST_F(StreamRecordTest, SeveralRecordsReadBackInOrder) {
    CQelString a(W(u"first")), b(W(u"")), c(W(u"third"));
    // Records follow one another without a separator. Each read must consume its terminator as
    // well, or the next count would start two bytes early.
    for (CQelString* s : {a.GetAddr(), b.GetAddr(), c.GetAddr()}) ASSERT_EQ(s->WriteToStream(m_stream), 0);
    Rewind();
    CQelString x, y, z;
    for (CQelString* s : {x.GetAddr(), y.GetAddr(), z.GetAddr()}) ASSERT_EQ(s->ReadFromStream(m_stream), 0);
    EXPECT_TRUE(HoldsText(x, u"first"));
    EXPECT_TRUE(Holds(y, State::Empty));
    EXPECT_TRUE(HoldsText(z, u"third"));
}

TEST_F(StreamRecordTest, BadAndShortRecordsLeaveTheString) {
    const win::HRESULT kBadRecord = win::HRESULT_FROM_WIN32(win::ERROR_INVALID_DATA);
    struct Case {
        const char* name;
        std::string bytes;
        win::HRESULT result;
    };
    // Two kinds of failure are kept apart. An odd count cannot describe 16-bit characters and is a
    // bad record, even when enough bytes follow. An even count is believed until the stream runs
    // dry, which gives E_FAIL: 0xFFFFFFFE passes as a count but has no data behind it, and a count
    // of 10 with four bytes ends the same way.
    const Case cases[] = {
        {"empty stream", "", win::E_FAIL},
        {"short count", "\6\0"s, win::E_FAIL},
        {"odd count", "\3\0\0\0abc"s, kBadRecord},
        {"count 1", "\1\0\0\0\0"s, kBadRecord},
        {"count 0xFFFFFFFF", "\xFF\xFF\xFF\xFF"s, kBadRecord},
        {"count beyond the stream's end", "\xFE\xFF\xFF\xFF"s, win::E_FAIL},
        {"characters missing", "\x0A\0\0\0a\0b\0"s, win::E_FAIL},
        {"terminator missing", "\6\0\0\0a\0b\0"s, win::E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.bytes);
        CQelString s(W(u"keep"));
        EXPECT_EQ(s.ReadFromStream(m_stream), c.result);
        EXPECT_TRUE(HoldsText(s, u"keep"));
    }
}

TEST_F(StreamRecordTest, TheReaderTerminatesTheText) {
    // The last two of the six counted bytes are "cc" where the terminator belongs. They must not
    // become part of the text; the reader puts its own zero there.
    Fill("\6\0\0\0a\0b\0cc"s);
    CQelString s;
    EXPECT_EQ(s.ReadFromStream(m_stream), 0);
    EXPECT_TRUE(HoldsText(s, u"ab"));
}

// One faulty stream call (after `skip` good ones) and what the string
// member makes of it; a failed read leaves the string as it was.
TEST_F(StreamRecordTest, StreamFailuresArePassedOnAndEndOfStreamIsAFailure) {
    struct Case {
        const char* name;
        bool write;
        int skip; // 0: the count, 1: the characters
        win::HRESULT streamResult;
        // Upper limit on the bytes that the faulty call transfers.
        win::ULONG maxBytes;
        win::HRESULT result;
    };
    // A failure code from the stream is passed on unchanged. A success code with too few bytes
    // becomes E_FAIL, and so does S_FALSE on a read, even where the limit would let the whole
    // count or all six character bytes through.
    const Case cases[] = {
        {"end of stream on the count", false, 0, win::S_FALSE, 4, win::E_FAIL},
        {"read fault on the count", false, 0, win::STG_E_READFAULT, 0, win::STG_E_READFAULT},
        {"end of stream on the characters", false, 1, win::S_FALSE, 6, win::E_FAIL},
        {"read fault on the characters", false, 1, win::STG_E_READFAULT, 2, win::STG_E_READFAULT},
        {"short read on the characters", false, 1, win::S_OK, 3, win::E_FAIL},
        {"write fault on the count", true, 0, win::STG_E_WRITEFAULT, 0, win::STG_E_WRITEFAULT},
        {"short write of the count", true, 0, win::S_OK, 2, win::E_FAIL},
        {"medium full on the characters", true, 1, win::STG_E_MEDIUMFULL, 0, win::STG_E_MEDIUMFULL},
        {"short write of the characters", true, 1, win::S_OK, 3, win::E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads start from a complete record of "ab" and writes from an empty stream, so that the
        // planned fault is the only thing that can go wrong.
        Fill(c.write ? "" : "\6\0\0\0a\0b\0\0\0"s);
        win::testing::StreamFault fault;
        fault.skip = c.skip;
        fault.count = 1;
        fault.maxBytes = c.maxBytes;
        fault.result = c.streamResult;
        auto arm = c.write ? win::testing::SetStreamWriteFault : win::testing::SetStreamReadFault;
        // If the fault could not be set, the rest would merely test a healthy stream.
        ASSERT_TRUE(arm(m_stream, &fault));
        // For a write this is the text being stored; for a read it is the old text that must
        // survive.
        CQelString s(W(u"keep"));
        EXPECT_EQ(c.write ? s.WriteToStream(m_stream) : s.ReadFromStream(m_stream), c.result);
        EXPECT_TRUE(HoldsText(s, u"keep"));
        // The stream serves all cases, while the fault lives for one pass of the loop, so it is
        // taken off before it goes out of scope.
        arm(m_stream, nullptr);
    }
}

TEST_F(StreamRecordTest, ReadThatCannotAllocateLeavesTheString) {
    // The record is complete, which leaves the allocation as the only possible cause of failure.
    Fill("\6\0\0\0a\0b\0\0\0"s);
    CQelString s(W(u"keep"));
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(s.ReadFromStream(m_stream), win::E_OUTOFMEMORY);
    win::testing::FailSysAllocations(0);
    EXPECT_TRUE(HoldsText(s, u"keep"));
}

TEST_F(StreamRecordTest, NullStreamIsABadArgument) {
    CQelString s(W(u"keep"));
    EXPECT_EQ(s.WriteToStream(nullptr), win::E_INVALIDARG);
    EXPECT_EQ(s.ReadFromStream(nullptr), win::E_INVALIDARG);
    EXPECT_TRUE(HoldsText(s, u"keep"));
}

// ---------------------------------------------------------------------------
// Date texts

class CTimeTest : public StringTest {
protected:
    void SetUp() override {
        StringTest::SetUp();
        // The text is copied because later setenv calls may invalidate the pointer from getenv. An
        // unset variable stays nullopt, distinct from one that is set but empty, so TearDown can
        // restore either state.
        if (const char* tz = std::getenv("TZ")) m_saved = tz;
    }
    void TearDown() override {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        StringTest::TearDown();
    }
    // Changes the zone for the whole process, which is why TearDown has to put the old one back.
    static void Zone(const char* tz) { ::setenv("TZ", tz, 1); }

private:
    std::optional<std::string> m_saved;
};

TEST_F(CTimeTest, DateTextsAreLocalTimes) {
    struct Case {
        const char* zone;
        std::u16string text;
        long seconds;
    };
    // The text is read as local time in the set zone. Central European winter time is one hour
    // ahead of UTC, so the same text gives 3600 seconds less; in July it is two hours ahead, and
    // 12:00 means 10:00 UTC. The day name is not checked, and the day of the month may be padded
    // with a blank. The last case is the largest signed 32-bit value.
    const Case cases[] = {
        {"UTC0", u"Wed Jan 02 02:03:55 1980", 315626635},
        {"CET-1CEST,M3.5.0,M10.5.0/3", u"Wed Jan 02 02:03:55 1980", 315626635 - 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", u"Sun Jul 06 12:00:00 1980", 331725600},
        {"UTC0", u"Wed Jan  2 02:03:55 1980", 315626635},
        {"UTC0", u"Any Jan 02 02:03:55 1980", 315626635},
        {"UTC0", u"Thu Jan 01 00:00:00 1970", 0},
        {"UTC0", u"Tue Jan 19 03:14:07 2038", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.text));
        Zone(c.zone);
        EXPECT_EQ(Str(c.text).GetTimeFromCTime(), c.seconds);
    }
}

TEST_F(CTimeTest, TextsThatDoNotParseGiveZero) {
    Zone("UTC0");
    // The text must have exactly 24 characters, a month name in its exact case, colons in the time
    // and a year that fits 32-bit seconds. The last two texts also have 24 characters, so their
    // length alone does not rule them out.
    const std::u16string texts[] = {
        u"Wed Jan 02 02:03:55 1980 ", // 25 characters
        u"Wed Jan 02 02:03:55 198",   // 23 characters
        u"Wed Jxn 02 02:03:55 1980",  u"Wed jan 02 02:03:55 1980",
        u"Wed Jan 02 02:03-55 1980",  u"Wed Jan 02 02:03:55     ",
        u"Wed Jan 02 02:03:55 2040", // beyond 32 bits
        u"a Jan 1 1:1:1-2147483647",  u"Wed January 2 2:03:55 80",
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Show(text));
        // Zero is also the valid result for the first second of 1970, so a caller cannot tell that
        // time from a text that does not parse.
        EXPECT_EQ(Str(text).GetTimeFromCTime(), 0);
    }
    EXPECT_EQ(CQelString().GetTimeFromCTime(), 0);
}

// ---------------------------------------------------------------------------
// A string without body

TEST_F(StringTest, EditingAStringWithoutBodyReportsIt) {
    // With true as second argument the library allocation returns null and does not throw, so the
    // constructor finishes with a string that has no body.
    win::testing::FailLibraryAllocations(1, true);
    // The string is built in place while the failure is armed, so no copy or move comes between
    // construction and the checks.
    std::optional<CQelString> holder(std::in_place, W(u"abc"));
    // Strings made further down, such as the arguments from Str, need bodies of their own.
    win::testing::FailLibraryAllocations(0, false);
    auto s = [&holder]() -> CQelString& { return *holder; };
    // The trims return nothing, so for them the test is only that the call gets through without a
    // body.
    s().TrimLeft();
    s().TrimRight(W(u"a"));
    // A missing body is reported as -1, apart from the 0 that a null string with a body gives for
    // the same call.
    EXPECT_EQ(s().Remove(u'a'), -1);
    EXPECT_EQ(s().Remove(Str(u"a"), false), -1);
    EXPECT_EQ(s().RemoveAll(Str(u"a")), -1);
    EXPECT_EQ(s().Replace(u'a', u'b'), -1);
    EXPECT_EQ(s().Replace(W(u"a"), W(u"b")), -1);
    EXPECT_EQ(s().Insert(0, u'a'), -1);
    EXPECT_EQ(s().Insert(0, W(u"a")), -1);
    EXPECT_EQ(s().Delete(0, 1), -1);
    EXPECT_EQ(s().MakeLower(), win::E_FAIL);
    EXPECT_EQ(s().MakeUpper(), win::E_FAIL);
    s().Format(W(u"%d"), 1);
    EXPECT_EQ(s().GetLength(), 0u);
    CQelString target;
    // The form with a target reports the missing body, while the form that returns a string can
    // only give an empty one.
    EXPECT_EQ(s().EscapeStdCodes(target), win::E_FAIL);
    EXPECT_EQ(s().ResolveStdCodeEscapes(target), win::E_FAIL);
    EXPECT_TRUE(HoldsText(s().EscapeStdCodes(), u""));
    EXPECT_TRUE(HoldsText(s().ResolveStdCodeEscapes(), u""));
    unsigned int position = 9;
    EXPECT_EQ(s().GetSuffixNumber(position), 0);
    std::vector<CQelString> parts;
    std::vector<CQelPtrString> views;
    // This overload returns an unsigned count, so its -1 appears as 0xFFFFFFFF.
    EXPECT_EQ(s().Split(parts, u','), 0xFFFFFFFFu);
    EXPECT_EQ(s().Split(views, Str(u",")), -1);
    EXPECT_EQ(s().SplitStringStructure(parts, u'|'), -1);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(s().GetTimeFromCTime(), 0);
    // The body is checked before the stream: a null stream gives E_INVALIDARG on an ordinary
    // string but 0xFFFFFFFF here. The cast goes through the 32-bit HRESULT so that the value
    // becomes -1 before it widens; cast straight to a 64-bit long it would be 4294967295.
    EXPECT_EQ(s().WriteToStream(nullptr), static_cast<long>(static_cast<win::HRESULT>(0xFFFFFFFFu)));
    EXPECT_EQ(s().ReadFromStream(nullptr), static_cast<long>(static_cast<win::HRESULT>(0xFFFFFFFFu)));
}

} // namespace
