// Smooth decoding for the desktop thumbnailer: a cover image of any kind a
// desktop user expects to see (JPEG, PNG, the first frame of a GIF, WebP)
// reduced into a box by exact area averaging, so that fine texture averages
// out instead of turning into speckle. The plugin keeps its own decoder.
//
// Each decode is bounded by the budgets of platform/budgets.h, whatever the
// file claims: libjpeg's own memory limit and a scan limit, a pixel budget
// for the formats that inflate every pixel, and canvases that must fit the
// memory budget before anything is allocated.
#ifndef FOLIOSCOPE_IMAGE_SMOOTH_DECODE_H
#define FOLIOSCOPE_IMAGE_SMOOTH_DECODE_H

#include <stdint.h>

#include "image/jpeg_fitted.h"

// What a file's first bytes say it holds.
enum SmoothImageFormat {
    SmoothUnknown = 0,
    SmoothJpeg = 1,
    SmoothPng = 2,
    SmoothGif = 3,
    SmoothWebp = 4,
};

SmoothImageFormat SniffImageFormat(const char *path);

// On entry *width x *height is the box; on success they hold the size of the
// returned image, the largest that fits the box with the picture's
// proportions, never larger than the picture. Null on any failure (the file
// cannot be read, is no image of a known kind, is damaged beyond use or
// exceeds a budget); the caller frees the image with delete[].
RgbImage DecodeImageSmooth(const char *path, uint32_t *width, uint32_t *height);

// The decoders by format. The JPEG one decodes at the smallest DCT scale
// whose image is at least `oversample` times the fitted size each way (or at
// full size), then averages; DecodeImageSmooth uses kJpegSmoothOversample.
RgbImage DecodeJpegSmooth(const char *path, uint32_t *width, uint32_t *height,
                          uint32_t oversample);
RgbImage DecodePngSmooth(const char *path, uint32_t *width, uint32_t *height);
RgbImage DecodeGifSmooth(const char *path, uint32_t *width, uint32_t *height);
RgbImage DecodeWebpSmooth(const char *path, uint32_t *width, uint32_t *height);

extern const uint32_t kJpegSmoothOversample;

#endif
