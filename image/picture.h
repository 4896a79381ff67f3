// The image every decoder of ours hands back, and the one rule by which a
// picture is fitted into a box.
#ifndef FOLIOSCOPE_IMAGE_PICTURE_H
#define FOLIOSCOPE_IMAGE_PICTURE_H

#include <stddef.h>
#include <stdint.h>

// width x height pixels, 3 bytes each (R, G, B), rows top-down without
// padding. Allocated with new[]; the owner frees it with delete[].
typedef unsigned char *RgbImage;

typedef struct Picture {
    uint32_t width, height;
    RgbImage pixels;  // null when there is no picture
} Picture;

// Frees the pixels and leaves an empty picture.
void FreePicture(Picture *picture);

// The largest width x height that fits the box with the image's proportions,
// never larger than the image, each side at least 1 (a sliver of an image
// still gets a row or column).
void FitImageToBox(uint32_t imageWidth, uint32_t imageHeight, uint32_t boxWidth,
                   uint32_t boxHeight, uint32_t *fittedWidth, uint32_t *fittedHeight);

// Bytes of a width x height RgbImage, or 0 when either side is 0 or the size
// does not fit in size_t (possible on a 32-bit build for a large box).
size_t RgbImageBytes(uint32_t width, uint32_t height);

#endif
