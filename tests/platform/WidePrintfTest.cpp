// printf for 16-bit text: conversions, size prefixes, flags, 8- and 16-bit
// arguments, floating point against the C printf, return values and
// truncation of the bounded variants.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Locale.h"
#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/wprintf.h"
#include "qelplat/wstr.h"

using namespace win;
using qeltest::SelectDecimalCommaLocale;
using qeltest::W;
using qeltest::Widen;

namespace {

// One formatting: the text, _vsnwprintf's result and _vscwprintf's count.
struct Formatted {
    std::u16string format;
    // Stays empty when formatting fails, so a failed row shows up as a text mismatch as well as a
    // wrong result.
    std::u16string text;
    int result = 0;
    int counted = 0;
};

// Formats the same arguments twice, once into a buffer of `room` units and once only to count. The
// two results can then be compared with the same expected length.
Formatted VFormat(std::size_t room, const char16_t* format, std::va_list args) {
    std::va_list again;
    // The first formatting call uses up `args`, so the counting call needs a copy taken
    // beforehand. Each va_copy needs its own va_end.
    va_copy(again, args);
    std::vector<WCHAR> buffer(room);
    Formatted f;
    f.format = format;
    f.result = _vsnwprintf(buffer.data(), buffer.size(), W(format), args);
    f.counted = _vscwprintf(W(format), again);
    va_end(again);
    // The text is taken by its returned length and not up to the first zero, so a zero unit
    // produced by %c survives. A negative result must not be used as a length.
    if (f.result >= 0) f.text.assign(buffer.begin(), buffer.begin() + f.result);
    return f;
}

// Gives VFormat room for 1024 units; a longer text would come back as -1 with an empty text. The
// arguments undergo the usual variadic promotions, so char and short arrive as int and float as
// double.
Formatted F(const char16_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    Formatted f = VFormat(1024, format, args);
    va_end(args);
    return f;
}

// `got` is computed while the table is being built, before ExpectAll runs. Any state that
// formatting depends on, such as the active code page, has to be set before the table.
struct Case {
    std::u16string expected;
    Formatted got;
};

void ExpectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.got.format));
        EXPECT_EQ(c.got.text, c.expected);
        // Lengths are in 16-bit units without the terminator, so a character outside the basic
        // plane counts as two.
        EXPECT_EQ(c.got.result, static_cast<int>(c.expected.size()));
        EXPECT_EQ(c.got.counted, static_cast<int>(c.expected.size()));
    }
}

} // namespace

TEST(WidePrintf, Integers) {
    // A width taken from an argument and negative means left alignment, so -4 gives "7   ", while
    // a negative precision counts as none. '+' wins over the blank flag, and '-' over '0'.
    // Precision 0 prints nothing for the value 0, except that %#.0o keeps its single "0". The
    // prefix counts towards the width: %#08x of 255 is "0x" plus six digits. A precision switches
    // zero padding off, so %08.3x pads with blanks.
    ExpectAll({
        {u"42", F(u"%d", 42)},
        {u"-42", F(u"%i", -42)},
        {u"+5 -5", F(u"%+d %+d", 5, -5)},
        {u" 5", F(u"% d", 5)},
        {u"+5", F(u"%+ d", 5)},
        {u"   42|42   |00042|-0042", F(u"%5d|%-5d|%05d|%05d", 42, 42, 42, -42)},
        {u"  042|007|", F(u"%5.3d|%.3d|", 42, 7)},
        {u"|    |0", F(u"%.0d|%4.0d|%d", 0, 0, 0)},
        {u"7    |", F(u"%-05d|", 7)},
        {u"   7|7   |007|7", F(u"%*d|%*d|%.*d|%.*d", 4, 7, -4, 7, 3, 7, -1, 7)},
        {u"-2147483648 2147483647", F(u"%d %d", INT_MIN, INT_MAX)},
        {u"4294967295", F(u"%u", -1)},
        {u"10|010|0|0", F(u"%o|%#o|%#o|%#.0o", 8, 8, 0, 0)},
        {u"0077", F(u"%#.4o", 63)},
        {u"ff|FF|0xff|0XFF|0", F(u"%x|%X|%#x|%#X|%#x", 255, 255, 255, 255, 0)},
        {u"0x0000ff|     0ff", F(u"%#08x|%08.3x", 255, 255)},
        {u"%|100%|%d|%", F(u"%%|100%%|%%d|%-5%", 1)},
        {u"plain text", F(u"plain text")},
        {u"", F(u"")},
    });
}

TEST(WidePrintf, IntegerSizes) {
    // The h and hh sizes cut the promoted int: 65535 becomes -1 as a short, 65537 becomes 1, and
    // 257 becomes 1 as an unsigned char. A plain 'l' means 32 bits here, as on Windows, so %lx of
    // -1 has eight digits. The rows that mix %I64 with %d check that each argument is fetched at
    // its own size, since a wrong size would spoil the ones after it.
    ExpectAll({
        {u"-1|1|-1|1", F(u"%hd|%hu|%hhd|%hhu", 65535, 65537, 255, 257)},
        {u"-5|4294967295|ffffffff", F(u"%ld|%lu|%lx", LONG{-5}, ULONG{4294967295u}, LONG{-1})},
        {u"-7|4294967289", F(u"%I32d|%I32u", -7, -7)},
        {u"1099511627776", F(u"%lld", 1LL << 40)},
        {u"-1099511627776", F(u"%I64d", -(1LL << 40))},
        {u"18446744073709551615", F(u"%I64u", ~0ULL)},
        {u"123456789abcdef0|123456789ABCDEF0", F(u"%I64x|%I64X", 0x123456789ABCDEF0ULL, 0x123456789ABCDEF0ULL)},
        {u"5000000000 7", F(u"%I64d %d", 5000000000LL, 7)},
        {u"7 5000000000 8", F(u"%d %I64u %d", 7, 5000000000ULL, 8)},
        {u"-9223372036854775808", F(u"%I64d", std::numeric_limits<long long>::min())},
        {u"-1|18446744073709551615", F(u"%Id|%Iu", std::ptrdiff_t{-1}, SIZE_MAX)},
        {u"1099511627776|-3", F(u"%zu|%td", std::size_t{1} << 40, std::ptrdiff_t{-3})},
        {u"-9223372036854775808", F(u"%jd", INTMAX_MIN)},
        {u"8589934592", F(u"%Ld", 1LL << 33)},
        {u"   00000000ffffffff", F(u"%19.16I64x", 0xFFFFFFFFULL)},
    });
}

TEST(WidePrintf, CharactersAndText) {
    // Neither array ends in a zero, so the %.3s and %.3S rows work only if reading stops at the
    // precision without looking at a fourth element.
    const WCHAR unterminated[3] = {'a', 'b', 'c'};
    const char narrowUnterminated[3] = {'x', 'y', 'z'};
    // In these wide functions %s takes 16-bit text and %S 8-bit text, unless a prefix decides: h
    // makes it narrow, l or w wide. The emoji needs two units, so %.1S yields nothing and %.2S the
    // whole pair. The '0' flag pads text with zeros unless '-' is given. A null pointer prints as
    // "(null)", which a precision cuts like other text. The literal with an embedded zero is given
    // its length, because it would otherwise end after "a". Split literals keep the letters A and
    // B from being read as part of the hex escape.
    ExpectAll({
        {u"\u00C4|\u0416|\u0416", F(u"%c|%lc|%wc", WCHAR{0xC4}, WCHAR{0x416}, WCHAR{0x416})},
        {u"A|b|c|d", F(u"%C|%hc|%hC|%lC", 'A', 'b', 'c', WCHAR{'d'})},
        {u"  x|x  |", F(u"%3c|%-3c|", WCHAR{'x'}, WCHAR{'x'})},
        {std::u16string(u"a\0b", 3), F(u"a%cb", 0)},
        {u"wide|wide|wide|wide", F(u"%s|%ls|%ws|%lS", W(u"wide"), W(u"wide"), W(u"wide"), W(u"wide"))},
        {u"narrow|narrow|narrow", F(u"%S|%hs|%hS", "narrow", "narrow", "narrow")},
        {u"k=v", F(u"%s=%S", W(u"k"), "v")},
        {u"\u00C4\u00F6\u20AC\U0001F600", F(u"%S", "\xC3\x84\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80")},
        {u"ab|ab|    ab|ab    |", F(u"%.2s|%.2S|%6.2s|%-6.2S|", W(u"abcdef"), "abcdef", W(u"abc"), "abc")},
        // Precision counts 16-bit units; a character is never cut in two.
        {u"\u00C4|\u00C4\u00F6|", F(u"%.1S|%.2S|", "\xC3\x84\xC3\xB6", "\xC3\x84\xC3\xB6")},
        {u"|\U0001F600|", F(u"%.1S|%.2S|", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80")},
        {u"0000ab|ab    |", F(u"%06s|%-06s|", W(u"ab"), W(u"ab"))},
        {u"(null)|(null)|(nu|(null)",
         F(u"%s|%S|%.3s|%hs", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr),
           static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr))},
        {u"  (null)", F(u"%8s", static_cast<const WCHAR*>(nullptr))},
        {u"|", F(u"%s|%S", W(u""), "")},
        // With a precision the argument need not be terminated.
        {u"abc|xyz", F(u"%.3s|%.3S", unterminated, narrowUnterminated)},
        {u"\uFFFD", F(u"%C", '\xE4')},
        {u"\uFFFD", F(u"%S", "\xE4")},
        // Invalid UTF-8 counts as the U+FFFD units it becomes, one per byte.
        {u"\uFFFDA|\uFFFD\uFFFDA|\uFFFD\uFFFD|\uFFFD\uFFFDAB", F(u"%.2S|%.3S|%.2S|%S",
                                                                 "\xF0"
                                                                 "AB",
                                                                 "\xE2\x82"
                                                                 "AB",
                                                                 "\xE2\x82"
                                                                 "AB",
                                                                 "\xE2\x82"
                                                                 "AB")},
    });
}

TEST(WidePrintf, NarrowArgumentsUseTheActiveCodePage) {
    // Has to come before the table, because the F calls convert their 8-bit arguments while it is
    // built. The bytes C4 80 tell the code pages apart: in 1252 they are two characters, U+00C4
    // and U+20AC, while in UTF-8 they are the single character U+0100.
    ASSERT_TRUE(SetActiveCodePage(CP_1252));
    ExpectAll({
        {u"\u00C4\u20AC", F(u"%S", "\xC4\x80")},
        {u"\u00C4", F(u"%.1hs", "\xC4\x80")},
        {u"\u00E4", F(u"%C", '\xE4')},
    });
    // Goes back to UTF-8, which the other tests in this suite assume for 8-bit text. The row below
    // shows that the switch took effect.
    ASSERT_TRUE(SetActiveCodePage(CP_UTF8));
    ExpectAll({{u"\u00C4", F(u"%S", "\xC3\x84")}});
}

TEST(WidePrintf, Pointers) {
    // Pointers print as upper-case hex digits at full width without a prefix: 16 digits for 8-byte
    // pointers, 8 otherwise. A width of 20 therefore adds 4 or 12 blanks.
    const bool wide = sizeof(void*) == 8;
    ExpectAll({
        {wide ? u"0000000000001234" : u"00001234", F(u"%p", reinterpret_cast<void*>(0x1234))},
        {wide ? u"0000000000000000" : u"00000000", F(u"%p", nullptr)},
        {wide ? u"    00000000ABCDEF12|" : u"            ABCDEF12|", F(u"%20p|", reinterpret_cast<void*>(0xABCDEF12))},
        {wide ? u"00000000000000FF    |" : u"000000FF            |", F(u"%-20p|", reinterpret_cast<void*>(0xFF))},
    });
}

TEST(WidePrintf, FloatingPointMatchesCPrintf) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No expected texts are written down; the C library's snprintf supplies them from the same
    // format and value. The rows cover the conversions with flags, widths and precisions, and
    // include zeros, infinities, a NaN and a denormal.
    struct FloatCase {
        const char* format;
        double value;
    } const cases[] = {
        {"%f", 3.14159},  {"%.2f", 2.675},   {"%10.3f|", -1.5},    {"%-10.3f|", 1.5},       {"%+f", 1.0},
        {"% f", 1.0},     {"%010.2f", -3.5}, {"%e", 12345.678},    {"%E", 0.000123},        {"%.0e", 5.5},
        {"%#.0e", 5.0},   {"%#.0f", 3.0},    {"%.0f", 2.5},        {"%g", 0.0001},          {"%g", 1e-5},
        {"%G", 1e20},     {"%#g", 1.0},      {"%.3g", 1234.5},     {"%g", 100000.0},        {"%g", 1000000.0},
        {"%a", 1.0},      {"%A", -0.5},      {"%.3a", 3.1},        {"%010a", 1.0},          {"%+.0a", 1.5},
        {"%f", inf},      {"%010f", -inf},   {"%F", nan},          {"%-6f|", inf},          {"%E", inf},
        {"%e", 0.0},      {"%f", -0.0},      {"%.20f", 0.1},       {"%f", 1e308},           {"%.400f", 1e-300},
        {"%g", 4.9e-324}, {"%.17g", 0.1},    {"%12.4e|", 6.02e23}, {"%-+12.4G|", 6.02e-23},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.format);
        char narrow[2048];
        std::snprintf(narrow, sizeof(narrow), c.format, c.value);
        std::u16string format = Widen(c.format);
        // F has 1024 units of room, enough for the longest rows here: %f of 1e308 takes 316
        // characters and %.400f takes 402.
        Formatted got = F(format.c_str(), c.value);
        EXPECT_EQ(got.text, Widen(narrow));
        EXPECT_EQ(got.counted, static_cast<int>(std::string(narrow).size()));
    }
    // Width and precision from arguments; long double through 'L'.
    char narrow[128];
    // The stars use up int arguments before the value, and 'L' fetches a long double; a fetch of
    // the wrong size would garble the arguments after it. Where long double is wider than double,
    // 25 digits of 1/3 also reveal a value that was narrowed on the way.
    std::snprintf(narrow, sizeof(narrow), "%*.*f|%-*.*e|%.25Lf|%Le", 9, 3, 2.5, 12, 2, 2.5, 1.0L / 3, 2.5L);
    EXPECT_EQ(F(u"%*.*f|%-*.*e|%.25Lf|%Le", 9, 3, 2.5, 12, 2, 2.5, 1.0L / 3, 2.5L).text, Widen(narrow));
}

TEST(WidePrintf, NotANumberReadsAsOnWindows) {
    // The values are built from their bits, since the sign, the quiet bit and the payload decide
    // the text. 7FF8... has only the quiet bit, FFF8... adds the sign, 7FF0...01 has the quiet bit
    // clear and so is signaling, and FFF8...01 is negative with a further payload bit.
    const double quiet = std::bit_cast<double>(0x7FF8000000000000ULL);
    const double indefinite = std::bit_cast<double>(0xFFF8000000000000ULL); // 0/0 on x86
    const double signaling = std::bit_cast<double>(0x7FF0000000000001ULL);
    const double negativePayload = std::bit_cast<double>(0xFFF8000000000001ULL);
    // The conversion letter decides between upper and lower case. Zero padding turns into blanks
    // for these words and the precision has no effect, while '+' and the blank flag still apply to
    // a positive one. Negating the indefinite value leaves the plain quiet pattern, so it prints
    // "nan".
    ExpectAll({
        {u"nan|-nan(ind)|nan(snan)|-nan", F(u"%f|%f|%f|%f", quiet, indefinite, signaling, negativePayload)},
        {u"NAN|-NAN(IND)|NAN(SNAN)|nan(snan)", F(u"%F|%E|%G|%a", quiet, indefinite, signaling, signaling)},
        {u"-nan(ind)|+nan| nan", F(u"%g|%+e|% f", indefinite, quiet, quiet)},
        // Only the negative one is the indefinite value.
        {u"     nan|nan       |-nan(ind)", F(u"%08f|%-10f|%.2f", quiet, -indefinite, indefinite)},
        {u"-nan(ind)|nan", F(u"%Lf|%Le", static_cast<long double>(indefinite), static_cast<long double>(quiet))},
    });
}

TEST(WidePrintf, FormatsFromSeveralThreadsAtOnce) {
    // Floating point switches the thread's locale while it formats; 8-bit
    // text goes through the code-page conversion.
    const std::u16string expected = u"1.500000|-2.5e-03|\u00C4bc|   42|nan(snan)";
    const double signaling = std::bit_cast<double>(0x7FF0000000000001ULL);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // The lambda borrows `expected`, `signaling` and `wrong` from this frame, which is valid
        // because all threads are joined before the test returns.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                WCHAR buffer[64];
                int r = _snwprintf(buffer, 64, W(u"%f|%.1e|%S|%5d|%f"), 1.5, -0.0025,
                                   "\xC3\x84"
                                   "bc",
                                   42, signaling);
                // The sign of r is tested first, because the range built from it needs a length
                // that is not negative. Workers only count mismatches; the main thread makes the
                // one assertion.
                if (r < 0 || std::u16string(buffer, buffer + r) != expected) ++wrong;
            }
        });
    }
    // Joining has to precede both the check below and the end of the vector's life, as destroying
    // a thread that is still joinable ends the process.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WidePrintf, VeryLargePrecisionStillMatchesCPrintf) {
    // Most rows produce more than 17,000 characters. In the padded row -0.1 takes 17057 characters
    // (sign, digit, point, 17050 decimals, "E-01"), then 43 blanks fill the width of 17100 before
    // the bar. %g without '#' drops the trailing zeros, and infinity ignores the precision, so
    // those rows stay short.
    struct FloatCase {
        const char* format;
        double value;
    } const cases[] = {
        {"%.17050f", 0.5},
        {"%.17050e", 2.5},
        {"%#.17050g", 1.5},
        {"%.17050g", 1.5},
        {"%.17050a", 1.0},
        {"%-17100.17050E|", -0.1},
        {"%.17050f", std::numeric_limits<double>::infinity()},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.format);
        // The first call only measures. The string gets one more character for the terminator
        // snprintf writes, and the resize below drops it again.
        int n = std::snprintf(nullptr, 0, c.format, c.value);
        std::string narrow(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(narrow.data(), narrow.size(), c.format, c.value);
        narrow.resize(static_cast<std::size_t>(n));
        std::u16string format = Widen(c.format);
        // Exactly the length plus a terminator, so the formatter has no spare room to hide an
        // error in its count.
        std::vector<WCHAR> buffer(narrow.size() + 1);
        int r = _snwprintf(buffer.data(), buffer.size(), W(format.c_str()), c.value);
        // Has to stop the test on a mismatch, since r is used as a range length in the next line.
        ASSERT_EQ(r, n);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of thousands of
        // characters.
        EXPECT_TRUE(std::u16string(buffer.begin(), buffer.begin() + r) == Widen(narrow));
        EXPECT_EQ(_scwprintf(W(format.c_str()), c.value), n);
    }
}

TEST(WidePrintf, DecimalPointIgnoresProcessLocale) {
    if (!SelectDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
    char narrow[16];
    std::snprintf(narrow, sizeof(narrow), "%.1f", 2.5);
    // Proves that the comma locale is really in force for the C library; without it the checks
    // below could pass without showing anything.
    ASSERT_STREQ(narrow, "2,5");
    // In hex, 2.5 is 1.25 times 2, hence 0x1.4p+1. The point has to appear in each of the four
    // conversions.
    ExpectAll({{u"2.50|0.25|1.5e+00|0x1.4p+1", F(u"%.2f|%g|%.1e|%a", 2.5, 0.25, 1.5, 2.5)}});
    WCHAR* end = nullptr;
    const WCHAR* text = W(u"2.5");
    EXPECT_EQ(wcstod(text, &end), 2.5);
    // All three characters have to be consumed; a parser that expected a comma would stop after
    // the "2".
    EXPECT_EQ(end, text + 3);
    std::setlocale(LC_ALL, "C");
}

TEST(WidePrintf, InvalidFormatsFail) {
    // Passed as the argument of %n, so a formatter that did honour it would have a valid place to
    // write. It has to be still zero at the end.
    int target = 0;
    // The kinds covered are %n, formats that end inside a conversion, an unknown letter, numbered
    // arguments, and a width or precision of 2147483648, one more than an int can hold.
    const char16_t* formats[] = {u"%n", u"ab%n", u"%",  u"abc%", u"%5",           u"%-",
                                 u"%k", u"%1$d", u"%.", u"%I64", u"%2147483648d", u"%.2147483648d",
                                 u"%ll"};
    for (const char16_t* format : formats) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(format)));
        WCHAR buffer[16] = {'#', '#', 0};
        EXPECT_EQ(_snwprintf(buffer, 16, W(format), &target, &target), -1);
        // The buffer started with '#', so the zero shows that a bad format empties it, even for
        // "ab%n", where text precedes the bad conversion.
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(_scwprintf(W(format), &target), -1);
        EXPECT_EQ(swprintf_s(buffer, 16, W(format), &target), -1);
        EXPECT_EQ(buffer[0], 0);
    }
    EXPECT_EQ(target, 0);
    EXPECT_EQ(_scwprintf(nullptr), -1);
    // A null buffer is an error once the count is above zero; with a count of 0 it is a request
    // for the length, tested further down.
    EXPECT_EQ(_snwprintf(nullptr, 5, W(u"x")), -1);
}

TEST(WidePrintf, BoundedFormattingTruncation) {
    struct TruncationCase {
        std::size_t count;
        int result;
        const char16_t* written; // the first `count` units afterwards
    } const cases[] = {
        {5, 3, u"abc\0#"},                 // fits: terminated
        {4, 3, u"abc\0"},  {3, 3, u"abc"}, // exactly fits: no terminator
        {2, -1, u"ab"},                    // does not fit: count units, no terminator
        {1, -1, u"a"},     {0, -1, u""},
    };
    for (const TruncationCase& c : cases) {
        // The trace gives the count, the only input that differs between the rows.
        SCOPED_TRACE(c.count);
        WCHAR buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), WCHAR{'#'});
        EXPECT_EQ(_snwprintf(buffer, c.count, W(u"%s"), W(u"abc")), c.result);
        // Both strings are built with an explicit length, so the terminator and the '#' after it
        // are compared too.
        EXPECT_EQ(std::u16string(buffer, buffer + c.count), std::u16string(c.written, c.count));
        // The unit just past the room has to keep its '#', whether or not the text fitted.
        EXPECT_EQ(buffer[c.count], '#');
    }
    // A null buffer of count 0 asks for the length.
    EXPECT_EQ(_snwprintf(nullptr, 0, W(u"%d-%s"), 12345, W(u"ab")), 8);
    // Wide padding is only counted beyond the room.
    WCHAR small[11];
    // The array is one unit larger than the room passed below, and this last unit shows a write
    // past the end.
    small[10] = '#';
    EXPECT_EQ(_snwprintf(small, 10, W(u"%100000d"), 1), -1);
    EXPECT_EQ(std::u16string(small, small + 10), u"          ");
    EXPECT_EQ(small[10], '#');
    EXPECT_EQ(_scwprintf(W(u"%100000d"), 1), 100000);
    // A text longer than INT_MAX cannot be reported.
    EXPECT_EQ(_scwprintf(W(u"%2147483647d%d"), 1, 2), -1);
    // The padded 1 takes 2147483646 units and the 2 one more, which is exactly INT_MAX and so can
    // still be returned.
    EXPECT_EQ(_scwprintf(W(u"%2147483646d%d"), 1, 2), INT_MAX);
}

TEST(WidePrintf, SecureFormattingTerminatesOrFails) {
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), WCHAR{'#'});
    // The size includes the terminator, so "abc" needs all 4 units and still returns 3.
    EXPECT_EQ(swprintf_s(buffer, 4, W(u"%s"), W(u"abc")), 3);
    EXPECT_EQ(std::u16string(buffer, buffer + 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(buffer[4], '#');

    std::fill(std::begin(buffer), std::end(buffer), WCHAR{'#'});
    // With 3 units the terminator no longer fits. Where _snwprintf returns 3 and leaves the text
    // unterminated, this function fails and empties the buffer.
    EXPECT_EQ(swprintf_s(buffer, 3, W(u"%s"), W(u"abc")), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[3], '#');

    EXPECT_EQ(swprintf_s(buffer, 8, W(u"%d|%S"), -12, "xy"), 6);
    EXPECT_EQ(std::u16string(buffer, buffer + 7), std::u16string(u"-12|xy\0", 7));
    EXPECT_EQ(swprintf_s(nullptr, 8, W(u"x")), -1);
    EXPECT_EQ(swprintf_s(buffer, 0, W(u"x")), -1);
    // The buffer still holds "-12|xy" from the successful call, so the zero checked below comes
    // from a failing one.
    EXPECT_EQ(swprintf_s(buffer, 8, nullptr), -1);
    EXPECT_EQ(buffer[0], 0);
}
