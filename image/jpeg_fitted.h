// Scaled JPEG decoding: a JPEG file decoded at full resolution, one row at a
// time, straight into an image that fits a box, by picking evenly spaced rows
// and columns (nearest samples, no filtering).
#ifndef FOLIOSCOPE_IMAGE_JPEG_FITTED_H
#define FOLIOSCOPE_IMAGE_JPEG_FITTED_H

#include <stddef.h>
#include <stdint.h>

#include "image/picture.h"
#include "platform/budgets.h"

// On entry *width x *height is the box; on success they hold the size of the
// returned image (both at least 1). A nonzero *doubleSize says the caller has
// doubled the box and will halve the result; the decoder clears it (and halves
// the box) when the image already fits the doubled box. Null on any failure;
// when the file cannot be opened the three values are untouched. Also null
// when the file would take the decoder past the budgets given (memory, scans,
// the data the library reads, and the size of the fitted image, which a huge
// box could otherwise push up) or the fitted image cannot be allocated.
RgbImage DecodeJpegFitted(const char *path, uint32_t *width, uint32_t *height,
                          int32_t *doubleSize, const Budgets *budgets);

#endif
