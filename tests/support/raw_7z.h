// 7z archives written field by field, for what no 7z writer makes: a solid
// block of gigabytes of zeros before the cover in a few megabytes, and
// headers that claim, or really hold, millions of entries.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_RAW_7Z_H
#define FOLIOSCOPE_TESTS_SUPPORT_RAW_7Z_H

#include <stdint.h>

#include <string>
#include <vector>

// One deflated block holding two entries: `zeroMiB` MiB of zeros named
// `bombName`, then the cover's bytes. A reader passes over the first only by
// unpacking it. One deflate block of 1 MiB of zeros is made once and
// repeated, so the cost does not grow with the size it claims.
std::vector<unsigned char> Raw7zZerosBeforeCover(const std::string &bombName, uint32_t zeroMiB,
                                                 const std::string &coverName,
                                                 const std::string &cover);

// A header that says it has `claimed` entries, all empty and nameless, and
// holds the "empty" bit of `backed` of them (a 7z reader needs those bits
// before it lists any). Deflated, a header that holds millions of bits is a
// few kilobytes.
std::vector<unsigned char> Raw7zEmptyEntries(uint64_t claimed, uint64_t backed, bool deflatedHeader);

#endif
