// CQelTime: conversions, the storage string, UTC and local time with the
// daylight-saving rule of the zone, display texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Locale.h"
#include "QelString.h"
#include "QelTime.h"
#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/memory.h"
#include "qelplat/time.h"

namespace {

// Times in these tests are counts of 100-nanosecond ticks since 1601-01-01, so one second is
// 10,000,000 ticks and 1970 starts at 116444736000000000.
constexpr long long kTicks1970 = CQelTime::TICKS_TO_1970;
constexpr long long kSecond = CQelTime::TICKS_PER_SECOND;
constexpr long long kHour = CQelTime::TICKS_PER_HOUR;
constexpr long long kMinute = 60 * kSecond;

// POSIX TZ rules: the offset counts westward, so CET-1 lies one hour east of UTC. M3.5.0 is the
// last Sunday of March at the default 02:00, and M10.5.0/3 the last Sunday of October at 03:00.
const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// Summer starts in October and ends in April, so the daylight-saving period spans New Year. This
// zone catches code that assumes the start comes before the end within a year.
const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Ticks of a calendar time (read as UTC fields).
long long At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // The day of the week stays 0 because SystemTimeToFileTime ignores it. A date that does not
    // exist fails the expectation below, but the test carries on.
    win::SYSTEMTIME st{};
    st.wYear = static_cast<win::WORD>(y);
    st.wMonth = static_cast<win::WORD>(mo);
    st.wDay = static_cast<win::WORD>(d);
    st.wHour = static_cast<win::WORD>(h);
    st.wMinute = static_cast<win::WORD>(mi);
    st.wSecond = static_cast<win::WORD>(s);
    win::FILETIME ft{};
    EXPECT_TRUE(win::SystemTimeToFileTime(&st, &ft));
    return CQelTime::ToTQelTime(ft);
}

std::string Text(const CQelString& s) { return static_cast<const char*>(s); }

std::u16string Wide(const CQelString& s) {
    // The cast picks the 16-bit text of the string. A null pointer becomes an empty result before
    // a length is used with it.
    const unsigned short* text = s;
    return text ? qeltest::U(text, s.GetLength()) : std::u16string();
}

// Restores an environment variable when it goes out of scope.
class SavedEnv {
public:
    // The value is copied because a later setenv may invalidate the pointer from getenv. A
    // variable that is not set leaves value_ without content, which differs from one set to the
    // empty text.
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    ~SavedEnv() {
        if (value_)
            ::setenv(name_, value_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after other code has changed it
    // again.
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> value_;
};

// Pins TZ and the display locale (the "C" texts) for one test; the clock on
// request.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::setenv("LC_ALL", "C", 1);
    }
    // Runs also after a failed assertion in the test body, so a pinned clock or a pending
    // allocation failure does not reach the next test. The environment is restored later, when the
    // fixture's members are destroyed.
    void TearDown() override {
        win::testing::SetSystemTimeOverride(nullptr);
        win::testing::FailLibraryAllocations(0, false);
    }
    static void Zone(const char* tz) { ::setenv("TZ", tz, 1); }
    // The override takes UTC, so the ticks go in unchanged whatever zone is set.
    static void Now(long long ticks) {
        win::FILETIME ft = CQelTime::ToFILETIME(ticks);
        win::testing::SetSystemTimeOverride(&ft);
    }
    // "Now" in summer and in winter of the zone's hemisphere.
    static long long July() { return At(2024, 7, 15, 12); }
    // Sydney has summer time at this moment, while the northern zones have standard time. Running
    // a check under both July() and January() therefore shows any dependence on the present
    // season.
    static long long January() { return At(2024, 1, 15, 12); }

private:
    // Members are constructed before SetUp runs, so these two capture the values from before the
    // test's own settings.
    SavedEnv tz_{"TZ"};
    SavedEnv lcAll_{"LC_ALL"};
};
using TimeFormat = TimeTest;

} // namespace

// ---------------------------------------------------------------------

TEST(TimeConversion, SecondsAndTicks) {
    EXPECT_EQ(CQelTime::ToTime_t(116444736000000000LL), 0);
    EXPECT_EQ(CQelTime::ToTQelTime(0LL, false), 116444736000000000LL);
    // Truncated toward zero on both sides of 1970.
    EXPECT_EQ(CQelTime::ToTime_t(kTicks1970 - 1), 0);
    // A whole second before 1970 is the first value to give -1; the 9,999,999 ticks after it up to
    // 1970 all truncate to 0.
    EXPECT_EQ(CQelTime::ToTime_t(kTicks1970 - kSecond), -1);
    // One second plus 9,999,999 ticks is a single tick short of two seconds and must not round up.
    EXPECT_EQ(CQelTime::ToTime_t(kTicks1970 + kSecond + 9999999), 1);
    // Seconds that would overflow the tick count give 0.
    EXPECT_EQ(CQelTime::ToTQelTime(999999999999999LL, false), 0);
    // The extremes of the tick range have seconds too.
    EXPECT_EQ(CQelTime::ToTime_t(INT64_MIN), INT64_MIN / kSecond - CQelTime::SECONDS_TO_1970);
    // Dividing before subtracting avoids an overflow at INT64_MIN and agrees with truncation
    // around 1970 at both extremes. Between 1601 and 1970 it would not: kTicks1970 - 1 divides to
    // 11644473599 seconds, giving -1 where 0 is expected.
    EXPECT_EQ(CQelTime::ToTime_t(INT64_MAX), INT64_MAX / kSecond - CQelTime::SECONDS_TO_1970);
}

TEST(TimeConversion, TimesAfter2038KeepTheirValue) {
    // The cases sit on the last signed 32-bit second, the one after it, 2^32, and a date between
    // the two limits. Any step through a 32-bit type would change at least one of them.
    const struct {
        long long seconds;
        int year, month, day;
    } cases[] = {{2147483647LL, 2038, 1, 19},
                 {2147483648LL, 2038, 1, 19},
                 {4294967296LL, 2106, 2, 7},
                 {4102444800LL, 2100, 1, 1}};
    for (const auto& c : cases) {
        const long long ticks = CQelTime::ToTQelTime(c.seconds, false);
        // For 2147483648 this is (2147483648 + 11644473600) * 10,000,000 = 137919572480000000
        // ticks.
        EXPECT_EQ(ticks, (c.seconds + CQelTime::SECONDS_TO_1970) * kSecond);
        EXPECT_EQ(CQelTime::ToTime_t(ticks), c.seconds);
        CQelTime t(ticks);
        EXPECT_EQ(t.ToTime_t(), c.seconds);
        // Holds only where long has 64 bits, since the largest case is 4294967296.
        EXPECT_EQ(static_cast<long>(t), c.seconds);
        const _SYSTEMTIME st = CQelTime::ToSYSTEMTIME(ticks);
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDay, c.day);
    }
}

TEST(TimeConversion, FileTimesAndCalendarFields) {
    // The low half has its top bit set, so joining the halves through a signed 32-bit value would
    // spoil the high half.
    const _FILETIME ft{0x89ABCDEFu, 0x01D9ABCDu};
    const long long expected = (0x01D9ABCDLL << 32) | 0x89ABCDEFLL;
    EXPECT_EQ(CQelTime::ToTQelTime(ft), expected);
    CQelTime t(ft);
    EXPECT_EQ(t.GetTime(), expected);
    const _FILETIME back = t.ToFILETIME();
    EXPECT_EQ(back.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, ft.dwHighDateTime);

    const _SYSTEMTIME st = CQelTime::ToSYSTEMTIME(At(2024, 2, 29, 23, 59, 58));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    // Days count from Sunday as 0, so 4 is Thursday.
    EXPECT_EQ(st.wDayOfWeek, 4);
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wSecond, 58);
    // Ticks before 1601 have no calendar fields, which shows as year 0.
    EXPECT_EQ(CQelTime::ToSYSTEMTIME(-1).wYear, 0);
}

TEST_F(TimeTest, TimebIsUtcSecondsAndMilliseconds) {
    Zone(kCet);
    _timeb tb{};
    tb.time = 1000;
    tb.millitm = 250;
    // The zone fields are filled with CET summer values to show that they do not enter the result:
    // the expected ticks come from the seconds and the 250 milliseconds alone, at 10,000 ticks
    // each.
    tb.timezone = -60;
    tb.dstflag = 1;
    EXPECT_EQ(CQelTime::ToTQelTime(tb), (1000 + CQelTime::SECONDS_TO_1970) * kSecond + 250 * 10000);
    // 1234 milliseconds carry into the seconds, so _ftime has to split them into one second and
    // 234 milliseconds, and the conversion must join them again.
    Now(July() + 1234 * 10000);
    win::_ftime(&tb);
    EXPECT_EQ(CQelTime::ToTQelTime(tb), July() + 1234 * 10000);
    // Seconds beyond the tick range give 0.
    tb.time = 999999999999999LL;
    EXPECT_EQ(CQelTime::ToTQelTime(tb), 0);
}

TEST_F(TimeTest, CurrentTimeIsUtc) {
    // Sydney is 11 hours ahead in January, so a local time returned by mistake would be plainly
    // wrong.
    Zone(kSydney);
    Now(At(2045, 1, 2, 3, 4, 5));
    EXPECT_EQ(CQelTime::GetTickCount(), At(2045, 1, 2, 3, 4, 5));
    EXPECT_EQ(CQelTime::Current().GetTime(), At(2045, 1, 2, 3, 4, 5));
    CQelTime t(7);
    // GetCurrent both returns the present time and stores it in the object, replacing the 7.
    EXPECT_EQ(t.GetCurrent(), At(2045, 1, 2, 3, 4, 5));
    EXPECT_EQ(t.GetTime(), At(2045, 1, 2, 3, 4, 5));
}

// ---------------------------------------------------------------------

TEST(TimeStorage, WritesDecimal) {
    const struct {
        long long value;
        const char* text;
    } cases[] = {{116444736000000000LL, "116444736000000000"},
                 {0, "0"},
                 {-5, "-5"},
                 {9223372036854775807LL, "9223372036854775807"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(CQelTime::ToStorageString(c.value)), c.text);
        EXPECT_EQ(Text(CQelTime(c.value).ToStorageString()), c.text);
    }
}

struct StorageCase {
    const char* tz;
    const char* text;
    // Ticks in UTC, also where the text holds local seconds.
    long long expected;
};

TEST_F(TimeTest, ReadsTicksFromTenToTheFifteenAndLocalSecondsBelow) {
    // Values of 10^15 and more are ticks and ignore the zone; smaller ones are seconds since 1970
    // in local time. The ranges cannot collide, as the tick count ends near 9.1 * 10^11 seconds
    // after 1970. For example, "3600" in New York is 01:00 local, five hours behind UTC, hence
    // 06:00 UTC. Text without digits reads as second 0, but the empty text gives 0 ticks.
    const StorageCase cases[] = {
        {"UTC0", "116444736000000000", 116444736000000000LL},
        {"JST-9", "116444736000000000", 116444736000000000LL},
        {"JST-9", "1000000000000000", 1000000000000000LL},
        // Just below: seconds, far beyond what ticks can count.
        {"UTC0", "999999999999999", 0},
        {kNewYork, "999999999999999", 0},
        {kNewYork, "-999999999999999", 0},
        {"UTC0", "3600", kTicks1970 + kHour},
        {"JST-9", "3600", kTicks1970 + kHour - 9 * kHour},
        {kCet, "3600", kTicks1970},
        {kNewYork, "3600", kTicks1970 + 6 * kHour},
        {kSydney, "3600", kTicks1970 + kHour - 11 * kHour},
        // 2024-07-01 00:00 local.
        {kCet, "1719792000", At(2024, 6, 30, 22)},
        {kSydney, "1719792000", At(2024, 6, 30, 14)},
        // 2100-01-01 00:00 local, beyond the 32-bit seconds.
        {kCet, "4102444800", At(2099, 12, 31, 23)},
        {"UTC0", "-3600", kTicks1970 - kHour},
        {"UTC0", "  42", kTicks1970 + 42 * kSecond},
        {"UTC0", "abc", kTicks1970},
        {"UTC0", "", 0},
    };
    // The result must not depend on the season in which it is read.
    for (long long now : {July(), January()}) {
        Now(now);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.tz) + " '" + c.text + "'" + (now == July() ? " in July" : " in January"));
            Zone(c.tz);
            EXPECT_EQ(CQelTime::TimeFromStorageString(CQelString(c.text)), c.expected);
            // The constructor with an empty text is covered by EmptyStorageLeavesTheValue.
            if (*c.text) {
                EXPECT_EQ(CQelTime(CQelString(c.text)).GetTime(), c.expected);
            }
        }
    }
}

TEST_F(TimeTest, EmptyStorageLeavesTheValue) {
    // A start value other than 0 tells "left alone" apart from "reset to 0".
    CQelTime t(1234);
    t.FromStorageString(CQelString(""));
    EXPECT_EQ(t.GetTime(), 1234);
    t.FromStorageString(CQelString());
    EXPECT_EQ(t.GetTime(), 1234);
    // The constructor has no earlier value to keep, so the empty text gives 0 there.
    EXPECT_EQ(CQelTime(CQelString("")).GetTime(), 0);
    // The round trip below depends on a value of at least 10^15. The earlier 1234 would be written
    // as "1234" and read back as local seconds after 1970.
    t.FromStorageString(CQelString("116444736000000000"));
    EXPECT_EQ(t.GetTime(), 116444736000000000LL);
    // Round trip of a stored value.
    EXPECT_EQ(CQelTime(t.ToStorageString()).GetTime(), t.GetTime());
}

// ---------------------------------------------------------------------

struct DstCase {
    const char* tz;
    // Ticks whose calendar fields are the local wall-clock time, not UTC.
    long long local;
    bool dst;
};

TEST_F(TimeTest, DaylightSavingTestAtTheStartAndEndHours) {
    // The start hour belongs to daylight-saving time and the end hour does not, both by the wall
    // clock. The hour skipped in spring (02:00 to 02:59 in CET) thus counts as summer, and so does
    // the hour that occurs twice in autumn.
    const DstCase cases[] = {
        {kCet, At(2024, 3, 31, 1, 59), false},
        {kCet, At(2024, 3, 31, 2, 0), true},
        {kCet, At(2024, 10, 27, 2, 59), true},
        {kCet, At(2024, 10, 27, 3, 0), false},
        {kCet, At(2024, 7, 15), true},
        {kCet, At(2024, 1, 15), false},
        {kCet, At(2040, 3, 25, 1, 59), false}, // last Sunday of March 2040
        {kCet, At(2040, 3, 25, 2, 0), true},
        {kNewYork, At(2024, 3, 10, 1, 59), false},
        {kNewYork, At(2024, 3, 10, 2, 0), true},
        {kNewYork, At(2024, 11, 3, 1, 59), true},
        {kNewYork, At(2024, 11, 3, 2, 0), false},
        // Southern zone: the period wraps the turn of the year.
        {kSydney, At(2024, 10, 6, 1, 59), false},
        {kSydney, At(2024, 10, 6, 2, 0), true},
        {kSydney, At(2024, 12, 31, 23, 0), true},
        {kSydney, At(2025, 1, 15), true},
        {kSydney, At(2024, 4, 7, 2, 59), true},
        {kSydney, At(2024, 4, 7, 3, 0), false},
        {kSydney, At(2024, 7, 15), false},
        {kSydney, At(2100, 1, 1), true},
        {"UTC0", At(2024, 7, 15), false},
        {"JST-9", At(2024, 7, 15), false},
    };
    // The clock stays in winter, so a true result for a July time can come only from the time
    // passed in.
    Now(January());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + Text(CQelTime::FormatUTC(QelW(u"%Y-%m-%d %H:%M"), c.local)));
        Zone(c.tz);
        win::TIME_ZONE_INFORMATION zone{};
        // Called after the zone is set, as it supplies the rule for the check. Its return value,
        // the state in force now, is not needed.
        win::GetTimeZoneInformation(&zone);
        EXPECT_EQ(CQelTime::IsDaylightSavingTime(c.local, zone), c.dst);
    }
}

TEST_F(TimeTest, DaylightSavingTestOfFixedDates) {
    // The initialisers run year, month, day of week, day, hour, minute. A year other than 0 marks
    // a fixed date instead of "the n-th weekday of the month". The checks use 2030 against dates
    // of 2024, so only month, day and time count, and the period wraps New Year.
    win::TIME_ZONE_INFORMATION zone{};
    zone.DaylightDate = {2024, 11, 0, 20, 2, 0, 0, 0}; // absolute: November 20, 02:00
    zone.StandardDate = {2024, 3, 0, 1, 3, 0, 0, 0};   // March 1, 03:00
    EXPECT_TRUE(CQelTime::IsDaylightSavingTime(At(2030, 1, 1), zone));
    EXPECT_TRUE(CQelTime::IsDaylightSavingTime(At(2030, 11, 20, 2), zone));
    EXPECT_FALSE(CQelTime::IsDaylightSavingTime(At(2030, 11, 20, 1, 59), zone));
    EXPECT_FALSE(CQelTime::IsDaylightSavingTime(At(2030, 3, 1, 3), zone));
    EXPECT_FALSE(CQelTime::IsDaylightSavingTime(At(2030, 6, 1), zone));
    zone.StandardDate.wMonth = 0; // no rule
    // The same moment gave true above, so the missing month alone switches the rule off.
    EXPECT_FALSE(CQelTime::IsDaylightSavingTime(At(2030, 1, 1), zone));
    zone.StandardDate.wMonth = 13; // broken rule
    EXPECT_FALSE(CQelTime::IsDaylightSavingTime(At(2030, 1, 1), zone));
}

struct LocalCase {
    const char* tz;
    long long utc;
    long long local;
};

TEST_F(TimeTest, CorrectedConversionsUseTheSeasonOfTheTime) {
    // With the flag set, the offset follows the converted time: New York is 5 hours behind in
    // January (12:00 to 07:00) and 4 in July (12:00 to 08:00). The last zone gains only 30 minutes
    // in summer, from 10:30 to 11 hours, so a fixed one-hour shift would fail. No case falls into
    // a skipped or repeated hour, which lets both directions be exact inverses.
    const LocalCase cases[] = {
        {kCet, At(2024, 1, 10, 12), At(2024, 1, 10, 13)},
        {kCet, At(2024, 7, 10, 12), At(2024, 7, 10, 14)},
        {kNewYork, At(2024, 1, 10, 12), At(2024, 1, 10, 7)},
        {kNewYork, At(2024, 7, 10, 12), At(2024, 7, 10, 8)},
        {kSydney, At(2024, 1, 10, 12), At(2024, 1, 10, 23)},
        {kSydney, At(2024, 7, 10, 12), At(2024, 7, 10, 22)},
        {"UTC0", At(2024, 7, 10, 12), At(2024, 7, 10, 12)},
        {"JST-9", At(2024, 7, 10, 12), At(2024, 7, 10, 21)},
        {kCet, At(2050, 8, 1, 12), At(2050, 8, 1, 14)},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", At(2024, 1, 10, 12), At(2024, 1, 10, 23)},
    };
    for (long long now : {July(), January()}) {
        Now(now);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.tz) + (now == July() ? " in July" : " in January"));
            Zone(c.tz);
            EXPECT_EQ(CQelTime::UTCToLocal(c.utc, true), c.local);
            EXPECT_EQ(CQelTime::LocalToUTC(c.local, true), c.utc);
        }
    }
}

TEST_F(TimeTest, UncorrectedConversionsUseTheBiasInForceNow) {
    Zone(kCet);
    Now(July());
    // CET is two hours ahead in July, and that offset is applied to a January time too: 12:00
    // becomes 14:00 rather than 13:00.
    EXPECT_EQ(CQelTime::UTCToLocal(At(2024, 1, 10, 12), false), At(2024, 1, 10, 14));
    EXPECT_EQ(CQelTime::LocalToUTC(At(2024, 1, 10, 14), false), At(2024, 1, 10, 12));
    Now(January());
    EXPECT_EQ(CQelTime::UTCToLocal(At(2024, 7, 10, 12), false), At(2024, 7, 10, 13));
    // Values that cannot be represented give 0, also when only the
    // daylight-saving correction leaves the tick range.
    EXPECT_EQ(CQelTime::LocalToUTC(0, false), 0);
    // A negative input is refused before any offset matters.
    EXPECT_EQ(CQelTime::UTCToLocal(-1, true), 0);
    Zone(kNewYork);
    Now(July());
    EXPECT_EQ(CQelTime::UTCToLocal(At(1601, 1, 1, 4, 30), false), At(1601, 1, 1, 0, 30));
    // The value itself lies in January, so 5 hours are taken off instead of 4. 04:30 would land at
    // 23:30 on the last day of 1600, before the first tick.
    EXPECT_EQ(CQelTime::UTCToLocal(At(1601, 1, 1, 4, 30), true), 0);
    // Adding New York's 4 summer hours ends 30 minutes below the largest tick count; adding 5
    // would pass it by 30 minutes.
    const long long nearEnd = INT64_MAX - 4 * kHour - 30 * kMinute;
    EXPECT_EQ(CQelTime::LocalToUTC(nearEnd, false), INT64_MAX - 30 * kMinute);
    EXPECT_EQ(CQelTime::LocalToUTC(nearEnd, true), 0);
}

TEST_F(TimeTest, SecondsViaLocalTime) {
    Zone(kCet);
    const long long winter = 1704888000;      // 2024-01-10 12:00 UTC
    const long long after2038 = 4105166400LL; // 2100-02-01 12:00 UTC
    Now(January());
    // The seconds go to local time by their own season and back by the present offset. In January
    // both are one hour for a winter time, so the detour cancels out.
    EXPECT_EQ(CQelTime::ToTQelTime(winter, true), CQelTime::ToTQelTime(winter, false));
    EXPECT_EQ(CQelTime::ToTQelTime(after2038, true), CQelTime::ToTQelTime(after2038, false));
    // Converted back with the bias in force now: an hour off across seasons.
    Now(July());
    // 12:00 UTC becomes 13:00 local by the winter offset, then loses the two hours of July and
    // ends at 11:00 UTC.
    EXPECT_EQ(CQelTime::ToTQelTime(winter, true), CQelTime::ToTQelTime(winter, false) - kHour);
    // Before 1601 nothing can be represented.
    EXPECT_EQ(CQelTime::ToTQelTime(-12000000000LL, true), 0);
}

// ---------------------------------------------------------------------

TEST_F(TimeTest, DisplayFormats) {
    Zone("JST-9");
    const long long value = At(2024, 3, 14, 12, 41, 29);
    // Odd codes show UTC and even ones local time, nine hours later in this zone. Codes without a
    // format of their own, 0 and 99, fall back to the long local form.
    const struct {
        int format;
        const char* text;
    } cases[] = {
        {1, "Thursday, March 14, 2024, 12:41:29"},
        {2, "Thursday, March 14, 2024, 21:41:29"},
        {3, "03/14/24 12:41:29"},
        {4, "03/14/24 21:41:29"},
        {5, "03/14/24"},
        {6, "03/14/24"},
        {7, "12:41:29"},
        {8, "21:41:29"},
        {0, "Thursday, March 14, 2024, 21:41:29"},
        {99, "Thursday, March 14, 2024, 21:41:29"},
    };
    for (const auto& c : cases) {
        const auto format = static_cast<eQelTimeFormat>(c.format);
        EXPECT_EQ(Text(CQelTime::ToDisplayString(value, format)), c.text) << c.format;
        EXPECT_EQ(Text(CQelTime(value).ToDisplayString(format)), c.text) << c.format;
        // 0 ticks stands for "no time", so it gives a fixed text in every format instead of a date
        // in 1601.
        EXPECT_EQ(Text(CQelTime::ToDisplayString(0, format)), "<invalid>") << c.format;
    }
    // Leading zeros of the day are dropped in the long form; the local time
    // moves the date.
    EXPECT_EQ(Text(CQelTime::ToDisplayString(At(2041, 3, 4, 20), eQelTimeLocalLongDateTime)),
              "Tuesday, March 5, 2041, 05:00:00");
}

TEST_F(TimeTest, LocalDisplayShowsTheSeasonOfTheValue) {
    Zone(kCet);
    Now(January());
    // Summer offset of the value, 12:00 plus two hours, although the clock says January.
    EXPECT_EQ(Text(CQelTime::ToDisplayString(At(2024, 7, 10, 12), eQelTimeLocalTime)), "14:00:00");
    Now(July());
    EXPECT_EQ(Text(CQelTime::ToDisplayString(At(2024, 1, 10, 12), eQelTimeLocalTime)), "13:00:00");
    Zone(kSydney);
    // 13:30 plus 11 hours crosses midnight, so day, month and year all change with the hour.
    EXPECT_EQ(Text(CQelTime::ToDisplayString(At(2024, 12, 31, 13, 30), eQelTimeLocalDateTime)), "01/01/25 00:30:00");
    // A time whose local time lies before 1601 has no local text (not the
    // text of 1601-01-01 00:00); its UTC text remains.
    Zone(kNewYork);
    EXPECT_TRUE(CQelTime::ToDisplayString(At(1601, 1, 1, 1), eQelTimeLocalTime).IsEmpty());
    EXPECT_EQ(Text(CQelTime::ToDisplayString(At(1601, 1, 1, 1), eQelTimeUTCTime)), "01:00:00");
    // Here the local time is exactly 0 ticks, a real midnight. UTCToLocal also gives 0 when it
    // fails, so the display must tell the two apart.
    EXPECT_EQ(Text(CQelTime::ToDisplayString(At(1601, 1, 1, 5), eQelTimeLocalTime)), "00:00:00");
}

TEST_F(TimeFormat, FormatsTheUtcBreakdown) {
    const long long value = At(2024, 3, 5, 7, 8, 9);
    // The # flag drops leading zeros from numbers and turns %x into the long date. Day 065 is 31 +
    // 29 + 5 in a leap year.
    const struct {
        const char16_t* format;
        const char* text;
    } cases[] = {
        {u"%Y-%m-%d %H:%M:%S", "2024-03-05 07:08:09"},
        {u"%#d.%#m.%Y %#H:%M", "5.3.2024 7:08"},
        {u"%#x", "Tuesday, March 5, 2024"},
        {u"100%% %j", "100% 065"},
        {u"%A %B", "Tuesday March"},
        {u"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(CQelTime::FormatUTC(QelW(c.format), value)), c.text) << c.text;
    // More than fits into 128 bytes gives the empty text.
    std::u16string longFormat(70, u'x');
    // Each %Y takes two characters in the format but four in the output. The format stays under
    // 128 characters while its result passes the limit.
    longFormat += u"%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y";
    EXPECT_TRUE(CQelTime::FormatUTC(QelW(longFormat.c_str()), value).IsEmpty());
    EXPECT_TRUE(CQelTime::FormatUTC(nullptr, value).IsEmpty());
    EXPECT_EQ(Text(CQelTime::FormatUTC(QelW(u"%Y"), At(2999, 12, 31))), "2999");
}

TEST_F(TimeFormat, LeavesTheProcessLocaleAlone) {
    // Passing null only asks for the name. It is copied because a later setlocale call may
    // overwrite the returned text.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    const CQelString text = CQelTime::ToDisplayString(At(2024, 3, 14, 12), eQelTimeUTCDate);
    EXPECT_EQ(Text(text), "03/14/24");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    // Comparing one category with the LC_ALL name works only while all categories share one
    // locale, as in the "C" locale a program starts with.
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
}

TEST_F(TimeFormat, TextsInTheCharacterSetOfTheLocale) {
    // Restores LOCPATH on every way out of the test, including the skip below.
    SavedEnv locpath("LOCPATH");
#if defined(__SANITIZE_ADDRESS__)
    // The C library leaks its copy of LOCPATH on every locale it makes.
    __lsan::ScopedDisabler libraryLeaks;
#endif
    // The code page is process-wide and is not covered by the fixture, so the test puts it back
    // itself.
    const win::UINT savedCodePage = win::GetACP();
    // The locale's character set need not be the ANSI code page.
    const struct {
        const char* charset;
        win::UINT ansi;
    } cases[] = {
        {"UTF-8", win::CP_1252}, {"UTF-8", win::CP_UTF8}, {"ISO-8859-1", win::CP_UTF8}, {"ISO-8859-1", win::CP_1252}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + std::to_string(c.ansi));
        std::string name;
        if (!qeltest::BuildGermanLocale(c.charset, &name)) GTEST_SKIP() << "no German locale can be compiled";
        ::setenv("LC_ALL", name.c_str(), 1);
        ASSERT_TRUE(win::SetActiveCodePage(c.ansi));
        // Two umlauts take different routes: the one in Jänner comes from the format, the one in
        // März from the locale's month names. Both must arrive intact for each pairing of
        // character set and code page, so the comparison is made in UTF-16.
        EXPECT_EQ(Wide(CQelTime::FormatUTC(QelW(u"%A, %d. %B, J\u00e4nner"), At(2024, 3, 14))),
                  u"Donnerstag, 14. M\u00e4rz, J\u00e4nner");
    }
    win::SetActiveCodePage(savedCodePage);
}

// ---------------------------------------------------------------------

TEST_F(TimeTest, ObjectValueAndCopies) {
    CQelTime zero;
    EXPECT_TRUE(zero.IsValid());
    EXPECT_EQ(zero.GetTime(), 0);
    CQelTime a(42);
    CQelTime b(a);
    // Each object holds its own value; a must still be 42 after b changes.
    b = 7LL;
    EXPECT_EQ(a.GetTime(), 42);
    EXPECT_EQ(b.GetTime(), 7);
    a = b;
    EXPECT_EQ(a.GetTime(), 7);
    const CQelTime& self = a;
    a = self;
    EXPECT_EQ(a.GetTime(), 7);

    long long viaConversion = a;
    EXPECT_EQ(viaConversion, 7);
    EXPECT_EQ(a.ToTQelTime(), 7);
    // The reference leads to the stored value itself, so writing through it changes the object.
    a.GetTimeRef() = 99;
    EXPECT_EQ(a.GetTime(), 99);
    EXPECT_EQ(a.GetTimeConstRef(), 99);

    // _Create hands over a new object through the base class, and the unique_ptr deletes it.
    std::unique_ptr<CQelObject> created(CQelTime::_Create());
    auto* time = dynamic_cast<CQelTime*>(created.get());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetTime(), 0);
}

TEST_F(TimeTest, InvalidObjectReportsMissingStorage) {
    // Find the allocation of the value cell: the object's own is the last
    // one its constructor makes.
    std::unique_ptr<CQelTime> t;
    // Each round lets one more allocation succeed before the failure, until an object comes out
    // without its value cell. Failures are switched off again at once, so that later allocations
    // work normally.
    for (int skip = 0; skip < 8 && (!t || t->IsValid()); ++skip) {
        win::testing::FailLibraryAllocations(1, true, skip);
        t = std::make_unique<CQelTime>(5);
        win::testing::FailLibraryAllocations(0, false);
    }
    // Stops the test if no round produced such an object, since the checks below would mean
    // nothing on a valid one.
    ASSERT_FALSE(t->IsValid());
    const unsigned long kNotValid = 0x10000FA1;

    // GetTime answers -1, whereas the conversions below answer 0, so callers cannot test for one
    // common failure value.
    EXPECT_EQ(t->GetTime(), -1);
    EXPECT_EQ(t->GetLastError(), kNotValid);
    EXPECT_EQ(t->GetCurrent(), 0);
    EXPECT_EQ(t->ToTime_t(), 0);
    EXPECT_EQ(t->ToTQelTime(), 0);
    EXPECT_EQ(static_cast<long long>(*t), 0);
    EXPECT_EQ(static_cast<long>(*t), 0);
    // A reference must refer to something even without a value cell, so the write is accepted but
    // lost: the next call gives 0 again.
    t->GetTimeRef() = 5;
    EXPECT_EQ(t->GetTimeRef(), 0);
    const _FILETIME ft = t->ToFILETIME();
    EXPECT_EQ(ft.dwLowDateTime | ft.dwHighDateTime, 0u);
    EXPECT_TRUE(t->ToStorageString().IsEmpty());
    EXPECT_TRUE(t->ToDisplayString(eQelTimeUTCDate).IsEmpty());
    // Neither reading from storage nor the assignments after it may touch the absent cell or make
    // the object valid.
    t->FromStorageString(CQelString("3600"));
    *t = 5LL;
    *t = CQelTime(6);
    EXPECT_FALSE(t->IsValid());
    EXPECT_EQ(t->GetLastError(), kNotValid);

    // Copying from it: the source reports, the copy holds -1.
    CQelTime valid(8);
    // Assignment from an invalid source leaves the target's own value in place, unlike the copy
    // constructor below, which has no earlier value to keep.
    valid = *t;
    EXPECT_EQ(valid.GetTime(), 8);
    CQelTime copy(*t);
    EXPECT_EQ(copy.GetTime(), -1);
}
