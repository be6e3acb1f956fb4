/*
 * Turns seconds since 1970 into local-time text, and typed dates back into seconds. Zero means "no
 * time" on the way out: invalid library times and empty storage texts become 0, and the formatters
 * answer 0 with an empty string. Both directions go through the C library's local time, so they
 * follow the zone of the process.
 */
#include "Times.h"

#include <cstdio>
#include <ctime>

#include "QelString.h"
#include "QelTime.h"

namespace qelhost {

namespace {

// "+01:00" for a zone one hour east of UTC.
std::string Zone(const std::tm& local) {
    // tm_gmtoff counts seconds. The sign is taken off before dividing, so -12600 becomes 210
    // minutes and prints as "-03:30".
    const long offset = local.tm_gmtoff / 60;
    const long minutes = offset < 0 ? -offset : offset;
    const int hours = static_cast<int>(minutes / 60 % 100), rest = static_cast<int>(minutes % 60);
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', hours, rest);
    return text;
}

std::string Format(long long seconds, const char* format, const char* beforeZone) {
    if (seconds == 0) return {};
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return {};
    char text[64];
    if (std::strftime(text, sizeof text, format, &local) == 0) return {};
    return std::string(text) + beforeZone + Zone(local);
}

} // namespace

std::string HumanTime(long long seconds) { return Format(seconds, "%Y-%m-%d %H:%M", " "); }
std::string IsoTime(long long seconds) { return Format(seconds, "%Y-%m-%dT%H:%M:%S", ""); }

long long Seconds(const CQelTime& time) { return time.IsValid() ? time.ToTime_t() : 0; }

long long SecondsOfStorage(const std::string& storage) {
    if (storage.empty()) return 0;
    return Seconds(CQelTime(CQelString(storage.c_str())));
}

std::optional<long long> EndOfDate(const std::string& text) {
    std::tm local{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int used = 0;
    // The date alone, then with a time after a blank or "T".
    int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used);
    // %n is not counted among the fields. Ten characters used means full-width parts: "2027-1-3"
    // uses eight and is refused.
    if (fields != 3 || used != 10) return std::nullopt;
    long long span = 24LL * 60 * 60;
    if (text.size() > 10) {
        int more = 0;
        fields = std::sscanf(text.c_str() + 10, "%c%2d:%2d%n", &separator, &hour, &minute, &more);
        // Six characters are the separator and "15:16".
        if (fields != 3 || (separator != ' ' && separator != 'T') || more != 6) return std::nullopt;
        span = 60;
        if (text.size() > 16) {
            int rest = 0;
            // The seconds must reach the end of the text, so anything after them refuses it.
            if (std::sscanf(text.c_str() + 16, ":%2d%n", &second, &rest) != 1 ||
                16 + rest != static_cast<int>(text.size())) {
                return std::nullopt;
            }
            span = 1;
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime find out whether summer time applies on that day.
    local.tm_isdst = -1;
    const std::time_t start = std::mktime(&local);
    if (start == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<long long>(start) + span;
}

} // namespace qelhost
