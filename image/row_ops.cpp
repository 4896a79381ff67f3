#include "image/row_ops.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>

int SwapRedBlue(unsigned char *image, uint32_t width, uint32_t height)
{
    if (!image)
        return 0;
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < pixels; i++) {
        unsigned char *p = image + i * 3;
        unsigned char red = p[0];
        p[0] = p[2];
        p[2] = red;
    }
    return 1;
}

unsigned char *PadRowsToStride(const unsigned char *image, uint32_t width, uint32_t height,
                               uint32_t *stride)
{
    if (!image)
        return nullptr;
    // Formed in 64 bits: on a 32-bit build the row size or the whole buffer
    // can pass 4 GiB for a very wide image, and a wrapped size would be
    // allocated short and then overrun.
    const uint64_t rowBytes = (((static_cast<uint64_t>(width) * 24 + 31) >> 5) << 2);
    if (rowBytes > UINT32_MAX || (height != 0 && rowBytes > SIZE_MAX / height))
        return nullptr;
    const size_t padded = static_cast<size_t>(rowBytes);
    unsigned char *buffer = new (std::nothrow) unsigned char[padded * height];
    if (!buffer)
        return nullptr;
    const size_t pixelBytes = static_cast<size_t>(width) * 3;
    for (uint32_t i = 0; i < height; i++) {
        unsigned char *row = buffer + i * padded;
        memcpy(row, image + i * pixelBytes, pixelBytes);
        memset(row + pixelBytes, 0, padded - pixelBytes);
    }
    *stride = static_cast<uint32_t>(padded);
    return buffer;
}

int FlipRows(unsigned char *buffer, uint32_t stride, uint32_t height)
{
    if (!buffer)
        return 0;
    unsigned char *spare = new (std::nothrow) unsigned char[stride];
    if (!spare)
        return 0;
    // The middle row of an odd height stays where it is.
    for (uint32_t i = 0; i < height / 2; i++) {
        unsigned char *top = buffer + static_cast<size_t>(i) * stride;
        unsigned char *bottom = buffer + static_cast<size_t>(height - 1 - i) * stride;
        memcpy(spare, top, stride);
        memcpy(top, bottom, stride);
        memcpy(bottom, spare, stride);
    }
    delete[] spare;
    return 1;
}
