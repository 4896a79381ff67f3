#include "cli/bitmap_file.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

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

static int StreamFailed(char *why, size_t whySize)
{
    snprintf(why, whySize, "%s", strerror(errno ? errno : EIO));
    return 0;
}

int WriteBmpStream(FILE *file, const BitmapPixels *pixels, char *why, size_t whySize)
{
    const BITMAPINFOHEADER &h = pixels->header;
    unsigned char head[14 + 40];
    memset(head, 0, sizeof head);
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, (uint32_t)(sizeof head + pixels->rows.size()));
    Put32(head + 10, (uint32_t)sizeof head);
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

    errno = 0;
    if (fwrite(head, 1, sizeof head, file) != sizeof head ||
        fwrite(pixels->rows.data(), 1, pixels->rows.size(), file) != pixels->rows.size())
        return StreamFailed(why, whySize);
    return 1;
}

// Where libpng's messages go instead of standard error: the command says in
// one line of its own why a file could not be written.
struct PngMessages {
    char *why;
    size_t whySize;
};

static void PngError(png_structp png, png_const_charp message)
{
    PngMessages *messages = (PngMessages *)png_get_error_ptr(png);
    // A failed write of the stream says more than libpng's "Write Error".
    if (errno != 0)
        snprintf(messages->why, messages->whySize, "%s", strerror(errno));
    else
        snprintf(messages->why, messages->whySize, "libpng: %s", message);
    png_longjmp(png, 1);
}

static void PngWarning(png_structp png, png_const_charp message)
{
    (void)png;
    (void)message;
}

// libpng reports fatal errors by a jump back to the setjmp below; nothing
// with a destructor lives between the two.
int WritePngStream(FILE *file, const BitmapPixels *pixels, char *why, size_t whySize)
{
    PngMessages messages = {why, whySize};
    snprintf(why, whySize, "libpng could not start");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, PngError, PngWarning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, NULL);
        return 0;
    }
    uint32_t width = (uint32_t)pixels->header.biWidth;
    uint32_t height = (uint32_t)pixels->header.biHeight;
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng's defaults try every filter on every row and deflate at zlib's
    // level 6, which took more instructions than decoding the cover at
    // 256 x 256. One filter (Sub) and run-length matches take about a fifth
    // of that for a file some 9% larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < height; y++) {
        // PNG runs top row first; the bitmap bottom row first.
        const unsigned char *row = pixels->rows.data() + (size_t)(height - 1 - y) * pixels->stride;
        png_write_row(png, row);
    }
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    why[0] = '\0';
    return 1;
}
