// Variants: changing their type to text and to numbers, copies and
// conversion in place.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Locale.h"
#include "WideText.h"
#include "qelplat/bstr.h"
#include "qelplat/variant.h"

using namespace win;
using qeltest::U;
using qeltest::W;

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

TEST(Variant, NumberTextsIgnoreTheProcessLocale) {
    if (!qeltest::SelectDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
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
