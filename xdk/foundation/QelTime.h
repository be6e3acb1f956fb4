// CQelTime: a point in time as a signed 64-bit count of 100-ns ticks since
// 1601-01-01 00:00 UTC (a tQelTime value, the scale of file times), with
// its conversions to file times, calendar fields, time_t seconds (64 bits,
// so times after 2038 do not wrap), the decimal storage string of the
// namespace and display texts.
//
// The object keeps its value in a heap cell; an object whose cell could not
// be allocated is not valid, and every member then stores the last error
// 0x10000FA1 and returns the value documented below. The assignments and
// FromStorageString are const: they change the value, not the object.
//
// The static members work on bare tQelTime values.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "qelplat/time.h"

using win::_FILETIME;
using win::_SYSTEMTIME;
using win::_timeb;

using tQelTime = long long;

enum eQelTimeFormat {
    eQelTimeUTCLongDateTime = 1,   // "%#c" of the UTC time
    eQelTimeLocalLongDateTime = 2, // "%#c" of the local time
    eQelTimeUTCDateTime = 3,       // "%x %X"
    eQelTimeLocalDateTime = 4,
    eQelTimeUTCDate = 5, // "%x"
    eQelTimeLocalDate = 6,
    eQelTimeUTCTime = 7, // "%X"
    eQelTimeLocalTime = 8,
    // any other value: "%#c" of the local time
};

class QEL_XDK_API CQelTime : public CQelObject {
public:
    static constexpr long long TICKS_TO_1970 = 116444736000000000LL; // 1601-01-01 .. 1970-01-01
    static constexpr long long SECONDS_TO_1970 = 11644473600LL;
    static constexpr long long TICKS_PER_SECOND = 10000000LL;
    static constexpr long long TICKS_PER_HOUR = 36000000000LL;
    // Storage values from this one on are ticks, smaller ones seconds.
    static constexpr long long STORAGE_TICKS_FROM = 1000000000000000LL;

    CQelTime(); // 0
    CQelTime(long long value);
    CQelTime(const CQelTime& other); // other.GetTime()
    CQelTime(const _FILETIME& fileTime);
    CQelTime(const CQelString& storage); // 0, then FromStorageString
    ~CQelTime() override;

    long long GetTime() const; // not valid: -1
    bool IsValid() const { return m_pTime != nullptr; }

    // Copies the value only; an invalid `other` gets the last error and
    // nothing changes.
    const CQelTime& operator=(const CQelTime& other) const;
    const CQelTime& operator=(const long long& value) const;

    // Sets the value to the current UTC time and returns it (not valid: 0).
    long long GetCurrent() const;
    long long ToTime_t() const;   // not valid: 0
    long long ToTQelTime() const; // not valid: 0
    operator long long() const { return ToTQelTime(); }
    operator long() const { return static_cast<long>(ToTime_t()); }
    // The stored value itself; not valid: a zeroed scratch value. (Named
    // members: reference conversion operators would make every conversion
    // to long long ambiguous.)
    long long& GetTimeRef() const;
    const long long& GetTimeConstRef() const { return GetTimeRef(); }
    _FILETIME ToFILETIME() const;       // not valid: zero
    CQelString ToStorageString() const; // not valid: empty
    // Empty `storage` leaves the value as it is.
    void FromStorageString(const CQelString& storage) const;
    CQelString ToDisplayString(eQelTimeFormat format) const; // not valid: empty

    static CQelTime Current();
    // The current UTC time as a tQelTime value (no tick counter).
    static long long GetTickCount();
    static long long ToTQelTime(_FILETIME fileTime);
    // viaLocalTime false: seconds since 1970 UTC to ticks. True: the seconds
    // broken down into local calendar time, taken as a local file time and
    // converted back with the bias in force now; 0 when a step fails.
    static long long ToTQelTime(long long seconds, bool viaLocalTime);
    // time (UTC seconds) and millitm of the structure.
    static long long ToTQelTime(_timeb time);
    // Truncated toward zero.
    static long long ToTime_t(long long value);
    static _FILETIME ToFILETIME(long long value);
    // UTC calendar fields; zero fields for a value before 1601.
    static _SYSTEMTIME ToSYSTEMTIME(long long value);
    static CQelString ToStorageString(long long value);
    // Empty: 0. A number from 10^15 on is a tQelTime value; a smaller one
    // is seconds since 1970 of a local time, converted to UTC.
    static long long TimeFromStorageString(const CQelString& storage);
    // With the bias in force now; with correctDaylightSaving the result is
    // moved by the daylight-saving difference when the converted time lies
    // in the other season than now. 0 when the result cannot be represented.
    static long long UTCToLocal(long long value, bool correctDaylightSaving);
    static long long LocalToUTC(long long value, bool correctDaylightSaving);
    // strftime of the UTC breakdown in the user's default locale (the
    // process locale is not changed), the texts read in the locale's
    // character set. Empty when the breakdown fails or the text exceeds 127
    // bytes.
    static CQelString FormatUTC(const unsigned short* format, long long value);
    // "<invalid>" for 0; local formats show the local time of the value
    // (empty when that lies before 1601).
    static CQelString ToDisplayString(long long value, eQelTimeFormat format);
    // Whether the local time `localValue` lies in daylight-saving time under
    // the rule of `zone`.
    static bool IsDaylightSavingTime(long long localValue, const win::TIME_ZONE_INFORMATION& zone);

    static CQelObject* _Create();

private:
    long long* m_pTime;
};
