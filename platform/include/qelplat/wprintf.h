// printf for 16-bit text with the Windows meaning of the conversions:
// in the wide functions "%s" takes 16-bit text and "%S" 8-bit text (in the
// active code page), "%c"/"%C" likewise; "%hs"/"%hc" are always 8-bit,
// "%ls"/"%lc"/"%ws"/"%wc" always 16-bit. A null text prints "(null)".
// Precision on text counts 16-bit units of the output; with a precision,
// text arguments are read no further than needed (they need no
// terminator then). 16-bit text is cut at that count as it is; 8-bit text
// is cut only between characters (a character is never cut in two).
//
// Flags - + blank # 0, width and precision as digits or '*' (an int
// argument; a negative width means '-', a negative precision none). The
// '0' flag pads text and characters with zeros, too, as on Windows.
// Size prefixes: "hh" char, "h" short, plain and "l" and "I32" 32 bits
// (Windows `long`: pass LONG / ULONG for "%ld"), "ll", "I64" and "L" (with
// integers) 64 bits, "I", "z", "t" the pointer or size width, "j"
// intmax_t; "L" with e f g a takes a long double.
// Conversions: d i u o x X c C s S e E f F g G a A p %. Floating point is
// printed as the C printf prints it in the "C" locale ('.' as decimal
// point, whatever the process locale), except that a NaN reads as on
// Windows: "nan", "nan(snan)" for a signalling one and "nan(ind)" for the
// indefinite value of invalid operations (on x86 0/0 gives "-nan(ind)"), upper
// case with E F G A. "%p" prints the address in upper-case
// hexadecimal, zero-padded to the pointer width.
// Invalid: "%n" (writing through an argument is refused), an unknown
// conversion, a format ending inside a conversion, a width or precision
// beyond INT_MAX, a text longer than INT_MAX units; the call then fails.
// Text is written straight into the buffer; no heap memory is used except
// for floating-point numbers longer than 511 characters and for 8-bit text
// arguments longer than 256 bytes.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// Writes at most `count` characters. Returns the number written without
// the terminator; a terminator is added when it fits (so a text of exactly
// `count` characters is returned unterminated). Returns -1 when the text
// did not fit (then `count` characters are written and no terminator is
// added) or the format is invalid (then the buffer holds the empty text
// when count > 0). A null buffer with count 0 returns the length the text
// needs; a null buffer with another count or a null format gives -1.
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, std::va_list args);
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
// Always terminates; returns the length, or -1 (empty text) on an invalid
// format or when the text and its terminator do not fit in `size`; -1 for
// a null buffer or a size of 0.
int vswprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, std::va_list args);
int swprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, ...);
// The length the text would have, without terminator; -1 on invalid format.
int _vscwprintf(const WCHAR* format, std::va_list args);
int _scwprintf(const WCHAR* format, ...);

} // namespace win

QEL_PLATFORM_API_END
