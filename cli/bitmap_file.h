// A bitmap handle's pixels written to an image file: BMP with the bitmap's
// own header and rows, or PNG through libpng.
#ifndef FOLIOSCOPE_CLI_BITMAP_FILE_H
#define FOLIOSCOPE_CLI_BITMAP_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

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

// The pixels as a BMP (the bitmap's own header and rows) or a PNG file, into
// a stream opened for writing. 1 when every byte was handed to the stream;
// otherwise 0, with the reason in why (one line, no line end). The caller
// closes the stream and checks that too.
int WriteBmpStream(FILE *file, const BitmapPixels *pixels, char *why, size_t whySize);
int WritePngStream(FILE *file, const BitmapPixels *pixels, char *why, size_t whySize);

#endif
