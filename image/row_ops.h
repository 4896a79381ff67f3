// Pixel row operations that turn an RgbImage into the layout of a 24-bit
// bottom-up bitmap: blue-green-red, rows padded to 4 bytes, last row first.
#ifndef FOLIOSCOPE_IMAGE_ROW_OPS_H
#define FOLIOSCOPE_IMAGE_ROW_OPS_H

#include <stdint.h>

// Exchanges the first and third byte of every pixel. 0 for a null image.
int SwapRedBlue(unsigned char *image, uint32_t width, uint32_t height);

// New buffer of height rows of *stride bytes (width x 3 rounded up to a
// multiple of 4; the padding bytes are zero), allocated with new[]. Null, and
// *stride untouched, for a null image, a stride beyond 32 bits, or when
// memory runs out.
unsigned char *PadRowsToStride(const unsigned char *image, uint32_t width, uint32_t height,
                               uint32_t *stride);

// Reverses the order of the rows in place. 0 for a null buffer or when no
// temporary row can be had (the buffer is then unchanged).
int FlipRows(unsigned char *buffer, uint32_t stride, uint32_t height);

#endif
