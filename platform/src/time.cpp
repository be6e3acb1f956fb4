// File times, calendar fields, the time zone from the POSIX TZ rule, the
// tick count and the C runtime's 64-bit time functions.
#include "qelplat/time.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qelplat/lasterror.h"

namespace win {
namespace {

// A tick is 100 nanoseconds, the unit of FILETIME.
constexpr long long kTicksPerSecond = 10000000LL;
constexpr long long kSecondsPerDay = 86400LL;
// Days from 1601-01-01 to 1970-01-01.
constexpr long long kDays1601To1970 = 134774LL;
// 134774 days times 86400 seconds times 10000000 ticks.
constexpr long long kTicks1601To1970 = 116444736000000000LL;

// ---------------------------------------------------------------------
// Proleptic Gregorian calendar on day numbers relative to 1970-01-01.

long long FloorDiv(long long a, long long b) {
    // C++ division truncates towards zero, which would put times before 1970 on the wrong day. For
    // -1 / 86400 the quotient is 0 with a remainder of -1, so it is lowered to -1.
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

long long FloorMod(long long a, long long b) { return a - FloorDiv(a, b) * b; }

bool IsLeap(long long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// `m` must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(long long y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

long long DaysFromCivil(long long y, int m, int d) {
    // Years are counted from March, which puts the leap day at the very end. January and February
    // therefore belong to the year before.
    y -= m <= 2;
    const long long era = FloorDiv(y, 400);
    const long long yoe = y - era * 400;
    // The term with 153 gives the days before a month counted from March: 0 for March, (153 + 2) /
    // 5 = 31 for April. `d` is not checked here.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 is the day number of 1970-01-01 counted from
    // 0000-03-01. For that date era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    long long year;
    int month; // 1..12
    int day;   // 1..31
};

// The inverse of DaysFromCivil, again with years that begin in March.
Civil CivilFromDays(long long z) {
    z += 719468;
    const long long era = FloorDiv(z, 146097);
    const long long doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. Day 1460, the leap day
    // closing the first four years, gives (1460 - 1) / 365 = 3; without them it would start year 4
    // a day early.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 0 becomes 3 and 10 becomes 1. January and February then move
    // on to the next calendar year.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

int WeekdayFromDays(long long z) { return static_cast<int>(FloorMod(z + 4, 7)); } // 0 = Sunday

int DayOfYear(const Civil& c) {
    return static_cast<int>(DaysFromCivil(c.year, c.month, c.day) - DaysFromCivil(c.year, 1, 1));
}

// ---------------------------------------------------------------------
// The clock.

std::atomic<bool> g_clockPinned{false};
std::atomic<unsigned long long> g_pinnedTicks{0};

unsigned long long NowTicks() {
    if (g_clockPinned.load()) return g_pinnedTicks.load();
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * kTicksPerSecond +
           static_cast<unsigned long long>(ts.tv_nsec / 100) + static_cast<unsigned long long>(kTicks1601To1970);
}

long long NowUnixSeconds() { return FloorDiv(static_cast<long long>(NowTicks()) - kTicks1601To1970, kTicksPerSecond); }

unsigned long long ToTicks(const FILETIME& ft) {
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(unsigned long long ticks) {
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// ---------------------------------------------------------------------
// Time-zone rules in the POSIX TZ form.

struct Rule {
    char kind = 0; // 'M' (month.week.day), 'J' (1..365 without Feb 29), 'N' (0..365)
    int month = 0;
    int week = 0;
    int weekday = 0;
    int day = 0;
    long long time = 7200; // seconds after local midnight, may be < 0 or > 24 h
};

struct Zone {
    std::string stdName = "UTC";
    std::string dstName;
    long long stdOffset = 0; // seconds east of UTC
    long long dstOffset = 0;
    bool hasDst = false;
    Rule start; // to daylight-saving time, in local standard time
    Rule end;   // to standard time, in local daylight-saving time
};

// Walks once through a zero-terminated TZ text. Parse fills a local Zone and copies it out only on
// success, so after a failure the caller's zone is unchanged and another source can be tried.
class RuleParser {
public:
    explicit RuleParser(const char* text) : p_(text) {}

    bool Parse(Zone* zone) {
        Zone z;
        if (!Name(&z.stdName)) return false;
        long long west = 0;
        // The offset is mandatory, so a bare "UTC" or "Europe/Paris" fails here and CurrentZone
        // goes on to look for a zone file of that name.
        if (!Offset(&west, 24)) return false;
        // POSIX counts offsets west of Greenwich as positive: "EST5" gives west = 18000 and
        // stdOffset = -18000.
        z.stdOffset = -west;
        if (*p_ == 0) {
            *zone = z;
            return true;
        }
        if (!Name(&z.dstName)) return false;
        z.hasDst = true;
        // Without an offset of its own, daylight time is one hour ahead of standard time:
        // "EST5EDT" gives -14400.
        z.dstOffset = z.stdOffset + 3600;
        if (*p_ != ',' && *p_ != 0) {
            if (!Offset(&west, 24)) return false;
            z.dstOffset = -west;
        }
        if (*p_ == 0) {
            // No rules given: the rules of the United States since 2007.
            z.start = {'M', 3, 2, 0, 0, 7200};
            z.end = {'M', 11, 1, 0, 0, 7200};
        } else {
            // Both rules must be present and the text must end after them; trailing characters
            // make the whole text invalid.
            if (*p_++ != ',' || !RuleOf(&z.start) || *p_++ != ',' || !RuleOf(&z.end) || *p_ != 0) return false;
        }
        *zone = z;
        return true;
    }

private:
    bool Name(std::string* name) {
        name->clear();
        // The quoted form allows digits and signs in a name, as in "<+03>-3". The brackets are not
        // part of the stored name.
        if (*p_ == '<') {
            ++p_;
            while (*p_ && *p_ != '>') {
                if (!IsAlnum(*p_) && *p_ != '+' && *p_ != '-') return false;
                *name += *p_++;
            }
            if (*p_ != '>') return false;
            ++p_;
        } else {
            while (IsAlpha(*p_)) *name += *p_++;
        }
        return name->size() >= 3;
    }

    // [+-]hh[:mm[:ss]] in seconds; hours up to `maxHours`.
    bool Offset(long long* seconds, int maxHours) {
        int sign = 1;
        if (*p_ == '+' || *p_ == '-') sign = (*p_++ == '-') ? -1 : 1;
        long long h = 0, m = 0, s = 0;
        // Three digits are read because rule times may go up to 167 hours. The sign covers the
        // whole value, so "-1:30" is -5400 seconds.
        if (!Number(&h, 3) || h > maxHours) return false;
        if (*p_ == ':') {
            ++p_;
            if (!Number(&m, 2) || m > 59) return false;
            if (*p_ == ':') {
                ++p_;
                if (!Number(&s, 2) || s > 59) return false;
            }
        }
        *seconds = sign * (h * 3600 + m * 60 + s);
        return true;
    }

    bool RuleOf(Rule* rule) {
        Rule r;
        long long a = 0, b = 0, c = 0;
        if (*p_ == 'M') {
            ++p_;
            if (!Number(&a, 2) || a < 1 || a > 12 || *p_++ != '.') return false;
            // Week 5 stands for the last such weekday of the month, even if there are just four.
            if (!Number(&b, 1) || b < 1 || b > 5 || *p_++ != '.') return false;
            if (!Number(&c, 1) || c > 6) return false;
            r.kind = 'M';
            r.month = static_cast<int>(a);
            r.week = static_cast<int>(b);
            r.weekday = static_cast<int>(c);
        } else if (*p_ == 'J') {
            ++p_;
            if (!Number(&a, 3) || a < 1 || a > 365) return false;
            r.kind = 'J';
            r.day = static_cast<int>(a);
        } else {
            if (!Number(&a, 3) || a > 365) return false;
            r.kind = 'N';
            r.day = static_cast<int>(a);
        }
        if (*p_ == '/') {
            ++p_;
            if (!Offset(&r.time, 167)) return false;
        }
        *rule = r;
        return true;
    }

    bool Number(long long* value, int maxDigits) {
        int digits = 0;
        long long v = 0;
        // Stops after maxDigits; a surplus digit stays in the text and fails the caller's check
        // for what follows.
        while (*p_ >= '0' && *p_ <= '9' && digits < maxDigits) {
            v = v * 10 + (*p_++ - '0');
            ++digits;
        }
        *value = v;
        return digits > 0;
    }

    static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool IsAlnum(char c) { return IsAlpha(c) || (c >= '0' && c <= '9'); }

    const char* p_;
};

bool ParseRule(const char* text, Zone* zone) { return RuleParser(text).Parse(zone); }

std::uint32_t BigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The zone of a compiled zone file: its POSIX footer, or else the fixed
// offset in force after its last transition.
bool ReadZoneFile(const std::string& path, Zone* zone) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    constexpr std::size_t kMaxSize = 4u << 20;
    std::vector<unsigned char> data;
    data.reserve(64u << 10);
    char buf[8192];
    // The last, partly filled chunk sets the stream's fail state, so gcount must be tested too or
    // the tail of the file would be lost.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        data.insert(data.end(), buf, buf + in.gcount());
        if (data.size() > kMaxSize) return false;
    }
    const std::size_t kHeader = 44;
    struct Block {
        std::size_t start = 0;
        std::size_t size = 0;
        std::uint32_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
    };
    // Checks that a block lies wholly inside the data, so that later indexing stays in bounds. The
    // limits on the counts also keep the size sum from overflowing.
    auto header = [&](std::size_t at, int timeSize, Block* b) {
        if (at + kHeader > data.size() || std::memcmp(&data[at], "TZif", 4) != 0) return false;
        const unsigned char* c = &data[at + 20];
        b->isut = BigEndian32(c);
        b->isstd = BigEndian32(c + 4);
        b->leap = BigEndian32(c + 8);
        b->time = BigEndian32(c + 12);
        b->type = BigEndian32(c + 16);
        b->chars = BigEndian32(c + 20);
        if (b->type == 0 || b->time > kMaxSize || b->type > 256 || b->chars > kMaxSize || b->leap > kMaxSize ||
            b->isut > 256 || b->isstd > 256)
            return false;
        b->start = at + kHeader;
        // A transition takes timeSize bytes plus one index byte, a type 6 bytes and a leap second
        // record timeSize + 4.
        b->size = std::size_t{b->time} * timeSize + b->time + std::size_t{b->type} * 6 + b->chars +
                  std::size_t{b->leap} * (timeSize + 4) + b->isstd + b->isut;
        return b->start + b->size <= data.size();
    };
    Block v1;
    if (!header(0, 4, &v1)) return false;
    Block use = v1;
    int timeSize = 4;
    // From version 2 on, a second block with 64-bit times follows the first, and the footer comes
    // after it. If the second header is bad, the first block stays in use.
    if (data[4] >= '2') {
        Block v2;
        if (header(v1.start + v1.size, 8, &v2)) {
            use = v2;
            timeSize = 8;
            std::size_t at = v2.start + v2.size;
            if (at < data.size() && data[at] == '\n') {
                std::size_t endAt = at + 1;
                while (endAt < data.size() && data[endAt] != '\n') ++endAt;
                if (endAt < data.size()) {
                    std::string footer(reinterpret_cast<const char*>(&data[at + 1]), endAt - at - 1);
                    // A footer that is empty or does not parse leaves the zone untouched, and the
                    // block's own types are used below.
                    if (!footer.empty() && ParseRule(footer.c_str(), zone)) return true;
                }
            }
        }
    }
    // No usable rule: the type of the last transition (type 0 without any).
    const unsigned char* indexes = &data[use.start + std::size_t{use.time} * timeSize];
    // The index bytes follow directly after the transition times, one for each transition.
    const std::size_t typeIndex = use.time ? indexes[use.time - 1] : 0;
    if (typeIndex >= use.type) return false;
    const unsigned char* info = indexes + use.time + typeIndex * 6;
    const unsigned char* chars = indexes + use.time + std::size_t{use.type} * 6;
    Zone z;
    // A type record holds a signed 32-bit offset east of UTC, a daylight flag and, in byte 5,
    // where its name starts among the characters. The resulting zone has no daylight rules.
    z.stdOffset = static_cast<std::int32_t>(BigEndian32(info));
    // Without this the name would be appended to the default "UTC".
    z.stdName.clear();
    for (std::size_t i = info[5]; i < use.chars && chars[i]; ++i) z.stdName += static_cast<char>(chars[i]);
    *zone = z;
    return true;
}

std::string ZoneFilePath(const std::string& name) {
    // TZ set to a lone ":" ends up here too.
    if (name.empty()) return "/etc/localtime";
    if (name[0] == '/') return name;
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
}

// Tells whether a zone file was replaced or edited. Two stamps of a missing file are equal, so a
// missing file does not cause a reload on each call.
struct FileStamp {
    bool exists = false;
    long long mtime = 0, mtimeNs = 0, size = 0, inode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.mtime = st.st_mtim.tv_sec;
        s.mtimeNs = st.st_mtim.tv_nsec;
        s.size = st.st_size;
        s.inode = static_cast<long long>(st.st_ino);
    }
    return s;
}

struct ZoneCache {
    std::mutex lock;
    bool valid = false;
    bool tzSet = false;
    std::string tz;
    std::string path; // the zone file used, empty for a rule
    FileStamp stamp;
    std::shared_ptr<const Zone> zone;
};

ZoneCache& Cache() {
    static ZoneCache* cache = new ZoneCache; // lives until the process ends
    return *cache;
}

// The zone as TZ names it now.
std::shared_ptr<const Zone> CurrentZone() {
    const char* tzValue = std::getenv("TZ");
    const bool tzSet = tzValue != nullptr;
    const std::string tz = tzSet ? tzValue : "";
    ZoneCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // A zone that came from a file costs one stat call here even on a hit. Callers get shared
    // ownership, so their zone stays valid when another thread replaces the cached one.
    if (c.valid && c.tzSet == tzSet && c.tz == tz && (c.path.empty() || StampOf(c.path) == c.stamp)) return c.zone;

    auto zone = std::make_shared<Zone>();
    std::string path;
    if (!tzSet) {
        path = "/etc/localtime";
    } else if (!tz.empty()) {
        // A leading ':' forces a file name; other text is tried as a rule first.
        if (tz[0] == ':')
            path = ZoneFilePath(tz.substr(1));
        else if (!ParseRule(tz.c_str(), zone.get()))
            path = ZoneFilePath(tz);
    }
    FileStamp stamp;
    if (!path.empty()) {
        // Stamped before reading: if the file is replaced in between, the stamp no longer matches
        // on the next call and the file is read again.
        stamp = StampOf(path);
        // The fallback to UTC is cached as well, until the stamp or TZ changes.
        if (!ReadZoneFile(path, zone.get())) *zone = Zone();
    }
    c.valid = true;
    c.tzSet = tzSet;
    c.tz = tz;
    c.path = path;
    c.stamp = stamp;
    c.zone = zone;
    return c.zone;
}

// Seconds (local clock, from 1970-01-01) at which `rule` takes effect in `year`.
long long RuleLocalSeconds(const Rule& rule, long long year) {
    long long days = 0;
    if (rule.kind == 'M') {
        const long long first = DaysFromCivil(year, rule.month, 1);
        // `day` counts from 0. For the second Sunday of March 2024 the month starts on a Friday:
        // (0 - 5 + 7) % 7 + 7 = 9, the 10th. The last Sunday of October 2024 gives 5 + 28 = 33,
        // which the loop brings back to 26, the 27th.
        int day = (rule.weekday - WeekdayFromDays(first) + 7) % 7 + (rule.week - 1) * 7;
        while (day >= DaysInMonth(year, rule.month)) day -= 7;
        days = first + day;
    } else if (rule.kind == 'J') {
        // 'J' days never count February 29, so day 60 is March 1 in every year and needs one more
        // day in leap years.
        days = DaysFromCivil(year, 1, 1) + rule.day - 1 + ((IsLeap(year) && rule.day >= 60) ? 1 : 0);
    } else {
        days = DaysFromCivil(year, 1, 1) + rule.day;
    }
    // A time below zero or above 24 hours simply carries over into a neighbouring day.
    return days * kSecondsPerDay + rule.time;
}

bool IsDaylightAt(const Zone& z, long long utc) {
    if (!z.hasDst) return false;
    const long long year = CivilFromDays(FloorDiv(utc + z.stdOffset, kSecondsPerDay)).year;
    const long long start = RuleLocalSeconds(z.start, year) - z.stdOffset;
    const long long end = RuleLocalSeconds(z.end, year) - z.dstOffset;
    if (start < end) return start <= utc && utc < end;
    return !(end <= utc && utc < start); // the period spans the turn of the year
}

long long OffsetAt(const Zone& z, long long utc) { return IsDaylightAt(z, utc) ? z.dstOffset : z.stdOffset; }

long long OffsetNow() {
    auto z = CurrentZone();
    return OffsetAt(*z, NowUnixSeconds());
}

// `dest` must have room for 32 characters; longer names are cut to 31 and terminated. The unsigned
// cast keeps bytes above 127 from being sign-extended.
void CopyName(const std::string& name, WCHAR* dest) {
    std::size_t i = 0;
    for (; i < name.size() && i < 31; ++i) dest[i] = static_cast<unsigned char>(name[i]);
    dest[i] = 0;
}

SYSTEMTIME TransitionDate(const Rule& rule, long long currentYear) {
    SYSTEMTIME st{};
    // Splits off whole days so that the hour fits 0..23: a time of -3600 gives shift -1 and 23:00.
    const long long shift = FloorDiv(rule.time, kSecondsPerDay);
    const long long tod = rule.time - shift * kSecondsPerDay;
    st.wHour = static_cast<WORD>(tod / 3600);
    st.wMinute = static_cast<WORD>(tod / 60 % 60);
    st.wSecond = static_cast<WORD>(tod % 60);
    if (rule.kind == 'M') {
        // The year stays 0, which marks a yearly recurring date; wDay then holds the week, 1 to 5,
        // and not a day of the month.
        st.wMonth = static_cast<WORD>(rule.month);
        st.wDay = static_cast<WORD>(rule.week);
        st.wDayOfWeek = static_cast<WORD>(FloorMod(rule.weekday + shift, 7));
    } else {
        // 'J' and 'N' rules have no weekday form, so they become a fixed date that holds for the
        // given year alone.
        const long long days = FloorDiv(RuleLocalSeconds(rule, currentYear), kSecondsPerDay);
        const Civil c = CivilFromDays(days);
        st.wYear = static_cast<WORD>(c.year);
        st.wMonth = static_cast<WORD>(c.month);
        st.wDay = static_cast<WORD>(c.day);
        st.wDayOfWeek = static_cast<WORD>(WeekdayFromDays(days));
    }
    return st;
}

// Interned zone names for tm_zone, which must outlive the call.
const char* InternName(const std::string& name) {
    static std::mutex lock;
    static auto* names = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(lock);
    // Set nodes do not move and nothing is erased, so the pointer stays valid for the rest of the
    // process. A repeated name returns the existing copy.
    return names->insert(name).first->c_str();
}

// tm_year is an int counted from 1900, which sets the lowest year it can hold.
constexpr long long kMinYear = static_cast<long long>(INT32_MIN) + 1900;
constexpr long long kMaxYear = static_cast<long long>(INT32_MAX);

// `seconds` is already shifted to local time; `offset` is merely recorded. Second -1 becomes day
// -1 with rest 86399, that is 1969-12-31 23:59:59. On failure `out` is not touched.
bool FillTm(std::tm* out, long long seconds, long long offset, bool dst, const char* zoneName) {
    const long long days = FloorDiv(seconds, kSecondsPerDay);
    const long long rest = seconds - days * kSecondsPerDay;
    const Civil c = CivilFromDays(days);
    if (c.year < kMinYear || c.year > kMaxYear) return false;
    std::tm t{};
    t.tm_year = static_cast<int>(c.year - 1900);
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = static_cast<int>(rest / 3600);
    t.tm_min = static_cast<int>(rest / 60 % 60);
    t.tm_sec = static_cast<int>(rest % 60);
    t.tm_wday = WeekdayFromDays(days);
    t.tm_yday = DayOfYear(c);
    t.tm_isdst = dst ? 1 : 0;
#if defined(__USE_MISC)
    t.tm_gmtoff = offset;
    t.tm_zone = zoneName;
#else
    (void)offset;
    (void)zoneName;
#endif
    *out = t;
    return true;
}

void InvalidTm(std::tm* out) {
    out->tm_sec = out->tm_min = out->tm_hour = out->tm_mday = out->tm_mon = out->tm_year = -1;
    out->tm_wday = out->tm_yday = out->tm_isdst = -1;
}

// Seconds range whose years fit struct tm, with a day's margin for offsets.
bool SecondsInRange(long long s) {
    constexpr long long kLimit = 67767976233316800LL; // about year 2^31 either way
    return s > -kLimit && s < kLimit;
}

} // namespace

// ---------------------------------------------------------------------

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    auto z = CurrentZone();
    *info = TIME_ZONE_INFORMATION{};
    // Bias is in minutes, with UTC = local time + Bias, hence the sign: -18000 seconds gives 300.
    info->Bias = static_cast<LONG>(-z->stdOffset / 60);
    CopyName(z->stdName, info->StandardName);
    // Without daylight time both transition dates stay zero, and a month of 0 tells the caller
    // there are none.
    if (!z->hasDst) return TIME_ZONE_ID_UNKNOWN;
    CopyName(z->dstName, info->DaylightName);
    // Relative to Bias, so the usual extra hour gives -60.
    info->DaylightBias = static_cast<LONG>(-(z->dstOffset - z->stdOffset) / 60);
    const long long now = NowUnixSeconds();
    const long long year = CivilFromDays(FloorDiv(now + z->stdOffset, kSecondsPerDay)).year;
    info->DaylightDate = TransitionDate(z->start, year);
    info->StandardDate = TransitionDate(z->end, year);
    return IsDaylightAt(*z, now) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    // The top bit must be clear for the value to fit a signed 64-bit number. It also keeps the
    // year at 30828 or below, within a WORD.
    if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned long long ticks = ToTicks(*fileTime);
    const long long days = static_cast<long long>(ticks / (kSecondsPerDay * kTicksPerSecond));
    const long long rest = static_cast<long long>(ticks % (kSecondsPerDay * kTicksPerSecond));
    const long long unixDays = days - kDays1601To1970;
    const Civil c = CivilFromDays(unixDays);
    const long long seconds = rest / kTicksPerSecond;
    systemTime->wYear = static_cast<WORD>(c.year);
    systemTime->wMonth = static_cast<WORD>(c.month);
    systemTime->wDay = static_cast<WORD>(c.day);
    systemTime->wDayOfWeek = static_cast<WORD>(WeekdayFromDays(unixDays));
    systemTime->wHour = static_cast<WORD>(seconds / 3600);
    systemTime->wMinute = static_cast<WORD>(seconds / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(seconds % 60);
    // A millisecond has 10000 ticks; any finer part is dropped.
    systemTime->wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / 10000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* fileTime) {
    if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const long long days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
    const long long seconds = days * kSecondsPerDay + st->wHour * 3600LL + st->wMinute * 60LL + st->wSecond;
    *fileTime = FromTicks(static_cast<unsigned long long>(seconds * kTicksPerSecond + st->wMilliseconds * 10000LL));
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
    if (fileTime) *fileTime = FromTicks(NowTicks());
}

void GetSystemTime(SYSTEMTIME* systemTime) {
    FILETIME ft = FromTicks(NowTicks());
    FileTimeToSystemTime(&ft, systemTime);
}

void GetLocalTime(SYSTEMTIME* systemTime) {
    FILETIME utc = FromTicks(NowTicks());
    FILETIME local{};
    // If the shift fails, systemTime is left as it was.
    if (FileTimeToLocalFileTime(&utc, &local)) FileTimeToSystemTime(&local, systemTime);
}

namespace {
BOOL ShiftFileTime(const FILETIME* from, FILETIME* to, long long seconds) {
    if (!from || !to || (from->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const long long ticks = static_cast<long long>(ToTicks(*from));
    long long shifted = 0;
    // A negative sum would lie before 1601, which a FILETIME cannot express, so it fails like an
    // overflow and `to` is not written.
    if (__builtin_add_overflow(ticks, seconds * kTicksPerSecond, &shifted) || shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *to = FromTicks(static_cast<unsigned long long>(shifted));
    return TRUE;
}
} // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    // Uses the offset in force now, not the one at the given time: a July time converted in
    // January gets the winter offset. LocalFileTimeToFileTime does the same, so the two undo each
    // other while the offset stays the same.
    return ShiftFileTime(fileTime, localFileTime, OffsetNow());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) {
    return ShiftFileTime(localFileTime, fileTime, -OffsetNow());
}

namespace {
std::atomic<bool> g_ticksPinned{false};
std::atomic<ULONGLONG> g_pinnedTickCount{0};
} // namespace

ULONGLONG GetTickCount64() {
    if (g_ticksPinned.load()) return g_pinnedTickCount.load();
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
#else
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

// Keeps the low 32 bits, so the count wraps to 0 after 2^32 milliseconds, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

// ---------------------------------------------------------------------

__time64_t _time64(__time64_t* result) {
    const __time64_t now = NowUnixSeconds();
    if (result) *result = now;
    return now;
}

errno_t _gmtime64_s(std::tm* result, const __time64_t* time) {
    if (!result) return EINVAL;
    // The order matters: null is ruled out before the value is read. On failure all the standard
    // fields are set to -1.
    if (!time || !SecondsInRange(*time) || !FillTm(result, *time, 0, false, "UTC")) {
        InvalidTm(result);
        return EINVAL;
    }
    return 0;
}

errno_t _localtime64_s(std::tm* result, const __time64_t* time) {
    if (!result) return EINVAL;
    // Checked before the zone offset is added, so that the sum cannot overflow.
    if (!time || !SecondsInRange(*time)) {
        InvalidTm(result);
        return EINVAL;
    }
    auto z = CurrentZone();
    const bool dst = IsDaylightAt(*z, *time);
    const long long offset = dst ? z->dstOffset : z->stdOffset;
    // The name is interned because `z` may be the last owner of its strings when this function
    // returns.
    if (!FillTm(result, *time + offset, offset, dst, InternName(dst ? z->dstName : z->stdName))) {
        InvalidTm(result);
        return EINVAL;
    }
    return 0;
}

__time64_t _mktime64(std::tm* fields) {
    if (!fields) return -1;
    const long long month = fields->tm_mon;
    const long long year = 1900LL + fields->tm_year + FloorDiv(month, 12);
    if (year < kMinYear || year > kMaxYear) return -1;
    const long long days = DaysFromCivil(year, static_cast<int>(FloorMod(month, 12)) + 1, 1) + fields->tm_mday - 1;
    const long long local = days * kSecondsPerDay + fields->tm_hour * 3600LL + fields->tm_min * 60LL + fields->tm_sec;
    auto z = CurrentZone();
    const long long asStandard = local - z->stdOffset;
    long long utc = asStandard;
    if (z->hasDst) {
        const long long asDaylight = local - z->dstOffset;
        if (fields->tm_isdst > 0)
            utc = asDaylight;
        else if (fields->tm_isdst < 0 && IsDaylightAt(*z, asDaylight))
            utc = asDaylight; // also the earlier reading of a repeated hour
    }
    std::tm normalised{};
    if (_localtime64_s(&normalised, &utc) != 0) return -1;
    *fields = normalised;
    return utc;
}

void _ftime64(__timeb64* result) {
    if (!result) return;
    const long long ticks = static_cast<long long>(NowTicks()) - kTicks1601To1970;
    auto z = CurrentZone();
    result->time = FloorDiv(ticks, kTicksPerSecond);
    // FloorMod matches the rounding of the seconds above, so the milliseconds stay in 0..999 even
    // before 1970.
    result->millitm = static_cast<unsigned short>(FloorMod(ticks, kTicksPerSecond) / 10000);
    // Minutes west of UTC for standard time; daylight time shows in dstflag alone.
    result->timezone = static_cast<short>(-z->stdOffset / 60);
    result->dstflag = IsDaylightAt(*z, result->time) ? 1 : 0;
}

void _tzset() {
    ZoneCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // Nothing is read here; the next CurrentZone call reloads the zone. Zones already handed out
    // stay usable.
    c.valid = false;
}

namespace testing {
void SetTickCountOverride(const ULONGLONG* milliseconds) {
    if (milliseconds) g_pinnedTickCount.store(*milliseconds);
    g_ticksPinned.store(milliseconds != nullptr);
}

void SetSystemTimeOverride(const FILETIME* fileTime) {
    if (fileTime) {
        // The value is stored before the flag, so a thread that sees the clock pinned does not
        // pick up an older time.
        g_pinnedTicks.store(ToTicks(*fileTime));
        g_clockPinned.store(true);
    } else {
        g_clockPinned.store(false);
    }
}
} // namespace testing

} // namespace win
