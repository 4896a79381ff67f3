// 7z archives written field by field, for what no 7z writer makes: a solid
// block of gigabytes of zeros before the cover in a few megabytes, and
// headers that claim, or really hold, millions of entries.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_RAW_7Z_H
#define FOLIOSCOPE_TESTS_SUPPORT_RAW_7Z_H

#include <stdint.h>

#include <string>
#include <vector>

// An entry whose data is `bytes` followed by `zeroMiB` MiB of zeros.
struct Raw7zEntry {
    std::string name;
    std::string bytes;
    uint32_t zeroMiB = 0;
};

// One deflated block holding every entry's data in turn, so that a reader
// passes over an entry only by unpacking it. One deflate block of 1 MiB of
// zeros is made once and repeated, so the cost does not grow with the size
// it claims.
std::vector<unsigned char> Raw7zSolid(const std::vector<Raw7zEntry> &entries);

// A header that says it has `claimed` entries, all empty and nameless, and
// holds the "empty" bit of `backed` of them (a 7z reader needs those bits
// before it lists any). Deflated, a header that holds millions of bits is a
// few kilobytes.
std::vector<unsigned char> Raw7zEmptyEntries(uint64_t claimed, uint64_t backed, bool deflatedHeader);

#endif
