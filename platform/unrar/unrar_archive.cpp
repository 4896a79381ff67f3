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

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <archive.h>
#include <archive_entry.h>

#ifdef FOLIOSCOPE_LIBARCHIVE_SONAME
#include <dlfcn.h>
#endif

enum { kCopyBufferSize = 16384 };

// libarchive's errno for an unrecognised or damaged format; archive.h names it
// but leaves its value to the platform.
#ifdef EFTYPE
#define FORMAT_ERRNO EFTYPE
#else
#define FORMAT_ERRNO EILSEQ
#endif

// libarchive's calls that this file makes. On Linux libarchive is loaded the
// first time an archive is opened, not when the program starts: with the
// compression and XML libraries it needs (ICU among them) its load-time
// linking cost every run of the command, zip archives included, about half
// of the command's start-up. The Windows stand-in and the fuzzing build,
// which has a static libarchive of its own, link it in.
#define FOLIOSCOPE_LIBARCHIVE_CALLS(X)                                                             \
    X(archive_errno)                                                                               \
    X(archive_read_has_encrypted_entries)                                                          \
    X(archive_entry_is_encrypted)                                                                  \
    X(archive_read_new)                                                                            \
    X(archive_read_free)                                                                           \
    X(archive_read_support_format_rar)                                                             \
    X(archive_read_support_format_rar5)                                                            \
    X(archive_read_open_filename)                                                                  \
    X(archive_read_next_header)                                                                    \
    X(archive_entry_pathname)                                                                      \
    X(archive_entry_pathname_utf8)                                                                 \
    X(archive_entry_size_is_set)                                                                   \
    X(archive_entry_size)                                                                          \
    X(archive_read_data)                                                                           \
    X(archive_read_data_skip)

typedef struct LibArchive {
#define FOLIOSCOPE_CALL_FIELD(name) decltype(&::name) name;
    FOLIOSCOPE_LIBARCHIVE_CALLS(FOLIOSCOPE_CALL_FIELD)
#undef FOLIOSCOPE_CALL_FIELD
} LibArchive;

#ifndef FOLIOSCOPE_LIBARCHIVE_SONAME
static const LibArchive *LoadLibArchive()
{
    static const LibArchive linked = {
#define FOLIOSCOPE_CALL_ADDRESS(name) &::name,
        FOLIOSCOPE_LIBARCHIVE_CALLS(FOLIOSCOPE_CALL_ADDRESS)
#undef FOLIOSCOPE_CALL_ADDRESS
    };
    return &linked;
}
#else
// Null when the library or one of its calls is missing. The library stays
// loaded for the rest of the process.
static const LibArchive *LoadLibArchive()
{
    static LibArchive loaded;
    static const LibArchive *const calls = []() -> const LibArchive * {
        void *library = dlopen(FOLIOSCOPE_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return NULL;
#define FOLIOSCOPE_CALL_SYMBOL(name)                                                               \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                      \
    if (!loaded.name) {                                                                            \
        dlclose(library);                                                                          \
        return NULL;                                                                               \
    }
        FOLIOSCOPE_LIBARCHIVE_CALLS(FOLIOSCOPE_CALL_SYMBOL)
#undef FOLIOSCOPE_CALL_SYMBOL
        return &loaded;
    }();
    return calls;
}
#endif

typedef struct RarArchive {
    const LibArchive *lib;
    struct archive *reader;
    struct archive_entry *entry; // the header just read, until it is processed
    char path[1024];
    int solid;                   // entries must be unpacked to be passed over
    uint64_t skipped;            // bytes unpacked so far only to pass entries over
    int exhausted;               // kRarSkipBudget spent: no further header is read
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

// An archive that libarchive could not open: missing or unreadable file, or
// one that neither RAR reader recognises.
static unsigned int OpenFailureResult(const LibArchive *lib, struct archive *reader)
{
    int error = lib->archive_errno(reader);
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
    const LibArchive *lib = archive->lib;
    int error = lib->archive_errno(archive->reader);
    if (error == EIO)
        return ERAR_EREAD;
    if (error == ENOMEM)
        return ERAR_NO_MEMORY;
    if (lib->archive_read_has_encrypted_entries(archive->reader) > 0 ||
        (archive->entry && lib->archive_entry_is_encrypted(archive->entry)))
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

// RAR 5 numbers: 7 bits a byte, low bits first. 0 when the number runs past
// the end or beyond 64 bits.
static int ReadVarInt(const unsigned char *p, size_t length, size_t *at, uint64_t *value)
{
    *value = 0;
    for (int shift = 0; *at < length && shift < 64; shift += 7) {
        unsigned char byte = p[(*at)++];
        *value |= (uint64_t)(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return 1;
    }
    return 0;
}

// Whether passing over an entry may mean unpacking it: a solid archive,
// where each entry's data continues the one before. Read from the archive's
// own header (the RAR 5 main header's archive flags, the RAR 4 main header's
// flags); anything that does not read as a plain RAR 5 or RAR 4 archive
// starting at its first byte counts as solid, the safe guess.
static int ArchiveIsSolid(const char *path)
{
    unsigned char head[64];
    FILE *file = fopen(path, "rb");
    if (!file)
        return 1;
    size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    static const unsigned char rar5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    static const unsigned char rar4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    if (length >= sizeof rar5 && memcmp(head, rar5, sizeof rar5) == 0) {
        // CRC32, header size, type 1 (main), header flags, [extra area size],
        // [data size], archive flags (0x0004 solid).
        size_t at = sizeof rar5 + 4;
        uint64_t size, type, flags, skip, archiveFlags;
        if (!ReadVarInt(head, length, &at, &size) || !ReadVarInt(head, length, &at, &type) ||
            type != 1 || !ReadVarInt(head, length, &at, &flags))
            return 1;
        if ((flags & 0x0001) && !ReadVarInt(head, length, &at, &skip))
            return 1;
        if ((flags & 0x0002) && !ReadVarInt(head, length, &at, &skip))
            return 1;
        if (!ReadVarInt(head, length, &at, &archiveFlags))
            return 1;
        return (archiveFlags & 0x0004) != 0;
    }
    if (length >= sizeof rar4 + 7 && memcmp(head, rar4, sizeof rar4) == 0) {
        // CRC16, type 0x73 (main), flags (0x0008 solid).
        const unsigned char *main = head + sizeof rar4;
        if (main[2] != 0x73)
            return 1;
        return ((main[3] | main[4] << 8) & 0x0008) != 0;
    }
    return 1;
}

RarHandle UNRAR_CALL RAROpenArchiveEx(struct RAROpenArchiveDataEx *archiveData)
{
    archiveData->OpenResult = ERAR_EOPEN;
    archiveData->CmtSize = 0;
    archiveData->CmtState = 0;
    archiveData->Flags = 0;
    if (!archiveData->ArcName)
        return NULL;
    const LibArchive *lib = LoadLibArchive();
    if (!lib) {
        archiveData->OpenResult = ERAR_UNKNOWN;
        return NULL;
    }

    RarArchive *archive = (RarArchive *)calloc(1, sizeof *archive);
    struct archive *reader = lib->archive_read_new();
    if (!archive || !reader) {
        free(archive);
        lib->archive_read_free(reader);
        archiveData->OpenResult = ERAR_NO_MEMORY;
        return NULL;
    }
    lib->archive_read_support_format_rar(reader);
    lib->archive_read_support_format_rar5(reader);
    if (lib->archive_read_open_filename(reader, archiveData->ArcName, kCopyBufferSize) != ARCHIVE_OK) {
        archiveData->OpenResult = OpenFailureResult(lib, reader);
        lib->archive_read_free(reader);
        free(archive);
        return NULL;
    }
    archive->lib = lib;
    archive->reader = reader;
    archive->solid = ArchiveIsSolid(archiveData->ArcName);
    CopyBounded(archive->path, sizeof archive->path, archiveData->ArcName);
    archiveData->OpenResult = ERAR_SUCCESS;
    return archive;
}

int UNRAR_CALL RARCloseArchive(RarHandle handle)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return ERAR_ECLOSE;
    int closed = archive->lib->archive_read_free(archive->reader);
    free(archive);
    return closed == ARCHIVE_OK ? ERAR_SUCCESS : ERAR_ECLOSE;
}

int UNRAR_CALL RARReadHeaderEx(RarHandle handle, struct RARHeaderDataEx *headerData)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return ERAR_UNKNOWN;
    archive->entry = NULL;
    if (archive->exhausted)
        return ERAR_END_ARCHIVE;

    struct archive_entry *entry;
    const LibArchive *lib = archive->lib;
    int status = lib->archive_read_next_header(archive->reader, &entry);
    if (status == ARCHIVE_EOF)
        return ERAR_END_ARCHIVE;
    if (status < ARCHIVE_WARN)
        return HeaderFailureResult(archive);

    archive->entry = entry;
    const char *name = lib->archive_entry_pathname(entry);
    if (!name)
        name = lib->archive_entry_pathname_utf8(entry);
    CopyBounded(headerData->ArcName, sizeof headerData->ArcName, archive->path);
    CopyBounded(headerData->FileName, sizeof headerData->FileName, name ? name : "");
    headerData->ArcNameW[0] = 0;
    headerData->FileNameW[0] = 0;
    uint64_t size = lib->archive_entry_size_is_set(entry) && lib->archive_entry_size(entry) >= 0
                        ? (uint64_t)lib->archive_entry_size(entry)
                        : kUnknownSize;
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
    const LibArchive *lib = archive->lib;
    char buffer[kCopyBufferSize];
    int64_t total = 0;
    for (;;) {
        la_ssize_t got = lib->archive_read_data(archive->reader, buffer, sizeof buffer);
        if (got < 0)
            return DataFailureResult(archive);
        if (got == 0)
            break;
        if ((uint64_t)got > kCoverBytesCeiling - (uint64_t)total)
            return ERAR_EWRITE;
        if (archive->callback &&
            archive->callback(UCM_PROCESSDATA, archive->userData, (RarParam)buffer, (RarParam)got) == -1)
            return ERAR_UNKNOWN;
        if (out && fwrite(buffer, 1, (size_t)got, out) != (size_t)got)
            return ERAR_EWRITE;
        total += got;
    }
    if (lib->archive_entry_size_is_set(archive->entry) &&
        total != lib->archive_entry_size(archive->entry))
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

// Passes over the current entry. In a solid archive libarchive unpacks it to
// do so; that work is counted across the archive, and once more than
// kRarSkipBudget bytes have been unpacked only to be passed over, the archive
// ends there, quietly, as if it held no further entries: the cover is then
// chosen among the entries before, the same ones in every pass.
static int SkipEntry(RarArchive *archive)
{
    const LibArchive *lib = archive->lib;
    if (!archive->solid)
        return lib->archive_read_data_skip(archive->reader) < ARCHIVE_WARN
                   ? DataFailureResult(archive)
                   : ERAR_SUCCESS;
    char buffer[kCopyBufferSize];
    for (;;) {
        la_ssize_t got = lib->archive_read_data(archive->reader, buffer, sizeof buffer);
        if (got < 0)
            return DataFailureResult(archive);
        if (got == 0)
            return ERAR_SUCCESS;
        archive->skipped += (uint64_t)got;
        if (archive->skipped > kRarSkipBudget) {
            archive->exhausted = 1;
            return ERAR_SUCCESS;
        }
    }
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
        result = SkipEntry(archive);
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

void UNRAR_CALL RARSetCallback(RarHandle handle, RarCallback callback, RarParam userData)
{
    RarArchive *archive = (RarArchive *)handle;
    if (!archive)
        return;
    archive->callback = callback;
    archive->userData = userData;
}
