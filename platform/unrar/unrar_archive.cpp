// The RAR library's calls over libarchive, which reads RAR 4 and RAR 5
// (solid RAR 4 only up to its first entry). Where the vendor's library is
// missing (Linux, and the Windows test build) this stands in for it.
//
// A header read fills ArcName, FileName and the unpacked size (a size the
// archive leaves unknown reads as the largest one); the wide names are left
// empty and comments are not read (CmtSize and CmtState 0). Extraction writes
// only to a named file (destName), replacing it, and never more than
// kCoverBytesCeiling bytes. The callback sees every block unpacked by an
// extraction or a test before it is written, and -1 from it cancels. A solid
// archive ends early where passing over its entries would unpack more than
// kRarSkipBudget bytes.
// libarchive's failures are mapped to the library's result codes; where
// libarchive itself cannot be loaded, every open fails with ERAR_UNKNOWN.
#include "platform/unrar.h"

#include "platform/budgets.h"
#include "platform/libarchive.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kCopyBufferSize = 16384 };

typedef struct RarArchive {
    LibArchiveReader reader;
    int haveEntry;               // a header was read and is not yet processed
    char path[1024];
    RarCallback callback;
    RarParam userData;
} RarArchive;

// What the vendor's library reports for a size that the archive leaves open.
static const uint64_t kUnknownSize = 0x7FFFFFFF7FFFFFFFull;

static void CopyBounded(char *destination, size_t size, const char *source)
{
    size_t length = strlen(source);
    if (length >= size)
        length = size - 1;
    memcpy(destination, source, length);
    destination[length] = '\0';
}

// libarchive's failures as the library's result codes: damaged data is
// ERAR_BAD_DATA, libarchive's unclassified failures ERAR_UNKNOWN.
static int ResultOf(LibArchiveFailure failure)
{
    switch (failure) {
    case kLibArchiveNotRead:
        return ERAR_EREAD;
    case kLibArchiveNoMemory:
        return ERAR_NO_MEMORY;
    case kLibArchiveLocked:
        return ERAR_MISSING_PASSWORD;
    case kLibArchiveDamaged:
        return ERAR_BAD_DATA;
    case kLibArchiveUnknown:
        return ERAR_UNKNOWN_FORMAT;
    case kLibArchiveNoLibrary:
    case kLibArchiveOther:
    case kLibArchiveNoFailure:
        break;
    }
    return ERAR_UNKNOWN;
}

RarHandle UNRAR_CALL RAROpenArchiveEx(struct RAROpenArchiveDataEx *archiveData)
{
    archiveData->OpenResult = ERAR_EOPEN;
    archiveData->CmtSize = 0;
    archiveData->CmtState = 0;
    archiveData->Flags = 0;
    if (!archiveData->ArcName)
        return NULL;
    RarArchive *archive = (RarArchive *)calloc(1, sizeof *archive);
    if (!archive) {
        archiveData->OpenResult = ERAR_NO_MEMORY;
        return NULL;
    }
    if (!LibArchiveOpen(&archive->reader, archiveData->ArcName, kLibArchiveRar, kRarSkipBudget)) {
        // A file that cannot be opened is a volume that cannot be.
        const LibArchiveFailure failure = archive->reader.failure;
        archiveData->OpenResult = failure == kLibArchiveNotRead ? ERAR_EOPEN : ResultOf(failure);
        free(archive);
        return NULL;
    }
    CopyBounded(archive->path, sizeof archive->path, archiveData->ArcName);
    archiveData->OpenResult = ERAR_SUCCESS;
    return archive;
}

int UNRAR_CALL RARCloseArchive(RarHandle handle)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return ERAR_ECLOSE;
    LibArchiveClose(&archive->reader);
    free(archive);
    return ERAR_SUCCESS;
}

int UNRAR_CALL RARReadHeaderEx(RarHandle handle, struct RARHeaderDataEx *headerData)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return ERAR_UNKNOWN;
    archive->haveEntry = 0;
    const int status = LibArchiveNextHeader(&archive->reader);
    if (status == 0)
        return ERAR_END_ARCHIVE;
    if (status < 0)
        return ResultOf(archive->reader.failure);

    archive->haveEntry = 1;
    CopyBounded(headerData->ArcName, sizeof headerData->ArcName, archive->path);
    CopyBounded(headerData->FileName, sizeof headerData->FileName,
                LibArchiveEntryName(&archive->reader));
    headerData->ArcNameW[0] = 0;
    headerData->FileNameW[0] = 0;
    uint64_t size;
    if (!LibArchiveEntrySize(&archive->reader, &size))
        size = kUnknownSize;
    headerData->UnpSize = (unsigned int)(size & 0xFFFFFFFFu);
    headerData->UnpSizeHigh = (unsigned int)(size >> 32);
    headerData->CmtSize = 0;
    headerData->CmtState = 0;
    return ERAR_SUCCESS;
}

// Copies the current entry's data to `out`, or reads and drops it when out is
// null, showing each block to the callback first. At most kCoverBytesCeiling
// bytes are delivered: the block that would pass it ends the copy as a write
// error. Data that ends short of the entry's size is damaged: libarchive can
// end a truncated RAR 5 entry quietly.
static int CopyEntryData(RarArchive *archive, FILE *out)
{
    char buffer[kCopyBufferSize];
    uint64_t total = 0;
    for (;;) {
        long got = LibArchiveRead(&archive->reader, buffer, sizeof buffer);
        if (got < 0)
            return ResultOf(archive->reader.failure);
        if (got == 0)
            break;
        // The caller's callback sees the block first, so that a caller who
        // cancels at its own ceiling knows why the extraction ended.
        if (archive->callback &&
            archive->callback(UCM_PROCESSDATA, archive->userData, (RarParam)buffer, (RarParam)got) == -1)
            return ERAR_UNKNOWN;
        if ((uint64_t)got > kCoverBytesCeiling - total)
            return ERAR_EWRITE;
        if (out && fwrite(buffer, 1, (size_t)got, out) != (size_t)got)
            return ERAR_EWRITE;
        total += (uint64_t)got;
    }
    uint64_t size;
    if (LibArchiveEntrySize(&archive->reader, &size) && total != size)
        return ERAR_BAD_DATA;
    return ERAR_SUCCESS;
}

static int ExtractEntry(RarArchive *archive, const char *destName)
{
    // Only the named-file form is offered: nothing here makes folders.
    if (!destName)
        return ERAR_ECREATE;
    FILE *out = fopen(destName, "wb");
    if (!out)
        return ERAR_ECREATE;
    int result = CopyEntryData(archive, out);
    if (fclose(out) != 0 && result == ERAR_SUCCESS)
        result = ERAR_EWRITE;
    return result;
}

int UNRAR_CALL RARProcessFile(RarHandle handle, int operation, char *destPath, char *destName)
{
    (void)destPath;
    RarArchive *archive = (RarArchive *)handle;
    if (!archive || !archive->haveEntry)
        return ERAR_UNKNOWN;

    int result;
    switch (operation) {
    case RAR_SKIP:
        // In a solid archive the reader ends the archive quietly once
        // kRarSkipBudget bytes were unpacked only to pass entries over, so
        // the cover is chosen among the entries before, the same ones in
        // every pass.
        result = LibArchiveSkip(&archive->reader) > 0 ? ERAR_SUCCESS
                                                      : ResultOf(archive->reader.failure);
        break;
    case RAR_TEST:
        result = CopyEntryData(archive, NULL);
        break;
    case RAR_EXTRACT:
        result = ExtractEntry(archive, destName);
        break;
    default:
        result = ERAR_UNKNOWN;
        break;
    }
    archive->haveEntry = 0;
    return result;
}

void UNRAR_CALL RARSetCallback(RarHandle handle, RarCallback callback, RarParam userData)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return;
    archive->callback = callback;
    archive->userData = userData;
}
