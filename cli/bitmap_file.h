// A bitmap handle's pixels written to an image file: BMP with the bitmap's
// own header and rows, or PNG through libpng.
#ifndef FOLIOSCOPE_CLI_BITMAP_FILE_H
#define FOLIOSCOPE_CLI_BITMAP_FILE_H

#include <stdint.h>

#include <vector>

#include "platform/win32.h"

// A 24-bit bitmap as the platform hands it out: its header and its rows,
// bottom row first, blue-green-red, each row padded to stride bytes.
struct BitmapPixels {
    BITMAPINFOHEADER header;
    uint32_t stride;
    std::vector<unsigned char> rows;
};

// 1 when the bitmap's pixels could be read as 24-bit rows.
int ReadBitmapPixels(HBITMAP bitmap, BitmapPixels *pixels);

// 1 when the whole file was written. A file that could not be completed is
// removed.
int WriteBmpFile(const char *path, const BitmapPixels *pixels);
int WritePngFile(const char *path, const BitmapPixels *pixels);

#endif
