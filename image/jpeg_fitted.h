// Scaled JPEG decoding: a JPEG file decoded at full resolution, one row at a
// time, straight into an image that fits a box, by picking evenly spaced rows
// and columns (nearest samples, no filtering).
#ifndef FOLIOSCOPE_IMAGE_JPEG_FITTED_H
#define FOLIOSCOPE_IMAGE_JPEG_FITTED_H

#include <stddef.h>
#include <stdint.h>

// width x height pixels, 3 bytes each (R, G, B), rows top-down without
// padding. Allocated with new[]; the caller frees it with delete[].
typedef unsigned char *RgbImage;

// On entry *width x *height is the box; on success they hold the size of the
// returned image (both at least 1). A nonzero *doubleSize says the caller has
// doubled the box and will halve the result; the decoder clears it (and halves
// the box) when the image already fits the doubled box. Null on any failure;
// when the file cannot be opened the three values are untouched. Also null
// when the file would take the decoder past its budgets (platform/budgets.h:
// memory, scans, and the size of the fitted image, which a huge box could
// otherwise push up) or the fitted image cannot be allocated.
RgbImage DecodeJpegFitted(const char *path, uint32_t *width, uint32_t *height,
                          int32_t *doubleSize);

// The largest width x height that fits the box with the image's proportions,
// never larger than the image, each side at least 1 (a sliver of an image
// still gets a row or column).
void FitImageToBox(uint32_t imageWidth, uint32_t imageHeight, uint32_t boxWidth,
                   uint32_t boxHeight, uint32_t *fittedWidth, uint32_t *fittedHeight);

// Bytes of a width x height RgbImage, or 0 when either side is 0 or the size
// does not fit in size_t (possible on a 32-bit build for a large box).
size_t RgbImageBytes(uint32_t width, uint32_t height);

#endif
