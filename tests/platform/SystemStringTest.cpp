// System strings, allocators, last error, code pages, GUIDs, CString and
// variants of the platform layer.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "qelplat/bstr.h"
#include "qelplat/codepage.h"
#include "qelplat/cstring.h"
#include "qelplat/guid.h"
#include "qelplat/lasterror.h"
#include "qelplat/memory.h"
#include "qelplat/variant.h"

using namespace win;

namespace {

std::u16string U(const WCHAR* s, std::size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }
const WCHAR* W(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

std::uint32_t PrefixOf(BSTR b) {
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
    return n;
}

} // namespace

TEST(SystemString, LayoutHasByteCountBeforeAndZeroAfter) {
    const long live = win::testing::LiveSysStrings();
    BSTR b = SysAllocStringLen(W(u"ab\0cd"), 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrefixOf(b), 10u);
    EXPECT_EQ(b[5], 0);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(U(b, 5), std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(win::testing::LiveSysStrings(), live + 1);
    SysFreeString(b);
    EXPECT_EQ(win::testing::LiveSysStrings(), live);
}

TEST(SystemString, NullSourceLeavesCharactersUnsetButTerminates) {
    BSTR b = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(SystemString, ByteLengthAllocationKeepsOddCounts) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
    SysFreeString(b);
}

TEST(SystemString, FailureHookFailsPlannedCallsOnly) {
    win::testing::FailSysAllocations(2, 1);
    BSTR first = SysAllocString(W(u"x"));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(SysAllocString(W(u"y")), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0), nullptr);
    BSTR after = SysAllocString(W(u"z"));
    EXPECT_NE(after, nullptr);
    SysFreeString(first);
    SysFreeString(after);
}

TEST(SystemString, ReallocKeepsOldValueOnFailure) {
    BSTR b = SysAllocString(W(u"old"));
    win::testing::FailSysAllocations(1);
    EXPECT_EQ(SysReAllocStringLen(&b, W(u"new"), 3), FALSE);
    EXPECT_EQ(U(b, SysStringLen(b)), u"old");
    EXPECT_EQ(SysReAllocStringLen(&b, W(u"newer"), 5), TRUE);
    EXPECT_EQ(U(b, SysStringLen(b)), u"newer");
    SysFreeString(b);
}

TEST(Allocators, TaskAllocatorCountsAndFails) {
    const long live = win::testing::LiveTaskAllocations();
    void* p = CoTaskMemAlloc(16);
    ASSERT_NE(p, nullptr);
    p = CoTaskMemRealloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(win::testing::LiveTaskAllocations(), live + 1);
    win::testing::FailTaskAllocations(1);
    EXPECT_EQ(CoTaskMemRealloc(p, 128), nullptr);  // the old block stays valid
    CoTaskMemFree(p);
    EXPECT_EQ(win::testing::LiveTaskAllocations(), live);
}

TEST(Allocators, LibraryAllocationThrowsOrReturnsNothing) {
    win::testing::FailLibraryAllocations(1, false);
    EXPECT_THROW(LibraryAlloc(8), std::bad_alloc);
    win::testing::FailLibraryAllocations(1, true);
    EXPECT_EQ(LibraryAlloc(8), nullptr);
    void* p = LibraryAlloc(8);
    EXPECT_NE(p, nullptr);
    LibraryFree(p);
}

TEST(LastError, IsPerThread) {
    SetLastError(42);
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); SetLastError(7); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}

// ---------------------------------------------------------------- code pages

class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { SetActiveCodePage(CP_UTF8); }
};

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
        const int bytes = int(std::strlen(c.bytes));
        const int units = int(std::char_traits<char16_t>::length(c.text));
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
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"ü"), -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST_F(CodePageTest, ShortBufferFailsWithInsufficientBuffer) {
    WCHAR wide[2];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(wide[0], 'a');
    char narrow[3] = {'x', 'x', 'x'};
    SetLastError(0);
    // "a€" needs four bytes; the euro sign is not split.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"a€"), 2, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(narrow[0], 'a');
    EXPECT_EQ(narrow[1], 'x');
}

TEST_F(CodePageTest, DestinationOfExactlyTheNeededSizeIsEnough) {
    struct SizeCase {
        int sourceLength;  // of "a\u00FC" (3 bytes, 2 units); -1 adds the terminator
        int room;          // bytes or units given
        int result;
    } const cases[] = {{3, 2, 2}, {3, 1, 0}, {-1, 3, 3}, {-1, 2, 0}};
    const char* narrowText = "a\xC3\xBC";
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sourceLength << " into " << c.room);
        WCHAR wide[4] = {'#', '#', '#', '#'};
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrowText, c.sourceLength, wide, c.room), c.result);
        EXPECT_EQ(GetLastError(), c.result ? 0u : ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(wide[c.room], '#');
        // The same sizes one byte larger for the 8-bit side.
        char narrow[5] = {'#', '#', '#', '#', '#'};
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
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, wide, 4), 3);
    EXPECT_EQ(wide[1], 0xFFFD);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // A lone surrogate becomes U+FFFD in UTF-8; 1252 uses the default character.
    const WCHAR lone[] = {0xD800, 'x'};
    char narrow[8];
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
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", 3, wide, 4), 0);
    BOOL used;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W(u"a"), 1, nullptr, 0, "?", &used), 0);
    EXPECT_FALSE(SetActiveCodePage(437));
    EXPECT_TRUE(IsSingleByteCodePage(CP_1252));
    EXPECT_FALSE(IsSingleByteCodePage(CP_UTF8));
}

// ---------------------------------------------------------------- GUIDs

TEST(Guid, TextFormRoundTrips) {
    const char* text = "{761235D1-1C91-11D2-82C6-00C06C005AC0}";
    _GUID g{};
    ASSERT_TRUE(GuidFromString(text, &g));
    EXPECT_EQ(g.Data1, 0x761235D1u);
    EXPECT_EQ(g.Data2, 0x1C91);
    EXPECT_EQ(g.Data4[7], 0xC0);
    EXPECT_EQ(GuidToString(g), text);
    WCHAR wide[39];
    EXPECT_EQ(StringFromGUID2(g, wide, 39), 39);
    _GUID back{};
    ASSERT_TRUE(GuidFromString(wide, &back));
    EXPECT_EQ(back, g);
    EXPECT_EQ(StringFromGUID2(g, wide, 38), 0);
    ASSERT_TRUE(GuidFromString("{761235d1-1c91-11d2-82c6-00c06c005ac0}", &back));
    EXPECT_EQ(back, g);
}

TEST(Guid, MalformedTextIsRefused) {
    const char* bad[] = {"", "761235D1-1C91-11D2-82C6-00C06C005AC0", "{761235D1-1C91-11D2-82C6-00C06C005AC}",
                         "{761235D1-1C91-11D2-82C6-00C06C005AC0}x", "{761235D1+1C91-11D2-82C6-00C06C005AC0}",
                         "{G61235D1-1C91-11D2-82C6-00C06C005AC0}"};
    for (const char* t : bad) {
        _GUID g{};
        EXPECT_FALSE(GuidFromString(t, &g)) << t;
    }
    EXPECT_FALSE(GuidFromString(static_cast<const char*>(nullptr), nullptr));
}

// ---------------------------------------------------------------- CString

TEST(CString, CountsBytesAndConverts) {
    CString a(W(u"grüß"));
    EXPECT_EQ(a.GetLength(), 6);
    EXPECT_EQ(a, "gr\xC3\xBC\xC3\x9F");
    CString z("a\0b", 3);
    EXPECT_EQ(z.GetLength(), 3);
    CString n(static_cast<const char*>(nullptr));
    EXPECT_TRUE(n.IsEmpty());
    char* buffer = n.GetBuffer(8);
    std::strcpy(buffer, "xyz");
    n.ReleaseBuffer();
    EXPECT_EQ(n, "xyz");
    EXPECT_EQ((n + CString("!")).GetLength(), 4);
}

// ---------------------------------------------------------------- variants

namespace {
VARIANT Var(VARTYPE vt, void (*set)(VARIANT&)) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
}
} // namespace

TEST(Variant, ChangesToTextAndCopiesDeeply) {
    struct Case {
        VARIANT value;
        WORD flags;
        const char16_t* text;
    };
    const Case cases[] = {
        {Var(VT_I4, [](VARIANT& v) { v.lVal = -42; }), 0, u"-42"},
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = 1.5; }), 0, u"1.5"},
        {Var(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), 0, u"-1"},
        {Var(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), 0, u"0"},
        {Var(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VARIANT_ALPHABOOL, u"True"},
        {Var(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), VARIANT_ALPHABOOL, u"False"},
        {Var(VT_EMPTY, [](VARIANT&) {}), 0, u""},
        // 15 significant digits for doubles, 7 for floats.
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; }), 0, u"0.1"},
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = 1e20; }), 0, u"1E+20"},
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = 1e-5; }), 0, u"1E-05"},
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = 123456789012345678.0; }), 0, u"1.23456789012346E+17"},
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = 123456789012345.0; }), 0, u"123456789012345"},
        {Var(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }), 0, u"0.1"},
        {Var(VT_R4, [](VARIANT& v) { v.fltVal = 16777216.0f; }), 0, u"1.677722E+07"},
        {Var(VT_I8, [](VARIANT& v) { v.llVal = -(1LL << 40); }), 0, u"-1099511627776"},
        {Var(VT_UI8, [](VARIANT& v) { v.ullVal = ~0ULL; }), 0, u"18446744073709551615"},
        // Dates: days since 30 December 1899 and the time of day.
        {Var(VT_DATE, [](VARIANT& v) { v.date = 36526.0; }), 0, u"1/1/2000"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = 36526.5; }), 0, u"1/1/2000 12:00:00 PM"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = 45000.75 + 1.5 / 86400; }), 0, u"3/15/2023 6:00:02 PM"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = 0.0; }), 0, u"12:00:00 AM"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = 0.25; }), 0, u"6:00:00 AM"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = -1.25; }), 0, u"12/29/1899 6:00:00 AM"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = 36526.9999999; }), 0, u"1/2/2000"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = -657434.0; }), 0, u"1/1/100"},
        {Var(VT_DATE, [](VARIANT& v) { v.date = 2958465.5; }), 0, u"12/31/9999 12:00:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
        VARIANT text;
        VariantInit(&text);
        ASSERT_EQ(VariantChangeType(&text, &c.value, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(U(text.bstrVal, SysStringLen(text.bstrVal)), c.text);
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
        EXPECT_NE(copy.bstrVal, text.bstrVal);
        VariantClear(&copy);
        VariantClear(&text);
    }
    const VARIANT refused[] = {Var(VT_NULL, [](VARIANT&) {}), Var(VT_DATE, [](VARIANT& v) { v.date = 2958466.0; }),
                               Var(VT_DATE, [](VARIANT& v) { v.date = -657435.0; })};
    for (const VARIANT& v : refused) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_TRUE(FAILED(VariantChangeType(&out, &v, 0, VT_BSTR))) << v.vt;
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

TEST(Variant, ChangesToNumbers) {
    struct Case {
        VARIANT value;
        VARTYPE type;
        HRESULT result;
        double number;  // the value of the VT_I4, VT_R8 or VT_BOOL result
    };
    auto text = [](const char16_t* t) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(W(t));
        return v;
    };
    const Case cases[] = {
        {text(u"17"), VT_I4, S_OK, 17},
        {text(u" +2.5"), VT_R8, S_OK, 2.5},
        {text(u"-.5e1"), VT_R8, S_OK, -5},
        {text(u"2.5"), VT_I4, S_OK, 2},  // rounds half to even
        {text(u"True"), VT_BOOL, S_OK, -1},
        {text(u"false"), VT_BOOL, S_OK, 0},
        {text(u"3"), VT_BOOL, S_OK, -1},
        {text(u"0x10"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {text(u"+-1"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {text(u"1.5x"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {text(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {text(u"1e400"), VT_R8, DISP_E_OVERFLOW, 0},
        {text(u"3000000000"), VT_I4, DISP_E_OVERFLOW, 0},
        {Var(VT_UI8, [](VARIANT& v) { v.ullVal = 5; }), VT_I4, S_OK, 5},
        {Var(VT_UI8, [](VARIANT& v) { v.ullVal = 1ULL << 40; }), VT_R8, S_OK, double(1ULL << 40)},
        {Var(VT_UI8, [](VARIANT& v) { v.ullVal = ~0ULL; }), VT_I4, DISP_E_OVERFLOW, 0},
        {Var(VT_R8, [](VARIANT& v) { v.dblVal = -3.5; }), VT_I4, S_OK, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.vt == VT_BSTR ? ::testing::PrintToString(U(c.value.bstrVal, SysStringLen(c.value.bstrVal)))
                                           : std::to_string(c.value.vt));
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.value, 0, c.type), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(out.vt, c.type);
            const double got = c.type == VT_I4 ? out.lVal : c.type == VT_R8 ? out.dblVal : out.boolVal;
            EXPECT_EQ(got, c.number);
        }
        VariantClear(&out);
    }
    for (auto c : cases) VariantClear(&c.value);
}

// Defined with the printf tests.
bool SelectDecimalCommaLocale();

TEST(Variant, NumberTextsIgnoreTheProcessLocale) {
    if (!SelectDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
    VARIANT number = Var(VT_R8, [](VARIANT& v) { v.dblVal = 1.5; });
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &number, 0, VT_BSTR), S_OK);
    EXPECT_EQ(U(out.bstrVal, SysStringLen(out.bstrVal)), u"1.5");
    ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 1.5);
    std::setlocale(LC_ALL, "C");
}

TEST(Variant, ConvertsInPlace) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(W(u"17"));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 17);
}
