// Zip archives made inside a test, through minizip's zip writer.
//
//   std::vector<unsigned char> zip = BuildTestZip({
//       {"pages/001.jpg", jpegBytes},
//       TestZipEntry("readme.txt", "hello").Stored().FromUnix(0100444),
//   });
#ifndef FOLIOSCOPE_TESTS_SUPPORT_TEST_ZIP_H
#define FOLIOSCOPE_TESTS_SUPPORT_TEST_ZIP_H

#include <stdint.h>

#include <string>
#include <vector>

struct TestZipEntry {
    std::string name;
    std::string data;                   // the entry's bytes
    int method = 8;                     // 8 deflated, 0 stored
    uint16_t versionMadeBy = 0;         // high byte: host (0 DOS, 3 Unix)
    uint32_t externalAttributes = 0;
    uint32_t dosDateTime = 0x30A6645C;  // date << 16 | time: 2004-05-06 12:34:56
    std::string localExtra;             // extra field of the local header
    std::string centralExtra;           // extra field of the central record
    std::string password;               // traditional PKWARE encryption when not empty

    TestZipEntry() = default;
    TestZipEntry(std::string entryName, std::string bytes = std::string())
        : name(std::move(entryName)), data(std::move(bytes)) {}
    TestZipEntry(std::string entryName, const std::vector<unsigned char> &bytes)
        : name(std::move(entryName)), data(bytes.begin(), bytes.end()) {}

    TestZipEntry &Stored() { method = 0; return *this; }
    // A DOS-host entry with these attribute bits (0x01 read-only, 0x10 directory, ...).
    TestZipEntry &FromDos(uint32_t attributes) { versionMadeBy = 0x0014; externalAttributes = attributes; return *this; }
    // A Unix-host entry with this st_mode (e.g. 0100644).
    TestZipEntry &FromUnix(uint32_t mode) { versionMadeBy = 0x0314; externalAttributes = mode << 16; return *this; }
    TestZipEntry &Encrypted(std::string key) { password = std::move(key); return *this; }
    TestZipEntry &LocalExtra(std::string bytes) { localExtra = std::move(bytes); return *this; }
};

// The archive's bytes; empty when minizip could not write it.
std::vector<unsigned char> BuildTestZip(const std::vector<TestZipEntry> &entries);
bool WriteTestZip(const std::string &path, const std::vector<TestZipEntry> &entries);

// An extended timestamp ("UT") extra block: flags, then one 32-bit count of
// seconds since 1970 for each flag set (modification, access, creation).
std::string ExtendedTimestampBlock(uint8_t flags, const std::vector<int32_t> &times);

#endif
