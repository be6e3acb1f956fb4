// Calendar fields as text in the user's locale, as the C runtime's wcsftime
// of the other platform writes them.
#pragma once

#include <cstddef>
#include <ctime>

#include "export.h"
#include "types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// Writes `fields` by `format` into `buffer` of `maxUnits` units and
// terminates it; returns the length without the terminator, 0 when the text
// and its terminator do not fit, the text is empty, or an argument is null.
// The names of days and months and the forms of %c, %x, %X, %p come from
// the user's default locale (the environment: LC_ALL, LC_TIME, LANG; "C"
// when it cannot be loaded), whatever locale the process has set. As on
// the other platform, '#' after '%' drops the leading zeros of a number
// (%#d %#H %#I %#j %#m %#M %#S %#U %#w %#W %#y %#Y) and selects the long
// forms of %#c (weekday, month, day, year, time) and %#x (weekday, month,
// day, year). The format is read in the locale's character set; a format
// that cannot be written in it gives 0.
std::size_t wcsftime(WCHAR* buffer, std::size_t maxUnits, const WCHAR* format, const std::tm* fields);

} // namespace win

QEL_PLATFORM_API_END
