#include "image/area_scale.h"

#include <string.h>

#include <new>

AreaAxis PlainAxis(uint32_t sourceCount, uint32_t targetCount)
{
    AreaAxis axis;
    axis.sourceCount = sourceCount;
    axis.step = 1;
    axis.extent = sourceCount;
    axis.targetCount = targetCount;
    return axis;
}

// Keeps every sum of an output pixel, up to extent x extent x 255, in 64 bits
// and a row's sums in 32; far beyond any picture (65500 x 16 at most).
static const uint64_t kLargestExtent = 1u << 24;

static int AxisIsSound(const AreaAxis &axis)
{
    if (axis.sourceCount == 0 || axis.targetCount == 0 || axis.step == 0 ||
        axis.extent > kLargestExtent)
        return 0;
    // Every source pixel covers something, and none covers more than an
    // output pixel: the extent ends inside the last source pixel, and step x
    // target stays within it.
    const uint64_t full = static_cast<uint64_t>(axis.sourceCount) * axis.step;
    return axis.extent <= full && axis.extent > full - axis.step &&
           static_cast<uint64_t>(axis.step) * axis.targetCount <= axis.extent;
}

// In units of 1 / targetCount of the axis, source pixel i covers [step x i x
// target, min(step x (i + 1), extent) x target) and output pixel j covers
// [j x extent, (j + 1) x extent).
static void MapAxis(const AreaAxis &axis, AreaSpan *spans)
{
    const uint64_t target = axis.targetCount, extent = axis.extent;
    for (uint32_t i = 0; i < axis.sourceCount; i++) {
        uint64_t end = static_cast<uint64_t>(axis.step) * (i + 1);
        if (end > extent)
            end = extent;
        const uint64_t low = static_cast<uint64_t>(axis.step) * i * target;
        const uint64_t high = end * target;
        const uint64_t j = low / extent;
        const uint64_t boundary = (j + 1) * extent;
        AreaSpan &span = spans[i];
        span.target = static_cast<uint32_t>(j);
        if (high <= boundary) {
            span.first = static_cast<uint32_t>(high - low);
            span.second = 0;
        } else {
            span.first = static_cast<uint32_t>(boundary - low);
            span.second = static_cast<uint32_t>(high - boundary);
        }
        span.closes = high >= boundary;
    }
}

int AreaScalerStart(AreaScaler *scaler, AreaAxis columns, AreaAxis rows, unsigned char *target)
{
    memset(scaler, 0, sizeof *scaler);
    if (!target || !AxisIsSound(columns) || !AxisIsSound(rows))
        return 0;
    scaler->columns = columns;
    scaler->rows = rows;
    scaler->target = target;
    scaler->divisor = columns.extent * rows.extent;
    const size_t samples = (static_cast<size_t>(columns.targetCount) + 1) * 3;
    scaler->columnSpans = new (std::nothrow) AreaSpan[columns.sourceCount];
    scaler->rowSpans = new (std::nothrow) AreaSpan[rows.sourceCount];
    scaler->rowSums = new (std::nothrow) uint32_t[samples];
    scaler->current = new (std::nothrow) uint64_t[samples]();
    scaler->next = new (std::nothrow) uint64_t[samples]();
    if (!scaler->columnSpans || !scaler->rowSpans || !scaler->rowSums || !scaler->current ||
        !scaler->next) {
        AreaScalerFree(scaler);
        return 0;
    }
    MapAxis(columns, scaler->columnSpans);
    MapAxis(rows, scaler->rowSpans);
    return 1;
}

void AreaScalerAddRow(AreaScaler *scaler, const unsigned char *rgbRow)
{
    if (scaler->sourceRow >= scaler->rows.sourceCount)
        return;
    const uint32_t width = scaler->columns.targetCount;
    uint32_t *sums = scaler->rowSums;
    memset(sums, 0, (static_cast<size_t>(width) + 1) * 3 * sizeof *sums);
    // An output pixel's weights add up to the extent, a sample is at most
    // 255: its sum stays below 2^32.
    const AreaSpan *span = scaler->columnSpans;
    for (uint32_t i = 0; i < scaler->columns.sourceCount; i++, span++, rgbRow += 3) {
        uint32_t *at = sums + static_cast<size_t>(span->target) * 3;
        at[0] += span->first * rgbRow[0];
        at[1] += span->first * rgbRow[1];
        at[2] += span->first * rgbRow[2];
        at[3] += span->second * rgbRow[0];
        at[4] += span->second * rgbRow[1];
        at[5] += span->second * rgbRow[2];
    }

    const AreaSpan &row = scaler->rowSpans[scaler->sourceRow++];
    const size_t samples = static_cast<size_t>(width) * 3;
    for (size_t k = 0; k < samples; k++) {
        scaler->current[k] += static_cast<uint64_t>(row.first) * sums[k];
        scaler->next[k] += static_cast<uint64_t>(row.second) * sums[k];
    }
    if (!row.closes)
        return;

    const uint64_t half = scaler->divisor / 2;
    unsigned char *out = scaler->target + samples * scaler->targetRow;
    for (size_t k = 0; k < samples; k++)
        out[k] = static_cast<unsigned char>((scaler->current[k] + half) / scaler->divisor);
    scaler->targetRow++;
    uint64_t *done = scaler->current;
    scaler->current = scaler->next;
    scaler->next = done;
    memset(scaler->next, 0, samples * sizeof *scaler->next);
}

int AreaScalerDone(const AreaScaler *scaler)
{
    return scaler->sourceRow == scaler->rows.sourceCount &&
           scaler->targetRow == scaler->rows.targetCount;
}

void AreaScalerFree(AreaScaler *scaler)
{
    delete[] scaler->columnSpans;
    delete[] scaler->rowSpans;
    delete[] scaler->rowSums;
    delete[] scaler->current;
    delete[] scaler->next;
    scaler->columnSpans = nullptr;
    scaler->rowSpans = nullptr;
    scaler->rowSums = nullptr;
    scaler->current = nullptr;
    scaler->next = nullptr;
}
