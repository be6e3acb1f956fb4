// Time services of the platform: file times (100-ns ticks since
// 1601-01-01 UTC), calendar fields, the time zone, the tick count, and the
// C runtime's 64-bit time functions.
//
// The time zone is read at every call, so that a changed TZ takes effect at
// once (no tzset needed):
//   - TZ unset: the zone of /etc/localtime;
//   - TZ empty: UTC;
//   - TZ a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3"): that rule;
//   - TZ ":name" or a name that is no POSIX rule ("Europe/Berlin"): the zone
//     file of that name below $TZDIR or /usr/share/zoneinfo (an absolute
//     name is taken as is).
// Of a zone file only its POSIX rule (the footer of a version 2+ file) is
// used; a file without one gives a fixed offset, the one in force after its
// last transition. As on Windows, the current rule applies to every year.
// Anything that cannot be read gives UTC.
#pragma once

#include <ctime>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1 = January
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using SYSTEMTIME = _SYSTEMTIME;

// Transition dates: with wYear 0 the "day-in-month" form (wMonth, the
// weekday wDayOfWeek, its occurrence wDay 1..5 in the month, 5 = the last,
// at wHour:wMinute local time); with wYear set an absolute date (wMonth,
// wDay). wMonth 0 means the zone has no daylight-saving time. Biases are
// minutes, UTC = local + bias.
struct _TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using TIME_ZONE_INFORMATION = _TIME_ZONE_INFORMATION;

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0; // no daylight-saving time
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// The zone's rule as Windows describes it. The POSIX forms map as follows:
//   - Mm.w.d/t: the day-in-month form as is (wDay = w, wDayOfWeek = d);
//     a time outside 0..24 h moves the weekday by whole days (the form
//     cannot say "the day before the last Sunday", so in some years such a
//     date falls a week off; the platform's own conversions follow the rule
//     exactly);
//   - Jn/t and n/t (fixed days of the year): the absolute form, the date
//     the rule gives in the current year;
//   - a daylight-saving name without rules: M3.2.0,M11.1.0;
//   - DaylightBias = daylight offset − standard offset (−60 for one hour).
// Returns whether daylight-saving time is in effect now (TIME_ZONE_ID_*);
// TIME_ZONE_ID_INVALID for a null argument.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// Calendar fields of a file time; fails (ERROR_INVALID_PARAMETER) from
// 0x8000000000000000 ticks on.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// Fails for fields out of range (years 1601..30827); wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
void GetSystemTimeAsFileTime(FILETIME* fileTime);
void GetSystemTime(SYSTEMTIME* systemTime);
void GetLocalTime(SYSTEMTIME* systemTime);
// With the current bias (the offset in force now, not the one of the
// converted time), as Windows does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);
// Milliseconds since the system started (wraps after 49.7 days).
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// --- the C runtime's 64-bit time functions ---
using __time64_t = long long;
using errno_t = int;

struct __timeb64 {
    __time64_t time;
    unsigned short millitm;
    short timezone; // minutes west of UTC (standard time)
    short dstflag;  // daylight-saving time in effect
};
using _timeb = __timeb64; // time_t is 64 bits wide

__time64_t _time64(__time64_t* result);
// Both accept any time whose year fits struct tm; 0 or EINVAL.
errno_t _gmtime64_s(std::tm* result, const __time64_t* time);
errno_t _localtime64_s(std::tm* result, const __time64_t* time);
// Local calendar fields (normalised) to seconds; tm_isdst < 0 decides by
// the rule. -1 when the fields cannot be represented.
__time64_t _mktime64(std::tm* localFields);
void _ftime64(__timeb64* result);
inline void _ftime(_timeb* result) { _ftime64(result); }
// The zone is read at every call; kept for callers that follow the
// C runtime's protocol.
void _tzset();

namespace testing {
// Pins the tick counter at `milliseconds` (null: the real counter again).
void SetTickCountOverride(const ULONGLONG* milliseconds);
// Pins the system clock at `fileTime` (null: the real clock again).
void SetSystemTimeOverride(const FILETIME* fileTime);
} // namespace testing

} // namespace win

QEL_PLATFORM_API_END
