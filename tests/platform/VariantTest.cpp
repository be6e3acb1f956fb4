// Variants: changing their type to text and to numbers, copies and
// conversion in place.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Locale.h"
#include "WideText.h"
#include "qelplat/bstr.h"
#include "qelplat/com.h"
#include "qelplat/variant.h"

using namespace win;
using qeltest::U;
using qeltest::W;

namespace {

// A variant of this type; the makers below give its value.
VARIANT Typed(VARTYPE vt) {
    // The payload is left unset, so on its own this suits types that carry no value, such as
    // VT_EMPTY and VT_NULL. For the others a field has to be filled in before the variant is used.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

// A variant whose `member` holds `value`.
template <class T>
VARIANT Holding(VARTYPE vt, T VARIANT::*member, T value) {
    VARIANT v = Typed(vt);
    // The member pointer picks the payload field, and nothing checks that it belongs to `vt`. Each
    // maker below therefore has to pair the two correctly.
    v.*member = value;
    return v;
}

VARIANT Int(LONG value) { return Holding(VT_I4, &VARIANT::lVal, value); }
VARIANT Real(double value) { return Holding(VT_R8, &VARIANT::dblVal, value); }
VARIANT Single(float value) { return Holding(VT_R4, &VARIANT::fltVal, value); }
// T is deduced from the member and from the value, and both must give the same type. The cast
// makes the value a VARIANT_BOOL whatever type the conditional has.
VARIANT Bool(bool value) {
    return Holding(VT_BOOL, &VARIANT::boolVal, VARIANT_BOOL(value ? VARIANT_TRUE : VARIANT_FALSE));
}
VARIANT Int64(LONGLONG value) { return Holding(VT_I8, &VARIANT::llVal, value); }
VARIANT UInt64(ULONGLONG value) { return Holding(VT_UI8, &VARIANT::ullVal, value); }
VARIANT Date(double value) { return Holding(VT_DATE, &VARIANT::date, value); }
// A text variant; VariantClear frees its system string.
VARIANT Text(const char16_t* value) { return Holding(VT_BSTR, &VARIANT::bstrVal, SysAllocString(W(value))); }

// Names a case in failure traces: the quoted text for a string variant, the bare type number for
// others. It reads the system string, so it has to run before the variant is cleared.
std::string Describe(const VARIANT& v) {
    return v.vt == VT_BSTR ? ::testing::PrintToString(U(v.bstrVal, SysStringLen(v.bstrVal))) : std::to_string(v.vt);
}

} // namespace

TEST(Variant, ChangesToTextAndCopiesDeeply) {
    struct Case {
        VARIANT value;
        const char16_t* text;
        // Passed on to VariantChangeType; only the rows that expect "True" or "False" set it.
        WORD flags = 0;
    };
    // None of these values owns memory, so the table can be const and needs no clearing. In
    // Date(45000.75 + 1.5 / 86400) the .75 is 18:00 and the extra 1.5 seconds round up to 6:00:02
    // PM. In Date(-1.25) the whole part goes one day back, to 29 December, while the fraction
    // still counts forward from midnight, giving 6:00 AM. 36526.9999999 is within a hundredth of a
    // second of midnight, so it rounds into the next day and shows no time.
    const Case cases[] = {
        {Int(-42), u"-42"},
        {Real(1.5), u"1.5"},
        {Bool(true), u"-1"},
        {Bool(false), u"0"},
        {Bool(true), u"True", VARIANT_ALPHABOOL},
        {Bool(false), u"False", VARIANT_ALPHABOOL},
        {Typed(VT_EMPTY), u""},
        // 15 significant digits for doubles, 7 for floats.
        {Real(0.1), u"0.1"},
        {Real(1e20), u"1E+20"},
        {Real(1e-5), u"1E-05"},
        {Real(123456789012345678.0), u"1.23456789012346E+17"},
        {Real(123456789012345.0), u"123456789012345"},
        {Single(0.1f), u"0.1"},
        {Single(16777216.0f), u"1.677722E+07"},
        {Int64(-(1LL << 40)), u"-1099511627776"},
        {UInt64(~0ULL), u"18446744073709551615"},
        // Dates: days since 30 December 1899 and the time of day.
        {Date(36526.0), u"1/1/2000"},
        {Date(36526.5), u"1/1/2000 12:00:00 PM"},
        {Date(45000.75 + 1.5 / 86400), u"3/15/2023 6:00:02 PM"},
        {Date(0.0), u"12:00:00 AM"},
        {Date(0.25), u"6:00:00 AM"},
        {Date(-1.25), u"12/29/1899 6:00:00 AM"},
        {Date(36526.9999999), u"1/2/2000"},
        {Date(-657434.0), u"1/1/100"},
        {Date(2958465.5), u"12/31/9999 12:00:00 PM"},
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
        // A deep copy has its own system string, which is why both variants are cleared separately
        // below.
        EXPECT_NE(copy.bstrVal, text.bstrVal);
        VariantClear(&copy);
        VariantClear(&text);
    }
    // The dates lie one day outside the range at either end: 2958465 is 31 December 9999 and
    // -657434 is 1 January 100, both accepted in the table above.
    const VARIANT refused[] = {Typed(VT_NULL), Date(2958466.0), Date(-657435.0)};
    for (const VARIANT& v : refused) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_TRUE(FAILED(VariantChangeType(&out, &v, 0, VT_BSTR))) << v.vt;
        // A refused conversion leaves the destination as VariantInit made it, so there is nothing
        // to clear.
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

TEST(Variant, ChangesToNumbers) {
    struct Case {
        VARIANT value;
        VARTYPE type;
        double number; // the value of the VT_I4, VT_R8 or VT_BOOL result
    };
    // Not const, because the loop clears the text variants. Halves go to the even neighbour, so
    // 2.5 gives 2 and -3.5 gives -4. A number text other than zero becomes VARIANT_TRUE, which is
    // -1, as "3" shows.
    Case cases[] = {
        {Text(u"17"), VT_I4, 17},
        {Text(u" +2.5"), VT_R8, 2.5},
        {Text(u"-.5e1"), VT_R8, -5},
        {Text(u"2.5"), VT_I4, 2}, // rounds half to even
        {Text(u"True"), VT_BOOL, -1},
        {Text(u"false"), VT_BOOL, 0},
        {Text(u"3"), VT_BOOL, -1},
        {UInt64(5), VT_I4, 5},
        {UInt64(1ULL << 40), VT_R8, double(1ULL << 40)},
        {Real(-3.5), VT_I4, -4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(Describe(c.value));
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.value, 0, c.type), S_OK);
        EXPECT_EQ(out.vt, c.type);
        // The three result types meet in double, which holds every LONG and VARIANT_BOOL exactly,
        // so the comparison below can be exact.
        const double got = c.type == VT_I4 ? out.lVal : c.type == VT_R8 ? out.dblVal : out.boolVal;
        EXPECT_EQ(got, c.number);
        VariantClear(&out);
        // The source owns its string when it was made by Text. The trace has already copied its
        // description, so freeing the string here does not disturb it.
        VariantClear(&c.value);
    }

    struct Refusal {
        VARIANT value;
        VARTYPE type;
        HRESULT result;
    };
    // Malformed text is a type mismatch, while well-formed numbers that do not fit are overflows:
    // 1e400 exceeds a double, and 3000000000 exceeds the LONG maximum of 2147483647.
    Refusal refusals[] = {
        {Text(u"0x10"), VT_R8, DISP_E_TYPEMISMATCH},   {Text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH},
        {Text(u"+-1"), VT_R8, DISP_E_TYPEMISMATCH},    {Text(u"1.5x"), VT_R8, DISP_E_TYPEMISMATCH},
        {Text(u""), VT_I4, DISP_E_TYPEMISMATCH},       {Text(u"1e400"), VT_R8, DISP_E_OVERFLOW},
        {Text(u"3000000000"), VT_I4, DISP_E_OVERFLOW}, {UInt64(~0ULL), VT_I4, DISP_E_OVERFLOW},
    };
    for (auto& c : refusals) {
        SCOPED_TRACE(Describe(c.value));
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.value, 0, c.type), c.result);
        VariantClear(&out);
        VariantClear(&c.value);
    }
}

TEST(Variant, NumberTextsIgnoreTheProcessLocale) {
    if (!qeltest::SelectDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
    VARIANT number = Real(1.5);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &number, 0, VT_BSTR), S_OK);
    EXPECT_EQ(U(out.bstrVal, SysStringLen(out.bstrVal)), u"1.5");
    // Source and destination are the same variant, so the text "1.5" written above is read back
    // and replaced by the number, still under the comma locale.
    ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 1.5);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(Variant, ConvertsInPlace) {
    VARIANT v = Text(u"17");
    // The conversion has to read the string before it overwrites the variant that holds it.
    // Afterwards v is a plain number and owns nothing.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 17);
}

namespace {

// An object that counts its references and says when it goes.
class Counted final : public IDispatch {
public:
    // Keeps a reference to the caller's flag, so the flag has to outlive the object.
    explicit Counted(bool& gone) : m_gone(gone) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // Reaching zero only sets the flag; the object does not delete itself, which lets the test
        // keep it on the stack and still read its count.
        if (--m_refs == 0) m_gone = true;
        return m_refs;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
    HRESULT Invoke(LONG, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override { return E_NOTIMPL; }
    ULONG Refs() const { return m_refs; }

private:
    // Starts at one, the reference its creator holds.
    ULONG m_refs = 1;
    bool& m_gone;
};

} // namespace

TEST(Variant, InterfacesAreHeldByCopiesAndReleasedByClear) {
    for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
        bool gone = false;
        Counted object(gone);
        VARIANT held = Typed(vt);
        // The same field is set for VT_UNKNOWN too, which relies on the interface pointers of a
        // VARIANT sharing storage.
        held.pdispVal = &object; // takes over the first reference
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
        // The count goes from 1 to 2 here, back to 1 when `held` is cleared, and to 0 when `copy`
        // is, which sets `gone`.
        EXPECT_EQ(object.Refs(), 2u) << vt;
        EXPECT_EQ(VariantClear(&held), S_OK);
        EXPECT_EQ(object.Refs(), 1u) << vt;
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_TRUE(gone) << vt;
        EXPECT_EQ(copy.vt, VT_EMPTY);
    }
}
