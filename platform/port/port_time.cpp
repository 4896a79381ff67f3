// Calendar times and FILETIMEs; local time is the C library's time zone (TZ).
#include "platform/port/port_win32.h"

#include <time.h>

namespace {

const int64_t kTicksPerSecond = 10000000;
const int64_t kSecondsFrom1601To1970 = 11644473600LL;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int64_t TicksOf(const FILETIME *time)
{
    return (int64_t)(((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime);
}

void SetTicks(FILETIME *time, int64_t ticks)
{
    time->dwLowDateTime = (DWORD)(uint64_t)ticks;
    time->dwHighDateTime = (DWORD)((uint64_t)ticks >> 32);
}

} // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME *systemTime, FILETIME *fileTime)
{
    if (systemTime == NULL || fileTime == NULL)
        return FALSE;
    const SYSTEMTIME &t = *systemTime;
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999)
        return FALSE;
    int64_t seconds = (DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 +
                       t.wMinute * 60 + t.wSecond) + kSecondsFrom1601To1970;
    SetTicks(fileTime, seconds * kTicksPerSecond + (int64_t)t.wMilliseconds * 10000);
    return TRUE;
}

namespace {

// Seconds east of UTC in force at `t`.
long OffsetAt(time_t t)
{
    struct tm fields;
    return localtime_r(&t, &fields) ? fields.tm_gmtoff : 0;
}

} // namespace

BOOL LocalFileTimeToFileTime(const FILETIME *localTime, FILETIME *utcTime)
{
    if (localTime == NULL || utcTime == NULL)
        return FALSE;
    int64_t ticks = TicksOf(localTime);
    if (ticks < 0)
        return FALSE;
    int64_t localSeconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
    int64_t fraction = ticks % kTicksPerSecond;

    // The UTC time whose local wall clock reads localSeconds, under the time
    // zone's rules for that date. mktime would say the same, but it looks
    // at the time-zone file again on every call, and a zip reader converts
    // one time per entry; localtime_r reads the zone once (tzset re-reads
    // it). Around a change of offset both offsets in force that day are
    // tried: an hour that is skipped is read with the offset before the
    // change, as mktime reads it, and of the two readings of an hour that
    // comes twice the earlier is taken (mktime's choice there depends on
    // the call before).
    time_t wall = (time_t)localSeconds;
    long before = OffsetAt(wall - 86400), after = OffsetAt(wall + 86400);
    time_t early = wall - before, late = wall - after;
    // Most days have one offset, and then early and late are the same time.
    bool earlyFits = early + OffsetAt(early) == wall;
    bool lateFits = late == early ? earlyFits : late + OffsetAt(late) == wall;
    time_t utc = earlyFits ? early : lateFits ? late : early;
    if (earlyFits && lateFits && late < early)
        utc = late;
    if (!earlyFits && !lateFits) {
        time_t direct = wall - OffsetAt(wall);
        if (direct + OffsetAt(direct) == wall)
            utc = direct;
    }
    SetTicks(utcTime, ((int64_t)utc + kSecondsFrom1601To1970) * kTicksPerSecond + fraction);
    return TRUE;
}
