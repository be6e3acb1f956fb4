// The scanner of one printf conversion that every formatter shares.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "WideText.h"
#include "qelplat/printfgrammar.h"

using namespace win;
using qeltest::W;

namespace {

struct ScanCase {
    const char16_t* text;
    const char* flags; // of "-+ #0", the ones set
    PrintfCount widthFrom;
    int width;
    PrintfCount precisionFrom;
    int precision;
    PrintfSize size;
    std::size_t sizeOffset;
    std::size_t sizeLength;
    char16_t type;
    std::size_t length;
};

// The ASCII text of a case, for messages.
std::string Ascii(const char16_t* text) {
    // Narrowing each unit is enough because the cases hold only ASCII.
    std::string s;
    for (; *text; ++text) s += static_cast<char>(*text);
    return s;
}

// Writes the flags in a fixed order, whatever their order in the text, so a row must list them the
// same way: "%0-5d" expects "-0".
std::string FlagsOf(const PrintfConversion& c) {
    std::string s;
    if (c.left) s += '-';
    if (c.plus) s += '+';
    if (c.space) s += ' ';
    if (c.alt) s += '#';
    if (c.zero) s += '0';
    return s;
}

class PrintfScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PrintfScan, ReadsEveryPartOfTheConversion) {
    const ScanCase& c = GetParam();
    SCOPED_TRACE(Ascii(c.text));
    PrintfConversion got;
    // With SIZE_MAX as the limit, only the terminator ends the text.
    ASSERT_TRUE(ScanPrintfConversion(W(c.text), SIZE_MAX, got));
    EXPECT_EQ(FlagsOf(got), c.flags);
    EXPECT_EQ(got.widthFrom, c.widthFrom);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.precisionFrom, c.precisionFrom);
    EXPECT_EQ(got.precision, c.precision);
    EXPECT_EQ(got.size, c.size);
    EXPECT_EQ(got.sizeOffset, c.sizeOffset);
    EXPECT_EQ(got.sizeLength, c.sizeLength);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.length, c.length);
}

// Argument is what a '*' gives; Digits also covers a '.' with nothing after it.
constexpr auto N = PrintfCount::None;
constexpr auto D = PrintfCount::Digits;
constexpr auto A = PrintfCount::Argument;
using S = PrintfSize;

INSTANTIATE_TEST_SUITE_P(
    Conversions, PrintfScan,
    ::testing::Values(ScanCase{u"%d", "", N, 0, N, 0, S::None, 0, 0, 'd', 2},
                      ScanCase{u"%dx", "", N, 0, N, 0, S::None, 0, 0, 'd', 2}, // stops after the type
                      ScanCase{u"%%", "", N, 0, N, 0, S::None, 0, 0, '%', 2},
                      ScanCase{u"%-+ #0x", "-+ #0", N, 0, N, 0, S::None, 0, 0, 'x', 7},
                      ScanCase{u"%0-5d", "-0", D, 5, N, 0, S::None, 0, 0, 'd', 5},
                      ScanCase{u"%12.3f", "", D, 12, D, 3, S::None, 0, 0, 'f', 6},
                      ScanCase{u"%.f", "", N, 0, D, 0, S::None, 0, 0, 'f', 3}, // "." alone: precision 0
                      ScanCase{u"%*.*s", "", A, 0, A, 0, S::None, 0, 0, 's', 5},
                      ScanCase{u"%-*d", "-", A, 0, N, 0, S::None, 0, 0, 'd', 4},
                      ScanCase{u"%2147483647d", "", D, INT_MAX, N, 0, S::None, 0, 0, 'd', 12},
                      ScanCase{u"%hd", "", N, 0, N, 0, S::Short, 1, 1, 'd', 3},
                      ScanCase{u"%hhu", "", N, 0, N, 0, S::Char, 1, 2, 'u', 4},
                      ScanCase{u"%ls", "", N, 0, N, 0, S::Long, 1, 1, 's', 3},
                      ScanCase{u"%5.2lld", "", D, 5, D, 2, S::LongLong, 4, 2, 'd', 7},
                      ScanCase{u"%wc", "", N, 0, N, 0, S::Wide, 1, 1, 'c', 3},
                      ScanCase{u"%I64x", "", N, 0, N, 0, S::Int64, 1, 3, 'x', 5},
                      ScanCase{u"%I32d", "", N, 0, N, 0, S::Int32, 1, 3, 'd', 5},
                      ScanCase{u"%Iu", "", N, 0, N, 0, S::PointerSize, 1, 1, 'u', 3},
                      ScanCase{u"%I6d", "", N, 0, N, 0, S::PointerSize, 1, 1, '6', 3}, // "I" then the type '6'
                      ScanCase{u"%zu", "", N, 0, N, 0, S::SizeT, 1, 1, 'u', 3},
                      ScanCase{u"%td", "", N, 0, N, 0, S::PtrDiff, 1, 1, 'd', 3},
                      ScanCase{u"%jd", "", N, 0, N, 0, S::IntMax, 1, 1, 'd', 3},
                      ScanCase{u"%Lf", "", N, 0, N, 0, S::LongDouble, 1, 1, 'f', 3},
                      ScanCase{u"%Fs", "", N, 0, N, 0, S::None, 0, 0, 'F', 2}, // 'F' is a conversion by default
                      ScanCase{u"%n", "", N, 0, N, 0, S::None, 0, 0, 'n', 2},
                      ScanCase{u"%q", "", N, 0, N, 0, S::None, 0, 0, 'q',
                               2})); // unknown types are the caller's to refuse

TEST(PrintfScan, FarAndNearArePrefixesWhenAskedFor) {
    struct Case {
        const char16_t* text;
        PrintfSize size;
        char16_t type;
    };
    // With the option on, 'F' is a prefix and the type must follow it. In "%F" nothing follows, so
    // the scan fails, yet the prefix found so far stays in the result and the type is 0.
    for (const Case& c : {Case{u"%Fs", S::Far, 's'}, Case{u"%-3Np", S::Near, 'p'}, Case{u"%F", S::Far, 0}}) {
        PrintfConversion got;
        const bool ok = ScanPrintfConversion(W(c.text), SIZE_MAX, got, {.farNearPrefixes = true});
        EXPECT_EQ(ok, c.type != 0) << Ascii(c.text);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.sizeLength, 1u);
        EXPECT_EQ(got.type, c.type);
    }
}

TEST(PrintfScan, RefusesWhatIsNoConversion) {
    // The table above accepts a width of 2147483647, so the width here, one higher, pins the other
    // side of the limit.
    const char16_t* const refused[] = {
        u"%",              // ends before the type
        u"%-",             // after the flags
        u"%5",             // after the width
        u"%.3",            // after the precision
        u"%ll",            // after the size prefix
        u"%I64",           //
        u"%2147483648d",   // width beyond INT_MAX
        u"%.99999999999d", // precision beyond INT_MAX
        u"d",              // not at a '%'
    };
    for (const char16_t* text : refused) {
        PrintfConversion got;
        EXPECT_FALSE(ScanPrintfConversion(W(text), SIZE_MAX, got)) << Ascii(text);
    }
}

TEST(PrintfScan, LooksNoFurtherThanTheUnitsGiven) {
    // A counted text without terminator: "%5d" of which only "%5" is given.
    const char16_t text[] = u"%5dX";
    PrintfConversion got;
    // Two units cover "%5", and the scan must fail although a 'd' follows in memory. Three
    // complete the conversion, and the 'X' is not counted.
    EXPECT_FALSE(ScanPrintfConversion(W(text), 2, got));
    EXPECT_TRUE(ScanPrintfConversion(W(text), 3, got));
    EXPECT_EQ(got.length, 3u);
    EXPECT_EQ(got.type, 'd');
}

} // namespace
