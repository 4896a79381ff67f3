// Zip archives written record by record with every field as given, for what
// no zip writer makes: counts and sizes that lie, ZIP64 end records, and
// bombs of gigabytes in a few megabytes, built in milliseconds.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_RAW_ZIP_H
#define FOLIOSCOPE_TESTS_SUPPORT_RAW_ZIP_H

#include <stdint.h>

#include <string>
#include <vector>

struct RawZipEntry {
    std::string name;
    uint16_t method = 0;      // 0 stored, 8 deflated
    std::string data;         // as stored: deflated bytes for method 8
    uint32_t crc = 0;         // of the unpacked bytes
    uint32_t unpackedSize = 0;
};

// The entry's bytes stored as they are.
RawZipEntry StoredRawEntry(const std::string &name, const std::string &bytes);

// A deflated entry that unpacks to `head` followed by `zeroMiB` MiB of zero
// bytes. One deflate block of 1 MiB of zeros is made once and repeated, so
// the cost does not grow with the size it claims. The unpacked size must fit
// the classic 32-bit field.
RawZipEntry DeflatedZerosEntry(const std::string &name, const std::string &head, uint32_t zeroMiB);

// The same for any unit repeated `count` times between a head and a tail.
RawZipEntry DeflatedRepeatsEntry(const std::string &name, const std::string &head, const std::string &unit,
                                 uint32_t count, const std::string &tail = std::string());

struct RawZipLayout {
    int64_t claimedEntries = -1;   // the end record's entry count; -1 the real one
    bool zip64 = false;            // a ZIP64 end record and its locator before the end record
    uint64_t zip64Entries = 0;     // the ZIP64 record's entry count; 0 the real one
    bool saturated = false;        // the classic record says 0xFFFF entries at 0xFFFFFFFF
    // As Info-ZIP's `zip -fz` writes: each local header's sizes 0xFFFFFFFF
    // and in a ZIP64 extra field, and the classic record's directory offset
    // 0xFFFFFFFF, so that only the ZIP64 record says where the directory is.
    bool zip64Headers = false;
    int64_t locatorSlip = 0;       // added to the ZIP64 record's offset in the locator
};

// A layout with a ZIP64 end record: the classic record saturated or not,
// the count the ZIP64 record claims (0: the real one), its locator off by
// `slip`, and the local headers as `zip -fz` writes them.
RawZipLayout Zip64Layout(bool saturated, uint64_t claims = 0, int64_t slip = 0,
                         bool headers = false);

// Local headers and data, the central directory, then the end records.
std::vector<unsigned char> BuildRawZip(const std::vector<RawZipEntry> &entries,
                                       const RawZipLayout &layout = RawZipLayout());

#endif
