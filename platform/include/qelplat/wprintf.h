// printf for 16-bit text with the Windows meaning of the conversions:
// in the wide functions "%s" takes 16-bit text and "%S" 8-bit text (in the
// active code page), "%c"/"%C" likewise; "%hs"/"%hc" are always 8-bit,
// "%ls"/"%lc"/"%ws"/"%wc" always 16-bit; "%I64d" and "%ll" take 64-bit, "%l"
// and plain integers 32-bit (Windows `long`); "%I32", "%I", "%z" and "%p"
// follow the pointer or size width. "%n" is refused (the call fails).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "types.h"

namespace win {

// Writes at most `count` characters. Returns the number written without
// the terminator, or -1 when the text did not fit (then `count` characters
// are written and no terminator is added, as _vsnwprintf does) or the
// format is invalid.
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, std::va_list args);
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
// Always terminates; returns the length, or -1 (empty text) on an invalid
// format or when the text does not fit.
int vswprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, std::va_list args);
int swprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, ...);
// The length the text would have, without terminator; -1 on invalid format.
int _vscwprintf(const WCHAR* format, std::va_list args);
int _scwprintf(const WCHAR* format, ...);

} // namespace win
