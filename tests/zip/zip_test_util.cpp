/*
 * Test helpers that find zip signatures, patch little-endian fields, convert Unix seconds to
 * FILETIME ticks, pin TZ for a scope and keep bytes alive under an in-memory reader.
 */
#include "tests/zip/zip_test_util.h"

#include <stdlib.h>
#include <time.h>

size_t FindNth(const Bytes &bytes, const std::string &needle, int n)
{
    std::string haystack(bytes.begin(), bytes.end());
    size_t at = haystack.find(needle);
    // Each search resumes one byte past the last hit, so overlapping matches count; n of 0 or less
    // gives the first.
    while (at != std::string::npos && n-- > 0)
        at = haystack.find(needle, at + 1);
    return at;
}

size_t LocalHeaderAt(const Bytes &zip, int n) { return FindNth(zip, std::string("PK\3\4", 4), n); }
size_t CentralRecordAt(const Bytes &zip, int n) { return FindNth(zip, std::string("PK\1\2", 4), n); }
size_t EndRecordAt(const Bytes &zip) { return FindNth(zip, std::string("PK\5\6", 4), 0); }

void Put16(Bytes &bytes, size_t at, uint16_t value)
{
    // Little-endian; at() throws rather than write past the end.
    bytes.at(at) = (unsigned char)value;
    bytes.at(at + 1) = (unsigned char)(value >> 8);
}

void Put32(Bytes &bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, (uint16_t)value);
    Put16(bytes, at + 2, (uint16_t)(value >> 16));
}

uint64_t Ticks(const FILETIME &time) { return (uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime; }

uint64_t TicksOfUnixSeconds(int64_t seconds)
{
    // Ticks are 100 ns since 1601: 0 seconds gives 116444736000000000.
    return (uint64_t)(seconds * 10000000 + 116444736000000000LL);
}

TimeZone::TimeZone(const char *zone)
{
    const char *old = getenv("TZ");
    had_ = old != nullptr;
    if (old)
        saved_ = old;
    setenv("TZ", zone, 1);
    // tzset makes local-time conversions see the new zone; the destructor restores or unsets it.
    tzset();
}

TimeZone::~TimeZone()
{
    if (had_)
        setenv("TZ", saved_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// bytes_ is declared before handle_, so it holds the moved data before the reader opens over it.
MemoryZip::MemoryZip(Bytes bytes, const char *password)
    : bytes_(std::move(bytes)),
      handle_(ZipReaderOpenMemory(bytes_.data(), (uint32_t)bytes_.size(), password))
{
}

MemoryZip::~MemoryZip()
{
    if (handle_)
        ZipReaderClose(handle_);
}
