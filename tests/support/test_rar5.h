// RAR 5 archives made inside the tests: stored entries, and a compressed
// bomb whose few bits unpack to gigabytes of zeros. The block format follows
// what libarchive's RAR 5 reader expects: one compressed block with its own
// Huffman tables, whose main table has a 1-bit code for "repeat the last
// match" and 4,097-byte matches at distance 1.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_TEST_RAR5_H
#define FOLIOSCOPE_TESTS_SUPPORT_TEST_RAR5_H

#include <stdint.h>

#include <string>
#include <vector>

struct Rar5Entry {
    std::string name;
    std::string packed;          // the data area as stored
    uint64_t unpackedSize = 0;   // as the header claims it
    int method = 0;              // 0 stored, 1 to 5 compressed
    bool hasCrc = false;
    uint32_t crc = 0;            // CRC-32 of the unpacked bytes, when hasCrc
};

// The bytes stored as they are, with their CRC-32.
Rar5Entry StoredRar5Entry(const std::string &name, const std::string &bytes);

// A compressed entry that unpacks to head, one zero byte, then runs x 4,097
// zero bytes: about 32,000 bytes out for every byte in. No CRC is given.
Rar5Entry ZeroBombRar5Entry(const std::string &name, const std::string &head, uint64_t runs);

struct Rar5Layout {
    // The main header's solid flag: every entry continues the one before, so
    // a reader must unpack an entry even to pass over it.
    bool solid = false;
};

// Signature, main header, each entry's header and data, end of archive.
std::vector<unsigned char> BuildRar5(const std::vector<Rar5Entry> &entries,
                                     const Rar5Layout &layout = Rar5Layout());

#endif
