// The exports: two constant answers and the route into the pipeline.
#include "plugin/exports.h"

#include <string.h>

#include "platform/error_image.h"
#include "plugin/archive_reports.h"

static const char kDetectString[] = "ext=\"CBZ\" | ext=\"CBR\"";

// Copies text into a buffer of length bytes, cut to leave room for the
// terminator. A length of 0 or less, or no buffer at all, leaves it untouched.
static char *CopyBounded(char *buffer, const char *text, int length)
{
    if (!buffer || length <= 0)
        return buffer;
    size_t textLength = strlen(text);
    size_t count = textLength < (size_t)length ? textLength : (size_t)length - 1;
    memcpy(buffer, text, count);
    buffer[count] = '\0';
    return buffer;
}

ThumbnailRequest PluginRequest(int width, int height)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    ThumbnailRequest request;
    // The host's size is taken as unsigned, as the decoder and the halving do.
    request.width = (uint32_t)width;
    request.height = (uint32_t)height;
    request.doubleSize = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    request.errorImage = ErrorImagePath();
    request.cover.rules = &kPluginCoverRules;
    request.cover.budgets = &kBudgets;
    request.cover.reporter = &kPluginReporter;
    return request;
}

HBITMAP BuildPreviewBitmap(const char *path, int width, int height)
{
    const ThumbnailRequest request = PluginRequest(width, height);
    return MakePreview(&request, path).bitmap;
}

HWND WINAPI ListLoad(HWND parent, char *fileToLoad, int showFlags)
{
    (void)parent;
    (void)fileToLoad;
    (void)showFlags;
    return NULL;
}

char *WINAPI ListGetDetectString(char *buffer, int length)
{
    return CopyBounded(buffer, kDetectString, length);
}

HBITMAP WINAPI ListGetPreviewBitmap(char *fileToLoad, int width, int height, char *contentBuffer,
                                    int contentBufferLength)
{
    (void)contentBuffer;
    (void)contentBufferLength;
    return BuildPreviewBitmap(fileToLoad, width, height);
}
