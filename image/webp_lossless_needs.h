// What libwebp will hold to decode a lossless (VP8L) stream besides the
// picture itself, found before it is handed the stream. A lossless picture
// may name up to 65536 groups of prefix codes in its entropy image, and
// libwebp allocates and builds the tables of every group named before it
// decodes a pixel: 12 to 20 KiB a group, so that a 300 KB file of 1024 x
// 1024 pixels takes over 360 MB. No header says how many groups there are:
// the stream's transforms and entropy image, small images of their own, are
// decoded here (never the picture's pixels) to count them, as libwebp counts
// them.
#ifndef FOLIOSCOPE_IMAGE_WEBP_LOSSLESS_NEEDS_H
#define FOLIOSCOPE_IMAGE_WEBP_LOSSLESS_NEEDS_H

#include <stddef.h>
#include <stdint.h>

typedef struct WebpLosslessNeeds {
    uint64_t subImagePixels;  // pixels of the transform and entropy images, which libwebp keeps
    uint32_t groups;          // groups of prefix codes libwebp builds tables for
    uint32_t namedGroups;     // the largest group number named, plus one
    uint32_t cacheBits;       // the picture's colour cache, 0 for none
} WebpLosslessNeeds;

// The needs of a stream of a width x height picture: `data` starts where the
// transforms are read (after the 5-byte header of a VP8L chunk, or after the
// first byte of an ALPH chunk that holds lossless data). 0 when the stream is
// damaged before its picture's pixels, where libwebp would refuse it too.
int ReadWebpLosslessNeeds(const unsigned char *data, size_t size, uint32_t width, uint32_t height,
                          WebpLosslessNeeds *needs);

// Bytes libwebp holds for those needs: the tables of every group, the kept
// images and the colour cache (not the picture itself).
uint64_t WebpLosslessTableBytes(const WebpLosslessNeeds *needs);

#endif
