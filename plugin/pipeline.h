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

// The cover of the archive at path fitted into width x height, or null. The
// bitmap belongs to the caller (DeleteObject).
HBITMAP BuildPreviewBitmap(const char *path, int width, int height);

#endif
