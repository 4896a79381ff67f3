// The cover of a zip archive, written to a file through the zip reader.
#ifndef FOLIOSCOPE_ARCHIVE_ZIP_COVER_H
#define FOLIOSCOPE_ARCHIVE_ZIP_COVER_H

#include "archive/cover_choice.h"

// Extracted means the chosen JPEG entry's extraction into tempPath was asked
// for; whether it succeeded shows only when the file is decoded.
CoverVerdict ExtractZipCover(const char *archivePath, const char *tempPath);

// The same under other rules; ExtractZipCover uses kPluginCoverRules.
CoverVerdict ExtractZipCoverWith(const char *archivePath, const char *tempPath,
                                 const CoverRules *rules);

#endif
