// File times, calendar fields, the time zone from the POSIX TZ rule and
// zone files, and the C runtime's 64-bit time functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/lasterror.h"
#include "qelplat/time.h"

using namespace win;
using qeltest::Utf8;

namespace {

// The 11644473600 seconds from 1601-01-01 to 1970-01-01 in ticks of 100 nanoseconds. It is added
// to go from Unix time to file time and subtracted to come back.
constexpr long long kTicks1970 = 116444736000000000LL;

// The first cast keeps the low 32 bits, the shift brings down the high ones. Ticks() is the
// inverse.
FILETIME Ft(unsigned long long ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
unsigned long long Ticks(const FILETIME& ft) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Takes values as they are, so that the tests can build invalid dates too. wDayOfWeek stays 0 and
// has to be compared separately.
SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Unix seconds of a UTC calendar time.
long long Unix(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME st = St(y, mo, d, h, mi, s);
    FILETIME ft{};
    // A date the conversion refuses fails the test here, but the calculation goes on with the zero
    // file time.
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return (static_cast<long long>(Ticks(ft)) - kTicks1970) / 10000000LL;
}

// Pins TZ (and, on request, the clock) for one test and restores both.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset TZ stays an empty optional, apart from a TZ set to the empty text, which is a
        // value the tests use themselves.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        // Done for every test of the fixture, whether or not it called Now(), so that no pinned
        // clock reaches the next test.
        win::testing::SetSystemTimeOverride(nullptr);
    }
    // Changes just the environment. No _tzset() follows, as the library is expected to look at TZ
    // on its own.
    static void Zone(const char* tz) { ::setenv("TZ", tz, 1); }
    static void Now(long long unixSeconds) {
        // The sum is formed as a signed number and then cast, so the time must not lie before
        // 1601.
        FILETIME ft = Ft(static_cast<unsigned long long>(unixSeconds * 10000000LL + kTicks1970));
        win::testing::SetSystemTimeOverride(&ft);
    }

private:
    std::optional<std::string> saved_;
};

} // namespace

// ---------------------------------------------------------------------

struct CalendarCase {
    unsigned long long ticks;
    SYSTEMTIME fields;
    // Counted from Sunday as 0. It stands apart from the fields because St() leaves their weekday
    // at 0.
    int weekday;
};

// The rows sit on the edges of the calendar: tick 0, the Unix epoch, a leap day in a century year
// divisible by 400, the end of 32-bit time, the day after February 28 in 2100, which is no leap
// year, and the largest signed 64-bit tick count.
TEST(FileTime, ConvertsBothWaysWithWeekday) {
    const CalendarCase cases[] = {
        {0, St(1601, 1, 1), 1},
        {static_cast<unsigned long long>(kTicks1970), St(1970, 1, 1), 4},
        {static_cast<unsigned long long>(kTicks1970) + 951827696789ULL * 10000ULL, St(2000, 2, 29, 12, 34, 56, 789), 2},
        // One second past the 32-bit time_t limit.
        {static_cast<unsigned long long>(kTicks1970) + 2147483648ULL * 10000000ULL, St(2038, 1, 19, 3, 14, 8), 2},
        {static_cast<unsigned long long>(kTicks1970) + 4107542400ULL * 10000000ULL, St(2100, 3, 1), 1},
        {0x7FFFFFFFFFFFFFFFULL, St(30828, 9, 14, 2, 48, 5, 477), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.wYear);
        SYSTEMTIME st{};
        FILETIME ft = Ft(c.ticks);
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wYear, c.fields.wYear);
        EXPECT_EQ(st.wMonth, c.fields.wMonth);
        EXPECT_EQ(st.wDay, c.fields.wDay);
        EXPECT_EQ(st.wHour, c.fields.wHour);
        EXPECT_EQ(st.wMinute, c.fields.wMinute);
        EXPECT_EQ(st.wSecond, c.fields.wSecond);
        EXPECT_EQ(st.wMilliseconds, c.fields.wMilliseconds);
        EXPECT_EQ(st.wDayOfWeek, c.weekday);
        // The way back ends with the year 30827, so the last row is checked in one direction only.
        // RefusesFieldsOutOfRange has the refusal of 30828.
        if (c.fields.wYear <= 30827) {
            FILETIME back{};
            ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &back));
            // SYSTEMTIME holds whole milliseconds of 10000 ticks, so a finer rest could not come
            // back: 123456 ticks would return as 120000.
            EXPECT_EQ(Ticks(back), c.ticks / 10000 * 10000);
        }
    }
}

TEST(FileTime, RefusesFieldsOutOfRange) {
    // Each row has one thing wrong: February 29 in 1900, which is no leap year, a year before 1601
    // or after 30827, month 13, April 31, day 0, or a time field one past its largest value.
    const SYSTEMTIME bad[] = {St(1900, 2, 29),          St(1600, 12, 31),
                              St(30828, 1, 1),          St(2024, 13, 1),
                              St(2024, 4, 31),          St(2024, 1, 0),
                              St(2024, 1, 1, 24),       St(2024, 1, 1, 0, 60),
                              St(2024, 1, 1, 0, 0, 60), St(2024, 1, 1, 0, 0, 0, 1000)};
    for (const auto& st : bad) {
        FILETIME ft{123, 456};
        // Clears the code left by the row before, so that the one read below must come from this
        // call.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The counterpart to the 1900 row: the same day is accepted in a leap year.
    SYSTEMTIME leap = St(2024, 2, 29);
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));

    // The smallest value with the top bit set, one more than the largest that
    // ConvertsBothWaysWithWeekday accepts.
    FILETIME tooLarge = Ft(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
    EXPECT_FALSE(FileTimeToLocalFileTime(&tooLarge, &ft));
}

TEST_F(TimeZoneTest, PinnedClockServesEveryReader) {
    // POSIX offsets count westwards, so "JST-9" is nine hours ahead of UTC: 07:08:09 UTC reads as
    // 16:08:09 local time. The year 2041 also takes the clock past 32-bit time.
    Zone("JST-9");
    Now(Unix(2041, 5, 6, 7, 8, 9));
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2041);
    EXPECT_EQ(st.wHour, 7);
    GetLocalTime(&st);
    EXPECT_EQ(st.wHour, 16);
    EXPECT_EQ(_time64(nullptr), Unix(2041, 5, 6, 7, 8, 9));
    __timeb64 tb{};
    _ftime64(&tb);
    EXPECT_EQ(tb.time, Unix(2041, 5, 6, 7, 8, 9));
    // Minutes west of UTC, the sign of the TZ text: -9 hours are -540.
    EXPECT_EQ(tb.timezone, -540);
    EXPECT_EQ(tb.dstflag, 0);
}

TEST(TickCount, NeverGoesBack) {
    const ULONGLONG a = GetTickCount64();
    const ULONGLONG b = GetTickCount64();
    // Equal values are allowed, as two calls in a row can fall into the same tick.
    EXPECT_LE(a, b);
}

// ---------------------------------------------------------------------

// A transition in day-in-month form: the occurrence of a weekday in a month
// (5: the last) and the hour.
struct Transition {
    // Weekdays count from Sunday as 0. There is no field for minutes, so a rule with minutes needs
    // a check of its own.
    int month, week, weekday, hour;
};

void ExpectTransition(const SYSTEMTIME& date, const Transition& expected) {
    // Year 0 marks the yearly form, in which wDay is the occurrence of the weekday and not a day
    // of the month.
    EXPECT_EQ(date.wYear, 0);
    EXPECT_EQ(date.wMonth, expected.month);
    EXPECT_EQ(date.wDay, expected.week);
    EXPECT_EQ(date.wDayOfWeek, expected.weekday);
    EXPECT_EQ(date.wHour, expected.hour);
}

struct TzCase {
    const char* tz;
    // Minutes to add to local time to get UTC, so zones east of Greenwich are negative: CET, one
    // hour ahead, has -60.
    LONG bias;
    const char* standardName;
    const char* daylightName;
    Transition daylight, standard;
    // Added to the bias during daylight-saving time. The default is a one-hour shift; the zone
    // going from +10:30 to +11 gives -30.
    LONG daylightBias = -60;
};

TEST_F(TimeZoneTest, RuleMapsToWindowsDayInMonthForm) {
    // A rule without a time switches at 02:00. Hours outside 0 to 23 move the weekday: Sunday at
    // 26:00 is Monday (1) at 02:00, and Sunday at -1:00 is Saturday (6) at 23:00. Windows has no
    // such hours, so the day has to change with them.
    const TzCase cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, "CET", "CEST", {3, 5, 0, 2}, {10, 5, 0, 3}},
        {"EST5EDT,M3.2.0,M11.1.0", 300, "EST", "EDT", {3, 2, 0, 2}, {11, 1, 0, 2}},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, "AEST", "AEDT", {10, 1, 0, 2}, {4, 1, 0, 3}},
        {"EST5EDT", 300, "EST", "EDT", {3, 2, 0, 2}, {11, 1, 0, 2}}, // default rules
        {"NZST-12NZDT-13,M9.5.0,M4.1.0/3", -720, "NZST", "NZDT", {9, 5, 0, 2}, {4, 1, 0, 3}},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", -630, "+1030", "+11", {10, 1, 0, 2}, {4, 1, 0, 2}, -30},
        // A transition at -1:00 falls on the day before, at 23:00.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, "-02", "-01", {3, 5, 6, 23}, {10, 5, 0, 0}},
        {"XXX3YYY,M3.2.0/26,M11.1.0/1:30", 180, "XXX", "YYY", {3, 2, 1, 2}, {11, 1, 0, 1}},
    };
    // Pins the year the rules are worked out for, as a date moved to a neighbouring day can depend
    // on it.
    Now(Unix(2024, 1, 15));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        Zone(c.tz);
        TIME_ZONE_INFORMATION tzi{};
        // In January the northern zones are on standard time and the southern ones on
        // daylight-saving time, so the check asks just for a zone that has both.
        // CurrentStateFollowsTheHemisphere tells the two apart.
        EXPECT_NE(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
        EXPECT_EQ(tzi.Bias, c.bias);
        EXPECT_EQ(tzi.StandardBias, 0);
        EXPECT_EQ(tzi.DaylightBias, c.daylightBias);
        EXPECT_EQ(Utf8(tzi.StandardName), c.standardName);
        EXPECT_EQ(Utf8(tzi.DaylightName), c.daylightName);
        ExpectTransition(tzi.DaylightDate, c.daylight);
        ExpectTransition(tzi.StandardDate, c.standard);
    }
    // The minutes of "/1:30", which Transition cannot hold.
    Zone("XXX3YYY,M3.2.0/26,M11.1.0/1:30");
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.StandardDate.wMinute, 30);
}

// A rule by day number has no weekday to repeat on, so it is given as a date of one year. In 2024,
// J300 is October 27 (273 days up to the end of September in a common year, plus 27), and 299 is
// October 26 (274 days in a leap year, index 25 of October).
TEST_F(TimeZoneTest, FixedDayRulesBecomeAbsoluteDatesOfTheCurrentYear) {
    Now(Unix(2024, 6, 1)); // a leap year
    struct {
        const char* tz;
        int dMonth, dDay, dHour, sMonth, sDay, sHour;
    } cases[] = {
        // Jn never counts February 29: day 60 is always March 1.
        {"XXX3YYY,J60/2,J300", 3, 1, 2, 10, 27, 2},
        // n counts from 0 and includes February 29.
        {"XXX3YYY,59/4,299/1", 2, 29, 4, 10, 26, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        Zone(c.tz);
        TIME_ZONE_INFORMATION tzi{};
        GetTimeZoneInformation(&tzi);
        // A year other than 0 marks an absolute date, where wDay is the day of the month.
        EXPECT_EQ(tzi.DaylightDate.wYear, 2024);
        EXPECT_EQ(tzi.DaylightDate.wMonth, c.dMonth);
        EXPECT_EQ(tzi.DaylightDate.wDay, c.dDay);
        EXPECT_EQ(tzi.DaylightDate.wHour, c.dHour);
        EXPECT_EQ(tzi.StandardDate.wYear, 2024);
        EXPECT_EQ(tzi.StandardDate.wMonth, c.sMonth);
        EXPECT_EQ(tzi.StandardDate.wDay, c.sDay);
        EXPECT_EQ(tzi.StandardDate.wHour, c.sHour);
    }
}

TEST_F(TimeZoneTest, ZonesWithoutDaylightSavingTime) {
    const struct {
        const char* tz;
        LONG bias;
        const char* name;
    } zones[] = {{"UTC0", 0, "UTC"}, {"JST-9", -540, "JST"}, {"<+0530>-5:30", -330, "+0530"}, {"", 0, "UTC"}};
    // Not a rule and no zone file of that name: UTC.
    const char* const notZones[] = {"CET-1CEST,M13.5.0,M10.5.0",
                                    "No/Such_Zone",
                                    "EST5EDT,M3.2.0",
                                    "CET-1CEST,M3.5.7,M10.5.0",
                                    "<AB>5",
                                    "EST25",
                                    "<+05",
                                    "EST5EDT,J0,J365",
                                    "EST5EDT,M3.2.0,M11.1.0/168"};
    // All fields that could hint at daylight-saving time must be zero: month 0 stands for no
    // transition, and the return value is UNKNOWN, not STANDARD.
    auto expectStandardOnly = [](const char* tz, LONG bias, const char* name) {
        SCOPED_TRACE(tz);
        Zone(tz);
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_EQ(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
        EXPECT_EQ(tzi.Bias, bias);
        EXPECT_EQ(Utf8(tzi.StandardName), name);
        EXPECT_EQ(tzi.StandardDate.wMonth, 0);
        EXPECT_EQ(tzi.DaylightDate.wMonth, 0);
        EXPECT_EQ(tzi.DaylightBias, 0);
    };
    for (const auto& c : zones) expectStandardOnly(c.tz, c.bias, c.name);
    // Apart from the unknown name, the strings break the rule syntax: month 13, a missing second
    // date, weekday 7, a name under three characters, an offset over 24 hours, an unclosed
    // bracket, J0 where J counts from 1, and hour 168 where 167 is the limit. The whole string is
    // dropped, so even a valid "EST5" at its start leaves no bias.
    for (const char* tz : notZones) expectStandardOnly(tz, 0, "UTC");
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

TEST_F(TimeZoneTest, CurrentStateFollowsTheHemisphere) {
    // South of the equator daylight-saving time spans the new year, so the start date is later in
    // the year than the end date. The 2050 row is 23:00 UTC on December 31, which is already 10:00
    // on January 1, 2051 in Sydney: the local year differs from the UTC year.
    const struct {
        const char* tz;
        long long now;
        DWORD expected;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", Unix(2024, 7, 1), TIME_ZONE_ID_DAYLIGHT},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Unix(2024, 1, 1), TIME_ZONE_ID_STANDARD},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Unix(2024, 7, 1), TIME_ZONE_ID_STANDARD},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Unix(2024, 1, 1), TIME_ZONE_ID_DAYLIGHT},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Unix(2050, 12, 31, 23), TIME_ZONE_ID_DAYLIGHT},
        {"EST5EDT,M3.2.0,M11.1.0", Unix(2060, 8, 1), TIME_ZONE_ID_DAYLIGHT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        Zone(c.tz);
        Now(c.now);
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_EQ(GetTimeZoneInformation(&tzi), c.expected);
    }
}

// The same structure is filled again after each change of TZ, so a result remembered from the
// first zone would show up as a wrong bias.
TEST_F(TimeZoneTest, ZoneIsReadAtEveryCall) {
    TIME_ZONE_INFORMATION tzi{};
    Zone("JST-9");
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, -540);
    Zone("UTC0");
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, 0);
    Zone("EST5EDT");
    // An explicit _tzset() must be accepted too; the two changes before it work without one.
    _tzset();
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, 300);
}

// ---------------------------------------------------------------------

struct LocalCase {
    // One instant in UTC and the local fields it must give. Month and day are written as in the
    // calendar, counted from 1.
    const char* tz;
    long long utc;
    int year, month, day, hour, minute, second;
    bool dst;
};

TEST_F(TimeZoneTest, LocalTimeSwitchesAtTheTransitionInstants) {
    const char* cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char* ny = "EST5EDT,M3.2.0,M11.1.0";
    const char* syd = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    const char* nuuk = "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"; // transitions before midnight
    const char* late = "XXX3YYY,M3.2.0/26,M11.1.0/1:30";  // a transition on the next day
    // Most rows come in pairs, one second before a switch and the switch itself. A rule's time is
    // in the local time in force until then: CET starts at 02:00 standard time, which is 01:00
    // UTC, and ends at 03:00 daylight time, again 01:00 UTC. New York starts at 02:00 EST, 07:00
    // UTC, and ends at 02:00 EDT, 06:00 UTC.
    const LocalCase cases[] = {
        {cet, Unix(2024, 3, 31, 0, 59, 59), 2024, 3, 31, 1, 59, 59, false},
        {cet, Unix(2024, 3, 31, 1, 0, 0), 2024, 3, 31, 3, 0, 0, true},
        {cet, Unix(2024, 10, 27, 0, 59, 59), 2024, 10, 27, 2, 59, 59, true},
        {cet, Unix(2024, 10, 27, 1, 0, 0), 2024, 10, 27, 2, 0, 0, false},
        {ny, Unix(2024, 3, 10, 6, 59, 59), 2024, 3, 10, 1, 59, 59, false},
        {ny, Unix(2024, 3, 10, 7, 0, 0), 2024, 3, 10, 3, 0, 0, true},
        {ny, Unix(2024, 11, 3, 5, 59, 59), 2024, 11, 3, 1, 59, 59, true},
        {ny, Unix(2024, 11, 3, 6, 0, 0), 2024, 11, 3, 1, 0, 0, false},
        // Sydney: daylight-saving time from the first Sunday of October to
        // the first Sunday of April, across the turn of the year.
        {syd, Unix(2024, 10, 5, 15, 59, 59), 2024, 10, 6, 1, 59, 59, false},
        {syd, Unix(2024, 10, 5, 16, 0, 0), 2024, 10, 6, 3, 0, 0, true},
        {syd, Unix(2024, 4, 6, 15, 59, 59), 2024, 4, 7, 2, 59, 59, true},
        {syd, Unix(2024, 4, 6, 16, 0, 0), 2024, 4, 7, 2, 0, 0, false},
        {syd, Unix(2024, 12, 31, 14, 0, 0), 2025, 1, 1, 1, 0, 0, true},
        {syd, Unix(2024, 7, 1, 0, 0, 0), 2024, 7, 1, 10, 0, 0, false},
        // Last Sunday of March at -1:00, i.e. the Saturday before at 23:00
        // (2040: March 24, not the last Saturday, March 31).
        {nuuk, Unix(2024, 3, 31, 0, 59, 59), 2024, 3, 30, 22, 59, 59, false},
        {nuuk, Unix(2024, 3, 31, 1, 0, 0), 2024, 3, 31, 0, 0, 0, true},
        {nuuk, Unix(2024, 10, 27, 0, 59, 59), 2024, 10, 26, 23, 59, 59, true},
        {nuuk, Unix(2024, 10, 27, 1, 0, 0), 2024, 10, 26, 23, 0, 0, false},
        {nuuk, Unix(2040, 3, 25, 0, 59, 59), 2040, 3, 24, 22, 59, 59, false},
        {nuuk, Unix(2040, 3, 25, 1, 0, 0), 2040, 3, 25, 0, 0, 0, true},
        // Second Sunday of March at 26:00: Monday 02:00.
        {late, Unix(2024, 3, 11, 4, 59, 59), 2024, 3, 11, 1, 59, 59, false},
        {late, Unix(2024, 3, 11, 5, 0, 0), 2024, 3, 11, 3, 0, 0, true},
        {late, Unix(2024, 11, 3, 3, 29, 59), 2024, 11, 3, 1, 29, 59, true},
        {late, Unix(2024, 11, 3, 3, 30, 0), 2024, 11, 3, 0, 30, 0, false},
        {"UTC0", Unix(2024, 7, 1, 12, 0, 0), 2024, 7, 1, 12, 0, 0, false},
        {"JST-9", Unix(2024, 12, 31, 20, 0, 0), 2025, 1, 1, 5, 0, 0, false},
        // After 2038.
        {cet, Unix(2040, 7, 1, 12, 0, 0), 2040, 7, 1, 14, 0, 0, true},
        {syd, Unix(2100, 1, 1, 0, 0, 0), 2100, 1, 1, 11, 0, 0, true},
    };
    for (const auto& c : cases) {
        // The zone alone would not tell which row failed, since several rows share it.
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.utc));
        Zone(c.tz);
        std::tm t{};
        __time64_t when = c.utc;
        ASSERT_EQ(_localtime64_s(&t, &when), 0);
        EXPECT_EQ(t.tm_year + 1900, c.year);
        EXPECT_EQ(t.tm_mon + 1, c.month);
        EXPECT_EQ(t.tm_mday, c.day);
        EXPECT_EQ(t.tm_hour, c.hour);
        EXPECT_EQ(t.tm_min, c.minute);
        EXPECT_EQ(t.tm_sec, c.second);
        EXPECT_EQ(t.tm_isdst, c.dst ? 1 : 0);
        // And back.
        std::tm fields = t;
        // The flag decides in the hour that occurs twice. On October 27 in CET, 02:00:00 is 00:00
        // UTC with daylight-saving time and 01:00 UTC without.
        fields.tm_isdst = c.dst ? 1 : 0;
        EXPECT_EQ(_mktime64(&fields), c.utc);
    }
}

TEST_F(TimeZoneTest, MakeTimeResolvesGapsAndNormalisesFields) {
    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Local calendar fields, daylight-saving time unknown; month and day as
    // written, not range-checked.
    auto fields = [](int year, int month, int day, int hour, int minute = 0) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        // A negative flag leaves it to _mktime64 to find out whether daylight-saving time applies.
        t.tm_isdst = -1;
        return t;
    };
    // 02:30 on the start day does not exist: it reads as standard time.
    std::tm gap = fields(2024, 3, 31, 2, 30);
    // 02:30 at one hour ahead of UTC is 01:30 UTC, half an hour after the switch. The fields are
    // rewritten to the time the clocks show then, 03:30 with daylight-saving time.
    EXPECT_EQ(_mktime64(&gap), Unix(2024, 3, 31, 1, 30));
    EXPECT_EQ(gap.tm_hour, 3);
    EXPECT_EQ(gap.tm_isdst, 1);
    // Month 14 of 2049 is February 2050; day 0 is the day before the 1st.
    std::tm odd = fields(2049, 14, 0, 12);
    // Day 0 of February 2050 is January 31, and noon in CET is 11:00 UTC. The fields come back in
    // range, with tm_mon counted from 0.
    EXPECT_EQ(_mktime64(&odd), Unix(2050, 1, 31, 11));
    EXPECT_EQ(odd.tm_mon, 0);
    EXPECT_EQ(odd.tm_mday, 31);
    EXPECT_EQ(_mktime64(nullptr), -1);
}

TEST(CrtTime, UtcBreakdownCoversTimesBefore1970AndAfter2038) {
    const struct {
        long long seconds;
        int year, yday, wday;
    } cases[] = {{-1, 1969, 364, 3}, {0, 1970, 0, 4}, {2147483648LL, 2038, 18, 2}, {32503680000LL, 3000, 0, 3}};
    for (const auto& c : cases) {
        std::tm t{};
        __time64_t s = c.seconds;
        ASSERT_EQ(_gmtime64_s(&t, &s), 0);
        EXPECT_EQ(t.tm_year + 1900, c.year);
        EXPECT_EQ(t.tm_yday, c.yday);
        EXPECT_EQ(t.tm_wday, c.wday);
        EXPECT_EQ(t.tm_isdst, 0);
    }
    std::tm t{};
    // Far beyond the years the function covers. It must report an error and mark the fields with
    // -1, not leave a plausible date.
    __time64_t huge = 0x7FFFFFFFFFFFFFFFLL;
    EXPECT_NE(_gmtime64_s(&t, &huge), 0);
    EXPECT_EQ(t.tm_year, -1);
    EXPECT_NE(_gmtime64_s(&t, nullptr), 0);
    EXPECT_NE(_gmtime64_s(nullptr, &huge), 0);
}

// A January time is converted with the bias of the pinned clock: two hours ahead when the clock
// stands in July, one when it stands in December. The way back gives the same value because both
// calls use the same bias.
TEST_F(TimeZoneTest, LocalFileTimeUsesTheBiasInForceNow) {
    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const unsigned long long january = static_cast<unsigned long long>(Unix(2024, 1, 10, 12) * 10000000LL + kTicks1970);
    // 3600 seconds of 10000000 ticks.
    const long long hour = 36000000000LL;
    for (bool summerNow : {true, false}) {
        Now(summerNow ? Unix(2024, 7, 1) : Unix(2024, 12, 1));
        FILETIME utc = Ft(january), local{}, back{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ(static_cast<long long>(Ticks(local) - january), (summerNow ? 2 : 1) * hour);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(Ticks(back), january);
    }
    // A local time before 1601 cannot be represented.
    FILETIME early = Ft(0), out{};
    // The loop leaves the clock in December. Tick 0 as a CET time would be one hour before tick 0
    // in UTC, a negative count; the other direction adds the hour and fits.
    EXPECT_FALSE(LocalFileTimeToFileTime(&early, &out));
    EXPECT_TRUE(FileTimeToLocalFileTime(&early, &out));
}

// ---------------------------------------------------------------------

namespace {

// Most significant byte first, the byte order of zone files.
void Put32(std::vector<unsigned char>& v, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<unsigned char>(x >> shift));
}

// A zone file with one local time type (no transitions) and, from
// version 2 on, a footer.
std::vector<unsigned char> ZoneFile(char version, std::int32_t offset, const char* name, const char* footer) {
    std::vector<unsigned char> v;
    // A header of 44 bytes (magic, version, 15 reserved bytes, six counts) and then the data. The
    // counts stand in the order of the format, with those for transitions and leap seconds at 0,
    // one time type, and the length of the names.
    auto block = [&] {
        v.insert(v.end(), {'T', 'Z', 'i', 'f', static_cast<unsigned char>(version)});
        v.insert(v.end(), 15, 0);
        // Includes the terminating zero, which is stored with the name.
        const std::uint32_t chars = static_cast<std::uint32_t>(std::strlen(name)) + 1;
        for (std::uint32_t count : {0u, 0u, 0u, 0u, 1u, chars}) Put32(v, count);
        // Seconds east of UTC, the opposite sign of a Windows bias. The cast keeps the bit pattern
        // of negative offsets.
        Put32(v, static_cast<std::uint32_t>(offset));
        v.push_back(0); // isdst
        v.push_back(0); // abbreviation index
        v.insert(v.end(), name, name + chars);
    };
    block();
    // Version 1 is written as a zero byte, so it compares below '2'. Later versions repeat the
    // block with 64-bit times; as there are no times here, both blocks have the same bytes. The
    // footer stands between two newlines, which remain when it is empty.
    if (version >= '2') {
        block();
        v.push_back('\n');
        v.insert(v.end(), footer, footer + std::strlen(footer));
        v.push_back('\n');
    }
    return v;
}

std::string WriteZoneFile(const std::string& fileName, const std::vector<unsigned char>& bytes) {
    // QEL_ROOT must be set in the environment, since a path cannot be built from the null that
    // getenv gives otherwise.
    const std::filesystem::path dir = std::filesystem::path(std::getenv("QEL_ROOT")) / "zoneinfo";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / fileName;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its name is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

} // namespace

TEST_F(TimeZoneTest, ZoneFilesGiveTheirFooterRuleOrTheirLastOffset) {
    // The four sources of an answer: a footer rule, a version 1 file with no footer, an empty
    // footer, and bytes that are no zone file. Without a rule the offset of the time type counts:
    // 19800 seconds east are a bias of -330, and -10800 are 180. The unreadable file gives UTC.
    const std::string withRule = WriteZoneFile("Rule", ZoneFile('2', 3600, "CET", "CET-1CEST,M3.5.0,M10.5.0/3"));
    const std::string fixed = WriteZoneFile("Fixed", ZoneFile(0, 19800, "IST", ""));
    const std::string emptyFooter = WriteZoneFile("EmptyFooter", ZoneFile('3', -10800, "BRT", ""));
    const std::string garbage = WriteZoneFile("Garbage", std::vector<unsigned char>(100, 'x'));
    const struct {
        std::string tz;
        LONG bias;
        const char* name;
        bool hasDst;
    } cases[] = {
        {withRule, -60, "CET", true},     {":" + withRule, -60, "CET", true}, {fixed, -330, "IST", false},
        {emptyFooter, 180, "BRT", false}, {garbage, 0, "UTC", false},
    };
    // July, so that the zone with a rule must report daylight-saving time.
    Now(Unix(2024, 7, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        Zone(c.tz.c_str());
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_EQ(GetTimeZoneInformation(&tzi), c.hasDst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_UNKNOWN);
        EXPECT_EQ(tzi.Bias, c.bias);
        EXPECT_EQ(Utf8(tzi.StandardName), c.name);
    }
    // A name below TZDIR.
    ::setenv("TZDIR", (std::filesystem::path(std::getenv("QEL_ROOT")) / "zoneinfo").c_str(), 1);
    Zone("Fixed");
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    ::unsetenv("TZDIR");
    EXPECT_EQ(tzi.Bias, -330);
}

TEST_F(TimeZoneTest, ReplacedZoneFileIsReadAgain) {
    // The time type says 0 and the footer says two hours ahead; the expected -120 shows that the
    // footer has priority.
    const std::string path = WriteZoneFile("Changing", ZoneFile('2', 0, "AAA", "AAA-2"));
    Zone(path.c_str());
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, -120);
    std::filesystem::remove(path);
    // TZ still holds the same path, so only the file tells of the change. The longer name and
    // footer make it 118 bytes instead of 115, which differs even if both are written within one
    // step of the file system's clock.
    WriteZoneFile("Changing", ZoneFile('2', 0, "BBBB", "BBBB-4"));
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, -240);
}

TEST_F(TimeZoneTest, SystemZoneDatabaseNames) {
    // The names are looked up in the system's own database, which a small installation may lack.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Australia/Sydney")) GTEST_SKIP() << "no zone database";
    Zone("Australia/Sydney");
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, -600);
    EXPECT_EQ(tzi.DaylightDate.wMonth, 10);
    EXPECT_EQ(tzi.StandardDate.wMonth, 4);
    // The leading colon is the POSIX form for a name that is not a rule, and it has to be removed
    // before the lookup.
    Zone(":America/New_York");
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, 300);
    EXPECT_EQ(Utf8(tzi.DaylightName), "EDT");
}
