// The part of the modules that read through libarchive (7z, tar, and the
// RAR module's stream) which is the same for each: the walk over the names,
// the walk again to the chosen entry, its bytes read, and libarchive's
// failures told as a CoverStatus.
//
// Ordinals count every header, whatever its type, so that the walk that
// offers names and the walk that opens the chosen one agree however the
// module picks which entries it offers.
#ifndef FOLIOSCOPE_ARCHIVE_LIBARCHIVE_COVER_H
#define FOLIOSCOPE_ARCHIVE_LIBARCHIVE_COVER_H

#include <stdint.h>

#include "archive/archive_module.h"
#include "platform/libarchive.h"

typedef struct LibArchiveCover {
    LibArchiveReader reader;
    uint64_t declared, delivered;
    int sized;  // the header gives the entry's size: `declared`
} LibArchiveCover;

CoverStatus CoverStatusOfLibArchive(LibArchiveFailure failure);

// Offers the name of each regular file in archive order (folders, links and
// devices hold no page). 0 when the archive cannot be opened or its first
// header read; otherwise 1, with the entries before any later failure
// offered.
int WalkLibArchiveFiles(CoverSession *session, LibArchiveCover *cover, int formats);

// Walks to the chosen ordinal and checks that the name there is the chosen
// one; CoverComplete when the entry is ready to be read. The reader stays
// open whatever the result: LibArchiveCoverClose closes it.
CoverStatus OpenLibArchiveCover(CoverSession *session, LibArchiveCover *cover, int formats);

// The module's read: data that ends short of the size the header declares
// is damaged (libarchive ends some cut entries quietly).
size_t ReadLibArchiveCover(LibArchiveCover *cover, void *buffer, size_t size, CoverStatus *failure);

void CloseLibArchiveCover(LibArchiveCover *cover);

// The same for a module whose whole state is one LibArchiveCover, kept in
// session->state: its walk, open, read and close.
int WalkLibArchiveModule(CoverSession *session, int formats);
CoverStatus OpenLibArchiveModule(CoverSession *session, int formats);
size_t ReadLibArchiveModule(CoverSession *session, void *buffer, size_t size, CoverStatus *failure);
void CloseLibArchiveModule(CoverSession *session);

#endif
