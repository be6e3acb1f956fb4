// The C runtime's wide-character string and number functions for 16-bit
// text, with the meaning they have on Windows (wchar_t is 16 bits there).
// They do not depend on the process locale: case mapping covers ASCII,
// Latin-1 and the simple one-to-one Unicode case mappings of the Basic
// Multilingual Plane (Latin Extended, Greek, Cyrillic, Armenian, ...);
// collation is that of the "C" locale (code unit order).
//
// The functions that only read text take a null pointer as the empty text
// (the searches then find nothing); the functions that write need valid
// buffers. Comparisons return -1, 0 or 1 and compare code units as
// unsigned 16-bit values.
#pragma once

#include <cstddef>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

std::size_t wcslen(const WCHAR* s);
std::size_t wcsnlen(const WCHAR* s, std::size_t max);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
// Copies at most n units and pads with zeros up to n; no terminator is
// added when src has n or more units.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, std::size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
// Appends at most n units of src and always terminates.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, std::size_t n);
// wcschr/wcsrchr find the terminator when c is 0; wcsstr finds an empty
// sub at the start of s.
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
std::size_t wcsspn(const WCHAR* s, const WCHAR* set);
std::size_t wcscspn(const WCHAR* s, const WCHAR* set);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t n);
// Case-insensitive: compares the towlower forms of the units.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t n);
// Collation: wcscoll/_wcsncoll as wcscmp/wcsncmp, _wcsicoll/_wcsnicoll as
// _wcsicmp/_wcsnicmp.
int wcscoll(const WCHAR* a, const WCHAR* b);
int _wcsicoll(const WCHAR* a, const WCHAR* b);
int _wcsncoll(const WCHAR* a, const WCHAR* b, std::size_t n);
int _wcsnicoll(const WCHAR* a, const WCHAR* b, std::size_t n);

WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
// White space: 0x09-0x0D, blank and the Unicode spaces (0x85, 0xA0,
// 0x1680, 0x2000-0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000).
bool iswspace(WCHAR c);
// Only '0'-'9' (the digits the parsers below accept).
bool iswdigit(WCHAR c);
// Letters of the Basic Multilingual Plane (Unicode categories L*).
bool iswalpha(WCHAR c);
bool iswalnum(WCHAR c);
// In place with towlower / towupper; return s.
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsupr(WCHAR* s);

// Parsers: skip leading white space (iswspace), take an optional sign, then
// digits of `base` (2..36, letters in either case). Base 0 chooses 16 for
// "0x"/"0X" followed by a hexadecimal digit, 8 for a leading "0", else 10;
// base 16 also skips that prefix. `end` (may be null) receives the first
// unparsed character; with no digits the result is 0 and `end` the start
// of `s` (also for an invalid base). On overflow all digits are still
// consumed and the result saturates: wcstol/_wcstoi64/_wtoi/_wtol/_wtoi64
// to the largest or smallest value of their type, wcstoul/_wcstoui64 to
// the largest unsigned value. The unsigned parsers accept a '-' and negate
// the value (so "-1" gives 0xFFFFFFFF). errno is not used.
// wcstol/wcstoul have the 32-bit `long` of Windows.
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
LONGLONG _wcstoi64(const WCHAR* s, WCHAR** end, int base);
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base);
// Decimal, as the parsers above with base 10.
LONGLONG _wtoi64(const WCHAR* s);
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
// Decimal text with optional fraction and exponent, hexadecimal floating
// text ("0x1.8p3"), "inf", "infinity", "nan" and "nan(...)" in any case,
// after white space and an optional sign; always '.' as decimal point,
// whatever the process locale. Rounded correctly; out of range gives
// +-infinity or +-0. No number: 0 with `end` the start of `s`.
double wcstod(const WCHAR* s, WCHAR** end);
double _wtof(const WCHAR* s);

// Number to text in radix 2..36, lower-case digits; a minus sign only for
// negative values in radix 10 (other radixes show the two's complement of
// the 32- or 64-bit value). The buffer must hold the text and its zero
// (33 characters for 32 bits, 65 for 64 bits). An invalid radix gives the
// empty text.
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix);
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix);
WCHAR* _i64tow(LONGLONG value, WCHAR* buffer, int radix);
WCHAR* _ui64tow(ULONGLONG value, WCHAR* buffer, int radix);

} // namespace win

QEL_PLATFORM_API_END
