// PNG, GIF and WebP files written byte by byte, for decoder inputs that no
// encoder makes cheaply: pictures of any size whose data costs nothing to
// build but everything to decode, built in milliseconds.
//
//   ForgedLosslessWebp(8192, 8191)        // 33 bytes, one colour
//   ForgedPng(8192, 8192, 16, 6, 4)       // 512 MiB of Paeth-filtered rows
//   JoinForgedGif(ForgedGif(64, 64, false), 1000)  // 680,000 clear codes
#ifndef FOLIOSCOPE_TESTS_SUPPORT_FORGED_IMAGES_H
#define FOLIOSCOPE_TESTS_SUPPORT_FORGED_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

// A lossless WebP (RIFF, VP8L) whose every pixel is opaque gray, coded in no
// bits at all: about 40 bytes at any size up to 16384 x 16384.
std::vector<unsigned char> ForgedLosslessWebp(uint32_t width, uint32_t height);

// The same picture coded with an entropy image (precision 2: a group of
// codes for each 4 x 4 block) that names a group of its own for each block,
// up to `groups` (at most 65536). libwebp builds the tables of every group
// named before it decodes a pixel: about 5 KiB each, in a file of about 5
// bytes a group.
std::vector<unsigned char> ForgedLosslessWebpGroups(uint32_t width, uint32_t height, uint32_t groups);

// An animation (VP8X, ANIM, one ANMF) on a canvas of the given size, its
// first frame the given still WebP file's image chunks placed at (left,
// top), which must be even.
std::vector<unsigned char> ForgedAnimatedWebp(uint32_t canvasWidth, uint32_t canvasHeight,
                                              uint32_t left, uint32_t top,
                                              const std::vector<unsigned char> &stillFrame);

// The image chunks of a still WebP file (what follows its RIFF header, VP8X
// left out), and a WebP of size claimed by VP8X and its image chunk both.
std::vector<unsigned char> WebpImageChunks(const std::vector<unsigned char> &still);

// A PNG of zero samples: colour type and bit depth as the IHDR field says,
// every row with the given filter byte (4 is Paeth), deflated by blocks
// repeated row after row.
std::vector<unsigned char> ForgedPng(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                     int filter);

// The bytes of a PNG chunk with its length and CRC.
std::vector<unsigned char> PngChunkBytes(const char *type, const std::vector<unsigned char> &data);

// A GIF of one frame filling its screen (four colours, LZW code size 2)
// whose data is one sub-block of 255 bytes repeated: 680 clear codes and no
// pixel, or 340 pixels each after a clear code of its own, the most clear
// codes a frame may hold. With the head, `blocks` of the block and the tail
// (the data's end and the trailer), the file.
struct ForgedGifParts {
    std::string head, block, tail;
};
ForgedGifParts ForgedGif(uint32_t width, uint32_t height, bool pixelAfterEachClear);
std::vector<unsigned char> JoinForgedGif(const ForgedGifParts &parts, uint64_t blocks);

#endif
