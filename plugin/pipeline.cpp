// The thumbnail pipeline. Everything made for a request belongs to that
// request: the temporary file is removed on every path, each pixel buffer is
// freed as soon as the next stage holds its copy.
#include "plugin/pipeline.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "archive/rar_cover.h"
#include "archive/zip_cover.h"
#include "image/jpeg_fitted.h"
#include "image/row_ops.h"

// Shown in place of a PNG or GIF cover. Windows reads it from a fixed path;
// the Linux build names its installed copy instead, since that text would be
// a relative name there.
#ifndef FOLIOSCOPE_ERROR_IMAGE
#define FOLIOSCOPE_ERROR_IMAGE "c:\\folioscope_er.jpg"
#endif

static const char kErrorImagePath[] = FOLIOSCOPE_ERROR_IMAGE;
static_assert(sizeof kErrorImagePath <= 512, "the error image path must fit the temporary path buffer");

ArchiveKind SniffArchiveKind(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return ArchiveNone;
    int bytes[3];
    for (int i = 0; i < 3; i++) {
        int c = fgetc(file);
        bytes[i] = c == EOF ? 255 : c;
    }
    fclose(file);
    if (bytes[0] == 'P' && bytes[1] == 'K')
        return ArchiveZip;
    if (bytes[0] == 'R' && bytes[1] == 'a' && bytes[2] == 'r')
        return ArchiveRar;
    return ArchiveNone;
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
static unsigned char *DecodeCover(const char *path, char *tempPath, uint32_t *width,
                                  uint32_t *height, int32_t *doubleSize, uint32_t *stride,
                                  PreviewOutcome *outcome)
{
    ArchiveKind kind = strlen(path) < 3 ? ArchiveNone : SniffArchiveKind(path);
    CoverVerdict verdict = NoCover;
    if (kind == ArchiveZip)
        verdict = ExtractZipCover(path, tempPath);
    else if (kind == ArchiveRar)
        verdict = ExtractRarCover(path, tempPath);

    if (verdict == NoCover) {
        DeleteFileA(tempPath);
        *outcome = kind == ArchiveNone ? PreviewNotArchive : PreviewNoCover;
        return NULL;
    }
    if (verdict == Unsupported) {
        DeleteFileA(tempPath);
        strcpy(tempPath, kErrorImagePath);
    }

    RgbImage image = DecodeJpegFitted(tempPath, width, height, doubleSize, &kBudgets);
    MakeWritable(tempPath);
    if (verdict != Unsupported)
        DeleteFileA(tempPath);
    if (!image) {
        *outcome = verdict == Unsupported ? PreviewErrorImageFailed : PreviewUndecodable;
        return NULL;
    }

    SwapRedBlue(image, *width, *height);
    unsigned char *rows = PadRowsToStride(image, *width, *height, stride);
    delete[] image;
    if (!rows) {
        *outcome = PreviewNoMemory;
        return NULL;
    }
    FlipRows(rows, *stride, *height);
    return rows;
}

// The halftone reduction of a bitmap to half its size, in the screen's own
// format. The source bitmap is deleted.
static HBITMAP HalveBitmap(HDC screen, HBITMAP source, uint32_t width, uint32_t height)
{
    HDC destinationDc = CreateCompatibleDC(screen);
    HDC sourceDc = CreateCompatibleDC(screen);
    uint32_t halfWidth = width / 2, halfHeight = height / 2;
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

Preview MakePreview(const char *path, int width, int height)
{
    Preview preview = {NULL, PreviewMade};
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    int32_t doubleSize = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;

    uint32_t boxWidth = (uint32_t)width, boxHeight = (uint32_t)height;
    if (doubleSize) {
        boxWidth <<= 1;
        boxHeight <<= 1;
    }

    // Room for the error image's path too, which replaces the name later.
    char tempPath[512];
    if (!MakeTempFileName(tempPath)) {
        // no name: nothing may be extracted to it or removed at it
        preview.outcome = PreviewNoTempFile;
        return preview;
    }

    uint32_t stride = 0;
    unsigned char *rows = DecodeCover(path, tempPath, &boxWidth, &boxHeight, &doubleSize, &stride,
                                      &preview.outcome);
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
        preview.outcome = PreviewNoBitmap;
        return preview;
    }

    if (doubleSize)
        bitmap = HalveBitmap(screen, bitmap, boxWidth, boxHeight);
    ReleaseDC(desktop, screen);
    preview.bitmap = bitmap;
    if (!bitmap)
        preview.outcome = boxWidth < 2 || boxHeight < 2 ? PreviewTooThin : PreviewNoBitmap;
    return preview;
}

HBITMAP BuildPreviewBitmap(const char *path, int width, int height)
{
    return MakePreview(path, width, height).bitmap;
}
