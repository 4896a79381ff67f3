// How the plugin tells of a damaged RAR archive: a modal message box that
// names the archive and the trouble, and the RAR library's short text for a
// result code on standard output. The exports install these for every
// request; the command's desktop forms stay quiet.
#ifndef FOLIOSCOPE_PLUGIN_ARCHIVE_REPORTS_H
#define FOLIOSCOPE_PLUGIN_ARCHIVE_REPORTS_H

#include "archive/cover.h"

// A modal message box naming the archive and the detail; returns when the
// user dismisses it.
void ReportArchiveError(const char *archivePath, const char *detail);

// The library's text for a result code, on standard output, without a line end.
void PrintRarErrorText(int code);

// The two as a reporter for the cover core.
extern const ArchiveReporter kPluginReporter;

#endif
