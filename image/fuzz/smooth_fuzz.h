// What the smooth decoders' fuzz targets share: arbitrary bytes as a stream
// into one decoder, with the real budgets, into the desktop's large box, a
// few small and odd ones, and one larger than any picture (where the picture
// is taken unreduced, up to the output budget). A picture must fit its box
// and the budget, and is read whole; a failed decode must leave none.
#ifndef FOLIOSCOPE_IMAGE_FUZZ_SMOOTH_FUZZ_H
#define FOLIOSCOPE_IMAGE_FUZZ_SMOOTH_FUZZ_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "image/smooth_decode.h"
#include "platform/budgets.h"

typedef int (*SmoothDecoder)(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                             const Budgets *budgets, Picture *picture);

struct FuzzBytes {
    const uint8_t *data;
    size_t size, at;
};

// Hands out the bytes in pieces of a few sizes, as an archive's stream does.
inline size_t ReadFuzzBytes(void *context, void *buffer, size_t size)
{
    FuzzBytes *bytes = static_cast<FuzzBytes *>(context);
    size_t n = bytes->size - bytes->at;
    const size_t piece = 1 + bytes->at % 7919;
    if (n > size)
        n = size;
    if (n > piece)
        n = piece;
    memcpy(buffer, bytes->data + bytes->at, n);
    bytes->at += n;
    return n;
}

inline void FuzzSmoothDecoder(SmoothDecoder decode, const uint8_t *data, size_t size)
{
    const struct {
        uint32_t width, height;
    } boxes[] = {{256, 256}, {1, 1}, {37, 5}, {65535, 65535}};
    for (const auto &box : boxes) {
        FuzzBytes bytes = {data, size, 0};
        ImageSource source;
        ImageSourceStart(&source, ReadFuzzBytes, &bytes);
        Picture picture;
        memset(&picture, 0, sizeof picture);
        if (decode(&source, box.width, box.height, &kBudgets, &picture)) {
            if (!picture.pixels || picture.width == 0 || picture.height == 0 || picture.width > box.width ||
                picture.height > box.height || RgbImageBytes(picture.width, picture.height) > kDecodeOutputBudget)
                abort();
            // Read whole, so that AddressSanitizer sees an image smaller than
            // its size says.
            volatile unsigned char last = 0;
            for (size_t i = 0; i < RgbImageBytes(picture.width, picture.height); i++)
                last = picture.pixels[i];
            (void)last;
        } else if (picture.pixels) {
            abort();
        }
        FreePicture(&picture);
    }
}

#endif
