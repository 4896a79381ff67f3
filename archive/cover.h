// The cover core, behind every surface: which archives are read, which entry
// is the cover, and getting it out, into a file (the plugin's way) or as a
// stream straight into a decoder (the desktop's). The kinds of archive are
// modules of their own (archive/archive_module.h), registered in one table.
//
//   CoverPolicy policy = {&kPluginCoverRules, &kBudgets, &reporter};
//   CoverResult found = ExtractCover(&policy, archivePath, tempPath);
//   if (found.verdict == Extracted && CoverIsDecodable(found.status)) ...decode...
#ifndef FOLIOSCOPE_ARCHIVE_COVER_H
#define FOLIOSCOPE_ARCHIVE_COVER_H

#include <stddef.h>

#include "archive/cover_choice.h"
#include "platform/budgets.h"

// What became of the chosen page's bytes.
enum CoverStatus {
    CoverComplete = 0, // every byte arrived, intact
    CoverCut,          // cut at the cover ceiling: what arrived stands
    CoverUnreadable,   // the archive could not be read (opened again, or a read failed)
    CoverDamaged,      // its data is damaged (a CRC that does not match, data cut short)
    CoverLocked,       // it needs a password
    CoverNotWritten,   // the file that was to receive it could not be written
    CoverTooLarge,     // it says it is larger than the cover ceiling, so it was not unpacked
    CoverMissing,      // it was not found again where the archive was first read
};

// 1 for the statuses whose bytes may be decoded: complete, or cut at the
// ceiling (a real page followed by a flood of padding still shows).
int CoverIsDecodable(CoverStatus status);

// How trouble met on the way is told, where an archive's library reports
// it (the RAR library's damaged headers): a detail text, and the library's
// own text for a result code. Either may be null; a null reporter tells
// nothing. archive/ shows nothing and prints nothing itself.
typedef struct ArchiveReporter {
    void (*archiveError)(void *context, const char *archivePath, const char *detail);
    void (*libraryText)(void *context, int code);
    void *context;
} ArchiveReporter;

typedef struct CoverPolicy {
    const CoverRules *rules;
    const Budgets *budgets;
    const ArchiveReporter *reporter;  // null: nothing is told
} CoverPolicy;

typedef struct CoverResult {
    ArchiveKind kind;     // ArchiveNone: not read as an archive (not a kind the rules read)
    CoverVerdict verdict;
    CoverStatus status;   // when the verdict is Extracted
} CoverResult;

// The kind that the file's first bytes announce, among every kind we know;
// ArchiveNone when none does or the file cannot be read. Never the extension.
ArchiveKind SniffArchiveKind(const char *path);

// Finds the cover of the archive at archivePath and, when the rules hand it
// out, writes its bytes (at most budgets->coverBytes) into the file at path,
// which the caller made and removes. The kind is sniffed unless given.
CoverResult ExtractCover(const CoverPolicy *policy, const char *archivePath, const char *path);
CoverResult ExtractCoverOfKind(const CoverPolicy *policy, ArchiveKind kind,
                               const char *archivePath, const char *path);

// The cover's bytes as they are unpacked, for a reader that pulls them.
typedef struct CoverStream CoverStream;

// Up to `size` bytes: their count, 0 at the end of the bytes, at the cover
// ceiling or at a failure (which the result of ReadCover tells).
size_t ReadCoverStream(CoverStream *stream, void *buffer, size_t size);

typedef void (*CoverReader)(void *context, CoverStream *stream);

// Finds the cover as ExtractCover does and, when the rules hand it out,
// calls reader with its stream; no file is written. Whatever the reader
// leaves unread is read through afterwards (within the ceiling), so that the
// status also tells of damage past what the reader took.
CoverResult ReadCover(const CoverPolicy *policy, const char *archivePath, CoverReader reader,
                      void *context);

#endif
