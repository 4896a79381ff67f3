/*
 * Reference checks for fitted decodes. The row and column each output pixel should come from are
 * worked out here by integer arithmetic, and each sampled pixel is compared with a full decode. A
 * cutter truncates a JPEG inside its longest scan.
 */
#include "tests/image/fitted_check.h"

#include <string.h>

void DecodeInto(Fitted &out, const std::string &path, uint32_t boxWidth, uint32_t boxHeight,
                int32_t doubleSize)
{
    // The box goes in through the fields that DecodeJpegFitted reads and rewrites, so after a
    // failure they still hold the box and the doubleSize that were given.
    out.width = boxWidth;
    out.height = boxHeight;
    out.doubleSize = doubleSize;
    out.pixels = DecodeJpegFitted(path.c_str(), &out.width, &out.height, &out.doubleSize, &kBudgets);
}

uint32_t ExpectedRow(uint32_t k, uint32_t sourceHeight, uint32_t fittedHeight)
{
    // Output row k comes from step/2 + k*step + floor(k*rest/fitted). For 480 rows into 72, step
    // is 6 and rest is 48, giving rows 3, 9 and 16. The 64-bit arithmetic keeps k*rest from
    // overflowing.
    const uint64_t step = sourceHeight / fittedHeight, rest = sourceHeight % fittedHeight;
    return static_cast<uint32_t>(step / 2 + k * step + k * rest / fittedHeight);
}

uint32_t ExpectedColumn(uint32_t j, uint32_t sourceWidth, uint32_t fittedWidth, bool gray)
{
    const uint64_t step = sourceWidth / fittedWidth, rest = sourceWidth % fittedWidth;
    // Colour columns are centred like rows, and gray columns start at the left. Fitting 400
    // columns into 200 gives 1, 3, 5 for colour and 0, 2, 4 for gray.
    return static_cast<uint32_t>((gray ? 0 : step / 2) + j * step + j * rest / fittedWidth);
}

std::vector<uint32_t> ExpectedColumns(const FullJpeg &full, uint32_t fittedWidth)
{
    std::vector<uint32_t> columns;
    for (uint32_t j = 0; j < fittedWidth; j++)
        columns.push_back(ExpectedColumn(j, full.width, fittedWidth, full.components == 1));
    return columns;
}

bool SamePixel(const Fitted &image, uint32_t j, uint32_t k, const FullJpeg &full, uint32_t column,
               uint32_t row)
{
    const unsigned char *got = image.pixel(j, k);
    const unsigned char *source = full.row(row) + static_cast<size_t>(column) * full.components;
    // The single gray sample must fill all three output channels.
    if (full.components == 1)
        return got[0] == source[0] && got[1] == source[0] && got[2] == source[0];
    return memcmp(got, source, 3) == 0;
}

std::string FirstMismatch(const Fitted &image, const FullJpeg &full)
{
    const std::vector<uint32_t> columns = ExpectedColumns(full, image.width);
    for (uint32_t k = 0; k < image.height; k++) {
        const uint32_t row = ExpectedRow(k, full.height, image.height);
        for (uint32_t j = 0; j < image.width; j++) {
            if (!SamePixel(image, j, k, full, columns[j], row))
                return "output (" + std::to_string(j) + ", " + std::to_string(k) +
                       ") differs from source (" + std::to_string(columns[j]) + ", " +
                       std::to_string(row) + ")";
        }
    }
    return "";
}

std::vector<unsigned char> CutInsideScan(const std::vector<unsigned char> &bytes)
{
    size_t bestStart = 0, bestLength = 0;
    size_t i = 2;  // past SOI
    while (i + 4 <= bytes.size() && bytes[i] == 0xFF) {
        const unsigned char marker = bytes[i + 1];
        if (marker == 0xD9)
            break;
        // Segment lengths are big-endian and count their own two bytes but not the marker's two,
        // hence the extra 2.
        const size_t segment = (static_cast<size_t>(bytes[i + 2]) << 8) | bytes[i + 3];
        i += 2 + segment;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker other than a stuffed
        // zero or a restart marker.
        const size_t start = i;
        // Stops at an 0xFF that is followed by anything other than a stuffed 0x00 or a restart
        // marker (0xD0 to 0xD7, matched by masking with 0xF8).
        while (i + 1 < bytes.size() &&
               !(bytes[i] == 0xFF && bytes[i + 1] != 0 && (bytes[i + 1] & 0xF8) != 0xD0))
            i++;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
    }
    // With fewer than 2 bytes of data, no cut can fall inside the scan.
    if (bestLength < 2)
        return {};
    // Keeps the bytes up to half of the scan's data: data starting at offset 600 and running 1000
    // bytes keeps the first 1100 bytes.
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + bestStart + bestLength / 2);
}
