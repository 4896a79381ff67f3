// The port's calendar and local-time conversions.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

// Joins the two 32-bit halves into one count of 100-nanosecond intervals since 1601, with the high
// half shifted up by 32 bits.
uint64_t Ticks(const FILETIME &time) { return (uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime; }

// Splits a tick count the other way: the cast keeps the low 32 bits for dwLowDateTime, and the
// shift gives dwHighDateTime.
FILETIME FromTicks(uint64_t ticks) { return FILETIME{(DWORD)ticks, (DWORD)(ticks >> 32)}; }

// This is the tick count at 1970-01-01 00:00 UTC, so a Unix time of t seconds is k1970 + t *
// 10000000.
const uint64_t k1970 = 116444736000000000ULL;

TEST(PortTime, CalendarTimesToFileTimes)
{
    // Valid rows give the expected ticks, and the others must make the conversion fail. Feb 29 is
    // rejected in 2001 and in 2100 (a century not divisible by 400) but accepted in 2000. Years
    // before 1601 and values one past each field's range are also rejected. For example,
    // 12:34:56.789 on 2004-05-06 is 1083846896 Unix seconds, and 789 ms adds 7890000 ticks.
    const struct {
        WORD year, month, day, hour, minute, second, milliseconds;
        bool valid;
        uint64_t ticks;
    } cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, true, 0},
        {1970, 1, 1, 0, 0, 0, 0, true, k1970},
        {2004, 5, 6, 12, 34, 56, 789, true, k1970 + 1083846896ULL * 10000000 + 7890000},
        {2000, 2, 29, 23, 59, 59, 999, true, k1970 + 951868799ULL * 10000000 + 9990000},
        {2001, 2, 29, 0, 0, 0, 0, false, 0},
        {2100, 2, 29, 0, 0, 0, 0, false, 0},
        {1600, 12, 31, 0, 0, 0, 0, false, 0},
        {2004, 0, 6, 0, 0, 0, 0, false, 0},
        {2004, 13, 6, 0, 0, 0, 0, false, 0},
        {2004, 4, 31, 0, 0, 0, 0, false, 0},
        {2004, 5, 0, 0, 0, 0, 0, false, 0},
        {2004, 5, 6, 24, 0, 0, 0, false, 0},
        {2004, 5, 6, 0, 60, 0, 0, false, 0},
        {2004, 5, 6, 0, 0, 60, 0, false, 0},
        {2004, 5, 6, 0, 0, 0, 1000, false, 0},
    };
    for (const auto &c : cases) {
        // The third field, the day of the week, is left 0, yet the valid rows expect success, so
        // the conversion must not check it.
        SYSTEMTIME t = {c.year, c.month, 0, c.day, c.hour, c.minute, c.second, c.milliseconds};
        FILETIME result = {0, 0};
        // `!= FALSE` turns the BOOL into a bool, so it compares with c.valid.
        EXPECT_EQ(c.valid, SystemTimeToFileTime(&t, &result) != FALSE) << c.year << "-" << c.month << "-" << c.day;
        if (c.valid) {
            EXPECT_EQ(c.ticks, Ticks(result)) << c.year << "-" << c.month << "-" << c.day;
        }
    }
}

TEST(PortTime, LocalTimeFollowsTheTimeZoneAndItsSummerTime)
{
    // The value is copied at once because the setenv calls below may reuse the storage getenv
    // pointed into.
    const char *old = getenv("TZ");
    std::string saved = old ? old : "";
    const uint64_t second = 10000000;
    // 2004-05-06 12:34:56.25 and 2004-01-06 12:34:56 as local times.
    const uint64_t may = k1970 + 1083846896ULL * second + second / 4;
    const uint64_t january = k1970 + 1073392496ULL * second;
    // 2004-10-31 02:30, which comes twice in central Europe, and 2004-03-28
    // 02:30, which never comes there.
    const uint64_t twice = k1970 + 1099189800ULL * second;
    const uint64_t never = k1970 + 1080441000ULL * second;
    // utcMinusLocal is in seconds, with UTC = local + utcMinusLocal. In POSIX TZ, "-2" lies east
    // of UTC (-7200) and "+3:30" lies west (+12600). The CET rows show that the repeated 02:30 is
    // read as summer time (-7200) and the skipped 02:30 as standard time (-3600).
    const struct {
        const char *zone;
        uint64_t local;
        int64_t utcMinusLocal;
    } cases[] = {
        {"UTC0", may, 0},
        {"XST-2", may, -7200},
        {"YST+3:30", may, 12600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", may, -7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", january, -3600},
        {"EST5EDT,M3.2.0,M11.1.0", may, 4 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", twice, -7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", never, -3600},
    };
    for (const auto &c : cases) {
        setenv("TZ", c.zone, 1);
        // tzset makes the C library reread TZ before the conversion runs.
        tzset();
        FILETIME local = FromTicks(c.local), utc = {0, 0};
        EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc)) << c.zone;
        // The offset is multiplied in int64 and then cast, so a negative offset wraps and adding
        // it subtracts. For example, -7200 s takes 72000000000 ticks off.
        EXPECT_EQ(c.local + (uint64_t)(c.utcMinusLocal * (int64_t)second), Ticks(utc)) << c.zone;
    }
    // TZ is put back exactly as found, including unset, and tzset at the end makes later tests see
    // that zone again.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
