// The plugin's exported entry points, as the host file manager calls them.
#ifndef FOLIOSCOPE_PLUGIN_EXPORTS_H
#define FOLIOSCOPE_PLUGIN_EXPORTS_H

#include "platform/win32.h"

#ifdef __cplusplus
extern "C" {
#endif

// The plugin opens no viewer window: always null.
HWND WINAPI ListLoad(HWND parent, char *fileToLoad, int showFlags);

// Copies the detect expression ext="CBZ" | ext="CBR" into buffer.
char *WINAPI ListGetDetectString(char *buffer, int length);

// BuildPreviewBitmap(fileToLoad, width, height); the last two are not read.
HBITMAP WINAPI ListGetPreviewBitmap(char *fileToLoad, int width, int height,
                                    char *contentBuffer, int contentBufferLength);

#ifdef __cplusplus
}
#endif

#endif
