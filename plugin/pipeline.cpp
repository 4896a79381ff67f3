// The thumbnail pipeline. Everything made for a request belongs to that
// request: the temporary file is removed on every path, each pixel buffer is
// freed as soon as the next stage holds its copy.
#include "plugin/pipeline.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "image/jpeg_fitted.h"
#include "image/row_ops.h"

ThumbnailOutcome OutcomeOfCover(CoverResult found)
{
    if (found.kind == ArchiveNone)
        return ThumbnailNotArchive;
    switch (found.verdict) {
    case NoCover:
        return found.status == CoverUnreadable ? ThumbnailArchiveUnreadable : ThumbnailNoCover;
    case Unsupported:
        return ThumbnailMade;
    case Extracted:
        break;
    }
    switch (found.status) {
    case CoverComplete:
    case CoverCut:
        return ThumbnailMade;
    case CoverUnreadable:
        return ThumbnailCoverUnreadable;
    case CoverDamaged:
        return ThumbnailCoverDamaged;
    case CoverLocked:
        return ThumbnailCoverLocked;
    case CoverNotWritten:
        return ThumbnailCoverNotWritten;
    case CoverTooLarge:
        return ThumbnailCoverTooLarge;
    case CoverMissing:
        return ThumbnailCoverMissing;
    }
    return ThumbnailCoverDamaged;
}

UINT MakeTempFileName(char *buffer)
{
    enum { kDirectorySize = 246 };
    char directory[MAX_PATH];
    buffer[0] = '\0';
    DWORD length = GetTempPathA(kDirectorySize, directory);
    // 0 is failure; a larger answer is the size the path would have needed,
    // and the directory buffer was then left unwritten.
    if (length == 0 || length >= kDirectorySize)
        return 0;
    UINT unique = GetTempFileNameA(directory, "fsc", 0, buffer);
    if (unique == 0)
        buffer[0] = '\0';
    return unique;
}

// Clears only the read-only bit, so that a file extracted read-only can go.
static void MakeWritable(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(path, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
}

// The cover, decoded and laid out as bottom-up blue-green-red rows, or null
// with the reason in *outcome. Removes the temporary file on every path.
static unsigned char *DecodeCover(const ThumbnailRequest *request, const char *path,
                                  char *tempPath, uint32_t *width, uint32_t *height,
                                  int32_t *doubleSize, uint32_t *stride, ThumbnailOutcome *outcome)
{
    CoverResult found = {ArchiveNone, NoCover, CoverComplete};
    if (strlen(path) >= 3)
        found = ExtractCover(&request->cover, path, tempPath);
    *outcome = OutcomeOfCover(found);
    if (*outcome != ThumbnailMade) {
        // Nothing to decode: a cover whose bytes did not all arrive is not
        // shown as a picture that is partly grey.
        MakeWritable(tempPath);
        DeleteFileA(tempPath);
        return NULL;
    }
    const int errorImage = found.verdict == Unsupported;
    if (errorImage) {
        DeleteFileA(tempPath);
        const char *image = request->errorImage;
        if (!image || strlen(image) >= 512) {
            *outcome = ThumbnailErrorImageFailed;
            return NULL;
        }
        strcpy(tempPath, image);
    }

    RgbImage image = DecodeJpegFitted(tempPath, width, height, doubleSize, request->cover.budgets);
    MakeWritable(tempPath);
    if (!errorImage)
        DeleteFileA(tempPath);
    if (!image) {
        *outcome = errorImage ? ThumbnailErrorImageFailed : ThumbnailUndecodable;
        return NULL;
    }

    SwapRedBlue(image, *width, *height);
    unsigned char *rows = PadRowsToStride(image, *width, *height, stride);
    delete[] image;
    if (!rows) {
        *outcome = ThumbnailNoMemory;
        return NULL;
    }
    FlipRows(rows, *stride, *height);
    return rows;
}

// The halftone reduction of a bitmap to half its size, in the screen's own
// format, or null when a side would halve to nothing (the platform would
// hand out its shared 1 x 1 stock bitmap instead, which no caller may own).
// The source bitmap is deleted.
static HBITMAP HalveBitmap(HDC screen, HBITMAP source, uint32_t width, uint32_t height)
{
    uint32_t halfWidth = width / 2, halfHeight = height / 2;
    if (halfWidth == 0 || halfHeight == 0) {
        DeleteObject(source);
        return NULL;
    }
    HDC destinationDc = CreateCompatibleDC(screen);
    HDC sourceDc = CreateCompatibleDC(screen);
    HBITMAP half = CreateCompatibleBitmap(screen, (int)halfWidth, (int)halfHeight);

    HGDIOBJ previousSource = SelectObject(sourceDc, source);
    HGDIOBJ previousDestination = SelectObject(destinationDc, half);
    SetStretchBltMode(destinationDc, HALFTONE);
    POINT previousOrigin;
    SetBrushOrgEx(destinationDc, 0, 0, &previousOrigin);
    StretchBlt(destinationDc, 0, 0, (int)halfWidth, (int)halfHeight, sourceDc, 0, 0, (int)width,
               (int)height, SRCCOPY);
    SelectObject(destinationDc, previousDestination);
    SelectObject(sourceDc, previousSource);

    DeleteObject(source);
    DeleteDC(destinationDc);
    DeleteDC(sourceDc);
    return half;
}

Preview MakePreview(const ThumbnailRequest *request, const char *path)
{
    Preview preview = {NULL, ThumbnailMade};
    int32_t doubleSize = request->doubleSize ? 1 : 0;
    uint32_t boxWidth = request->width, boxHeight = request->height;
    if (doubleSize) {
        boxWidth <<= 1;
        boxHeight <<= 1;
    }
    // Nothing to read (a host that hands over no name), or nothing fits (a
    // side of 0, also a height whose doubling wraps to 0): no bitmap, and
    // no temporary file made for it.
    if (!path) {
        preview.outcome = ThumbnailNotArchive;
        return preview;
    }
    if (boxWidth == 0 || boxHeight == 0) {
        preview.outcome = ThumbnailTooThin;
        return preview;
    }

    // Room for the error image's path too, which replaces the name later.
    char tempPath[512];
    if (!MakeTempFileName(tempPath)) {
        // no name: nothing may be extracted to it or removed at it
        preview.outcome = ThumbnailNoTempFile;
        return preview;
    }

    uint32_t stride = 0;
    unsigned char *rows = DecodeCover(request, path, tempPath, &boxWidth, &boxHeight, &doubleSize,
                                      &stride, &preview.outcome);
    if (!rows)
        return preview;

    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);

    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = (LONG)boxWidth;
    info.bmiHeader.biHeight = (LONG)boxHeight;  // positive: bottom row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = stride * boxHeight;

    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap)
        memcpy(bits, rows, (size_t)stride * boxHeight);
    delete[] rows;
    if (!bitmap) {
        ReleaseDC(desktop, screen);
        preview.outcome = ThumbnailNoBitmap;
        return preview;
    }

    if (doubleSize)
        bitmap = HalveBitmap(screen, bitmap, boxWidth, boxHeight);
    ReleaseDC(desktop, screen);
    preview.bitmap = bitmap;
    if (!bitmap)
        preview.outcome = boxWidth < 2 || boxHeight < 2 ? ThumbnailTooThin : ThumbnailNoBitmap;
    return preview;
}
