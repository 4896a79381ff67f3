// What the smooth decoders share: the fitted output with its area scaler, and
// the conversions of samples to RGB. Decoders read their picture row by row
// and hand each row to the scaler, so no picture is held whole unless its
// format needs it (an interlaced PNG, a GIF canvas, a WebP picture).
#ifndef FOLIOSCOPE_IMAGE_SMOOTH_OUTPUT_H
#define FOLIOSCOPE_IMAGE_SMOOTH_OUTPUT_H

#include <stdint.h>

#include "image/area_scale.h"
#include "image/picture.h"
#include "platform/budgets.h"

typedef struct SmoothOutput {
    uint32_t width, height;  // the fitted size
    RgbImage image;
    AreaScaler scaler;
    unsigned char *row;      // one source row as RGB, for decoders that convert
} SmoothOutput;

// Fits the picture into the box; 0 when the fitted image would pass the
// output budget.
int SmoothFit(SmoothOutput *output, uint32_t pictureWidth, uint32_t pictureHeight,
              uint32_t boxWidth, uint32_t boxHeight, const Budgets *budgets);

// Bytes SmoothStart will allocate for these axes (the image, the conversion
// row and the scaler), for decoders that count everything a decode holds
// against the memory budget before allocating any of it.
uint64_t SmoothBytes(AreaAxis columns, AreaAxis rows);

// Allocates the image, a conversion row of the columns' source count and the
// scaler over these axes (whose targets are the fitted size). 0 on failure,
// with nothing left to free.
int SmoothStart(SmoothOutput *output, AreaAxis columns, AreaAxis rows);

// 1 with the image in *picture when every row has been taken, else 0;
// everything else is freed either way.
int SmoothFinish(SmoothOutput *output, Picture *picture);

// Frees everything; for failure paths. Safe on a zeroed or finished output.
void SmoothDiscard(SmoothOutput *output);

void GrayToRgb(const unsigned char *gray, uint32_t count, unsigned char *rgb);
// Alpha composed over white, the page a transparent cover lies on.
void RgbaOverWhite(const unsigned char *rgba, uint32_t count, unsigned char *rgb);
// Photoshop writes CMYK inverted (0 is full ink) and marks it with its Adobe
// segment; other writers store ink amounts as they are.
void CmykToRgb(const unsigned char *cmyk, uint32_t count, int inverted, unsigned char *rgb);

#endif
