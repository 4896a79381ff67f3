/*
 * Implements the reader declared in libarchive.h, reaching every libarchive call through a
 * LibArchive table that is either loaded once with dlopen or filled from linked addresses, as the
 * build defines; a build with neither gets stubs that report no library. LibArchiveOpen loads the
 * table, registers only the requested formats, opens the file, then reads its first bytes again to
 * choose a solidity kind. NextHeader, Skip and Read then work on the current entry, and Skip
 * charges the reader's skipped counter against skipBudget, setting exhausted so the next
 * NextHeader reports the end. Every failure goes through FailureOf, which sorts libarchive's errno
 * and encryption state into a LibArchiveFailure kept in the reader.
 */
#include "platform/libarchive.h"

#include <string.h>

#if !defined(FOLIOSCOPE_LIBARCHIVE_SONAME) && !defined(FOLIOSCOPE_LIBARCHIVE_LINKED)
// A build without libarchive (the Windows plugin): no archive opens.
int LibArchiveOpen(LibArchiveReader *reader, const char *, int, uint64_t)
{
    // Zeroing leaves archive and entry null, so LibArchiveClose and the entry accessors have
    // nothing to touch afterwards.
    memset(reader, 0, sizeof *reader);
    reader->failure = kLibArchiveNoLibrary;
    return 0;
}
void LibArchiveClose(LibArchiveReader *reader) { memset(reader, 0, sizeof *reader); }
// Reports the end rather than a failure, so a loop over headers simply stops.
int LibArchiveNextHeader(LibArchiveReader *) { return 0; }
int LibArchiveSkip(LibArchiveReader *) { return -1; }
long LibArchiveRead(LibArchiveReader *, void *, size_t) { return -1; }
const char *LibArchiveEntryName(const LibArchiveReader *) { return ""; }
int LibArchiveEntrySize(const LibArchiveReader *, uint64_t *) { return 0; }
int LibArchiveEntryIsFile(const LibArchiveReader *) { return 0; }
#else

#include <errno.h>
#include <stdio.h>

#include <archive.h>
#include <archive_entry.h>

// The calls this file makes, through a table filled as the build says.
#define FOLIOSCOPE_LIBARCHIVE_CALLS(X)                                                             \
    X(archive_errno)                                                                               \
    X(archive_read_has_encrypted_entries)                                                          \
    X(archive_entry_is_encrypted)                                                                  \
    X(archive_read_new)                                                                            \
    X(archive_read_free)                                                                           \
    X(archive_read_support_format_rar)                                                             \
    X(archive_read_support_format_rar5)                                                            \
    X(archive_read_support_format_7zip)                                                            \
    X(archive_read_support_format_tar)                                                             \
    X(archive_read_open_filename)                                                                  \
    X(archive_read_next_header)                                                                    \
    X(archive_entry_pathname)                                                                      \
    X(archive_entry_pathname_utf8)                                                                 \
    X(archive_entry_filetype)                                                                      \
    X(archive_entry_size_is_set)                                                                   \
    X(archive_entry_size)                                                                          \
    X(archive_read_data)                                                                           \
    X(archive_read_data_skip)

// One pointer per name in FOLIOSCOPE_LIBARCHIVE_CALLS, typed from archive.h's own declaration, so
// a signature that does not match will not compile.
struct LibArchive {
#define FOLIOSCOPE_CALL_FIELD(name) decltype(&::name) name;
    FOLIOSCOPE_LIBARCHIVE_CALLS(FOLIOSCOPE_CALL_FIELD)
#undef FOLIOSCOPE_CALL_FIELD
};

#if defined(FOLIOSCOPE_LIBARCHIVE_SONAME)
#include <dlfcn.h>

// The table is built once, by the lambda that initialises a function-local static; a NULL result
// is kept as well, so a missing library is not looked for again.
static const LibArchive *LoadLibArchive(void)
{
    static LibArchive loaded;
    static const LibArchive *const calls = []() -> const LibArchive * {
        // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps libarchive's symbols out of
        // the global namespace.
        void *library = dlopen(FOLIOSCOPE_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return NULL;
#define FOLIOSCOPE_CALL_SYMBOL(name)                                                               \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                      \
    if (!loaded.name) {                                                                            \
        dlclose(library);                                                                          \
        return NULL;                                                                               \
    }
        // A single missing symbol closes the library and makes the whole table NULL; the partly
        // filled table is never returned.
        FOLIOSCOPE_LIBARCHIVE_CALLS(FOLIOSCOPE_CALL_SYMBOL)
#undef FOLIOSCOPE_CALL_SYMBOL
        return &loaded;
    }();
    return calls;
}
#else
// Linked build: the table holds the functions' own addresses and can never be NULL.
static const LibArchive *LoadLibArchive(void)
{
    static const LibArchive linked = {
#define FOLIOSCOPE_CALL_ADDRESS(name) &::name,
        FOLIOSCOPE_LIBARCHIVE_CALLS(FOLIOSCOPE_CALL_ADDRESS)
#undef FOLIOSCOPE_CALL_ADDRESS
    };
    return &linked;
}
#endif

// Used as the read block size passed to libarchive and as the size of the stack buffer
// LibArchiveSkip reads through.
enum { kBlockSize = 16384 };

// libarchive's errno for an unrecognised or damaged format; archive.h names it
// but leaves its value to the platform.
#ifdef EFTYPE
#define FORMAT_ERRNO EFTYPE
#else
// Used where the platform defines no EFTYPE.
#define FORMAT_ERRNO EILSEQ
#endif

// RAR 5 numbers: 7 bits a byte, low bits first. 0 when the number runs past
// the end or beyond 64 bits.
static int ReadVarInt(const unsigned char *p, size_t length, size_t *at, uint64_t *value)
{
    *value = 0;
    // Each byte adds 7 bits, and the continuation bit 0x80 asks for another; shifts 0 to 63 allow
    // at most 10 bytes. For example, 0x85 0x01 gives 5 + (1 << 7) = 133.
    for (int shift = 0; *at < length && shift < 64; shift += 7) {
        unsigned char byte = p[(*at)++];
        *value |= (uint64_t)(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return 1;
    }
    return 0;
}

// Whether passing over an entry may mean unpacking it. A RAR archive says so
// in its own header (the RAR 5 main header's archive flags, the RAR 4 main
// header's flags); a 7z archive packs its entries into blocks that may hold
// many, so it counts as solid; a tar archive never is. Anything that does not
// read as a plain RAR 5 or RAR 4 archive starting at its first byte counts as
// solid, the safe guess.
static int ArchiveIsSolid(const char *path, int formats)
{
    // 7z and tar are judged by the format bits alone; only a RAR request makes the file itself be
    // read.
    if (!(formats & kLibArchiveRar))
        return (formats & kLibArchive7z) ? kLibArchiveSolidDeferred : kLibArchiveNotSolid;
    // 64 bytes hold the signature and every field read below.
    unsigned char head[64];
    FILE *file = fopen(path, "rb");
    // 1 is kLibArchiveSolidUnpacked, the strictest way of counting skips; a 7z opened with RAR
    // also requested ends up here too, at the last return.
    if (!file)
        return 1;
    // A short file leaves length small, and every test below is bounded by it, so no field is read
    // past what was read.
    size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    static const unsigned char rar5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    static const unsigned char rar4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    // The CRC32 is skipped; the two optional sizes are present only when header flags 0x0001 and
    // 0x0002 are set, and have to be read past to reach the archive flags.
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
    // The 7 bytes after the signature are the main header's CRC16, type byte and little-endian
    // flags, plus its size.
    if (length >= sizeof rar4 + 7 && memcmp(head, rar4, sizeof rar4) == 0) {
        // CRC16, type 0x73 (main), flags (0x0008 solid).
        const unsigned char *main = head + sizeof rar4;
        if (main[2] != 0x73)
            return 1;
        return ((main[3] | main[4] << 8) & 0x0008) != 0;
    }
    return 1;
}

// Why the last call on the archive failed, from what libarchive says of it.
static LibArchiveFailure FailureOf(const LibArchiveReader *reader)
{
    // Order matters: EIO and ENOMEM first, then encryption, before the format errno, so an
    // encrypted archive that fails with a format error is reported as locked, not damaged.
    const LibArchive *lib = reader->lib;
    const int error = lib->archive_errno(reader->archive);
    if (error == EIO)
        return kLibArchiveNotRead;
    if (error == ENOMEM)
        return kLibArchiveNoMemory;
    // archive_read_has_encrypted_entries is positive only when libarchive has found encryption;
    // zero and negative results fall through.
    if (lib->archive_read_has_encrypted_entries(reader->archive) > 0 ||
        (reader->entry && lib->archive_entry_is_encrypted(reader->entry)))
        return kLibArchiveLocked;
    if (error == FORMAT_ERRNO)
        return kLibArchiveDamaged;
    return kLibArchiveOther;
}

// Returns -1 so callers can return its result directly.
static int Fail(LibArchiveReader *reader, LibArchiveFailure failure)
{
    reader->failure = failure;
    return -1;
}

int LibArchiveOpen(LibArchiveReader *reader, const char *path, int formats, uint64_t skipBudget)
{
    // Zeroed before any early return, so a failed open leaves nothing to close.
    memset(reader, 0, sizeof *reader);
    const LibArchive *lib = LoadLibArchive();
    if (!lib) {
        reader->failure = kLibArchiveNoLibrary;
        return 0;
    }
    struct archive *archive = lib->archive_read_new();
    if (!archive) {
        reader->failure = kLibArchiveNoMemory;
        return 0;
    }
    // Both the RAR 4 and RAR 5 readers are registered, since either kind of archive may be given.
    if (formats & kLibArchiveRar) {
        lib->archive_read_support_format_rar(archive);
        lib->archive_read_support_format_rar5(archive);
    }
    if (formats & kLibArchive7z)
        lib->archive_read_support_format_7zip(archive);
    if (formats & kLibArchiveTar)
        lib->archive_read_support_format_tar(archive);
    if (lib->archive_read_open_filename(archive, path, kBlockSize) != ARCHIVE_OK) {
        // The errno is read before archive_read_free discards the archive. At open a format error
        // means that no requested format matched, so it is classed Unknown, not Damaged.
        const int error = lib->archive_errno(archive);
        lib->archive_read_free(archive);
        reader->failure = error == FORMAT_ERRNO ? kLibArchiveUnknown
                          : error == ENOMEM     ? kLibArchiveNoMemory
                                                : kLibArchiveNotRead;
        return 0;
    }
    reader->lib = lib;
    reader->archive = archive;
    // Probed only after libarchive accepted the file; ArchiveIsSolid opens the path a second time.
    reader->solid = ArchiveIsSolid(path, formats);
    reader->skipBudget = skipBudget;
    return 1;
}

void LibArchiveClose(LibArchiveReader *reader)
{
    // After a failed open the reader is all zero, so this is skipped and only the memset runs.
    if (reader->archive)
        reader->lib->archive_read_free(reader->archive);
    memset(reader, 0, sizeof *reader);
}

int LibArchiveNextHeader(LibArchiveReader *reader)
{
    // Cleared first, so after the end or a failure the accessors return "" or 0 rather than the
    // previous entry.
    reader->entry = NULL;
    // Once the skip budget is spent, no further header is read from the archive.
    if (reader->exhausted)
        return 0;
    struct archive_entry *entry;
    const int status = reader->lib->archive_read_next_header(reader->archive, &entry);
    if (status == ARCHIVE_EOF)
        return 0;
    // ARCHIVE_WARN and ARCHIVE_OK both count as success; only FAILED and FATAL fail, and a failure
    // with no known cause is classed Damaged.
    if (status < ARCHIVE_WARN) {
        const LibArchiveFailure failure = FailureOf(reader);
        return Fail(reader, failure == kLibArchiveOther ? kLibArchiveDamaged : failure);
    }
    reader->entry = entry;
    return 1;
}

int LibArchiveSkip(LibArchiveReader *reader)
{
    const LibArchive *lib = reader->lib;
    // Deferred: the declared size is charged before skipping, with a saturating add. With a budget
    // of 100, entries of 60 then 50 bring skipped to 110; that skip still completes and returns 1,
    // and the next NextHeader returns 0.
    if (reader->solid == kLibArchiveSolidDeferred) {
        // A size the header leaves open counts as past any budget.
        const uint64_t size = lib->archive_entry_size_is_set(reader->entry) &&
                                      lib->archive_entry_size(reader->entry) >= 0
                                  ? (uint64_t)lib->archive_entry_size(reader->entry)
                                  : UINT64_MAX;
        reader->skipped = size > UINT64_MAX - reader->skipped ? UINT64_MAX : reader->skipped + size;
        if (reader->skipped > reader->skipBudget)
            reader->exhausted = 1;
    }
    // Non-solid and deferred archives leave the passing over to libarchive; a non-solid one is
    // never charged.
    if (reader->solid != kLibArchiveSolidUnpacked)
        return lib->archive_read_data_skip(reader->archive) < ARCHIVE_WARN
                   ? Fail(reader, FailureOf(reader))
                   : 1;
    // Unpacked: data is read and thrown away block by block. With a budget of 20000, the second
    // 16384-byte block takes skipped to 32768, and the rest of the entry is left unread because no
    // further header will be asked for.
    char buffer[kBlockSize];
    for (;;) {
        la_ssize_t got = lib->archive_read_data(reader->archive, buffer, sizeof buffer);
        if (got < 0)
            return Fail(reader, FailureOf(reader));
        if (got == 0)
            return 1;
        reader->skipped += (uint64_t)got;
        if (reader->skipped > reader->skipBudget) {
            reader->exhausted = 1;
            return 1;
        }
    }
}

long LibArchiveRead(LibArchiveReader *reader, void *buffer, size_t size)
{
    // A negative count is a failure; 0 is the end of this entry's data.
    la_ssize_t got = reader->lib->archive_read_data(reader->archive, buffer, size);
    if (got < 0)
        return Fail(reader, FailureOf(reader));
    return (long)got;
}

const char *LibArchiveEntryName(const LibArchiveReader *reader)
{
    if (!reader->entry)
        return "";
    // The locale form comes first; the UTF-8 form is tried when it is null.
    const char *name = reader->lib->archive_entry_pathname(reader->entry);
    if (!name)
        name = reader->lib->archive_entry_pathname_utf8(reader->entry);
    return name ? name : "";
}

int LibArchiveEntrySize(const LibArchiveReader *reader, uint64_t *size)
{
    const LibArchive *lib = reader->lib;
    // A negative size counts as unknown, so the cast below never sees one.
    if (!reader->entry || !lib->archive_entry_size_is_set(reader->entry) ||
        lib->archive_entry_size(reader->entry) < 0)
        return 0;
    *size = (uint64_t)lib->archive_entry_size(reader->entry);
    return 1;
}

int LibArchiveEntryIsFile(const LibArchiveReader *reader)
{
    // False when there is no current entry.
    return reader->entry && reader->lib->archive_entry_filetype(reader->entry) == AE_IFREG;
}

#endif
