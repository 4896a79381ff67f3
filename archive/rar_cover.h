// The cover of a RAR archive, written to a file through the unrar library in
// a list pass and an extract pass. Trouble is reported in message boxes.
#ifndef FOLIOSCOPE_ARCHIVE_RAR_COVER_H
#define FOLIOSCOPE_ARCHIVE_RAR_COVER_H

#include "archive/cover_choice.h"

CoverVerdict ExtractRarCover(const char *archivePath, const char *tempPath);

// The same under other rules; ExtractRarCover uses kPluginCoverRules.
CoverVerdict ExtractRarCoverWith(const char *archivePath, const char *tempPath,
                                 const CoverRules *rules);

// A modal message box naming the archive and the detail.
void ReportArchiveError(const char *archivePath, const char *detail);

// The library's text for a result code, on standard output, without a line end.
void PrintRarErrorText(int code);

#endif
