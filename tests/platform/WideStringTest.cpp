// The C runtime's 16-bit string and number functions: parsers, number
// texts, case mapping and comparison, searching.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "WideText.h"
#include "qelplat/wstr.h"

using namespace win;
using qeltest::U;
using qeltest::W;

namespace {

// Picks the function in RunParser, so that one loop can run all four tables.
enum class Parser { Long, ULong, I64, UI64 };

struct IntegerCase {
    const char16_t* text;
    int base;
    long double expected; // holds every 64-bit value of the cases exactly
    // Counts from the start of the text, including skipped white space and the sign. It is 0 when
    // no number was found, even if blanks were passed over.
    std::size_t consumed; // characters up to `end`
};

// The limits are long double literals because the largest 64-bit values need 64 significant bits,
// more than a double has. The lowest signed value is written as -kI64Max - 1.
constexpr long double kU32Max = 4294967295.0L;
constexpr long double kI64Max = 9223372036854775807.0L;
constexpr long double kU64Max = 18446744073709551615.0L;

// A prefix counts only when a digit follows: "0x" and "0xg" read the lone "0" and stop at the x,
// consuming 1. In base 0 a leading zero means octal, so "019" gives 1 and stops at the 9. In base
// 2 the x of "0x1" is no digit, which also leaves 0 with 1 consumed. Bases 1, 37 and -2 are
// refused like a text without digits. The ideographic space U+3000 is skipped as white space.
const IntegerCase kLongCases[] = {
    // base 10, white space and signs
    {u"123", 10, 123, 3},
    {u"  \t\n+42x", 10, 42, 7},
    {u"-17 ", 10, -17, 3},
    {u"\u3000 7", 10, 7, 3},
    {u"007", 10, 7, 3},
    // no digits: 0 and end at the very start
    {u"", 10, 0, 0},
    {u"   ", 10, 0, 0},
    {u"  -", 10, 0, 0},
    {u" +x1", 10, 0, 0},
    {u"abc", 10, 0, 0},
    {u"12", 1, 0, 0},
    {u"12", 37, 0, 0},
    {u"12", -2, 0, 0},
    // base 0 chooses the radix from the prefix
    {u"0x1A", 0, 26, 4},
    {u"0X1a", 0, 26, 4},
    {u"-0x10", 0, -16, 5},
    {u"017", 0, 15, 3},
    {u"019", 0, 1, 2},
    {u"0", 0, 0, 1},
    {u"0x", 0, 0, 1},
    {u"0xg", 0, 0, 1},
    {u"99", 0, 99, 2},
    // base 16 with and without prefix
    {u"ff", 16, 255, 2},
    {u"0xFF", 16, 255, 4},
    {u"0x", 16, 0, 1},
    {u"7fffffff", 16, 2147483647, 8},
    // bases 2 and 36
    {u"1012", 2, 5, 3},
    {u"-11", 2, -3, 3},
    {u"0x1", 2, 0, 1},
    {u"zZ", 36, 36 * 35 + 35, 2},
    {u"Zz!", 36, 1295, 2},
    // 32-bit saturation; all digits are consumed
    {u"2147483647", 10, 2147483647, 10},
    {u"2147483648", 10, 2147483647, 10},
    {u"-2147483648", 10, -2147483648.0L, 11},
    {u"-2147483649", 10, -2147483648.0L, 11},
    {u"99999999999999999999999", 10, 2147483647, 23},
    {u"-ffffffffff", 16, -2147483648.0L, 11},
};

// Unsigned 32-bit: '-' negates, overflow gives the maximum.
const IntegerCase kULongCases[] = {
    {u"4294967295", 10, kU32Max, 10},
    {u"4294967296", 10, kU32Max, 10},
    {u"-1", 10, kU32Max, 2},
    {u"-4294967295", 10, 1, 11},
    {u"-4294967296", 10, kU32Max, 11},
    {u"0xFFFFFFFF", 0, kU32Max, 10},
    {u"zik0zj", 36, 2147483647, 6},
    {u"1z141z3", 36, kU32Max, 7},
    {u"1z141z4", 36, kU32Max, 7},
    {u"-1z141z4", 36, kU32Max, 8},
    {u"  x", 10, 0, 0},
};

// The pairs sit on either side of the limits. In base 36, 1y2p0ij32e8e7 is the largest value, and
// the same text ending in e8 with a minus is exactly the lowest, reached without saturating.
const IntegerCase kI64Cases[] = {
    {u"9223372036854775807", 10, kI64Max, 19},       {u"9223372036854775808", 10, kI64Max, 19},
    {u"-9223372036854775808", 10, -kI64Max - 1, 20}, {u"-9223372036854775809", 10, -kI64Max - 1, 20},
    {u"4294967296", 10, 4294967296.0L, 10},          {u"0x7FFFFFFFFFFFFFFF", 0, kI64Max, 18},
    {u"-1y2p0ij32e8e8", 36, -kI64Max - 1, 14},       {u"1y2p0ij32e8e7", 36, kI64Max, 13},
};

// The row of 65 binary ones is one digit too long for 64 bits; it saturates, yet `end` still moves
// past every digit. 3w5e11264sgsf is the maximum itself and the text ending in g is one more, so
// both give the same value.
const IntegerCase kUI64Cases[] = {
    {u"18446744073709551615", 10, kU64Max, 20},
    {u"18446744073709551616", 10, kU64Max, 20},
    {u"-1", 10, kU64Max, 2},
    {u"0xffffffffffffffff", 16, kU64Max, 18},
    {u"11111111111111111111111111111111111111111111111111111111111111111", 2, kU64Max, 65},
    {u"3w5e11264sgsf", 36, kU64Max, 13},
    {u"3w5e11264sgsg", 36, kU64Max, 13},
};

// Ties each function to its table. The spans refer to the arrays above, which live as long as the
// program; the name is used only in traces.
const struct {
    Parser parser;
    const char* name;
    std::span<const IntegerCase> cases;
} kIntegerParsers[] = {
    {Parser::Long, "wcstol", kLongCases},
    {Parser::ULong, "wcstoul", kULongCases},
    {Parser::I64, "_wcstoi64", kI64Cases},
    {Parser::UI64, "_wcstoui64", kUI64Cases},
};

// Brings the four return types to long double, in which the tables state their expectations, so
// the caller needs a single comparison.
long double RunParser(Parser parser, const WCHAR* s, WCHAR** end, int base) {
    switch (parser) {
        case Parser::Long:
            return wcstol(s, end, base);
        case Parser::ULong:
            return wcstoul(s, end, base);
        case Parser::I64:
            return static_cast<long double>(_wcstoi64(s, end, base));
        case Parser::UI64:
            return static_cast<long double>(_wcstoui64(s, end, base));
    }
    // Reached only for a value outside the enumeration; the switch returns for each of its
    // members.
    return 0;
}

} // namespace

TEST(WideParse, IntegerTable) {
    for (const auto& table : kIntegerParsers) {
        for (const IntegerCase& c : table.cases) {
            SCOPED_TRACE(::testing::Message() << table.name << " base " << c.base << " of "
                                              << ::testing::PrintToString(std::u16string(c.text)));
            const WCHAR* s = W(c.text);
            WCHAR* end = nullptr;
            EXPECT_EQ(RunParser(table.parser, s, &end, c.base), c.expected);
            // `end` has to point into the caller's own text, so it is compared as an address and
            // not by the characters it points at.
            EXPECT_EQ(end, s + c.consumed);
            // A null end pointer is allowed.
            EXPECT_EQ(RunParser(table.parser, s, nullptr, c.base), c.expected);
        }
    }
}

TEST(WideParse, DecimalShortcutsSaturate) {
    struct Case {
        // LONG is 32 bits wide here, so both functions saturate at the same limits and share one
        // expectation. "2147483648" gives 2147483647 in this column but its true value in the
        // 64-bit one.
        const char16_t* text;
        long long asInt; // _wtoi and _wtol
        long long asI64;
    } const cases[] = {
        {u" -12abc", -12, -12},
        {u"0x10", 0, 0},
        {u"", 0, 0},
        {u"2147483648", 2147483647, 2147483648LL},
        {u"-2147483649", -2147483648LL, -2147483649LL},
        {u"99999999999999999999", 2147483647, 9223372036854775807LL},
        {u"-99999999999999999999", -2147483648LL, std::numeric_limits<long long>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
        // These functions read base 10 only, which is why "0x10" stops after the zero and gives 0.
        EXPECT_EQ(_wtoi(W(c.text)), c.asInt);
        EXPECT_EQ(_wtol(W(c.text)), c.asInt);
        EXPECT_EQ(_wtoi64(W(c.text)), c.asI64);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
}

TEST(WideParse, FloatingPointTable) {
    const double inf = std::numeric_limits<double>::infinity();
    // The exponent has to be combined with the digits before the range is judged: 30 decimals
    // ending in 1 with e-380 make 1e-410, which becomes 0, and a 31-digit 1 followed by zeros with
    // e290 makes 1e320, which becomes infinity. A zero stays zero under a huge exponent. An
    // exponent without digits is left unread, so "1e+" consumes 1. "infinit" matches only its
    // first three letters. In hex, 0x1.8p1 is 1.5 times 2.
    struct Case {
        const char16_t* text;
        double expected;
        std::size_t consumed;
    } const cases[] = {
        {u"1.5", 1.5, 3},
        {u"  -2.25e2xyz", -225.0, 9},
        {u"+.5", 0.5, 3},
        {u"5.", 5.0, 2},
        {u"1e", 1.0, 1},
        {u"1e+", 1.0, 1},
        {u"1E-2", 0.01, 4},
        {u"0.1", 0.1, 3},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0, 30},
        {u"2.2250738585072014e-308", 2.2250738585072014e-308, 23},
        {u"4.9e-324", 4.9e-324, 8},
        {u"1e400", inf, 5},
        {u"-1e400", -inf, 6},
        {u"1e-400", 0.0, 6},
        {u"0.000000000000000000000000000001e-380", 0.0, 37},
        {u"1000000000000000000000000000000e290", inf, 35},
        {u"0e999999999999", 0.0, 14},
        {u"0x1.8p1", 3.0, 7},
        {u"0X10", 16.0, 4},
        {u"-0x.8", -0.5, 5},
        {u"0x1p-2", 0.25, 6},
        {u"0x", 0.0, 1},
        {u"0xp1", 0.0, 1},
        {u"INF", inf, 3},
        {u"-Infinity!", -inf, 9},
        {u"infinit", inf, 3},
        {u".", 0.0, 0},
        {u"-", 0.0, 0},
        {u"e5", 0.0, 0},
        {u"", 0.0, 0},
        {u"1,5", 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
        WCHAR* end = nullptr;
        double v = wcstod(W(c.text), &end);
        EXPECT_EQ(v, c.expected);
        // Zeros of either sign compare equal, so the sign is checked separately. The text "-" has
        // no number in it and has to give a positive zero.
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected));
        EXPECT_EQ(end, W(c.text) + c.consumed);
    }
    WCHAR* end = nullptr;
    const WCHAR* nan = W(u" nan(123)z");
    // A NaN is unequal to everything, itself included, so it cannot go in the table. The blank,
    // the three letters and the five characters of "(123)" make the 9 consumed.
    EXPECT_TRUE(std::isnan(wcstod(nan, &end)));
    EXPECT_EQ(end, nan + 9);
    EXPECT_TRUE(std::isnan(_wtof(W(u"NaN"))));
    EXPECT_EQ(_wtof(W(u"-0")), 0.0);
    // The check above cannot tell -0 from 0; only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(_wtof(W(u"-0"))));
}

TEST(WideNumberText, RadixTable) {
    // Only radix 10 writes a minus sign. In the others a negative number shows its bit pattern, so
    // both texts agree: -10 in 32 bits is fffffff6 in hex, but "-10" or "4294967286" in decimal.
    struct Case {
        long long value;
        int bits; // 32: _itow/_ltow/_ultow, 64: _i64tow/_ui64tow
        int radix;
        const char16_t* signedText;
        const char16_t* unsignedText;
    } const cases[] = {
        {0, 32, 10, u"0", u"0"},
        {-10, 32, 16, u"fffffff6", u"fffffff6"},
        {-10, 32, 10, u"-10", u"4294967286"},
        {-1, 32, 2, u"11111111111111111111111111111111", u"11111111111111111111111111111111"},
        {-2147483647 - 1, 32, 10, u"-2147483648", u"2147483648"},
        {2147483647, 32, 36, u"zik0zj", u"zik0zj"},
        {255, 32, 8, u"377", u"377"},
        {35, 32, 36, u"z", u"z"},
        {-1, 32, 36, u"1z141z3", u"1z141z3"},
        {5, 32, 2, u"101", u"101"},
        {-10, 64, 16, u"fffffffffffffff6", u"fffffffffffffff6"},
        {-10, 64, 10, u"-10", u"18446744073709551606"},
        {std::numeric_limits<long long>::min(), 64, 10, u"-9223372036854775808", u"9223372036854775808"},
        {-1, 64, 2, u"1111111111111111111111111111111111111111111111111111111111111111",
         u"1111111111111111111111111111111111111111111111111111111111111111"},
        {4294967296LL, 64, 16, u"100000000", u"100000000"},
        {-1, 64, 36, u"3w5e11264sgsf", u"3w5e11264sgsf"},
        {-8, 64, 8, u"1777777777777777777770", u"1777777777777777777770"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " radix " << c.radix << " bits " << c.bits);
        // The longest text here is 64 binary digits plus the terminator, which fits in 66 units.
        WCHAR buffer[66];
        if (c.bits == 32) {
            // The 32-bit rows hold values within the int range, so this narrowing loses nothing.
            // The ULONG cast below then gives the 32-bit pattern and not the 64-bit one.
            const int v = static_cast<int>(c.value);
            EXPECT_EQ(U(_itow(v, buffer, c.radix)), c.signedText);
            EXPECT_EQ(U(_ltow(v, buffer, c.radix)), c.signedText);
            EXPECT_EQ(U(_ultow(static_cast<ULONG>(v), buffer, c.radix)), c.unsignedText);
        } else {
            EXPECT_EQ(U(_i64tow(c.value, buffer, c.radix)), c.signedText);
            EXPECT_EQ(U(_ui64tow(static_cast<ULONGLONG>(c.value), buffer, c.radix)), c.unsignedText);
        }
    }
}

TEST(WideNumberText, InvalidRadixGivesEmptyText) {
    // Values just outside the valid range of 2 to 36, and a negative one. The buffer starts with
    // text, so the zero checked below has to come from the call, which still returns the buffer.
    for (int radix : {-1, 0, 1, 37}) {
        WCHAR buffer[66] = {'x', 'x', 0};
        EXPECT_EQ(_itow(5, buffer, radix), buffer);
        EXPECT_EQ(buffer[0], 0);
    }
}

TEST(WideNumberText, RoundTripsThroughTheParsers) {
    const long long values[] = {0,
                                1,
                                -1,
                                1234567,
                                -98765432,
                                2147483647,
                                -2147483647 - 1,
                                4294967296LL,
                                std::numeric_limits<long long>::max(),
                                std::numeric_limits<long long>::min()};
    // Every valid radix is tried with every value, including both 64-bit limits.
    for (int radix = 2; radix <= 36; ++radix) {
        for (long long v : values) {
            WCHAR buffer[66];
            _i64tow(v, buffer, radix);
            // Other radixes than 10 show the unsigned bit pattern.
            if (radix == 10) {
                EXPECT_EQ(_wcstoi64(buffer, nullptr, radix), v);
            } else {
                // The unsigned parser is needed because the pattern of a negative number exceeds
                // the signed range: -1 in hex is sixteen f's, which _wcstoi64 would saturate to
                // its maximum.
                EXPECT_EQ(_wcstoui64(buffer, nullptr, radix), static_cast<ULONGLONG>(v));
            }
        }
    }
}

TEST(WideCase, MappingTable) {
    struct Case {
        char16_t upper;
        char16_t lower;
    };
    // These pairs have to map both ways. The distance between the cases differs: 32 for A and a, 1
    // for U+0100, and U+0178 pairs with the smaller code U+00FF, so no single offset would do.
    const Case pairs[] = {
        {u'A', u'a'},           {u'Z', u'z'},           {u'\u00C4', u'\u00E4'}, {u'\u00C0', u'\u00E0'},
        {u'\u00DE', u'\u00FE'}, {u'\u0178', u'\u00FF'}, {u'\u0100', u'\u0101'}, {u'\u0141', u'\u0142'},
        {u'\u017D', u'\u017E'}, {u'\u0391', u'\u03B1'}, {u'\u03A3', u'\u03C3'}, {u'\u03A9', u'\u03C9'},
        {u'\u0386', u'\u03AC'}, {u'\u0410', u'\u0430'}, {u'\u042F', u'\u044F'}, {u'\u0401', u'\u0451'},
        {u'\u0460', u'\u0461'}, {u'\u0531', u'\u0561'}, {u'\uFF21', u'\uFF41'},
    };
    // Upper case letters whose lower case maps up to another letter.
    const Case oneWay[] = {{u'\u1E9E', u'\u00DF'}, {u'\u0130', u'i'}, {u'\u212A', u'k'}};
    // Checks what both tables have in common: the upper letter maps down, and each letter stays
    // put under the mapping to its own case. The way back up is checked only for `pairs`.
    auto expectLower = [](const Case& c) {
        SCOPED_TRACE(::testing::Message() << std::hex << static_cast<int>(c.upper));
        // The win:: prefix names these functions rather than the C library's own of the same
        // names.
        EXPECT_EQ(win::towlower(c.upper), c.lower);
        EXPECT_EQ(win::towlower(c.lower), c.lower);
        EXPECT_EQ(win::towupper(c.upper), c.upper);
    };
    for (const Case& c : pairs) {
        expectLower(c);
        EXPECT_EQ(win::towupper(c.lower), c.upper) << std::hex << static_cast<int>(c.upper);
    }
    for (const Case& c : oneWay) expectLower(c);
    // Characters without a simple mapping stay.
    for (char16_t c :
         {u'1', u'@', u'[', u'`', u'{', u'\u00D7', u'\u00F7', u'\u00DF', u'\u0149', u'\u4E2D', u'\uFFFF'}) {
        EXPECT_EQ(win::towlower(c), c);
        EXPECT_EQ(win::towupper(c), c);
    }
    // Half of a surrogate pair is no character by itself and passes through unchanged.
    EXPECT_EQ(win::towlower(0xD800), 0xD800);
    // The micro sign and the final sigma map up to ordinary Greek capitals, whose lower case is a
    // different letter, so these two do not survive a round trip.
    EXPECT_EQ(win::towupper(u'\u00B5'), u'\u039C');
    EXPECT_EQ(win::towupper(u'\u03C2'), u'\u03A3');
}

TEST(WideCase, InPlaceConversion) {
    // The text is changed in its own storage, so the length cannot grow: ß stays as it is and does
    // not become SS. The functions find the end by the terminator that std::u16string keeps after
    // its characters.
    std::u16string text = u"Straße ÄÖÜ Ωμέγα Привет abc-XYZ";
    _wcsupr(reinterpret_cast<WCHAR*>(text.data()));
    EXPECT_EQ(text, u"STRAßE ÄÖÜ ΩΜΈΓΑ ПРИВЕТ ABC-XYZ");
    _wcslwr(reinterpret_cast<WCHAR*>(text.data()));
    EXPECT_EQ(text, u"straße äöü ωμέγα привет abc-xyz");
    EXPECT_EQ(_wcslwr(nullptr), nullptr);
}

TEST(WideCompare, OrderTable) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        // The expected values are exactly -1, 0 or 1, not merely a sign, because the loop compares
        // for equality.
        int exact;  // wcscmp, wcscoll
        int folded; // _wcsicmp, _wcsicoll
    } const cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"ABC", u"abd", -1, -1},
        {u"ab", u"abc", -1, -1},
        {u"", u"", 0, 0},
        {u"", u"a", -1, -1},
        {u"\u00C4B", u"\u00E4b", -1, 0},
        {u"\u00C4", u"a", 1, 1},
        {u"stra\u00DFe", u"STRASSE", 1, 1},
        {u"\u041F\u0440\u0438\u0432\u0435\u0442", u"\u043F\u0420\u0418\u0412\u0415\u0422", -1, 0},
        {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C3", -1, 0},
        // The folding is to lower case: '_' (0x5F) lies between 'Z' and 'a'.
        {u"_", u"A", 1, -1},
        {u"a", u"\uFFFF", -1, -1},
        {u"\uFFFF", u"\u8000", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.a)) + " vs " +
                     ::testing::PrintToString(std::u16string(c.b)));
        EXPECT_EQ(wcscmp(W(c.a), W(c.b)), c.exact);
        // Swapping the texts has to flip the sign, which catches a comparison that treats its
        // sides differently.
        EXPECT_EQ(wcscmp(W(c.b), W(c.a)), -c.exact);
        // The collating functions are held to the same results as the plain ones, so no
        // language-specific ordering takes part.
        EXPECT_EQ(wcscoll(W(c.a), W(c.b)), c.exact);
        EXPECT_EQ(_wcsicmp(W(c.a), W(c.b)), c.folded);
        EXPECT_EQ(_wcsicmp(W(c.b), W(c.a)), -c.folded);
        EXPECT_EQ(_wcsicoll(W(c.a), W(c.b)), c.folded);
    }
}

TEST(WideCompare, CountedComparisonsStopAtCountOrTerminator) {
    // "abcX" and "abcY" are equal for n = 3 and differ for n = 4. With n = 10 the terminator ends
    // the comparison first, and with n = 0 nothing is compared, so even "x" and "y" are equal.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        std::size_t n;
        int exact;
        int folded;
    } const cases[] = {
        {u"abcX", u"abcY", 3, 0, 0},
        {u"abcX", u"abcY", 4, -1, -1},
        {u"abcX", u"ABCY", 3, 1, 0},
        {u"ab", u"ab", 10, 0, 0},
        {u"ab", u"abc", 10, -1, -1},
        {u"x", u"y", 0, 0, 0},
        {u"\u00C4\u00D6\u00DCz", u"\u00E4\u00F6\u00FCZ", 4, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.a)) + " n=" + std::to_string(c.n));
        EXPECT_EQ(wcsncmp(W(c.a), W(c.b), c.n), c.exact);
        EXPECT_EQ(_wcsncoll(W(c.a), W(c.b), c.n), c.exact);
        EXPECT_EQ(_wcsnicmp(W(c.a), W(c.b), c.n), c.folded);
        EXPECT_EQ(_wcsnicoll(W(c.a), W(c.b), c.n), c.folded);
    }
}

TEST(WideCompare, NullIsTheEmptyText) {
    EXPECT_EQ(wcscmp(nullptr, W(u"")), 0);
    // Null sorts before any text with characters in it, just as the empty text does.
    EXPECT_EQ(wcscmp(nullptr, W(u"a")), -1);
    EXPECT_EQ(_wcsicmp(W(u"a"), nullptr), 1);
    EXPECT_EQ(win::wcslen(nullptr), 0u);
}

TEST(WideClass, CharacterClasses) {
    for (char16_t c : {u' ', u'\t', u'\n', u'\v', u'\f', u'\r', u'\u00A0', u'\u2003', u'\u3000', u'\u2028'})
        EXPECT_TRUE(win::iswspace(c)) << static_cast<int>(c);
    // The zero unit must not count as white space, or a loop that skips blanks would run past the
    // terminator.
    for (char16_t c : {u'a', u'0', u'\0', u'\u200B', u'\u00B7'}) EXPECT_FALSE(win::iswspace(c)) << static_cast<int>(c);
    // Letters without case, such as U+4E2D and U+05D0, count as alphabetic too.
    for (char16_t c : {u'a', u'Z', u'\u00E4', u'\u00DF', u'\u0416', u'\u03A9', u'\u4E2D', u'\u05D0'})
        EXPECT_TRUE(win::iswalpha(c) && win::iswalnum(c)) << static_cast<int>(c);
    // '@', '[', '`' and '{' are the direct neighbours of A to Z and a to z, and U+00D7 and U+00F7
    // sit among the accented Latin letters; they catch ranges that are one too wide.
    for (char16_t c : {u'0', u'9', u'_', u' ', u'\u00D7', u'\u00F7', u'@', u'[', u'`', u'{', u'\u00B2'})
        EXPECT_FALSE(win::iswalpha(c)) << static_cast<int>(c);
    for (char16_t c = u'0'; c <= u'9'; ++c) EXPECT_TRUE(win::iswdigit(c) && win::iswalnum(c));
    // '/' and ':' surround 0 to 9 in the code table. Digits of other scripts and the full-width
    // ones do not count.
    for (char16_t c : {u'/', u':', u'a', u'\u0660', u'\uFF10'}) EXPECT_FALSE(win::iswdigit(c)) << static_cast<int>(c);
}

TEST(WideSearch, FindAndSpan) {
    // The dots are at offsets 1 and 3 and the terminator at 5; the offsets below follow from this.
    const WCHAR* s = W(u"a.b.c");
    EXPECT_EQ(wcschr(s, '.'), s + 1);
    EXPECT_EQ(wcsrchr(s, '.'), s + 3);
    // The terminator counts as part of the text, so searching for 0 finds the end and does not
    // return null.
    EXPECT_EQ(wcschr(s, 0), s + 5);
    EXPECT_EQ(wcsrchr(s, 0), s + 5);
    EXPECT_EQ(wcschr(s, 'x'), nullptr);
    EXPECT_EQ(wcsstr(s, W(u"b.c")), s + 2);
    EXPECT_EQ(wcsstr(s, W(u"")), s);
    EXPECT_EQ(wcsstr(s, W(u"c.")), nullptr);
    // The first 'a' matches but the next unit does not, so the search has to start again one unit
    // further on and not behind the failed attempt.
    EXPECT_EQ(wcsstr(W(u"aab"), W(u"ab")), W(u"aab") + 1);
    EXPECT_EQ(wcsstr(W(u"ab"), W(u"abc")), nullptr);
    // The result is the first place in the text that matches any unit of the set. The order within
    // the set does not matter, so 'b' is found although 'c' is listed first.
    EXPECT_EQ(wcspbrk(s, W(u"cb")), s + 2);
    EXPECT_EQ(wcspbrk(s, W(u"xy")), nullptr);
    EXPECT_EQ(wcsspn(W(u"  \tx "), W(u" \t")), 3u);
    EXPECT_EQ(wcscspn(s, W(u"c")), 4u);
    // No unit can be in an empty set, so the span runs to the terminator.
    EXPECT_EQ(wcscspn(s, W(u"")), 5u);
    // The count caps the length when it comes before the terminator; otherwise the terminator
    // decides, as with 30.
    EXPECT_EQ(wcsnlen(s, 3), 3u);
    EXPECT_EQ(wcsnlen(s, 30), 5u);
}

TEST(WideCopy, CopiesPadAndTerminate) {
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), WCHAR{'#'});
    // The source is shorter than the count, so the rest of the 5 units is filled with zeros, and
    // the sixth keeps its '#'.
    wcsncpy(buffer, W(u"ab"), 5);
    EXPECT_EQ(std::u16string(buffer, buffer + 6), std::u16string(u"ab\0\0\0#", 6));
    // The source is longer than the count, so exactly 3 units are written and no terminator. The
    // zero seen at offset 3 is left over from the padding of the call before.
    wcsncpy(buffer, W(u"abcdef"), 3);
    EXPECT_EQ(std::u16string(buffer, buffer + 4), std::u16string(u"abc\0", 4));
    wcscpy(buffer, W(u"xy"));
    wcscat(buffer, W(u"z"));
    EXPECT_EQ(U(buffer), u"xyz");
    // Unlike wcsncpy this ends the text itself: two units are added and then a terminator, so the
    // buffer needs room for one more than the count.
    wcsncat(buffer, W(u"1234"), 2);
    EXPECT_EQ(U(buffer), u"xyz12");
}
