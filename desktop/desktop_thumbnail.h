// The desktop thumbnailer's thumbnail of an archive: the same archives and
// cover order as the plugin, but PNG, GIF and WebP covers are decoded too,
// WebP pages count, and the cover is area-averaged into the box. The cover
// is read straight from the archive into the decoder: no temporary file.
#ifndef FOLIOSCOPE_DESKTOP_DESKTOP_THUMBNAIL_H
#define FOLIOSCOPE_DESKTOP_DESKTOP_THUMBNAIL_H

#include <stddef.h>
#include <stdint.h>

#include "image/picture.h"
#include "plugin/pipeline.h"

// The desktop's request for a box: its cover rules, the budgets, and nothing
// told of damaged archives but the outcome.
ThumbnailRequest DesktopRequest(uint32_t width, uint32_t height);

// The cover of the archive, decoded into *picture fitted into the request's
// box; ThumbnailMade, or why there is no picture (and *picture is empty).
ThumbnailOutcome MakeDesktopThumbnail(const ThumbnailRequest *request, const char *archivePath,
                                      Picture *picture);

#endif
