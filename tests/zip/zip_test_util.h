// Helpers shared by the zip reader's tests.
#ifndef FOLIOSCOPE_TESTS_ZIP_ZIP_TEST_UTIL_H
#define FOLIOSCOPE_TESTS_ZIP_ZIP_TEST_UTIL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "zip/zip_reader.h"

typedef std::vector<unsigned char> Bytes;

// Offset of the n-th (from 0) occurrence of `needle`, or npos.
size_t FindNth(const Bytes &bytes, const std::string &needle, int n);
// Offsets of the n-th local header, central record and of the end record.
size_t LocalHeaderAt(const Bytes &zip, int n);
size_t CentralRecordAt(const Bytes &zip, int n);
size_t EndRecordAt(const Bytes &zip);
void Put16(Bytes &bytes, size_t at, uint16_t value);
void Put32(Bytes &bytes, size_t at, uint32_t value);

uint64_t Ticks(const FILETIME &time);
// FILETIME ticks of a count of seconds since 1970-01-01 UTC.
uint64_t TicksOfUnixSeconds(int64_t seconds);

// Sets TZ for the lifetime of the object.
class TimeZone {
public:
    explicit TimeZone(const char *zone);
    ~TimeZone();

private:
    std::string saved_;
    bool had_;
};

// A reader over bytes that the object keeps alive; closed at the end.
class MemoryZip {
public:
    explicit MemoryZip(Bytes bytes, const char *password = nullptr);
    ~MemoryZip();
    ZipReaderHandle handle() const { return handle_; }
    Bytes &bytes() { return bytes_; }

private:
    Bytes bytes_;
    ZipReaderHandle handle_;
};

#endif
