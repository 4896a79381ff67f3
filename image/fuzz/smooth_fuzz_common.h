// What the smooth decoders' fuzz targets share: arbitrary bytes as an
// ImageSource over memory, handed out in pieces of odd sizes as an archive's
// stream hands them out, and decoded with the real budgets into several
// boxes; a picture must fit its box and the output budget.
#ifndef FOLIOSCOPE_IMAGE_FUZZ_SMOOTH_FUZZ_COMMON_H
#define FOLIOSCOPE_IMAGE_FUZZ_SMOOTH_FUZZ_COMMON_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "image/smooth_decode.h"

namespace {

struct FuzzMemory {
    const uint8_t *data;
    size_t size, at;
};

size_t ReadFuzzMemory(void *context, void *buffer, size_t size)
{
    FuzzMemory *memory = static_cast<FuzzMemory *>(context);
    // At most 4093 bytes a call, so that reads cross the pieces.
    if (size > 4093)
        size = 4093;
    if (size > memory->size - memory->at)
        size = memory->size - memory->at;
    memcpy(buffer, memory->data + memory->at, size);
    memory->at += size;
    return size;
}

typedef int (*SmoothDecoder)(ImageSource *, uint32_t, uint32_t, const Budgets *, Picture *);

void FuzzSmoothDecoder(SmoothDecoder decode, const uint8_t *data, size_t size)
{
    static const uint32_t kBoxes[][2] = {{256, 256}, {1, 1}, {37, 5}, {65535, 65535}};
    for (const auto &box : kBoxes) {
        FuzzMemory memory = {data, size, 0};
        ImageSource source;
        ImageSourceStart(&source, ReadFuzzMemory, &memory);
        Picture picture;
        memset(&picture, 0, sizeof picture);
        if (decode(&source, box[0], box[1], &kBudgets, &picture)) {
            if (!picture.pixels || picture.width == 0 || picture.height == 0 || picture.width > box[0] ||
                picture.height > box[1] || RgbImageBytes(picture.width, picture.height) > kDecodeOutputBudget)
                abort();
            // Read whole, so that AddressSanitizer sees an image smaller than
            // its size says.
            volatile unsigned char last = 0;
            for (size_t i = 0; i < RgbImageBytes(picture.width, picture.height); i++)
                last = picture.pixels[i];
            (void)last;
            FreePicture(&picture);
        } else if (picture.pixels) {
            abort();
        }
    }
}

}  // namespace

#endif
