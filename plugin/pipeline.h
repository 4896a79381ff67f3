// The thumbnail pipeline: from an archive's path and a request to a bitmap of
// its cover, through the cover core (sniffing, the cover's extraction to a
// temporary file), scaled decoding and the platform's bitmap services.
#ifndef FOLIOSCOPE_PLUGIN_PIPELINE_H
#define FOLIOSCOPE_PLUGIN_PIPELINE_H

#include <stdint.h>

#include "archive/cover.h"
#include "platform/win32.h"

// What one thumbnail is made under. Every surface fills one: the plugin's
// exports from the platform (see plugin/exports.h), the command from its
// options. Nothing of it is kept between requests.
typedef struct ThumbnailRequest {
    uint32_t width, height;  // the box
    int doubleSize;          // decode into twice the box, then halve by halftone stretching
    const char *errorImage;  // a JPEG shown in place of a cover the rules do not hand out; null: none
    CoverPolicy cover;       // which archives and pages, the budgets, who is told of damage
} ThumbnailRequest;

// What became of a request, the same on every surface.
enum ThumbnailOutcome {
    ThumbnailMade = 0,
    ThumbnailNoTempFile,        // no temporary file could be created
    ThumbnailNotArchive,        // not opened, or not a kind of archive the rules read
    ThumbnailArchiveUnreadable, // its first bytes say archive, and it cannot be read as one
    ThumbnailNoCover,           // no page inside
    ThumbnailCoverUnreadable,   // reading the cover out of the archive failed
    ThumbnailCoverDamaged,      // the cover's data is damaged
    ThumbnailCoverLocked,       // the cover needs a password
    ThumbnailCoverNotWritten,   // the cover could not be written to the temporary file
    ThumbnailCoverTooLarge,     // the cover says it is larger than the cover ceiling
    ThumbnailCoverMissing,      // the cover was not found again
    ThumbnailErrorImageFailed,  // a cover the rules do not hand out, and the error image did not decode
    ThumbnailUndecodable,       // the cover did not decode
    ThumbnailNoMemory,          // the rows of the decoded cover found no memory
    ThumbnailNoBitmap,          // the platform made no bitmap of the decoded rows
    ThumbnailTooThin,           // the box, or the halving of the decode, has a side of 0 pixels
};

// The outcome of the cover core's answer: ThumbnailMade when the cover's
// bytes may be decoded (or the error image may stand in for them), else why
// there is nothing to decode.
ThumbnailOutcome OutcomeOfCover(CoverResult found);

// Creates a fresh empty file "fsc*" in the user's temporary directory and
// writes its name (at most 259 characters) into buffer (at least 260 bytes).
// Nonzero on success.
UINT MakeTempFileName(char *buffer);

struct Preview {
    HBITMAP bitmap;          // null unless outcome is ThumbnailMade
    ThumbnailOutcome outcome;
};

// The cover of the archive at path as a bitmap that fits the request's box:
// a 24-bit bottom-up DIB, or with doubleSize its halftone halving in the
// screen's format. The bitmap belongs to the caller (DeleteObject). The
// temporary file is gone on every path.
Preview MakePreview(const ThumbnailRequest *request, const char *path);

#endif
