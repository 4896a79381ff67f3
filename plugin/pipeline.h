// The thumbnail pipeline: from an archive's path and a box to a bitmap of its
// cover, through sniffing, cover extraction to a temporary file, scaled
// decoding and the platform's bitmap services.
#ifndef FOLIOSCOPE_PLUGIN_PIPELINE_H
#define FOLIOSCOPE_PLUGIN_PIPELINE_H

#include "platform/win32.h"

enum ArchiveKind { ArchiveNone = 0, ArchiveZip = 1, ArchiveRar = 2 };

// The kind from the file's first three bytes: "PK" zip, "Rar" RAR.
ArchiveKind SniffArchiveKind(const char *path);

// Creates a fresh empty file "fsc*" in the user's temporary directory and
// writes its name (at most 259 characters) into buffer (at least 260 bytes).
// Nonzero on success.
UINT MakeTempFileName(char *buffer);

// What became of one request: a bitmap, or the step that left none.
enum PreviewOutcome {
    PreviewMade = 0,
    PreviewNoTempFile,       // no temporary file could be created
    PreviewNotArchive,       // not opened, or neither zip nor RAR by its first bytes
    PreviewNoCover,          // no page inside
    PreviewErrorImageFailed, // a PNG or GIF cover, and the error image did not decode
    PreviewUndecodable,      // the cover did not decode
    PreviewNoMemory,         // the rows of the decoded cover found no memory
    PreviewNoBitmap,         // the platform made no bitmap of the decoded rows
    PreviewTooThin,          // halving the decode leaves a side of 0 pixels
};

struct Preview {
    HBITMAP bitmap;          // null unless outcome is PreviewMade
    PreviewOutcome outcome;
};

// BuildPreviewBitmap that also says why there is no bitmap, for callers that
// explain a failure; the work done is the same.
Preview MakePreview(const char *path, int width, int height);

// The cover of the archive at path fitted into width x height, or null. The
// bitmap belongs to the caller (DeleteObject).
HBITMAP BuildPreviewBitmap(const char *path, int width, int height);

#endif
