// The thumbnail as the bytes of an image file: BMP with a bitmap's own header
// and rows, or PNG through libpng, from a plugin bitmap or a desktop Picture.
// Every file is encoded whole in memory first, so that it reaches its
// destination in one write or not at all.
#ifndef FOLIOSCOPE_DESKTOP_IMAGE_FILES_H
#define FOLIOSCOPE_DESKTOP_IMAGE_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "image/picture.h"
#include "platform/win32.h"

typedef std::vector<unsigned char> FileBytes;

// A 24-bit bitmap as the platform hands it out: its header and its rows,
// bottom row first, blue-green-red, each row padded to stride bytes.
struct BitmapPixels {
    BITMAPINFOHEADER header;
    uint32_t stride;
    std::vector<unsigned char> rows;
};

// 1 when the bitmap's pixels could be read as 24-bit rows.
int ReadBitmapPixels(HBITMAP bitmap, BitmapPixels *pixels);

// The BMP file: the bitmap's own header and rows, as the plugin hands them
// to the file manager.
FileBytes EncodeBmp(const BitmapPixels *pixels);

// 8-bit RGB rows for PNG: `rows` points at the top row, each next row lies
// `step` bytes on (negative for a bitmap stored bottom row first), and bgr
// says the bytes of a pixel run blue, green, red.
typedef struct PngRows {
    uint32_t width, height;
    const unsigned char *rows;
    ptrdiff_t step;
    int bgr;
} PngRows;

PngRows PngRowsOfBitmap(const BitmapPixels *pixels);
PngRows PngRowsOfPicture(const Picture *picture);

// A key and value written as a PNG text chunk.
typedef struct PngText {
    const char *key;
    const char *value;
} PngText;

// The PNG file, its text chunks ahead of the pixels (where readers of the
// thumbnail cache look for them). 1 on success; otherwise 0 with libpng's
// reason in why (one line, no line end).
int EncodePng(const PngRows *rows, const PngText *texts, int textCount, FileBytes *out, char *why,
              size_t whySize);

#endif
