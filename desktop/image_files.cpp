/*
 * Turns thumbnail pixels into whole image files in memory. ReadBitmapPixels copies a Windows
 * bitmap out as 24-bit bottom-up rows, EncodeBmp puts BMP headers in front of those rows, and the
 * PngRows views let EncodePng write either a bitmap or a Picture as an RGB PNG through libpng. On
 * any failure EncodePng clears the output, so a caller gets a complete file or nothing.
 */
#include "desktop/image_files.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

// GetDIBits converts whatever format the bitmap holds into 24-bit BI_RGB rows through a screen
// device context. The read fails unless every row arrives.
int ReadBitmapPixels(HBITMAP bitmap, BitmapPixels *pixels)
{
    BITMAP shape;
    if (!bitmap || GetObjectA(bitmap, sizeof shape, &shape) != (int)sizeof shape)
        return 0;
    if (shape.bmWidth <= 0 || shape.bmHeight <= 0)
        return 0;

    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shape.bmWidth;
    info.bmiHeader.biHeight = shape.bmHeight;  // positive: bottom row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes: width 10 gives 30 bytes, rounded up to a stride
    // of 32.
    pixels->stride = ((uint32_t)shape.bmWidth * 3u + 3u) & ~3u;
    info.bmiHeader.biSizeImage = pixels->stride * (uint32_t)shape.bmHeight;
    pixels->rows.assign(info.bmiHeader.biSizeImage, 0);
    int lines = GetDIBits(screen, bitmap, 0, (UINT)shape.bmHeight, pixels->rows.data(), &info,
                          DIB_RGB_COLORS);
    ReleaseDC(desktop, screen);
    if (lines != shape.bmHeight)
        return 0;
    pixels->header = info.bmiHeader;
    return 1;
}

static void Put16(unsigned char *at, uint32_t value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

static void Put32(unsigned char *at, uint32_t value)
{
    Put16(at, value & 0xFFFFu);
    Put16(at + 2, value >> 16);
}

FileBytes EncodeBmp(const BitmapPixels *pixels)
{
    const BITMAPINFOHEADER &h = pixels->header;
    // A 14-byte file header plus a 40-byte info header, so the pixels start at offset 54; bytes 6
    // to 9 stay zero.
    const size_t headBytes = 14 + 40;
    FileBytes file(headBytes + pixels->rows.size(), 0);
    unsigned char *head = file.data();
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, (uint32_t)file.size());
    Put32(head + 10, (uint32_t)headBytes);
    unsigned char *info = head + 14;
    Put32(info + 0, h.biSize);
    Put32(info + 4, (uint32_t)h.biWidth);
    Put32(info + 8, (uint32_t)h.biHeight);
    Put16(info + 12, h.biPlanes);
    Put16(info + 14, h.biBitCount);
    Put32(info + 16, h.biCompression);
    Put32(info + 20, h.biSizeImage);
    Put32(info + 24, (uint32_t)h.biXPelsPerMeter);
    Put32(info + 28, (uint32_t)h.biYPelsPerMeter);
    Put32(info + 32, h.biClrUsed);
    Put32(info + 36, h.biClrImportant);
    if (!pixels->rows.empty())
        memcpy(head + headBytes, pixels->rows.data(), pixels->rows.size());
    return file;
}

PngRows PngRowsOfBitmap(const BitmapPixels *pixels)
{
    // Starts at the last stored row and steps backwards. With height 3 and stride 32, the rows are
    // read at bytes 64, 32 and 0. This needs a height of at least 1, which ReadBitmapPixels
    // ensures.
    const uint32_t height = (uint32_t)pixels->header.biHeight;
    // The bitmap runs bottom row first; PNG top row first.
    PngRows rows = {(uint32_t)pixels->header.biWidth, height,
                    pixels->rows.data() + (size_t)(height - 1) * pixels->stride,
                    -(ptrdiff_t)pixels->stride, 1};
    return rows;
}

PngRows PngRowsOfPicture(const Picture *picture)
{
    // A Picture's rows are packed RGB, three bytes a pixel, top row first.
    PngRows rows = {picture->width, picture->height, picture->pixels,
                    (ptrdiff_t)picture->width * 3, 0};
    return rows;
}

namespace {

struct PngTrap {
    char *why;
    size_t whySize;
};

// libpng's message becomes the reason, without a line of its own.
void PngFail(png_structp png, png_const_charp message)
{
    PngTrap *trap = static_cast<PngTrap *>(png_get_error_ptr(png));
    snprintf(trap->why, trap->whySize, "PNG encoding failed: %s", message);
    png_longjmp(png, 1);
}

// libpng's warnings are dropped, so only a fatal error reaches why.
void PngQuiet(png_structp, png_const_charp) {}

// Each block libpng produces is appended to the FileBytes given to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    FileBytes *out = static_cast<FileBytes *>(png_get_io_ptr(png));
    // No exception may unwind through libpng: a failure is its own error.
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void FlushNothing(png_structp) {}

// libpng's fatal errors jump back to the setjmp here, so this frame holds
// nothing that a jump could leave half-changed.
int WritePng(png_structp png, png_infop info, const PngRows *rows, png_text *chunks, int textCount,
             FileBytes *out)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_set_write_fn(png, out, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, rows->width, rows->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (textCount > 0)
        png_set_text(png, info, chunks, textCount);
    // libpng's defaults try every filter on every row and deflate at zlib's
    // level 6, which took more instructions than decoding the cover at
    // 256 x 256. One filter (Sub) and run-length matches take about a fifth
    // of that for a file some 9% larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    // Tells libpng the bitmap rows run blue, green, red, so it swaps them to RGB as each row is
    // written.
    if (rows->bgr)
        png_set_bgr(png);
    // step may be negative, which walks a bottom-up bitmap from its top row down through memory.
    for (uint32_t y = 0; y < rows->height; y++)
        png_write_row(png, rows->rows + (ptrdiff_t)y * rows->step);
    png_write_end(png, nullptr);
    return 1;
}

}  // namespace

int EncodePng(const PngRows *rows, const PngText *texts, int textCount, FileBytes *out, char *why,
              size_t whySize)
{
    PngTrap trap = {why, whySize};
    out->clear();
    // trap is the error pointer that PngFail reads. If the create fails, png is null and info is
    // never made.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trap, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(why, whySize, "out of memory");
        return 0;
    }
    // Each entry becomes an uncompressed text chunk pointing at the caller's strings, which must
    // stay alive until the call returns.
    std::vector<png_text> chunks(textCount > 0 ? textCount : 0);
    for (int i = 0; i < textCount; i++) {
        memset(&chunks[i], 0, sizeof chunks[i]);
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char *>(texts[i].key);
        chunks[i].text = const_cast<char *>(texts[i].value);
    }
    const int ok = WritePng(png, info, rows, chunks.data(), textCount, out);
    png_destroy_write_struct(&png, &info);
    // A failed write may already have appended part of a file; it is discarded so that out is
    // empty on failure.
    if (!ok)
        out->clear();
    return ok;
}
