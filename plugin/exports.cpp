// The exports: two constant answers and the route into the pipeline.
#include "plugin/exports.h"

#include <string.h>

#include "plugin/pipeline.h"

static const char kDetectString[] = "ext=\"CBZ\" | ext=\"CBR\"";

// Copies text into a buffer of length bytes, cut to leave room for the
// terminator. A length of 0 or less leaves the buffer untouched.
static char *CopyBounded(char *buffer, const char *text, int length)
{
    if (length <= 0)
        return buffer;
    size_t textLength = strlen(text);
    size_t count = textLength < (size_t)length ? textLength : (size_t)length - 1;
    memcpy(buffer, text, count);
    buffer[count] = '\0';
    return buffer;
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
