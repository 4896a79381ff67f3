// The desktop thumbnailer's thumbnail of an archive: the same archives and
// cover order as the plugin, but PNG, GIF and WebP covers are decoded too,
// WebP pages count, and the cover is area-averaged into the box. The cover
// is read straight from the archive into the decoder: no temporary file.
#ifndef FOLIOSCOPE_DESKTOP_DESKTOP_THUMBNAIL_H
#define FOLIOSCOPE_DESKTOP_DESKTOP_THUMBNAIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "image/picture.h"
#include "plugin/pipeline.h"

// The desktop's request for a box: its cover rules, the budgets, and nothing
// told of damaged archives but the outcome.
ThumbnailRequest DesktopRequest(uint32_t width, uint32_t height);

// The cover of the archive, decoded into *picture fitted into the request's
// box; ThumbnailMade, or why there is no picture (and *picture is empty).
ThumbnailOutcome MakeDesktopThumbnail(const ThumbnailRequest *request, const char *archivePath,
                                      Picture *picture);

// A key and value written as a PNG text chunk.
typedef struct PngText {
    const char *key;
    const char *value;
} PngText;

// The image as an 8-bit RGB PNG on an open stream, its text chunks ahead of
// the pixels (where readers of the thumbnail cache look for them). 1 on
// success, otherwise 0 with the reason in why.
int WriteRgbPng(FILE *file, const Picture *image, const PngText *texts, int textCount,
                char *why, size_t whySize);

#endif
