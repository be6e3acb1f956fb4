/*
 * Clears, copies and converts VARIANT values, whose vt tag says which member holds the value and
 * whether it owns a string or an interface reference. A conversion to text goes through a
 * std::string and becomes a new BSTR. A conversion to VT_I4, VT_R8 or VT_BOOL first brings the
 * source to one double and then narrows that. Copies and conversions are finished in a local
 * variant before the destination is cleared, so a failure leaves the destination as it was. A
 * destination must therefore be initialised beforehand, because its old content is released.
 */
#include "qelplat/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "qelplat/bstr.h"
#include "qelplat/com.h"
#include "qelplat/codepage.h"

namespace win {
namespace {

// Allocates the string that the caller then owns; null means that memory ran out.
BSTR AsciiBstr(const std::string& s) {
    BSTR b = SysAllocStringLen(nullptr, UINT(s.size()));
    if (!b) return nullptr;
    // The cast through unsigned char keeps a byte above 0x7F from being sign-extended into a unit
    // such as 0xFFE9.
    for (std::size_t i = 0; i < s.size(); ++i) b[i] = static_cast<unsigned char>(s[i]);
    return b;
}

// The length comes from the BSTR and not from a terminator, so embedded zeros stay in the text and
// later make a number or "true" fail to match. Units outside ASCII become '?', which has the same
// effect.
std::string NarrowAscii(BSTR b) {
    std::string s;
    for (UINT i = 0, n = SysStringLen(b); i < n; ++i) s += b[i] < 0x80 ? char(b[i]) : '?';
    return s;
}

// The shortest of fixed and exponent form with `digits` significant digits
// (15 for doubles, 7 for floats), as the automation conversion writes them
// in locale 0: '.' as decimal point whatever the process locale, upper-case
// exponent ("1E+20").
std::string DoubleText(double v, int digits) {
    char text[64];
    // Trailing zeros are dropped, as with "%g": a float 0.1, slightly off once widened to double,
    // gives "0.1" with 7 digits.
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits);
    std::string s(text, r.ptr);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Days since 1970-01-01 to the calendar date (proleptic Gregorian).
void CivilFromDays(long long z, long long* year, unsigned* month, unsigned* day) {
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day is the last day
    // of a year, so month lengths need no leap-year case.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
    // down, which keeps doe in 0 .. 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. For 1 January 1970, z is 719468, era 4 and
    // doe 135080, which gives yoe 369, doy 306 and mp 10: day 1, month 1, year 1600 + 369 + 1.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<long long>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// A date value as text, in the English (United States) short forms
// "M/D/YYYY" and "h:mm:ss AM": the integer part counts days from
// 30 December 1899, the fraction of its absolute value is the time of day
// (so -1.25 is 29 December 1899, 6 AM), rounded to the second. Midnight
// shows the date alone, day 0 the time alone. Dates outside the years
// 100 .. 9999 are refused.
HRESULT DateText(double date, std::string* text) {
    constexpr double kFirstDay = -657434.0; // 1 January 100
    constexpr double kLastDay = 2958465.0;  // 31 December 9999
    // The bounds are a day wider than the range so that times on the last day, such as 2958465.75,
    // pass. The negated test also refuses a NaN.
    if (!(date > kFirstDay - 1 && date < kLastDay + 1)) return E_INVALIDARG;
    const double whole = std::trunc(date);
    long long days = static_cast<long long>(whole);
    long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes midnight of day 2.
    // Adding a day is right for negative dates too, since their fraction also runs forward in
    // time.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    // Checked again because the carry above may have moved the last evening of 9999 into the year
    // 10000.
    if (days < kFirstDay || days > kLastDay) return E_INVALIDARG;
    char part[64];
    text->clear();
    if (days != 0) {
        long long year;
        unsigned month, day;
        // 25569 is the number of days from 30 December 1899 to 1 January 1970.
        CivilFromDays(days - 25569, &year, &month, &day);
        std::snprintf(part, sizeof part, "%u/%u/%lld", month, day, year);
        *text = part;
    }
    // Day 0 at midnight still needs some text, so it shows "12:00:00 AM"; 1.5 shows "12/31/1899
    // 12:00:00 PM".
    if (seconds != 0 || days == 0) {
        const long long hour = seconds / 3600;
        std::snprintf(part, sizeof part, "%s%lld:%02lld:%02lld %s", text->empty() ? "" : " ",
                      hour % 12 == 0 ? 12 : hour % 12, seconds / 60 % 60, seconds % 60, hour < 12 ? "AM" : "PM");
        *text += part;
    }
    return S_OK;
}

// Widens the integer kinds to 64 bits with their sign; false means that v is of another kind.
// VT_UI8 is left to the callers, because its upper half does not fit into a LONGLONG. VARIANT_TRUE
// comes out as -1, so a true value converts to the number -1.
bool IntegerValue(const VARIANT& v, LONGLONG* out) {
    switch (v.vt) {
        case VT_I1:
            *out = v.cVal; // NOLINT(bugprone-signed-char-misuse): a signed 8-bit value
            return true;
        case VT_UI1:
            *out = v.bVal;
            return true;
        case VT_I2:
            *out = v.iVal;
            return true;
        case VT_UI2:
            *out = v.uiVal;
            return true;
        case VT_I4:
            *out = v.lVal;
            return true;
        case VT_UI4:
            *out = v.ulVal;
            return true;
        case VT_INT:
            *out = v.intVal;
            return true;
        case VT_UINT:
            *out = v.uintVal;
            return true;
        case VT_I8:
            *out = v.llVal;
            return true;
        case VT_BOOL:
            *out = v.boolVal;
            return true;
        case VT_ERROR:
            *out = v.scode;
            return true;
        default:
            return false;
    }
}

// The order of the tests matters: a VT_BOOL with VARIANT_ALPHABOOL must be caught before
// IntegerValue turns it into "-1" or "0". An empty variant gives an empty string, not an error.
HRESULT ToText(const VARIANT& v, WORD flags, BSTR* out) {
    LONGLONG i;
    std::string text;
    if (v.vt == VT_EMPTY)
        text.clear();
    else if (v.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL))
        text = v.boolVal ? "True" : "False";
    else if (v.vt == VT_UI8)
        text = std::to_string(v.ullVal);
    else if (IntegerValue(v, &i))
        text = std::to_string(i);
    else if (v.vt == VT_R4)
        text = DoubleText(v.fltVal, 7);
    else if (v.vt == VT_R8)
        text = DoubleText(v.dblVal, 15);
    else if (v.vt == VT_DATE) {
        if (HRESULT hr = DateText(v.date, &text); FAILED(hr)) return hr;
    } else
        return DISP_E_TYPEMISMATCH;
    *out = AsciiBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Equal ignoring the case of ASCII letters; `lower` is in lower case.
bool IsText(const std::string& text, const char* lower) {
    std::size_t i = 0;
    for (; i < text.size() && lower[i]; ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    // Both must end together, so neither "tru" nor "true " matches "true".
    return i == text.size() && !lower[i];
}

// A decimal number in text, read as in locale 0 whatever the process
// locale: leading blanks, an optional sign, digits with '.' as decimal
// point, an optional exponent, nothing after it. "inf", "nan" and
// hexadecimal forms are no numbers; a value beyond the double range
// overflows.
HRESULT NumberFromText(const std::string& text, double* value) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // from_chars knows no plus sign, so one is skipped here. In "+-5" it stays, which makes the
    // parse fail instead of reading -5.
    if (p < end && *p == '+' && end - p > 1 && p[1] != '-') ++p;
    const auto r = std::from_chars(p, end, *value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    // "0x10" parses as 0 and stops at the x, so the end test refuses it. Text without digits, the
    // empty one included, is a type mismatch as well.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(*value)) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

} // namespace

// Zero is VT_EMPTY. The old content is overwritten without being released, so this is for fresh
// storage.
void VariantInit(VARIANT* v) {
    if (v) std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
        IUnknown* held = v->punkVal;
        // The pointer is taken out before Release, since that call may run a destructor that
        // reaches this variant again.
        v->punkVal = nullptr;
        held->Release();
    }
    std::memset(v, 0, sizeof *v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source) return E_INVALIDARG;
    if (dest == source) return S_OK;
    // A plain copy suffices for values without ownership; strings and interface pointers get their
    // own copy or reference below.
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
    // The reference is taken before dest is cleared: if dest holds the last reference to the same
    // object, clearing first would destroy it.
    if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) source->punkVal->AddRef();
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

// Handles an unchanged type and the targets VT_BSTR, VT_I4, VT_R8 and VT_BOOL; others are a type
// mismatch. The locale argument is ignored. Since source is read completely before dest is
// cleared, both may be the same variant.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID, WORD flags, VARTYPE type) {
    if (!dest || !source) return E_INVALIDARG;
    VARIANT result;
    VariantInit(&result);
    result.vt = type;
    if (source->vt == type) {
        HRESULT hr = VariantCopy(&result, source);
        if (FAILED(hr)) return hr;
    } else if (type == VT_BSTR) {
        HRESULT hr = ToText(*source, flags, &result.bstrVal);
        if (FAILED(hr)) return hr;
    } else if (type == VT_I4 || type == VT_R8 || type == VT_BOOL) {
        double value;
        LONGLONG i;
        if (IntegerValue(*source, &i))
            value = double(i);
        else if (source->vt == VT_UI8)
            value = double(source->ullVal);
        else if (source->vt == VT_R8 || source->vt == VT_DATE)
            value = source->dblVal;
        else if (source->vt == VT_R4)
            value = source->fltVal;
        else if (source->vt == VT_EMPTY)
            value = 0;
        else if (source->vt == VT_BSTR) {
            const std::string text = NarrowAscii(source->bstrVal);
            // The words count for VT_BOOL alone; converting "true" to VT_I4 or VT_R8 is a type
            // mismatch.
            if (type == VT_BOOL && (IsText(text, "true") || IsText(text, "false"))) {
                value = IsText(text, "true") ? 1 : 0;
            } else if (HRESULT hr = NumberFromText(text, &value); FAILED(hr)) {
                return hr;
            }
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        if (type == VT_I4) {
            // Rounds in the current rounding mode, by default to even on a tie: 2.5 gives 2 and
            // 3.5 gives 4.
            double r = std::nearbyint(value);
            // Tested after rounding, so 2147483647.4 still fits while 2147483647.5 overflows. A
            // NaN fails the negated test too, which keeps it away from the cast.
            if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
            result.lVal = LONG(r);
        } else if (type == VT_R8) {
            result.dblVal = value;
        } else {
            result.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        }
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, WORD flags, VARTYPE type) {
    return VariantChangeTypeEx(dest, source, 0, flags, type);
}

} // namespace win
