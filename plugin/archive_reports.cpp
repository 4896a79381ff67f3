/*
 * Tells of a damaged RAR archive in two ways: ReportArchiveError shows a modal box naming the
 * archive and the detail, and PrintRarErrorText writes a short text for a RAR result code to
 * standard output. The two static adapters ignore the reporter's context pointer so both fit
 * kPluginReporter, whose third slot is left null.
 */
#include "plugin/archive_reports.h"

#include <stdio.h>

#include "platform/unrar.h"
#include "platform/win32.h"

enum { kMessageBufferSize = 2048 };

void ReportArchiveError(const char *archivePath, const char *detail)
{
    char text[kMessageBufferSize];
    // Bounded: an overlong path cuts the text rather than the stack.
    snprintf(text, sizeof text,
             "Error From Folioscope for file : \n%s\n\n%s\n\n"
             "Please report to author (including the problematic file if possible).",
             archivePath, detail);
    // A null caption leaves the box's title to the platform's default.
    MessageBoxA(NULL, text, NULL, MB_OK);
}

void PrintRarErrorText(int code)
{
    const char *text = NULL;
    switch (code) {
    case ERAR_BAD_DATA: text = "CRC error"; break;
    case ERAR_BAD_ARCHIVE: text = "Bad volume"; break;
    case ERAR_UNKNOWN_FORMAT: text = "Unknown archive format"; break;
    case ERAR_EOPEN: text = "Volume open error"; break;
    case ERAR_ECREATE: text = "File create error"; break;
    case ERAR_ECLOSE: text = "File close error"; break;
    case ERAR_EREAD: text = "Read error"; break;
    case ERAR_EWRITE: text = "Write error"; break;
    case ERAR_UNKNOWN: text = "Unknown error"; break;
    // Codes with no text here, success among them, print nothing and do not flush.
    default: return;
    }
    fputs(text, stdout);
    fflush(stdout);
}

static void ShowArchiveError(void *, const char *archivePath, const char *detail)
{
    ReportArchiveError(archivePath, detail);
}

static void PrintLibraryText(void *, int code)
{
    PrintRarErrorText(code);
}

const ArchiveReporter kPluginReporter = {ShowArchiveError, PrintLibraryText, NULL};
