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

// Memory one decode may hold. libjpeg is held to it as its own limit
// (max_memory_to_use, less what the desktop's decoder holds itself): with no
// backing store the library fails cleanly where it would need more, as a
// progressive or multi-scan image keeps every coefficient in memory, which a
// forged frame size blows up. The desktop's PNG, GIF and WebP decoders count
// everything they and their library will hold against it (a WebP file read
// whole, libwebp's ARGB copy of a lossless picture) before allocating any of
// it. With the program itself, a request stays under 320 MB.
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
// above a scanned page; what these formats need whole (a GIF canvas, a
// lossless WebP picture, an interlaced PNG) must also fit kDecodeMemoryBudget.
static const uint64_t kDecodePixelBudget = 1u << 26;

// Pixels of a JPEG cover the desktop path decodes. It decodes at a reduced
// DCT scale, so its cost is about one per 8 x 8 block of each component; a
// forged frame whose data ends at once still costs that for every block
// (65500 x 65500 took 9 s, 16384 x 16384 takes 0.3 s). 2^28 is 16384 x
// 16384, above any camera's picture; the plugin's own decoder is bounded
// otherwise.
static const uint64_t kDecodeJpegPixelBudget = 1u << 28;

// Bytes of a JPEG file a decoder (the plugin's or the desktop's) hands to
// libjpeg. The pixel and coefficient budgets do not bound the entropy-coded
// data: a 16384 x 16384 CMYK frame whose every coefficient is coded in two
// bits reads 255 MB and took 4.5 s (4.7 s in the plugin's decoder). Decoding costs about 23 ns a byte at worst, so 64 MiB stays
// near 1.6 s, and it is about four times a 50-megapixel camera's finest JPEG
// (the largest cover of the bench corpus is 4.6 MB).
static const uint64_t kDecodeJpegBytesBudget = 64u << 20;

// Bytes of samples a PNG's rows hold once inflated (height x row bytes),
// which libpng must inflate and unfilter whatever the file's size: a 16-bit
// RGBA 8192 x 8192 picture filtered with Paeth on every row holds 512 MiB
// and took 2.9 s. 256 MiB is the largest picture of the pixel budget in
// 8-bit RGBA.
static const uint64_t kDecodePngRowBytesBudget = 256u << 20;

// Reads libpng or giflib may make of one cover. They read a file a piece at
// a time (a chunk's header, its data in pieces of 8 KiB, its CRC; a GIF
// record, each sub-block's length and data), and each piece costs tens of
// nanoseconds whatever its size: 255 MiB of empty PNG chunks took 2.9 s, of
// 5-byte GIF comments 11.1 s. A file at the cover ceiling written as its
// encoders write (GIF sub-blocks of 255 bytes, PNG chunks of a few KiB)
// needs at most 2^21; twice that costs a few tenths of a second at worst.
static const uint64_t kDecodeReadsBudget = 1u << 22;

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
// A header of this size lists some 1,900 pages with paths of 80 characters
// (7z keeps names in UTF-16) or 4,000 of 25, with their times and
// checksums; at worst it is 3.1 million nameless empty entries, which take
// libarchive about 270 MB (4 million, at 512 KiB, took 362 MB).
static const uint64_t k7zHeaderBytesBudget = 384u << 10;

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
    uint64_t decodeJpegBytes;  // kDecodeJpegBytesBudget
    uint64_t decodePngRowBytes; // kDecodePngRowBytesBudget
    uint64_t decodeReads;      // kDecodeReadsBudget
    uint32_t cpuSeconds;       // kRequestCpuSeconds
    uint32_t wallSeconds;      // kRequestWallSeconds
    uint64_t headerBytes;      // k7zHeaderBytesBudget
    uint64_t comicInfoBytes;   // kComicInfoBytesBudget
    uint64_t pageNameBytes;    // kPageNamesBudget
} Budgets;

// What every request of every surface runs with.
static const Budgets kBudgets = {
    kCoverBytesCeiling,  kRarSkipBudget,         kDecodeMemoryBudget, kDecodeScanBudget,
    kDecodeOutputBudget, kDecodePixelBudget, kDecodeJpegPixelBudget, kDecodeJpegBytesBudget,
    kDecodePngRowBytesBudget, kDecodeReadsBudget, kRequestCpuSeconds, kRequestWallSeconds,
    k7zHeaderBytesBudget, kComicInfoBytesBudget, kPageNamesBudget,
};

#endif
