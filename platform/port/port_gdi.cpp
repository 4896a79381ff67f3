// Drawing calls of the port. Bitmaps are plain memory in the layout of a
// 24-bit bottom-up DIB (blue-green-red, rows padded to 4 bytes, last row
// first), and so is the "screen": compatible bitmaps are 24-bit too. A
// drawing context is a record holding the bitmap selected into it.
//
// What the port does where Windows leaves room:
//   - CreateCompatibleBitmap with a width or height of 0 or less returns
//     null (Windows would hand out a 1 x 1 monochrome bitmap).
//   - CreateDIBSection takes only 24-bit BI_RGB headers with a positive
//     height; GetDIBits delivers only that format.
//   - Every stretch mode is an area average: each destination pixel is the
//     mean of the source area that it covers, fractional coverage included.
//     That is what HALFTONE does when shrinking; the others are not needed.
//   - Selecting null into a context deselects its bitmap.
//   - DeleteObject refuses a bitmap that is still selected, as Windows does.
#include "platform/port/port_win32.h"

#include <stdlib.h>
#include <string.h>

#include <new>

struct PortWindow {
    int unused;
};

struct PortBitmap {
    LONG width;
    LONG height;
    LONG stride;
    unsigned char *bits;  // height rows of stride bytes, bottom row first
    HDC selectedInto;
    int isDibSection;
};

struct PortDc {
    HBITMAP selected;
    int stretchMode;
    POINT brushOrigin;
};

static PortWindow g_desktop;

HWND GetDesktopWindow(void) { return &g_desktop; }

static HDC NewDc(void)
{
    PortDc *dc = new (std::nothrow) PortDc();
    if (dc)
        dc->stretchMode = 1;  // BLACKONWHITE, the Windows default
    return dc;
}

static void Deselect(HDC dc)
{
    if (dc->selected) {
        dc->selected->selectedInto = NULL;
        dc->selected = NULL;
    }
}

HDC GetDC(HWND window)
{
    (void)window;
    return NewDc();
}

int ReleaseDC(HWND window, HDC dc)
{
    (void)window;
    if (!dc)
        return 0;
    Deselect(dc);
    delete dc;
    return 1;
}

HDC CreateCompatibleDC(HDC dc)
{
    (void)dc;
    return NewDc();
}

BOOL DeleteDC(HDC dc) { return ReleaseDC(NULL, dc); }

static LONG StrideOf(LONG width) { return (LONG)((((uint32_t)width * 3u) + 3u) & ~3u); }

static HBITMAP NewBitmap(LONG width, LONG height, int isDibSection)
{
    // Sizes beyond 2 GiB of pixels are refused rather than wrapped.
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF / 3)
        return NULL;
    size_t stride = (size_t)StrideOf(width);
    if ((size_t)height > (size_t)0x7FFFFFFF / stride)
        return NULL;
    PortBitmap *bitmap = new (std::nothrow) PortBitmap();
    if (!bitmap)
        return NULL;
    bitmap->bits = (unsigned char *)calloc((size_t)height, stride);
    if (!bitmap->bits) {
        delete bitmap;
        return NULL;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = (LONG)stride;
    bitmap->isDibSection = isDibSection;
    return bitmap;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits,
                         HANDLE section, DWORD offset)
{
    (void)dc;
    (void)offset;
    if (bits)
        *bits = NULL;
    if (!info || usage != DIB_RGB_COLORS || section)
        return NULL;
    const BITMAPINFOHEADER *header = &info->bmiHeader;
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biPlanes != 1 ||
        header->biBitCount != 24 || header->biCompression != BI_RGB)
        return NULL;
    HBITMAP bitmap = NewBitmap(header->biWidth, header->biHeight, 1);
    if (bitmap && bits)
        *bits = bitmap->bits;
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    if (!dc)
        return NULL;
    return NewBitmap(width, height, 0);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc)
        return NULL;
    HBITMAP bitmap = (HBITMAP)object;
    if (bitmap && bitmap->selectedInto && bitmap->selectedInto != dc)
        return NULL;  // a bitmap is selected into one context at a time
    HBITMAP previous = dc->selected;
    Deselect(dc);
    if (bitmap) {
        bitmap->selectedInto = dc;
        dc->selected = bitmap;
    }
    return previous;
}

BOOL DeleteObject(HGDIOBJ object)
{
    HBITMAP bitmap = (HBITMAP)object;
    if (!bitmap || bitmap->selectedInto)
        return FALSE;
    free(bitmap->bits);
    delete bitmap;
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    if (!dc || mode < 1 || mode > HALFTONE)
        return 0;
    int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *previous)
{
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->brushOrigin;
    dc->brushOrigin.x = x;
    dc->brushOrigin.y = y;
    return TRUE;
}

static int RectInside(const PortBitmap *bitmap, int x, int y, int width, int height)
{
    return x >= 0 && y >= 0 && width > 0 && height > 0 && (int64_t)x + width <= bitmap->width &&
           (int64_t)y + height <= bitmap->height;
}

// Pixel (x, y), counted from the top left, of a bottom-up bitmap.
static unsigned char *PixelAt(const PortBitmap *bitmap, int64_t x, int64_t y)
{
    return bitmap->bits + (size_t)(bitmap->height - 1 - y) * (size_t)bitmap->stride + (size_t)x * 3;
}

// Source pixel i spans [i * destCount, (i + 1) * destCount) and destination
// pixel d spans [d * sourceCount, (d + 1) * sourceCount): both axes measured
// in the same integer units, so coverage is exact.
struct Span {
    int64_t first;  // first source pixel touched
    int64_t last;   // last source pixel touched
};

static Span SpanOf(int64_t d, int64_t sourceCount, int64_t destCount)
{
    int64_t begin = d * sourceCount, end = (d + 1) * sourceCount;
    Span span = {begin / destCount, (end - 1) / destCount};
    return span;
}

static int64_t Coverage(int64_t i, int64_t d, int64_t sourceCount, int64_t destCount)
{
    int64_t begin = d * sourceCount, end = (d + 1) * sourceCount;
    int64_t pixelBegin = i * destCount, pixelEnd = (i + 1) * destCount;
    int64_t lo = begin > pixelBegin ? begin : pixelBegin;
    int64_t hi = end < pixelEnd ? end : pixelEnd;
    return hi > lo ? hi - lo : 0;
}

// The coverages of one axis, worked out once for all the rows or columns:
// destination pixel d takes source pixels pixel[k] with weight[k] for k from
// start[d] to start[d + 1] - 1. A destination pixel touches at most one
// source pixel more than it contains whole, so sourceCount + destCount taps
// are enough.
struct AxisTaps {
    int64_t *start;
    int64_t *pixel;
    uint64_t *weight;
};

static void FreeAxisTaps(AxisTaps *taps)
{
    free(taps->start);
    free(taps->pixel);
    free(taps->weight);
}

static int MakeAxisTaps(int64_t sourceCount, int64_t destCount, AxisTaps *taps)
{
    size_t most = (size_t)(sourceCount + destCount);
    taps->start = (int64_t *)malloc((size_t)(destCount + 1) * sizeof *taps->start);
    taps->pixel = (int64_t *)malloc(most * sizeof *taps->pixel);
    taps->weight = (uint64_t *)malloc(most * sizeof *taps->weight);
    if (!taps->start || !taps->pixel || !taps->weight) {
        FreeAxisTaps(taps);
        return 0;
    }
    int64_t k = 0;
    for (int64_t d = 0; d < destCount; d++) {
        taps->start[d] = k;
        Span span = SpanOf(d, sourceCount, destCount);
        for (int64_t i = span.first; i <= span.last; i++) {
            taps->pixel[k] = i;
            taps->weight[k] = (uint64_t)Coverage(i, d, sourceCount, destCount);
            k++;
        }
    }
    taps->start[destCount] = k;
    return 1;
}

// Exactly half each way: every destination pixel is the mean of a 2 x 2
// block, each pixel weighing a quarter, which is the general sum below with
// the common factor taken out.
static void HalveExactly(const PortBitmap *from, int xSource, int ySource, PortBitmap *to,
                         int xDest, int yDest, int64_t dw, int64_t dh)
{
    for (int64_t dy = 0; dy < dh; dy++) {
        const unsigned char *upper = PixelAt(from, xSource, ySource + 2 * dy);
        const unsigned char *lower = PixelAt(from, xSource, ySource + 2 * dy + 1);
        unsigned char *q = PixelAt(to, xDest, yDest + dy);
        for (int64_t dx = 0; dx < dw; dx++, upper += 6, lower += 6, q += 3)
            for (int c = 0; c < 3; c++)
                q[c] = (unsigned char)((upper[c] + upper[c + 3] + lower[c] + lower[c + 3] + 2) >> 2);
    }
}

BOOL StretchBlt(HDC destination, int xDest, int yDest, int widthDest, int heightDest,
                HDC source, int xSource, int ySource, int widthSource, int heightSource,
                DWORD rop)
{
    if (!destination || !source || !destination->selected || !source->selected || rop != SRCCOPY)
        return FALSE;
    const PortBitmap *from = source->selected;
    PortBitmap *to = destination->selected;
    if (!RectInside(from, xSource, ySource, widthSource, heightSource) ||
        !RectInside(to, xDest, yDest, widthDest, heightDest))
        return FALSE;
    if (from == to)
        return FALSE;

    const int64_t sw = widthSource, sh = heightSource, dw = widthDest, dh = heightDest;
    if (sw == 2 * dw && sh == 2 * dh) {
        HalveExactly(from, xSource, ySource, to, xDest, yDest, dw, dh);
        return TRUE;
    }

    // Each destination row sums its source rows, weighed, into one row of
    // sums; the per-column taps are the same for every row.
    AxisTaps columns, rows;
    if (!MakeAxisTaps(sw, dw, &columns))
        return FALSE;
    if (!MakeAxisTaps(sh, dh, &rows)) {
        FreeAxisTaps(&columns);
        return FALSE;
    }
    uint64_t *sums = (uint64_t *)malloc((size_t)dw * 3 * sizeof *sums);
    if (!sums) {
        FreeAxisTaps(&columns);
        FreeAxisTaps(&rows);
        return FALSE;
    }
    const uint64_t area = (uint64_t)sw * (uint64_t)sh;
    for (int64_t dy = 0; dy < dh; dy++) {
        memset(sums, 0, (size_t)dw * 3 * sizeof *sums);
        for (int64_t ky = rows.start[dy]; ky < rows.start[dy + 1]; ky++) {
            const uint64_t wy = rows.weight[ky];
            const unsigned char *line = PixelAt(from, xSource, ySource + rows.pixel[ky]);
            uint64_t *sum = sums;
            for (int64_t dx = 0; dx < dw; dx++, sum += 3) {
                for (int64_t kx = columns.start[dx]; kx < columns.start[dx + 1]; kx++) {
                    const uint64_t w = wy * columns.weight[kx];
                    const unsigned char *p = line + columns.pixel[kx] * 3;
                    sum[0] += w * p[0];
                    sum[1] += w * p[1];
                    sum[2] += w * p[2];
                }
            }
        }
        unsigned char *q = PixelAt(to, xDest, yDest + dy);
        for (int64_t i = 0; i < dw * 3; i++)
            q[i] = (unsigned char)((sums[i] + area / 2) / area);
    }
    free(sums);
    FreeAxisTaps(&columns);
    FreeAxisTaps(&rows);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void *buffer)
{
    HBITMAP bitmap = (HBITMAP)object;
    if (!bitmap)
        return 0;
    if (!buffer)
        return (int)sizeof(BITMAP);
    if (size < (int)sizeof(BITMAP))
        return 0;
    BITMAP info;
    memset(&info, 0, sizeof info);
    info.bmWidth = bitmap->width;
    info.bmHeight = bitmap->height;
    info.bmWidthBytes = bitmap->stride;
    info.bmPlanes = 1;
    info.bmBitsPixel = 24;
    info.bmBits = bitmap->isDibSection ? bitmap->bits : NULL;  // as Windows does
    memcpy(buffer, &info, sizeof info);
    return (int)sizeof(BITMAP);
}

// With bits null, fills the header with the bitmap's size and format.
// Otherwise copies lines rows from row start (counted from the bottom) in the
// bitmap's own layout, and returns how many were copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFO *info,
              UINT usage)
{
    if (!dc || !bitmap || !info || usage != DIB_RGB_COLORS)
        return 0;
    BITMAPINFOHEADER *header = &info->bmiHeader;
    if (header->biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    if (!bits) {
        header->biWidth = bitmap->width;
        header->biHeight = bitmap->height;
        header->biPlanes = 1;
        header->biBitCount = 24;
        header->biCompression = BI_RGB;
        header->biSizeImage = (DWORD)bitmap->stride * (DWORD)bitmap->height;
        header->biXPelsPerMeter = header->biYPelsPerMeter = 0;
        header->biClrUsed = header->biClrImportant = 0;
        return 1;
    }
    if (header->biWidth != bitmap->width || header->biHeight <= 0 || header->biBitCount != 24 ||
        header->biCompression != BI_RGB)
        return 0;
    if (start >= (UINT)bitmap->height)
        return 0;
    UINT available = (UINT)bitmap->height - start;
    if (lines > available)
        lines = available;
    memcpy(bits, bitmap->bits + (size_t)start * (size_t)bitmap->stride,
           (size_t)lines * (size_t)bitmap->stride);
    return (int)lines;
}
