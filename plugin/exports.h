// The plugin's exported entry points, as the host file manager calls them.
#ifndef FOLIOSCOPE_PLUGIN_EXPORTS_H
#define FOLIOSCOPE_PLUGIN_EXPORTS_H

#include "plugin/pipeline.h"
#include "platform/win32.h"

// The request the plugin makes for a box of width x height, from the
// platform: on NT-family systems the decode at twice the box and its
// halving; the error image where the plugin reads it; the plugin's cover
// rules, the budgets, and damaged RAR archives shown in message boxes.
ThumbnailRequest PluginRequest(int width, int height);

// MakePreview under PluginRequest: the cover of the archive at path fitted
// into width x height, or null. The bitmap belongs to the caller.
HBITMAP BuildPreviewBitmap(const char *path, int width, int height);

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
