// Exact area averaging: an image reduced to a smaller size, each output pixel
// the mean of the part of the source it covers, with source pixels cut by an
// output pixel's edge weighted by the part inside. Rows arrive one at a time,
// top-down, so the source is never held whole.
//
// A source pixel may stand for less than one pixel of the picture's own grid
// or for several: along each axis source pixel i covers [step * i,
// min(step * (i + 1), extent)) of a line `extent` long. A plain image has
// step 1 and extent = its size. A JPEG decoded at scale M/8 has step 8 and
// extent = its full size x M, so its last, partial block counts for what it
// covers of the picture and nothing more.
#ifndef FOLIOSCOPE_IMAGE_AREA_SCALE_H
#define FOLIOSCOPE_IMAGE_AREA_SCALE_H

#include <stdint.h>

typedef struct AreaAxis {
    uint32_t sourceCount;  // source pixels along the axis
    uint32_t step;         // what one source pixel covers
    uint64_t extent;       // what the whole line covers: sourceCount x step at most
    uint32_t targetCount;  // output pixels; target x step <= extent
} AreaAxis;

// The part of the source each source pixel gives to the output pixel it
// starts in (first) and to the next one (second): a source pixel never spans
// more than two output pixels, since none is larger than an output pixel.
typedef struct AreaSpan {
    uint32_t target;
    uint32_t first;
    uint32_t second;
    uint32_t closes;  // 1 when the source pixel reaches the end of its output pixel
} AreaSpan;

typedef struct AreaScaler {
    AreaAxis columns, rows;
    AreaSpan *columnSpans;   // one per source column
    AreaSpan *rowSpans;      // one per source row
    uint32_t *rowSums;       // the current source row reduced to output columns (+1 spare)
    uint64_t *current;       // the output row being gathered
    uint64_t *next;          // what the current source row gives the output row below
    uint64_t divisor;        // extent of columns x extent of rows
    uint32_t sourceRow;      // source rows taken so far
    uint32_t targetRow;      // output rows written so far
    unsigned char *target;   // RGB output, targetCount(columns) x targetCount(rows) x 3
} AreaScaler;

// A plain axis: sourceCount pixels reduced to targetCount.
AreaAxis PlainAxis(uint32_t sourceCount, uint32_t targetCount);

// 1 when the scaler is ready to take the rows of an image of those axes into
// target (which the caller owns); 0 when an axis is malformed (a target of 0,
// a target larger than the source, a step or extent that does not match) or
// memory runs out.
int AreaScalerStart(AreaScaler *scaler, AreaAxis columns, AreaAxis rows, unsigned char *target);

// Takes the next source row: sourceCount(columns) pixels, R G B each. Rows
// past the last are ignored.
void AreaScalerAddRow(AreaScaler *scaler, const unsigned char *rgbRow);

// 1 once every source row has been taken, so that every output row is written.
int AreaScalerDone(const AreaScaler *scaler);

void AreaScalerFree(AreaScaler *scaler);

#endif
