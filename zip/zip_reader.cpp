// The reader behind a handle: opening, the entry records with their
// one-record cache, lookup by name, result texts, closing.
#include "zip/zip_private.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

// Written by every handle in every thread: a relaxed atomic keeps that free
// of data races without ordering anything.
static std::atomic<ZipResult> lastResult;

ZipResult ZipReaderFinish(ZipResult result)
{
    lastResult.store(result, std::memory_order_relaxed);
    return result;
}

ZipResult ZipReaderLastResult(void) { return lastResult.load(std::memory_order_relaxed); }

int ZipReaderIsHandle(ZipReaderHandle handle)
{
    return handle != NULL && handle->tag == ZIP_READER_TAG;
}

ZipResult ZipReaderCheckHandle(ZipReaderHandle handle)
{
    if (!handle)
        return ZIP_ERR_ARGUMENTS;
    if (handle->tag != ZIP_READER_TAG)
        return ZIP_ERR_MIXED_HANDLE;
    return ZIP_OK;
}

static void SetBaseDirectory(ZipArchiveReader *reader, const char *directory)
{
    size_t length = strlen(directory);
    if (length > ZIP_PATH_LIMIT)
        length = ZIP_PATH_LIMIT;
    memcpy(reader->baseDirectory, directory, length);
    reader->baseDirectory[length] = '\0';
    int endsInSeparator = length > 0 && (directory[length - 1] == '/' || directory[length - 1] == '\\');
    // An empty base gets no "/": relative paths stay relative to the process's
    // own directory instead of landing in the root.
    if (length > 0 && !endsInSeparator && length < ZIP_PATH_LIMIT) {
        reader->baseDirectory[length] = '/';
        reader->baseDirectory[length + 1] = '\0';
    }
}

/* ---- opening ---- */

enum SourceKind { SOURCE_PATH, SOURCE_HANDLE, SOURCE_MEMORY };

static void DestroyReader(ZipArchiveReader *reader)
{
    free(reader->password);
    free(reader->transferBuffer);
    free(reader);
}

// A reader of no entries and no minizip archive; the source is closed.
static ZipResult OpenEmpty(ZipArchiveReader *reader)
{
    ZipSourceClose(&reader->source);
    reader->entryCount = 0;
    reader->recordsEnd = 0;
    reader->position = -1;
    return ZIP_OK;
}

static ZipResult OpenArchive(ZipArchiveReader *reader, enum SourceKind kind, const char *path,
                             HANDLE file, const void *base, uint32_t length)
{
    if (reader->archive || reader->openEntryIndex != -1)
        return ZIP_ERR_NOT_INITIALISED;

    char current[MAX_PATH];
    DWORD currentLength = GetCurrentDirectoryA(sizeof current, current);
    // A current directory beyond the path limit leaves the base empty:
    // relative paths then stay relative to the process's own directory.
    if (currentLength > 0 && currentLength <= ZIP_PATH_LIMIT)
        SetBaseDirectory(reader, current);

    if (kind == SOURCE_HANDLE) {
        ZipSourceOpenHandle(&reader->source, file);
        if (!reader->source.canSeek)
            return ZIP_ERR_UNSEEKABLE;
    } else if (kind == SOURCE_MEMORY) {
        ZipSourceOpenMemory(&reader->source, base, length);
    } else {
        ZipResult result = ZipSourceOpenPath(&reader->source, path);
        if (result != ZIP_OK)
            return result;
    }

    ZipDirectoryEnd end;
    int haveEnd = ZipFindDirectoryEnd(&reader->source, &end);

    zlib_filefunc64_def functions;
    ZipSourceFileFunctions(&reader->source, &functions);
    // minizip closes the source itself when it refuses the archive.
    reader->archive = unzOpen2_64(&reader->source, &functions);
    if (!reader->archive) {
        // minizip takes an end record (classic or ZIP64) at offset 0 for
        // none found, and with it the empty archive: records that claim no
        // entry and no directory leave nothing to read anyway.
        if (haveEnd && end.entries == 0 && end.size == 0)
            return OpenEmpty(reader);
        return ZIP_ERR_FILE_OPEN;
    }

    unz_global_info64 global;
    if (unzGetGlobalInfo64(reader->archive, &global) != UNZ_OK) {
        unzClose(reader->archive);
        reader->archive = NULL;
        return ZIP_ERR_FILE_OPEN;
    }
    // The count drives the walk, so it is held to the records the
    // directory's size has room for (46 bytes each at the least): a claim of
    // 2^31-1 entries over a directory of three records is three.
    uint64_t count = global.number_entry;
    uint64_t room = (haveEnd ? end.size : reader->source.length) / ZIP_CENTRAL_RECORD_SIZE;
    if (count > room)
        count = room;
    reader->entryCount = count > INT32_MAX ? INT32_MAX : (int32_t)count;
    reader->recordsEnd = reader->entryCount;
    reader->position = 0;
    return ZIP_OK;
}

static ZipReaderHandle Open(enum SourceKind kind, const char *path, HANDLE file, const void *base,
                            uint32_t length, const char *password)
{
    ZipArchiveReader *reader = (ZipArchiveReader *)calloc(1, sizeof *reader);
    ZipReaderHandle handle = (ZipReaderHandle)calloc(1, sizeof *handle);
    ZipResult result = ZIP_OK;
    if (!reader || !handle || (password && !(reader->password = strdup(password)))) {
        // Nothing fits this case better among the reader's codes.
        result = ZIP_ERR_NOT_INITIALISED;
    } else {
        reader->openEntryIndex = -1;
        reader->cachedIndex = -1;
        reader->position = -1;
        result = OpenArchive(reader, kind, path, file, base, length);
    }
    ZipReaderFinish(result);
    if (result != ZIP_OK) {
        if (reader)
            DestroyReader(reader);
        free(handle);
        return NULL;
    }
    handle->tag = ZIP_READER_TAG;
    handle->reader = reader;
    return handle;
}

ZipReaderHandle ZipReaderOpenPath(const char *path, const char *password)
{
    return Open(SOURCE_PATH, path, INVALID_HANDLE_VALUE, NULL, 0, password);
}

ZipReaderHandle ZipReaderOpenHandle(HANDLE file, const char *password)
{
    return Open(SOURCE_HANDLE, NULL, file, NULL, 0, password);
}

ZipReaderHandle ZipReaderOpenMemory(const void *base, uint32_t length, const char *password)
{
    return Open(SOURCE_MEMORY, NULL, INVALID_HANDLE_VALUE, base, length, password);
}

/* ---- entries ---- */

void ZipReaderClosePiecewise(ZipArchiveReader *reader)
{
    if (reader->openEntryIndex == -1)
        return;
    ZipEntryDataClose(&reader->entryData);
    reader->openEntryIndex = -1;
}

ZipResult ZipReaderPosition(ZipArchiveReader *reader, int32_t index)
{
    // Where the records were found to end is remembered: a count that claims
    // thousands of missing records would otherwise send every later index
    // back through the whole directory.
    if (index >= reader->recordsEnd)
        return ZIP_ERR_CORRUPT;
    if (reader->position < 0 || index < reader->position) {
        reader->position = -1;
        if (unzGoToFirstFile(reader->archive) != UNZ_OK) {
            reader->recordsEnd = 0;
            return ZIP_ERR_CORRUPT;
        }
        reader->position = 0;
    }
    while (reader->position < index) {
        // A directory with fewer records than the count claims ends here.
        if (unzGoToNextFile(reader->archive) != UNZ_OK) {
            reader->recordsEnd = reader->position + 1;
            reader->position = -1;
            return ZIP_ERR_CORRUPT;
        }
        reader->position++;
    }
    return ZIP_OK;
}

ZipResult ZipReaderReadEntry(ZipArchiveReader *reader, int32_t index, ZipEntryInfo *record)
{
    if (index == reader->cachedIndex) {
        *record = reader->cachedRecord;
        return ZIP_OK;
    }
    ZipResult result = ZipReaderPosition(reader, index);
    if (result != ZIP_OK)
        return result;

    unz_file_info64 info;
    char stored[260];
    // One byte short of the buffer, so that a long name is cut, not left
    // without its NUL. Sizes of 4 GiB or more do not fit the record.
    if (unzGetCurrentFileInfo64(reader->archive, &info, stored, sizeof stored - 1, NULL, 0, NULL, 0) !=
            UNZ_OK ||
        info.compressed_size > UINT32_MAX || info.uncompressed_size > UINT32_MAX)
        return ZIP_ERR_CORRUPT;
    stored[info.size_filename < sizeof stored - 1 ? info.size_filename : sizeof stored - 1] = '\0';

    // Opening the data has minizip hold the local header against the
    // central record; nothing of the data itself is read.
    int method = 0, level = 0;
    if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
        unzOpenCurrentFile2(reader->archive, &method, &level, 1) != UNZ_OK) {
        unzCloseCurrentFile(reader->archive);
        return ZIP_ERR_CORRUPT;
    }
    int extraLength = unzGetLocalExtrafield(reader->archive, NULL, 0);
    uint8_t *extra = NULL;
    if (extraLength < 0) {
        unzCloseCurrentFile(reader->archive);
        return ZIP_ERR_READ;
    }
    if (extraLength > 0) {
        // minizip would read the field without the bytes in front of the
        // archive; it ends where the entry's data begins.
        uint64_t dataStart = unzGetCurrentFileZStreamPos64(reader->archive);
        extra = (uint8_t *)malloc((size_t)extraLength);
        if (!extra || dataStart < (uint64_t)extraLength ||
            !ZipSourceReadAt(&reader->source, dataStart - (uint64_t)extraLength, extra,
                             (uint32_t)extraLength)) {
            free(extra);
            unzCloseCurrentFile(reader->archive);
            return ZIP_ERR_READ;
        }
    }
    unzCloseCurrentFile(reader->archive);

    record->index = reader->position;
    ZipRewriteName(stored, record->name);
    record->attributes = ZipAttributesFromHost((uint32_t)info.version, (uint32_t)info.external_fa);
    record->compressedSize = (uint32_t)info.compressed_size;
    record->uncompressedSize = (uint32_t)info.uncompressed_size;
    ZipTimesFromEntry((uint32_t)info.dosDate, extra, (size_t)extraLength, &record->accessTime,
                      &record->creationTime, &record->writeTime);
    free(extra);

    reader->cachedRecord = *record;
    reader->cachedIndex = index;
    return ZIP_OK;
}

ZipResult ZipReaderGetEntry(ZipReaderHandle handle, int32_t index, ZipEntryInfo *record)
{
    if (!record)
        return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
    record->index = 0;
    record->name[0] = '\0';
    record->uncompressedSize = 0;
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    ZipArchiveReader *reader = handle->reader;
    if (index < -1 || index >= reader->entryCount)
        return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
    ZipReaderClosePiecewise(reader);
    if (index == -1) {
        memset(record, 0, sizeof *record);
        record->index = reader->entryCount;
        return ZipReaderFinish(ZIP_OK);
    }
    return ZipReaderFinish(ZipReaderReadEntry(reader, index, record));
}

static int NamesEqual(const char *a, const char *b, int ignoreCase)
{
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (ignoreCase) {
            if (x >= 'a' && x <= 'z')
                x = (char)(x - 'a' + 'A');
            if (y >= 'a' && y <= 'z')
                y = (char)(y - 'a' + 'A');
        }
        if (x != y)
            return 0;
        if (x == '\0')
            return 1;
    }
}

ZipResult ZipReaderFindEntry(ZipReaderHandle handle, const char *name, int ignoreCase,
                             int32_t *indexOut, ZipEntryInfo *recordOut)
{
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    if (!name)
        return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
    ZipArchiveReader *reader = handle->reader;

    int32_t found = -1;
    if (strlen(name) <= 255) {
        // Walk the directory and come back to where the reader was.
        unz64_file_pos saved;
        int haveSaved = reader->position >= 0 && unzGetFilePos64(reader->archive, &saved) == UNZ_OK;
        for (int32_t i = 0; i < reader->entryCount && found < 0; i++) {
            int step = i == 0 ? unzGoToFirstFile(reader->archive) : unzGoToNextFile(reader->archive);
            if (step != UNZ_OK)
                break;
            unz_file_info info;
            char stored[257];
            if (unzGetCurrentFileInfo(reader->archive, &info, stored, sizeof stored - 1, NULL, 0,
                                      NULL, 0) != UNZ_OK)
                break;
            if (info.size_filename > 255)
                continue;
            stored[info.size_filename] = '\0';
            if (NamesEqual(stored, name, ignoreCase))
                found = i;
        }
        if (found >= 0)
            reader->position = found;
        else if (!haveSaved || unzGoToFilePos64(reader->archive, &saved) != UNZ_OK)
            reader->position = -1;
    }

    if (found < 0) {
        if (indexOut)
            *indexOut = -1;
        if (recordOut) {
            memset(recordOut, 0, sizeof *recordOut);
            recordOut->index = -1;
        }
        return ZipReaderFinish(ZIP_ERR_NOT_FOUND);
    }
    ZipReaderClosePiecewise(reader);
    if (indexOut)
        *indexOut = found;
    if (!recordOut)
        return ZipReaderFinish(ZIP_OK);
    return ZipReaderGetEntry(handle, found, recordOut);
}

ZipResult ZipReaderSetBaseDirectory(ZipReaderHandle handle, const char *directory)
{
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    if (!directory)
        return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
    SetBaseDirectory(handle->reader, directory);
    return ZipReaderFinish(ZIP_OK);
}

ZipResult ZipReaderClose(ZipReaderHandle handle)
{
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    ZipArchiveReader *reader = handle->reader;
    ZipReaderClosePiecewise(reader);
    if (reader->archive)
        unzClose(reader->archive); // closes the source, and a handle it opened
    else
        ZipSourceClose(&reader->source);
    DestroyReader(reader);
    handle->tag = 0;
    free(handle);
    return ZipReaderFinish(ZIP_OK);
}

/* ---- result texts ---- */

static const struct {
    ZipResult code;
    const char *text;
} resultTexts[] = {
    {ZIP_OK, "Success"},
    {ZIP_ERR_FILE_OPEN, "Couldn't create/open file"},
    {ZIP_ERR_WRITE, "Error writing to file"},
    {ZIP_ERR_NOT_FOUND, "File not found in the zipfile"},
    {ZIP_MORE_DATA, "Still more data to unzip"},
    {ZIP_ERR_CORRUPT, "Zipfile is corrupt or not a zipfile"},
    {ZIP_ERR_READ, "Error reading file"},
    {ZIP_ERR_PASSWORD, "Correct password required"},
    {ZIP_ERR_ARGUMENTS, "Caller: faulty arguments"},
    {ZIP_ERR_MIXED_HANDLE, "Caller: mixing creation and opening of zip"},
    {ZIP_ERR_NOT_INITIALISED, "Zip-bug: internal initialisation not completed"},
    {ZIP_ERR_UNSEEKABLE, "Zip-bug: trying to seek the unseekable"},
    {ZIP_ERR_FLATION, "Zip-bug: an internal error during flation"},
};

uint32_t ZipReaderResultText(ZipResult code, char *buffer, uint32_t size)
{
    if (code == 1)
        code = ZipReaderLastResult();
    const char *text = "unknown zip result code";
    for (size_t i = 0; i < sizeof resultTexts / sizeof resultTexts[0]; i++) {
        if (resultTexts[i].code == code)
            text = resultTexts[i].text;
    }
    uint32_t length = (uint32_t)strlen(text);
    if (buffer && size > 0) {
        uint32_t copied = length < size - 1 ? length : size - 1;
        memcpy(buffer, text, copied);
        buffer[copied] = '\0';
    }
    return length;
}
