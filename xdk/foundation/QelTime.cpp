#include "foundation/QelTime.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "qelplat/memory.h"
#include "qelplat/timeformat.h"

namespace {

// The longest text of a formatted time.
constexpr std::size_t kMaxDisplayUnits = 127;

long long* NewValue(long long value) {
    void* cell = nullptr;
    try {
        cell = win::LibraryAlloc(sizeof(long long));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return cell ? ::new (cell) long long(value) : nullptr;
}

win::FILETIME FileTimeOf(long long value) {
    const auto bits = static_cast<unsigned long long>(value);
    return {static_cast<win::DWORD>(bits & 0xFFFFFFFFu), static_cast<win::DWORD>(bits >> 32)};
}

// Seconds since 1970 (UTC or a local clock) as ticks; false when they lie
// outside the 64-bit tick range.
bool SecondsToTicks(long long seconds, long long* ticks) {
    return !__builtin_add_overflow(seconds, CQelTime::SECONDS_TO_1970, ticks) &&
           !__builtin_mul_overflow(*ticks, CQelTime::TICKS_PER_SECOND, ticks);
}

long long ValueOf(const win::FILETIME& ft) {
    return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Day of the year (from 0) of a calendar date.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DayOfYear(int year, int month, int day) {
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return before[month - 1] + day - 1 + ((IsLeapYear(year) && month > 2) ? 1 : 0);
}

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

// Day of the year on which a transition of the zone's rule falls in `year`:
// the absolute date, or the occurrence (1..5, 5 = the last) of a weekday
// in the month.
int TransitionDay(const win::SYSTEMTIME& rule, int year) {
    if (rule.wMonth < 1 || rule.wMonth > 12 || rule.wDay < 1 || rule.wDayOfWeek > 6) return -1;
    const int length = DaysInMonth(year, rule.wMonth);
    if (rule.wYear != 0) return DayOfYear(year, rule.wMonth, rule.wDay < length ? rule.wDay : length);
    win::SYSTEMTIME first{};
    first.wYear = static_cast<win::WORD>(year);
    first.wMonth = rule.wMonth;
    first.wDay = 1;
    win::FILETIME ft{};
    if (!win::SystemTimeToFileTime(&first, &ft) || !win::FileTimeToSystemTime(&ft, &first)) return -1;
    int day = 1 + (rule.wDayOfWeek - first.wDayOfWeek + 7) % 7 + (rule.wDay - 1) * 7;
    while (day > length) day -= 7;
    return DayOfYear(year, rule.wMonth, day);
}

// The daylight-saving difference of the zone in ticks (one hour nearly
// everywhere).
long long DaylightShift(const win::TIME_ZONE_INFORMATION& zone) {
    const long long minutes = static_cast<long long>(zone.StandardBias) - zone.DaylightBias;
    return (minutes != 0 ? minutes * 600000000LL : CQelTime::TICKS_PER_HOUR);
}

// UTC to local time or back with the bias in force now. With `correct`,
// a time whose season differs from today's is moved by the daylight-saving
// difference, so that it gets the offset of its own season. False when the
// result lies outside the tick range (before 1601 or past the largest value).
bool ShiftByZone(long long value, bool toLocal, bool correct, long long* result) {
    win::FILETIME from = FileTimeOf(value), to{};
    if (value < 0 || !(toLocal ? win::FileTimeToLocalFileTime(&from, &to) : win::LocalFileTimeToFileTime(&from, &to)))
        return false;
    long long converted = ValueOf(to);
    if (correct) {
        win::TIME_ZONE_INFORMATION zone{};
        const bool now = win::GetTimeZoneInformation(&zone) == win::TIME_ZONE_ID_DAYLIGHT;
        const bool then = CQelTime::IsDaylightSavingTime(toLocal ? converted : value, zone);
        if (now != then) {
            // Daylight-saving local time is ahead of standard time.
            const long long ahead = then ? DaylightShift(zone) : -DaylightShift(zone);
            if (__builtin_add_overflow(converted, toLocal ? ahead : -ahead, &converted) || converted < 0) return false;
        }
    }
    *result = converted;
    return true;
}

long long ShiftByZone(long long value, bool toLocal, bool correct) {
    long long result = 0;
    return ShiftByZone(value, toLocal, correct, &result) ? result : 0;
}

} // namespace

// ---------------------------------------------------------------------

CQelTime::CQelTime() : m_pTime(NewValue(0)) {}

CQelTime::CQelTime(long long value) : m_pTime(NewValue(value)) {}

CQelTime::CQelTime(const CQelTime& other) : CQelObject(other), m_pTime(NewValue(other.GetTime())) {}

CQelTime::CQelTime(const _FILETIME& fileTime) : m_pTime(NewValue(ToTQelTime(fileTime))) {}

CQelTime::CQelTime(const CQelString& storage) : m_pTime(NewValue(0)) { FromStorageString(storage); }

CQelTime::~CQelTime() {
    if (m_pTime) win::LibraryFree(m_pTime);
}

long long CQelTime::GetTime() const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return -1;
    }
    return *m_pTime;
}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): copies a value onto itself unchanged
const CQelTime& CQelTime::operator=(const CQelTime& other) const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return *this;
    }
    if (!other.m_pTime) {
        other.SetLastError(QEL_E_INTERNALDATA);
        return *this;
    }
    *m_pTime = *other.m_pTime;
    return *this;
}

const CQelTime& CQelTime::operator=(const long long& value) const {
    if (!m_pTime)
        SetLastError(QEL_E_INTERNALDATA);
    else
        *m_pTime = value;
    return *this;
}

long long CQelTime::GetCurrent() const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    *m_pTime = GetTickCount();
    return *m_pTime;
}

long long CQelTime::ToTime_t() const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    return ToTime_t(*m_pTime);
}

long long CQelTime::ToTQelTime() const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    return *m_pTime;
}

long long& CQelTime::GetTimeRef() const {
    static long long scratch;
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        scratch = 0;
        return scratch;
    }
    return *m_pTime;
}

_FILETIME CQelTime::ToFILETIME() const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return _FILETIME{0, 0};
    }
    return ToFILETIME(*m_pTime);
}

CQelString CQelTime::ToStorageString() const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString(QelW(u""));
    }
    return ToStorageString(*m_pTime);
}

void CQelTime::FromStorageString(const CQelString& storage) const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return;
    }
    if (!storage.IsEmpty()) *m_pTime = TimeFromStorageString(storage);
}

CQelString CQelTime::ToDisplayString(eQelTimeFormat format) const {
    if (!m_pTime) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString(QelW(u""));
    }
    return ToDisplayString(*m_pTime, format);
}

// ---------------------------------------------------------------------

CQelTime CQelTime::Current() {
    CQelTime now;
    now.GetCurrent();
    return now;
}

long long CQelTime::GetTickCount() {
    win::FILETIME ft{};
    win::GetSystemTimeAsFileTime(&ft);
    return ValueOf(ft);
}

long long CQelTime::ToTQelTime(_FILETIME fileTime) { return ValueOf(fileTime); }

long long CQelTime::ToTQelTime(long long seconds, bool viaLocalTime) {
    if (!viaLocalTime) {
        long long ticks = 0;
        return SecondsToTicks(seconds, &ticks) ? ticks : 0;
    }
    std::tm local{};
    const win::__time64_t when = seconds;
    if (win::_localtime64_s(&local, &when) != 0 || local.tm_year < 1601 - 1900 || local.tm_year > 30827 - 1900)
        return 0;
    win::SYSTEMTIME st{};
    st.wYear = static_cast<win::WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<win::WORD>(local.tm_mon + 1);
    st.wDay = static_cast<win::WORD>(local.tm_mday);
    st.wHour = static_cast<win::WORD>(local.tm_hour);
    st.wMinute = static_cast<win::WORD>(local.tm_min);
    st.wSecond = static_cast<win::WORD>(local.tm_sec);
    win::FILETIME localFt{}, utcFt{};
    if (!win::SystemTimeToFileTime(&st, &localFt) || !win::LocalFileTimeToFileTime(&localFt, &utcFt)) return 0;
    return ValueOf(utcFt);
}

long long CQelTime::ToTQelTime(_timeb time) {
    long long ticks = 0;
    if (!SecondsToTicks(time.time, &ticks) || __builtin_add_overflow(ticks, time.millitm * 10000LL, &ticks)) return 0;
    return ticks;
}

long long CQelTime::ToTime_t(long long value) {
    // (value - TICKS_TO_1970) / TICKS_PER_SECOND without overflowing near the
    // smallest values: the offset is a whole number of seconds.
    long long seconds = value / TICKS_PER_SECOND - SECONDS_TO_1970;
    if (seconds < 0 && value % TICKS_PER_SECOND > 0) ++seconds;
    return seconds;
}

_FILETIME CQelTime::ToFILETIME(long long value) { return FileTimeOf(value); }

_SYSTEMTIME CQelTime::ToSYSTEMTIME(long long value) {
    win::FILETIME ft = FileTimeOf(value);
    win::SYSTEMTIME st{};
    if (!win::FileTimeToSystemTime(&ft, &st)) st = win::SYSTEMTIME{};
    return st;
}

CQelString CQelTime::ToStorageString(long long value) {
    CQelString text;
    text.FromInt64(value, 10);
    return text;
}

long long CQelTime::TimeFromStorageString(const CQelString& storage) {
    if (storage.IsEmpty()) return 0;
    const long long number = storage.AsInt64();
    if (number >= STORAGE_TICKS_FROM) return number;
    // Seconds of a local time: as ticks of the local clock, then to UTC with
    // the offset of their own season. All 64 bits count, so that times
    // after 2038 keep their value; seconds beyond the tick range give 0.
    long long local = 0;
    return SecondsToTicks(number, &local) ? LocalToUTC(local, true) : 0;
}

bool CQelTime::IsDaylightSavingTime(long long localValue, const win::TIME_ZONE_INFORMATION& zone) {
    if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0) return false;
    const win::SYSTEMTIME t = ToSYSTEMTIME(localValue);
    if (t.wYear == 0) return false;
    const int start = TransitionDay(zone.DaylightDate, t.wYear);
    const int end = TransitionDay(zone.StandardDate, t.wYear);
    if (start < 0 || end < 0) return false;
    // Minutes from the start of the year.
    const int now = DayOfYear(t.wYear, t.wMonth, t.wDay) * 1440 + t.wHour * 60 + t.wMinute;
    const int from = start * 1440 + zone.DaylightDate.wHour * 60 + zone.DaylightDate.wMinute;
    const int to = end * 1440 + zone.StandardDate.wHour * 60 + zone.StandardDate.wMinute;
    if (from < to) return from <= now && now < to;
    if (from > to) return now >= from || now < to; // across the turn of the year (southern zones)
    return false;
}

long long CQelTime::UTCToLocal(long long value, bool correctDaylightSaving) {
    return ShiftByZone(value, true, correctDaylightSaving);
}

long long CQelTime::LocalToUTC(long long value, bool correctDaylightSaving) {
    return ShiftByZone(value, false, correctDaylightSaving);
}

CQelString CQelTime::FormatUTC(const unsigned short* format, long long value) {
    const CQelString empty(QelW(u""));
    if (!format) return empty;
    std::tm fields{};
    const win::__time64_t seconds = ToTime_t(value);
    if (win::_gmtime64_s(&fields, &seconds) != 0) return empty;
    win::WCHAR text[kMaxDisplayUnits + 1];
    const std::size_t length = win::wcsftime(text, sizeof text / sizeof text[0], format, &fields);
    if (length == 0) return empty;
    return CQelString(text, static_cast<unsigned int>(length));
}

CQelString CQelTime::ToDisplayString(long long value, eQelTimeFormat format) {
    if (value == 0) return CQelString("<invalid>");
    const char16_t* pattern = u"%#c";
    bool local = true;
    switch (format) {
        case eQelTimeUTCLongDateTime:
            pattern = u"%#c";
            local = false;
            break;
        case eQelTimeLocalLongDateTime:
            pattern = u"%#c";
            break;
        case eQelTimeUTCDateTime:
            pattern = u"%x %X";
            local = false;
            break;
        case eQelTimeLocalDateTime:
            pattern = u"%x %X";
            break;
        case eQelTimeUTCDate:
            pattern = u"%x";
            local = false;
            break;
        case eQelTimeLocalDate:
            pattern = u"%x";
            break;
        case eQelTimeUTCTime:
            pattern = u"%X";
            local = false;
            break;
        case eQelTimeLocalTime:
            pattern = u"%X";
            break;
        default:
            break;
    }
    // The local time of the value's own season, not of today's; a value
    // without a local time (before 1601) has no text.
    if (local && !ShiftByZone(value, /*toLocal=*/true, /*correct=*/true, &value)) return CQelString(QelW(u""));
    return FormatUTC(QelW(pattern), value);
}

CQelObject* CQelTime::_Create() {
    try {
        return new CQelTime();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
