// Zip archive reader: a handle-based reader over minizip and zlib that lists
// an archive's entries as fixed records and extracts an entry to a file, a
// file handle or memory.
//
// Every operation on a handle returns a ZipResult (0 is success) and also
// stores it in the process-wide last result, which ZipReaderResultText reads.
#ifndef FOLIOSCOPE_ZIP_ZIP_READER_H
#define FOLIOSCOPE_ZIP_ZIP_READER_H

#include <stdint.h>

#include "platform/win32.h"

typedef uint32_t ZipResult;

enum {
    ZIP_OK = 0x00000000u,
    ZIP_ERR_FILE_OPEN = 0x00000200u,       // "Couldn't create/open file"
    ZIP_ERR_WRITE = 0x00000400u,           // "Error writing to file"
    ZIP_ERR_NOT_FOUND = 0x00000500u,       // "File not found in the zipfile"
    ZIP_MORE_DATA = 0x00000600u,           // "Still more data to unzip"
    ZIP_ERR_CORRUPT = 0x00000700u,         // "Zipfile is corrupt or not a zipfile"
    ZIP_ERR_READ = 0x00000800u,            // "Error reading file"
    ZIP_ERR_PASSWORD = 0x00001000u,        // "Correct password required"
    ZIP_ERR_ARGUMENTS = 0x00010000u,       // "Caller: faulty arguments"
    ZIP_ERR_MIXED_HANDLE = 0x00080000u,    // "Caller: mixing creation and opening of zip"
    ZIP_ERR_NOT_INITIALISED = 0x01000000u, // "Zip-bug: internal initialisation not completed"
    ZIP_ERR_UNSEEKABLE = 0x02000000u,      // "Zip-bug: trying to seek the unseekable"
    ZIP_ERR_FLATION = 0x05000000u,         // "Zip-bug: an internal error during flation"
};

// One entry of an archive, or with index -1 the summary (index = entry count).
typedef struct ZipEntryInfo {
    int32_t index;
    char name[260];        // stored name after rewriting, NUL-terminated
    uint32_t attributes;   // FILE_ATTRIBUTE_* bits: 0x01, 0x02, 0x04, 0x10, 0x20
    FILETIME accessTime;   // UTC
    FILETIME creationTime; // UTC
    FILETIME writeTime;    // UTC
    uint32_t compressedSize;
    uint32_t uncompressedSize;
} ZipEntryInfo;

typedef struct ZipReaderHandleRecord *ZipReaderHandle;

// Opening. Null on failure, with the reason in the last result.
ZipReaderHandle ZipReaderOpenPath(const char *path, const char *password);
ZipReaderHandle ZipReaderOpenHandle(HANDLE file, const char *password);
ZipReaderHandle ZipReaderOpenMemory(const void *base, uint32_t length, const char *password);

// Reads entry `index` (0 to count - 1) or, for -1, the summary.
ZipResult ZipReaderGetEntry(ZipReaderHandle handle, int32_t index, ZipEntryInfo *record);
ZipResult ZipReaderFindEntry(ZipReaderHandle handle, const char *name, int ignoreCase,
                             int32_t *indexOut, ZipEntryInfo *recordOut);
ZipResult ZipReaderSetBaseDirectory(ZipReaderHandle handle, const char *directory);

// Extraction. A reader may be given a limit: extraction into a file or a
// handle then writes at most that many bytes of an entry and stops there
// with ZIP_MORE_DATA, leaving the file without the entry's times. 0, the
// default, is no limit.
ZipResult ZipReaderSetExtractLimit(ZipReaderHandle handle, uint64_t bytes);
ZipResult ZipReaderExtractToPath(ZipReaderHandle handle, int32_t index, const char *path);
ZipResult ZipReaderExtractToHandle(ZipReaderHandle handle, int32_t index, HANDLE file);
ZipResult ZipReaderExtractToMemory(ZipReaderHandle handle, int32_t index, void *buffer,
                                   uint32_t length);
// ZipReaderExtractToMemory that also gives the count of bytes the call
// delivered, for a caller that streams the entry. A read of the archive that
// fails gives ZIP_ERR_READ, damaged data ZIP_ERR_FLATION, data whose CRC-32
// does not match ZIP_ERR_CORRUPT at the end (extraction into a file or a
// handle tells them apart the same way).
ZipResult ZipReaderReadEntryData(ZipReaderHandle handle, int32_t index, void *buffer,
                                 uint32_t length, uint32_t *delivered);

ZipResult ZipReaderClose(ZipReaderHandle handle);

// Code 1 stands for the last result. Returns the text's length; copies it,
// cut to size - 1 bytes and NUL-terminated, when buffer is given and size > 0.
uint32_t ZipReaderResultText(ZipResult code, char *buffer, uint32_t size);
ZipResult ZipReaderLastResult(void);
int ZipReaderIsHandle(ZipReaderHandle handle);

#endif
