// The desktop thumbnailer's thumbnail of an archive: the same archives and
// cover order as the plugin, but PNG, GIF and WebP covers are decoded too,
// WebP pages count, and the cover is area-averaged into the box.
#ifndef FOLIOSCOPE_DESKTOP_DESKTOP_THUMBNAIL_H
#define FOLIOSCOPE_DESKTOP_DESKTOP_THUMBNAIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "archive/cover_choice.h"
#include "image/picture.h"

extern const CoverRules kDesktopCoverRules;

enum DesktopOutcome {
    DesktopMade = 0,
    DesktopNotArchive,    // cannot be read, or neither zip nor RAR
    DesktopNoCover,       // no page inside
    DesktopUndecodable,   // the cover is damaged, of no known kind, or over a budget
};

// Extracts the cover of the archive into tempPath, a file the caller created
// and removes, and decodes it fitted into boxWidth x boxHeight.
DesktopOutcome MakeDesktopThumbnail(const char *archivePath, const char *tempPath,
                                    uint32_t boxWidth, uint32_t boxHeight, Picture *image);

// One line of text that says why, for an outcome other than DesktopMade.
const char *DescribeDesktopOutcome(DesktopOutcome outcome);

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
