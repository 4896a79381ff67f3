// The RAR library's four calls over libarchive, which reads RAR 4 and RAR 5
// (solid RAR 4 only up to its first entry). Where the vendor's library is
// missing (Linux, and the Windows test build) this stands in for it.
//
// A header read fills ArcName, FileName and the unpacked size; the wide names
// are left empty and comments are not read (CmtSize and CmtState 0).
// Extraction writes only to a named file (destName), replacing it.
// libarchive's failures are mapped to the library's result codes.
#include "platform/unrar.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <archive.h>
#include <archive_entry.h>

enum { kCopyBufferSize = 16384 };

// libarchive's errno for an unrecognised or damaged format; archive.h names it
// but leaves its value to the platform.
#ifdef EFTYPE
#define FORMAT_ERRNO EFTYPE
#else
#define FORMAT_ERRNO EILSEQ
#endif

typedef struct RarArchive {
    struct archive *reader;
    struct archive_entry *entry; // the header just read, until it is processed
    char path[1024];
} RarArchive;

static void CopyBounded(char *destination, size_t size, const char *source)
{
    size_t length = strlen(source);
    if (length >= size)
        length = size - 1;
    memcpy(destination, source, length);
    destination[length] = '\0';
}

// An archive that libarchive could not open: missing or unreadable file, or
// one that neither RAR reader recognises.
static unsigned int OpenFailureResult(struct archive *reader)
{
    int error = archive_errno(reader);
    if (error == FORMAT_ERRNO)
        return ERAR_UNKNOWN_FORMAT;
    if (error == ENOMEM)
        return ERAR_NO_MEMORY;
    return ERAR_EOPEN;
}

// Entry data that libarchive could not read: damaged data is ERAR_BAD_DATA,
// libarchive's unclassified failures ERAR_UNKNOWN.
static int DataFailureResult(RarArchive *archive)
{
    int error = archive_errno(archive->reader);
    if (error == EIO)
        return ERAR_EREAD;
    if (error == ENOMEM)
        return ERAR_NO_MEMORY;
    if (archive_read_has_encrypted_entries(archive->reader) > 0 ||
        (archive->entry && archive_entry_is_encrypted(archive->entry)))
        return ERAR_MISSING_PASSWORD;
    if (error == FORMAT_ERRNO)
        return ERAR_BAD_DATA;
    return ERAR_UNKNOWN;
}

// A header that libarchive could not read is broken, whatever the reason,
// unless the file itself failed, memory ran out or a password is missing.
static int HeaderFailureResult(RarArchive *archive)
{
    int result = DataFailureResult(archive);
    return result == ERAR_UNKNOWN ? ERAR_BAD_DATA : result;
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
    struct archive *reader = archive_read_new();
    if (!archive || !reader) {
        free(archive);
        archive_read_free(reader);
        archiveData->OpenResult = ERAR_NO_MEMORY;
        return NULL;
    }
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    if (archive_read_open_filename(reader, archiveData->ArcName, kCopyBufferSize) != ARCHIVE_OK) {
        archiveData->OpenResult = OpenFailureResult(reader);
        archive_read_free(reader);
        free(archive);
        return NULL;
    }
    archive->reader = reader;
    CopyBounded(archive->path, sizeof archive->path, archiveData->ArcName);
    archiveData->OpenResult = ERAR_SUCCESS;
    return archive;
}

int UNRAR_CALL RARCloseArchive(RarHandle handle)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return ERAR_ECLOSE;
    int closed = archive_read_free(archive->reader);
    free(archive);
    return closed == ARCHIVE_OK ? ERAR_SUCCESS : ERAR_ECLOSE;
}

int UNRAR_CALL RARReadHeaderEx(RarHandle handle, struct RARHeaderDataEx *headerData)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return ERAR_UNKNOWN;
    archive->entry = NULL;

    struct archive_entry *entry;
    int status = archive_read_next_header(archive->reader, &entry);
    if (status == ARCHIVE_EOF)
        return ERAR_END_ARCHIVE;
    if (status < ARCHIVE_WARN)
        return HeaderFailureResult(archive);

    archive->entry = entry;
    const char *name = archive_entry_pathname(entry);
    if (!name)
        name = archive_entry_pathname_utf8(entry);
    CopyBounded(headerData->ArcName, sizeof headerData->ArcName, archive->path);
    CopyBounded(headerData->FileName, sizeof headerData->FileName, name ? name : "");
    headerData->ArcNameW[0] = 0;
    headerData->FileNameW[0] = 0;
    uint64_t size = archive_entry_size_is_set(entry) ? (uint64_t)archive_entry_size(entry) : 0;
    headerData->UnpSize = (unsigned int)(size & 0xFFFFFFFFu);
    headerData->UnpSizeHigh = (unsigned int)(size >> 32);
    headerData->CmtSize = 0;
    headerData->CmtState = 0;
    return ERAR_SUCCESS;
}

// Copies the current entry's data to `out`, or reads and drops it when out is
// null. Data that ends short of the entry's size is damaged: libarchive can
// end a truncated RAR 5 entry quietly.
static int CopyEntryData(RarArchive *archive, FILE *out)
{
    char buffer[kCopyBufferSize];
    int64_t total = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(archive->reader, buffer, sizeof buffer);
        if (got < 0)
            return DataFailureResult(archive);
        if (got == 0)
            break;
        if (out && fwrite(buffer, 1, (size_t)got, out) != (size_t)got)
            return ERAR_EWRITE;
        total += got;
    }
    if (archive_entry_size_is_set(archive->entry) && total != archive_entry_size(archive->entry))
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
    if (!archive || !archive->entry)
        return ERAR_UNKNOWN;

    int result;
    switch (operation) {
    case RAR_SKIP:
        result = archive_read_data_skip(archive->reader) < ARCHIVE_WARN
                     ? DataFailureResult(archive)
                     : ERAR_SUCCESS;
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
    archive->entry = NULL;
    return result;
}
