// How the cover core sees one kind of archive. A module recognises its kind
// by the first bytes, walks the entries' names in archive order, and gives
// the chosen entry's bytes: extracted into a file, or opened and read as a
// stream. Modules are registered in archive/modules.cpp, one line each.
//
// The core calls walk once; then, if the rules hand the cover out, extract
// or open (and read until done); close always comes last, after a walk that
// failed too. A module keeps what it needs between the calls in
// session->state and releases it in close.
#ifndef FOLIOSCOPE_ARCHIVE_ARCHIVE_MODULE_H
#define FOLIOSCOPE_ARCHIVE_ARCHIVE_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "archive/cover.h"

typedef struct CoverSession {
    const char *archivePath;
    const CoverPolicy *policy;
    CoverChoice choice;
    void *state;                    // the module's own
    struct CoverPages *pages;       // the core's: page names and ComicInfo.xml
} CoverSession;

// Bytes of the file's start that a module is shown to recognise its kind.
enum { kArchiveHeadBytes = 512 };

typedef struct ArchiveModule {
    ArchiveKind kind;
    // 1 when the file's first bytes are this kind's: `length` of them
    // (kArchiveHeadBytes, fewer only when the file is shorter).
    int (*recognise)(const unsigned char *head, size_t length);
    // Offers each entry's name to the session (CoverSessionOffer). 0 when
    // the archive could not be read as this kind at all.
    int (*walk)(CoverSession *session);
    // Writes the chosen entry into the file at path, at most the cover
    // ceiling of it. Null: the core copies the stream into the file.
    CoverStatus (*extract)(CoverSession *session, const char *path);
    // Opens the chosen entry for read; CoverComplete when it is open.
    CoverStatus (*open)(CoverSession *session);
    // Up to `size` bytes of the open entry: their count, 0 at its end; on a
    // failure 0 with the reason in *failure.
    size_t (*read)(CoverSession *session, void *buffer, size_t size, CoverStatus *failure);
    void (*close)(CoverSession *session);
} ArchiveModule;

// The table, ending in null.
extern const ArchiveModule *const kArchiveModules[];

// The entry's name, in archive order; ordinal counts from 0. 1 when the
// core wants the entry's bytes too (a root ComicInfo.xml, under rules that
// read it): the module hands them over with CoverSessionTake as they come,
// instead of passing the entry over.
int CoverSessionOffer(CoverSession *session, int32_t ordinal, const char *name);

// Bytes of the entry the core asked for, in order. 0 once it wants no more
// (they passed its budget); the module then passes over the rest.
int CoverSessionTake(CoverSession *session, const void *bytes, size_t length);

// Tells the reporter, if there is one.
void CoverSessionReportError(CoverSession *session, const char *detail);
void CoverSessionLibraryText(CoverSession *session, int code);

#endif
