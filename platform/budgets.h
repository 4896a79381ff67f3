// What one thumbnail request may spend, whatever the archive holds. Every
// archive is untrusted and each request runs inside the user's file manager,
// so memory, disk and CPU are bounded here, in one place: each limit is named
// below, and a request carries them all in a Budgets record (kBudgets), which
// every layer takes its limits from. Tests may pass smaller ones.
#ifndef FOLIOSCOPE_PLATFORM_BUDGETS_H
#define FOLIOSCOPE_PLATFORM_BUDGETS_H

#include <stdint.h>

// The cover written to the temporary file: extraction stops here, on the zip
// and the RAR path alike, and nothing past it reaches the disk.
static const uint64_t kCoverBytesCeiling = 256u << 20;

// Bytes a RAR reader may unpack only to pass over the entries of a solid
// archive, where each entry's data continues the one before and cannot be
// skipped unread (libarchive unpacks about 600 MB a second of a bomb).
// Solid comics up to this size are listed whole; past it the listing ends.
static const uint64_t kRarSkipBudget = 256u << 20;

// libjpeg's own memory limit for one decode (max_memory_to_use). With no
// backing store the library fails cleanly where it would need more: a
// progressive or multi-scan image keeps every coefficient in memory, which a
// forged frame size blows up.
static const uint64_t kDecodeMemoryBudget = 256u << 20;

// Scans one decode may read. Real progressive files have about ten; a file
// of thousands of tiny scans costs CPU out of all proportion to its size.
static const uint32_t kDecodeScanBudget = 100;

// The fitted RGB image one decode may return, in bytes. The box comes from
// the caller and is not checked elsewhere; a huge box must not make a huge
// image (the pipeline holds up to two copies of it at a time).
static const uint64_t kDecodeOutputBudget = 32u << 20;

// Pixels one decode of a PNG, GIF or WebP cover may produce. Unlike a JPEG,
// which the desktop path decodes at a reduced DCT scale, these formats
// inflate every pixel: a small file can claim 65535 x 65535 pixels of
// nothing, and the CPU goes with the pixel count. 2^26 is 8192 x 8192, far
// above a scanned page; a canvas these formats need whole (a GIF frame, a
// WebP picture, an interlaced PNG) must also fit kDecodeMemoryBudget.
static const uint64_t kDecodePixelBudget = 1u << 26;

// Pixels of a JPEG cover the desktop path decodes. It decodes at a reduced
// DCT scale, so its cost is about one per 8 x 8 block of each component; a
// forged frame whose data ends at once still costs that for every block
// (65500 x 65500 took 9 s, 16384 x 16384 takes 0.3 s). 2^28 is 16384 x
// 16384, above any camera's picture; the plugin's own decoder is bounded
// otherwise.
static const uint64_t kDecodeJpegPixelBudget = 1u << 28;

// ComicInfo.xml read for its front cover. A tagger's file is a few KiB even
// with hundreds of pages listed; one larger counts as absent, so that the
// XML parser never works on more than this of a hostile one.
static const uint64_t kComicInfoBytesBudget = 1u << 20;

// The names of an archive's pages, kept while it is walked, so that the page
// ComicInfo.xml names by its place in our order can be found. Thousands of
// pages with long names take a few hundred KiB; an archive whose page names
// take more than this is not a comic a tagger has seen, and its ComicInfo.xml
// is not read.
static const uint64_t kPageNamesBudget = 8u << 20;

// A 7z archive's header (its index of entries), unpacked. libarchive reads it
// whole before the first entry and keeps about 90 bytes for each entry it
// lists, and an entry can cost as little as one bit of the header: a header
// of 12 MB, deflated into a few KB, holds 100 million entries and took 9 GB.
// A header of this size is some 5,000 pages with their paths, names, times
// and checksums; at worst it is 4 million empty entries, about 370 MB, 1 s.
static const uint64_t k7zHeaderBytesBudget = 512u << 10;

// CPU seconds after which a thumbnail made in a process of its own (each of
// the desktop cache's workers) is stopped by the kernel. The budgets above
// bound every step far below this; it is the last guard against a step that
// never ends, so that one archive cannot stall a whole library.
static const uint32_t kRequestCpuSeconds = 30;

// Wall-clock seconds after which such a process is stopped too. A cover
// needs a few seconds of CPU at the most; a process that has used little of
// its CPU limit and is still not done is waiting on something that does not
// answer (a stalled network share, a stick pulled halfway), and one archive
// must not hold up a whole library for it.
static const uint32_t kRequestWallSeconds = 60;

typedef struct Budgets {
    uint64_t coverBytes;       // kCoverBytesCeiling
    uint64_t skipBytes;        // kRarSkipBudget, for every solid archive
    uint64_t decodeMemory;     // kDecodeMemoryBudget
    uint32_t decodeScans;      // kDecodeScanBudget
    uint64_t decodeOutput;     // kDecodeOutputBudget
    uint64_t decodePixels;     // kDecodePixelBudget
    uint64_t decodeJpegPixels; // kDecodeJpegPixelBudget
    uint32_t cpuSeconds;       // kRequestCpuSeconds
    uint32_t wallSeconds;      // kRequestWallSeconds
    uint64_t headerBytes;      // k7zHeaderBytesBudget
    uint64_t comicInfoBytes;   // kComicInfoBytesBudget
    uint64_t pageNameBytes;    // kPageNamesBudget
} Budgets;

// What every request of every surface runs with.
static const Budgets kBudgets = {
    kCoverBytesCeiling,  kRarSkipBudget,         kDecodeMemoryBudget, kDecodeScanBudget,
    kDecodeOutputBudget, kDecodePixelBudget, kDecodeJpegPixelBudget, kRequestCpuSeconds,
    kRequestWallSeconds, k7zHeaderBytesBudget, kComicInfoBytesBudget, kPageNamesBudget,
};

#endif
