// Smooth decoding for the desktop thumbnailer: a cover image of any kind a
// desktop user expects to see (JPEG, PNG, the first frame of a GIF, WebP,
// AVIF, JPEG XL) reduced into a box by exact area averaging, so that fine
// texture averages out instead of turning into speckle. The plugin keeps its
// own decoder.
//
// Every decoder reads from an ImageSource, so a cover is decoded straight
// from the archive as it is inflated. Each decode is bounded by the budgets
// it is given, whatever the file claims: libjpeg's own memory limit and a
// scan limit, a pixel budget for the formats that inflate every pixel, and
// canvases that must fit the memory budget before anything is allocated.
#ifndef FOLIOSCOPE_IMAGE_SMOOTH_DECODE_H
#define FOLIOSCOPE_IMAGE_SMOOTH_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include "image/image_source.h"
#include "image/picture.h"
#include "platform/budgets.h"

// What a file's first bytes say it holds.
enum SmoothImageFormat {
    SmoothUnknown = 0,
    SmoothJpeg = 1,
    SmoothPng = 2,
    SmoothGif = 3,
    SmoothWebp = 4,
    SmoothAvif = 5,
    SmoothJxl = 6,
};

// Bytes of a file's start that tell its format: an AVIF file says so in the
// brands of its first box, which may list several.
enum { kSniffBytes = kImageSourceLookAhead };

// The format of the first `length` bytes of a file (kSniffBytes are enough).
SmoothImageFormat SniffImageFormat(const unsigned char *head, size_t length);

// Decodes the source's picture into *picture: the largest size that fits the
// box with the picture's proportions, never larger than the picture. 1 on
// success; 0 on any failure (no image of a known kind, damaged beyond use,
// or over a budget), with *picture left empty.
int DecodeImageSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                      const Budgets *budgets, Picture *picture);

// The decoders by format, as DecodeImageSmooth calls them. The JPEG one
// decodes at the smallest DCT scale whose image is at least `oversample`
// times the fitted size each way (or at full size), then averages;
// DecodeImageSmooth uses kJpegSmoothOversample.
int DecodeJpegSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     uint32_t oversample, const Budgets *budgets, Picture *picture);
int DecodePngSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture);
int DecodeGifSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture);
int DecodeWebpSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     const Budgets *budgets, Picture *picture);
int DecodeAvifSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     const Budgets *budgets, Picture *picture);
int DecodeJxlSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture);

extern const uint32_t kJpegSmoothOversample;

#endif
