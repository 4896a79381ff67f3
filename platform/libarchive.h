// libarchive, as our readers of RAR archives (and of the other kinds the
// desktop reads) use it: an archive walked entry by entry, with the work of
// passing over entries bounded and every failure sorted into a few kinds.
//
// On Linux the library is loaded the first time an archive is opened, not
// when the program starts: with the compression and XML libraries it needs
// (ICU among them) its load-time linking cost every run of the command, zip
// archives included, about half of the command's start-up. The fuzzing build
// and the Windows stand-in for the RAR vendor's library link it; the Windows
// plugin has none, and every open fails there (kLibArchiveNoLibrary).
#ifndef FOLIOSCOPE_PLATFORM_LIBARCHIVE_H
#define FOLIOSCOPE_PLATFORM_LIBARCHIVE_H

#include <stddef.h>
#include <stdint.h>

struct archive;
struct archive_entry;
struct LibArchive;

// The formats a reader recognises.
enum {
    kLibArchiveRar = 1,
    kLibArchive7z = 2,
    kLibArchiveTar = 4,
};

typedef enum LibArchiveFailure {
    kLibArchiveNoFailure = 0,
    kLibArchiveNoLibrary,  // libarchive is not there
    kLibArchiveNoMemory,
    kLibArchiveNotRead,    // the file cannot be opened, or a read of it failed
    kLibArchiveUnknown,    // no format of those asked for recognises it
    kLibArchiveLocked,     // the data needs a password
    kLibArchiveDamaged,    // the archive's data or headers are damaged
    kLibArchiveOther,      // libarchive failed without saying why
} LibArchiveFailure;

// One archive, header by header. In a solid archive each entry's data
// continues the one before and cannot be passed over unread: the work of
// passing over entries is counted across the archive, and once more than
// skipBudget bytes would have been unpacked only to be passed over, the
// archive ends there, quietly, as if it held no further entries. A solid RAR
// is unpacked as it is passed over, and counted as it is; a 7z is passed
// over without unpacking (libarchive unpacks a block only when an entry's
// data is read), and counted by the sizes its header gives, which bound what
// reading a later entry of the same block unpacks.
enum LibArchiveSolidity {
    kLibArchiveNotSolid = 0,
    kLibArchiveSolidUnpacked,  // passing over unpacks: counted as unpacked
    kLibArchiveSolidDeferred,  // passing over defers: counted by declared size
};

typedef struct LibArchiveReader {
    const struct LibArchive *lib;
    struct archive *archive;
    struct archive_entry *entry;  // the header just read
    int solid;                    // a LibArchiveSolidity
    uint64_t skipped, skipBudget;
    int exhausted;
    LibArchiveFailure failure;    // of the last call that failed
} LibArchiveReader;

// 1 when the archive is open; otherwise 0 with the reason in reader->failure
// and nothing to close.
int LibArchiveOpen(LibArchiveReader *reader, const char *path, int formats, uint64_t skipBudget);
void LibArchiveClose(LibArchiveReader *reader);

// 1: the next header is read; 0: the end (also once the skip budget is
// spent); -1: a failure, in reader->failure (a header that cannot be read
// for no reason libarchive gives counts as damaged).
int LibArchiveNextHeader(LibArchiveReader *reader);

// Passes over the current entry's data: 1, or -1 on failure.
int LibArchiveSkip(LibArchiveReader *reader);

// Up to `size` bytes of the current entry's data: their count, 0 at its end,
// -1 on failure.
long LibArchiveRead(LibArchiveReader *reader, void *buffer, size_t size);

// The current entry's name as the archive stores it, or its UTF-8 form; ""
// when there is none.
const char *LibArchiveEntryName(const LibArchiveReader *reader);

// 1 with the current entry's unpacked size when the archive gives it.
int LibArchiveEntrySize(const LibArchiveReader *reader, uint64_t *size);

// 1 when the current entry is a regular file (not a folder, link or device).
int LibArchiveEntryIsFile(const LibArchiveReader *reader);

#endif
