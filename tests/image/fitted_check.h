// What the image tests check a fitted decode against: the row and column
// selection worked out independently, and every sampled pixel compared with
// a full default decode of the same file.
#ifndef FOLIOSCOPE_TESTS_IMAGE_FITTED_CHECK_H
#define FOLIOSCOPE_TESTS_IMAGE_FITTED_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "image/jpeg_fitted.h"
#include "tests/support/test_jpeg.h"

// One call of DecodeJpegFitted and what it returned; frees the image.
struct Fitted {
    RgbImage pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t doubleSize = 0;

    Fitted() = default;
    Fitted(const Fitted &) = delete;
    Fitted &operator=(const Fitted &) = delete;
    ~Fitted() { delete[] pixels; }
    const unsigned char *pixel(uint32_t x, uint32_t y) const
    {
        return pixels + (static_cast<size_t>(y) * width + x) * 3;
    }
};

void DecodeInto(Fitted &out, const std::string &path, uint32_t boxWidth, uint32_t boxHeight,
                int32_t doubleSize = 0);

// Where output row k and column j should come from.
uint32_t ExpectedRow(uint32_t k, uint32_t sourceHeight, uint32_t fittedHeight);
uint32_t ExpectedColumn(uint32_t j, uint32_t sourceWidth, uint32_t fittedWidth, bool gray);
std::vector<uint32_t> ExpectedColumns(const FullJpeg &full, uint32_t fittedWidth);

// Output pixel (j, k) equals the full decode's pixel (column, row).
bool SamePixel(const Fitted &image, uint32_t j, uint32_t k, const FullJpeg &full, uint32_t column,
               uint32_t row);

// "" when every output pixel equals its source pixel in the full decode,
// otherwise where the first one differs.
std::string FirstMismatch(const Fitted &image, const FullJpeg &full);

// The file cut in the middle of the entropy-coded data of its longest scan
// (for a progressive file that is a later scan, past the first complete one);
// empty when it has no such scan.
std::vector<unsigned char> CutInsideScan(const std::vector<unsigned char> &bytes);

#endif
