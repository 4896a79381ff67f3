// Extraction of an entry into a file named by a path, a caller's file
// handle, or piecewise into memory.
#include "zip/zip_private.h"

#include <stdlib.h>
#include <string.h>

// Steps to entry `index` and reads its record; extraction relies on the
// record's attributes and times, so a failure ends it here.
static ZipResult PrepareEntry(ZipArchiveReader *reader, int32_t index, ZipEntryInfo *record)
{
    ZipReaderClosePiecewise(reader);
    reader->source.readError = 0;
    if (index < 0 || index >= reader->entryCount)
        return ZIP_ERR_ARGUMENTS;
    ZipResult result = ZipReaderPosition(reader, index);
    if (result != ZIP_OK)
        return result;
    return ZipReaderReadEntry(reader, index, record);
}

// Data that could not be delivered: a read of the archive that failed (a
// disk or a stick that gives up) is told apart from damaged data.
static ZipResult DataFailure(const ZipArchiveReader *reader)
{
    return reader->source.readError ? ZIP_ERR_READ : ZIP_ERR_FLATION;
}

// Copies the current entry's data into `file` and, when all of it arrived
// intact, gives the file the record's times.
static ZipResult WriteEntry(ZipArchiveReader *reader, const ZipEntryInfo *record, HANDLE file)
{
    ZipEntryData data;
    ZipEntryDataOpen(&data, reader->archive, &reader->source, reader->password);
    if (!reader->transferBuffer)
        reader->transferBuffer = (uint8_t *)malloc(ZIP_TRANSFER_SIZE);
    ZipResult result = ZIP_OK;
    if (!reader->transferBuffer)
        result = ZIP_ERR_FLATION;
    uint64_t written = 0;
    while (result == ZIP_OK) {
        // Nothing past the limit is even decompressed.
        uint32_t want = ZIP_TRANSFER_SIZE;
        if (reader->extractLimit > 0 && reader->extractLimit - written < want)
            want = (uint32_t)(reader->extractLimit - written);
        int endOfEntry = 0;
        int got = ZipEntryDataRead(&data, &reader->source, reader->transferBuffer, want, &endOfEntry);
        if (got == ZIP_DATA_WRONG_PASSWORD) {
            result = ZIP_ERR_PASSWORD;
            break;
        }
        if (got < 0) {
            result = DataFailure(reader);
            break;
        }
        if (got > 0) {
            DWORD put = 0;
            if (!WriteFile(file, reader->transferBuffer, (DWORD)got, &put, NULL) || put != (DWORD)got) {
                result = ZIP_ERR_WRITE;
                break;
            }
            written += (uint32_t)got;
        }
        if (endOfEntry)
            break;
        if (reader->extractLimit > 0 && written == reader->extractLimit) {
            result = ZIP_MORE_DATA;
            break;
        }
        if (got == 0)
            result = DataFailure(reader); // nothing more arrives before the end
    }
    // Data that does not match its CRC-32 is damaged: say so, and leave the
    // file without the entry's times.
    if (result == ZIP_OK && !ZipEntryDataCrcMatches(&data))
        result = ZIP_ERR_CORRUPT;
    ZipEntryDataClose(&data);
    if (result == ZIP_OK)
        SetFileTime(file, &record->creationTime, &record->accessTime, &record->writeTime);
    return result;
}

static ZipResult ExtractToPath(ZipArchiveReader *reader, int32_t index, const char *path)
{
    ZipEntryInfo record;
    ZipResult result = PrepareEntry(reader, index, &record);
    if (result != ZIP_OK)
        return result;

    const char *base = reader->baseDirectory;
    if (record.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (ZipPathIsAbsolute(path))
            base = NULL;
        if ((base ? strlen(base) : 0) + strlen(path) > ZIP_PATH_LIMIT)
            return ZIP_ERR_FILE_OPEN;
        ZipCreateDirectories(base, path);
        return ZIP_OK;
    }

    const char *leaf = path;
    for (const char *p = path; *p; p++) {
        if (*p == '/' || *p == '\\')
            leaf = p + 1;
    }
    size_t directoryLength = (size_t)(leaf - path);
    // The whole target must fit the path limit; nothing is made otherwise.
    if (strlen(path) > ZIP_PATH_LIMIT)
        return ZIP_ERR_FILE_OPEN;
    char directory[260];
    memcpy(directory, path, directoryLength);
    directory[directoryLength] = '\0';
    // The directory part decides: "C:x.jpg" has none, so it stays relative.
    if (ZipPathIsAbsolute(directory))
        base = NULL;
    size_t baseLength = base ? strlen(base) : 0;
    if (baseLength + strlen(path) > ZIP_PATH_LIMIT)
        return ZIP_ERR_FILE_OPEN;
    char target[260];
    memcpy(target, base ? base : "", baseLength);
    memcpy(target + baseLength, path, strlen(path) + 1);

    ZipCreateDirectories(base, directory);
    HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, record.attributes, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return ZIP_ERR_FILE_OPEN;
    result = WriteEntry(reader, &record, file);
    CloseHandle(file);
    return result;
}

ZipResult ZipReaderExtractToPath(ZipReaderHandle handle, int32_t index, const char *path)
{
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    if (!path)
        return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
    return ZipReaderFinish(ExtractToPath(handle->reader, index, path));
}

ZipResult ZipReaderExtractToHandle(ZipReaderHandle handle, int32_t index, HANDLE file)
{
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    ZipArchiveReader *reader = handle->reader;
    ZipEntryInfo record;
    result = PrepareEntry(reader, index, &record);
    if (result != ZIP_OK || (record.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ZipReaderFinish(result);
    // An invalid handle fails where creating the file would.
    if (file == INVALID_HANDLE_VALUE)
        return ZipReaderFinish(ZIP_ERR_FILE_OPEN);
    return ZipReaderFinish(WriteEntry(reader, &record, file));
}

ZipResult ZipReaderReadEntryData(ZipReaderHandle handle, int32_t index, void *buffer,
                                 uint32_t length, uint32_t *delivered)
{
    *delivered = 0;
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    if (!buffer && length > 0)
        return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
    ZipArchiveReader *reader = handle->reader;
    if (index < 0 || index != reader->openEntryIndex) {
        ZipReaderClosePiecewise(reader);
        if (index < 0 || index >= reader->entryCount)
            return ZipReaderFinish(ZIP_ERR_ARGUMENTS);
        result = ZipReaderPosition(reader, index);
        if (result != ZIP_OK)
            return ZipReaderFinish(result);
        reader->source.readError = 0;
        ZipEntryDataOpen(&reader->entryData, reader->archive, &reader->source, reader->password);
        reader->openEntryIndex = index;
    }

    int endOfEntry = 0;
    int got = ZipEntryDataRead(&reader->entryData, &reader->source, buffer, length, &endOfEntry);
    if (got == ZIP_DATA_WRONG_PASSWORD)
        result = ZIP_ERR_PASSWORD;
    else if (got < 0)
        result = DataFailure(reader);
    else if (endOfEntry)
        result = ZipEntryDataCrcMatches(&reader->entryData) ? ZIP_OK : ZIP_ERR_CORRUPT;
    else
        result = got > 0 ? (ZipResult)ZIP_MORE_DATA : DataFailure(reader);
    if (got > 0)
        *delivered = (uint32_t)got;
    if (got <= 0)
        ZipReaderClosePiecewise(reader);
    return ZipReaderFinish(result);
}

ZipResult ZipReaderExtractToMemory(ZipReaderHandle handle, int32_t index, void *buffer,
                                   uint32_t length)
{
    uint32_t delivered;
    return ZipReaderReadEntryData(handle, index, buffer, length, &delivered);
}

ZipResult ZipReaderSetExtractLimit(ZipReaderHandle handle, uint64_t bytes)
{
    ZipResult result = ZipReaderCheckHandle(handle);
    if (result != ZIP_OK)
        return ZipReaderFinish(result);
    handle->reader->extractLimit = bytes;
    return ZipReaderFinish(ZIP_OK);
}
