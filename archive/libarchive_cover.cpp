/*
 * Holds the part that every libarchive-based cover module shares. A first walk offers each regular
 * file's name to the session and feeds it the bytes of any entry it wants. A second walk reopens
 * the archive and stops at the chosen ordinal, and reads then check the size the header declared.
 * libarchive failures are turned into a CoverStatus. The state is a zeroed LibArchiveCover kept in
 * session->state, made on first use and freed by CloseLibArchiveModule.
 */
#include "archive/libarchive_cover.h"

#include <stdlib.h>

CoverStatus CoverStatusOfLibArchive(LibArchiveFailure failure)
{
    // No library, a file not read and an unknown failure all mean the archive cannot be read;
    // every other failure counts as damage.
    switch (failure) {
    case kLibArchiveNoLibrary:
    case kLibArchiveNotRead:
    case kLibArchiveUnknown:
        return CoverUnreadable;
    case kLibArchiveLocked:
        return CoverLocked;
    default:
        return CoverDamaged;
    }
}

int WalkLibArchiveFiles(CoverSession *session, LibArchiveCover *cover, int formats)
{
    LibArchiveReader *reader = &cover->reader;
    if (!LibArchiveOpen(reader, session->archivePath, formats, session->policy->budgets->skipBytes))
        return 0;
    int readable = 1;
    // The ordinal grows for every header, folders and links included, so it matches the count in
    // OpenLibArchiveCover.
    for (int32_t ordinal = 0;; ordinal++) {
        const int next = LibArchiveNextHeader(reader);
        if (next <= 0) {
            // A first header that cannot be read: not this kind after all.
            readable = next == 0 || ordinal > 0;
            break;
        }
        if (LibArchiveEntryIsFile(reader) &&
            CoverSessionOffer(session, ordinal, LibArchiveEntryName(reader))) {
            // Its bytes instead of passing it over, while the core takes them.
            char block[16384];
            long got;
            // Reading stops at the entry's end, at an error, or once the core takes no more; an
            // error ends the walk, but the result stays 1.
            while ((got = LibArchiveRead(reader, block, sizeof block)) > 0 &&
                   CoverSessionTake(session, block, (size_t)got)) {
            }
            if (got < 0)
                break;
        }
        if (LibArchiveSkip(reader) < 0)
            break;
    }
    LibArchiveClose(reader);
    return readable;
}

CoverStatus OpenLibArchiveCover(CoverSession *session, LibArchiveCover *cover, int formats)
{
    LibArchiveReader *reader = &cover->reader;
    // Reset so that a reused LibArchiveCover brings no earlier entry's sizes into the read's
    // check.
    cover->declared = cover->delivered = 0;
    cover->sized = 0;
    if (!LibArchiveOpen(reader, session->archivePath, formats, session->policy->budgets->skipBytes))
        return CoverStatusOfLibArchive(reader->failure);
    for (int32_t ordinal = 0;; ordinal++) {
        const int next = LibArchiveNextHeader(reader);
        if (next <= 0)
            return next == 0 ? CoverMissing : CoverStatusOfLibArchive(reader->failure);
        if (ordinal < session->choice.ordinal) {
            if (LibArchiveSkip(reader) < 0)
                return CoverStatusOfLibArchive(reader->failure);
            continue;
        }
        // A different name at the chosen ordinal gives CoverMissing rather than another entry's
        // bytes.
        if (CompareEntryNames(session->choice.name, LibArchiveEntryName(reader)) != 0)
            return CoverMissing;
        cover->sized = LibArchiveEntrySize(reader, &cover->declared);
        return CoverComplete;
    }
}

size_t ReadLibArchiveCover(LibArchiveCover *cover, void *buffer, size_t size, CoverStatus *failure)
{
    const long got = LibArchiveRead(&cover->reader, buffer, size);
    if (got < 0) {
        *failure = CoverStatusOfLibArchive(cover->reader.failure);
        return 0;
    }
    // For example, a header declares 1000 bytes but reads give 600 and then 0: the end is still
    // returned, with CoverDamaged set.
    if (got == 0 && cover->sized && cover->delivered != cover->declared)
        *failure = CoverDamaged;
    cover->delivered += (uint64_t)got;
    return (size_t)got;
}

void CloseLibArchiveCover(LibArchiveCover *cover)
{
    LibArchiveClose(&cover->reader);
}

static LibArchiveCover *CoverOf(CoverSession *session)
{
    // calloc may fail: the walk then returns 0 and the open returns CoverUnreadable.
    if (!session->state)
        session->state = calloc(1, sizeof(LibArchiveCover));
    return static_cast<LibArchiveCover *>(session->state);
}

int WalkLibArchiveModule(CoverSession *session, int formats)
{
    LibArchiveCover *cover = CoverOf(session);
    return cover ? WalkLibArchiveFiles(session, cover, formats) : 0;
}

CoverStatus OpenLibArchiveModule(CoverSession *session, int formats)
{
    LibArchiveCover *cover = CoverOf(session);
    return cover ? OpenLibArchiveCover(session, cover, formats) : CoverUnreadable;
}

size_t ReadLibArchiveModule(CoverSession *session, void *buffer, size_t size, CoverStatus *failure)
{
    return ReadLibArchiveCover(CoverOf(session), buffer, size, failure);
}

void CloseLibArchiveModule(CoverSession *session)
{
    LibArchiveCover *cover = static_cast<LibArchiveCover *>(session->state);
    if (!cover)
        return;
    CloseLibArchiveCover(cover);
    free(cover);
    // Cleared so that a later open allocates afresh.
    session->state = NULL;
}
