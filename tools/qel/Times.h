// Times as qel shows them: for people in local time with the zone
// ("2027-01-03 15:16 +01:00"), for scripts in ISO 8601 with the zone
// ("2027-01-03T15:16:13+01:00"); and the dates users type after "@".
#pragma once

#include <optional>
#include <string>

class CQelTime;

namespace qelhost {

// Seconds since 1970 (UTC) as local time with the zone; "" for 0.
std::string HumanTime(long long seconds);
std::string IsoTime(long long seconds);
// The seconds of a library time, and of a storage time text ("" none: 0).
long long Seconds(const CQelTime& time);
long long SecondsOfStorage(const std::string& storage);

// "2027-01-03", "2027-01-03 15:16", "2027-01-03T15:16:13" in local time:
// the seconds of the first moment after it (the end of the day for a date
// alone, of the minute for a time without seconds), so that the version
// "at" that time is the newest made before the answer. None when the text
// is no such date.
std::optional<long long> EndOfDate(const std::string& text);

} // namespace qelhost
