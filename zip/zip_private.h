// Inside the zip reader: the records behind a handle and the modules that
// the public operations are built from. Not for use outside zip/ (tests
// excepted).
#ifndef FOLIOSCOPE_ZIP_ZIP_PRIVATE_H
#define FOLIOSCOPE_ZIP_ZIP_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include <unzip.h>
#include <zlib.h>

#include "zip/zip_reader.h"

#define ZIP_READER_TAG 1u
// Extraction moves data through one buffer of this size, and a deflated
// entry's raw bytes are read in blocks of the other: both large enough
// that a read or a write costs one system call per block.
#define ZIP_TRANSFER_SIZE 65536u
#define ZIP_INPUT_SIZE 65536u
#define ZIP_PATH_LIMIT 259u // characters of a path, without the NUL
#define ZIP_CENTRAL_RECORD_SIZE 46u // a central record without name, extra field and comment

/* ---- byte source (zip_source.cpp) ---- */

// A file source reads through two windows of this many bytes, so that the
// walk through the central directory and the reads of local headers
// elsewhere in the file each keep their own; large reads (entry data) go
// straight to the caller's buffer.
#define ZIP_SOURCE_BLOCK 65536u
#define ZIP_SOURCE_WINDOWS 2
#define ZIP_SOURCE_DIRECT 16384u // reads of this many bytes or more skip the windows

typedef struct ZipSourceWindow {
    uint8_t *bytes;   // ZIP_SOURCE_BLOCK bytes, allocated at first use
    uint32_t at;      // source position of bytes[0]
    uint32_t length;  // bytes held; 0 when empty
    uint32_t lastUse;
} ZipSourceWindow;

// What minizip reads the archive through: a file handle or a memory block.
// Positions count from `start` (file) or the block's first byte, and stay
// below 4 GiB, as the records' sizes do.
typedef struct ZipSource {
    uint8_t isFile;     // 1: handle or path source, 0: memory
    uint8_t canSeek;
    HANDLE file;
    uint8_t readError;
    uint32_t start;     // file position that counts as offset 0
    uint8_t ownsHandle; // path source: the handle is closed with the archive
    const uint8_t *memoryBase;
    uint32_t length;    // bytes from `start` to the end of the file, or of the block
    uint32_t position;  // where the next read starts
    ZipSourceWindow windows[ZIP_SOURCE_WINDOWS];
    uint32_t uses;      // ticks of the windows' least-recently-used clock
    ZipSourceWindow *recent; // the window read last, or null
} ZipSource;

// Fills `source` for a path (0x200 when the file cannot be opened), a
// caller's handle, or a memory block.
ZipResult ZipSourceOpenPath(ZipSource *source, const char *path);
void ZipSourceOpenHandle(ZipSource *source, HANDLE file);
void ZipSourceOpenMemory(ZipSource *source, const void *base, uint32_t length);
// Releases what the source owns (the path source's handle, the windows).
// Closing twice does nothing more.
void ZipSourceClose(ZipSource *source);
// minizip's file functions over `source`; the archive's "path" given to
// unzOpen2_64 must be the source itself.
void ZipSourceFileFunctions(ZipSource *source, zlib_filefunc64_def *functions);
// Reads `length` bytes at `position` (as minizip counts positions); 1 when
// all of them arrived.
int ZipSourceReadAt(ZipSource *source, uint64_t position, void *buffer, uint32_t length);
// Reads up to `length` bytes at `position`; the count that arrived.
uint32_t ZipSourceRead(ZipSource *source, uint64_t position, void *buffer, uint32_t length);

/* ---- the end of the central directory (zip_directory.cpp) ---- */

// What an archive's end records claim, found as minizip finds them (the
// last end record in the archive's last 65,535 bytes) and, where that record
// is saturated (0xFFFF entries, or 0xFFFFFFFF for the directory's size or
// offset), from the ZIP64 end record that the locator in front of it names.
typedef struct ZipDirectoryEnd {
    uint32_t recordAt; // where the classic end record starts
    uint64_t entries;
    uint64_t size;     // bytes of the central directory
} ZipDirectoryEnd;

// 1 when an end record of a single-disk archive was found.
int ZipFindDirectoryEnd(ZipSource *source, ZipDirectoryEnd *end);

/* ---- entry fields (zip_fields.cpp) ---- */

// The stored name after the rewriting rules, into `out` (at most
// ZIP_PATH_LIMIT bytes and a NUL). Multibyte-aware under the process's code
// page (Windows) or the C library's current locale (elsewhere).
void ZipRewriteName(const char *stored, char out[260]);
// FILE_ATTRIBUTE_* bits from the host byte of version-made-by and the
// external attributes.
uint32_t ZipAttributesFromHost(uint32_t versionMadeBy, uint32_t externalAttributes);
// The three times of a record: the DOS date and time (date in the high 16
// bits) as local time converted to UTC, then overridden by the first "UT"
// block of the local extra field.
void ZipTimesFromEntry(uint32_t dosDateTime, const uint8_t *extra, size_t extraLength,
                       FILETIME *access, FILETIME *creation, FILETIME *write);

/* ---- entry data (zip_entry_data.cpp) ---- */

enum {
    ZIP_DATA_ERROR = -1,          // unreadable, truncated or undecodable
    ZIP_DATA_WRONG_PASSWORD = -2, // the encryption header's check byte differs
};

// An entry's data, open for reading: minizip checks the local header and
// says where the data starts; the raw bytes are then read straight from the
// source in large blocks, decrypted when the entry is encrypted and inflated
// when deflated, so that the end of the entry and a wrong password are seen
// exactly where they happen and every byte is touched as few times as it can be.
typedef struct ZipEntryData {
    int open;
    int method;
    int failed;        // the data could not be opened: every read fails
    int wrongPassword; // reported by every read
    int encrypted;
    unsigned long keys[3];
    uint32_t remaining; // uncompressed bytes still to deliver
    uint64_t rawAt;     // source position of the next raw byte
    uint32_t rawLeft;   // raw bytes not read yet
    uint32_t crc;       // of the bytes delivered so far
    uint32_t expectedCrc;
    int streamEnded;
    int inflating;
    z_stream inflater;
    uint8_t *input; // ZIP_INPUT_SIZE bytes of raw data, deflated entries only
} ZipEntryData;

// Opens the data of minizip's current entry. A failure is not returned: it
// shows in the first read, as ZIP_DATA_ERROR.
void ZipEntryDataOpen(ZipEntryData *data, unzFile archive, ZipSource *source, const char *password);
// Reads up to `length` bytes; returns their count or a ZIP_DATA_* code.
// `endOfEntry` is set when the remaining size reached 0 or the deflate
// stream ended; never by a call made with nothing remaining.
int ZipEntryDataRead(ZipEntryData *data, ZipSource *source, void *buffer, uint32_t length, int *endOfEntry);
// True when the bytes delivered so far have the entry's CRC-32.
int ZipEntryDataCrcMatches(const ZipEntryData *data);
void ZipEntryDataClose(ZipEntryData *data);

/* ---- paths (zip_paths.cpp) ---- */

// True when the path starts with "/" or "\", or with a drive letter.
int ZipPathIsAbsolute(const char *path);
// Creates every directory along `path` from the top, relative to `base`
// (which is created too) or, with a null base, as given.
void ZipCreateDirectories(const char *base, const char *path);

/* ---- the reader (zip_reader.cpp) ---- */

typedef struct ZipArchiveReader {
    unzFile archive;
    int32_t openEntryIndex; // entry open for piecewise extraction, -1 when none
    ZipEntryInfo cachedRecord;
    int32_t cachedIndex;    // -1 when nothing is cached
    char *password;
    uint8_t *transferBuffer;
    char baseDirectory[260];
    // Ours beyond the fields above:
    ZipSource source;
    int32_t entryCount;
    int32_t position;       // minizip's current entry, -1 when unknown
    int32_t recordsEnd;     // first index the directory was found not to hold
    uint64_t extractLimit;  // bytes an extraction into a file may write; 0: no limit
    ZipEntryData entryData; // the piecewise entry's data
} ZipArchiveReader;

struct ZipReaderHandleRecord {
    uint32_t tag;
    ZipArchiveReader *reader;
};

// Stores `result` as the last result and returns it.
ZipResult ZipReaderFinish(ZipResult result);
// 0, or the handle check's code.
ZipResult ZipReaderCheckHandle(ZipReaderHandle handle);
// Closes the data of an entry open for piecewise extraction.
void ZipReaderClosePiecewise(ZipArchiveReader *reader);
// Makes entry `index` (0 to count - 1) minizip's current entry, stepping
// forward and restarting from entry 0 to go back; 0x700 when the central
// directory cannot be read that far.
ZipResult ZipReaderPosition(ZipArchiveReader *reader, int32_t index);
// The steps of reading entry `index` (0 to count - 1), cache included.
ZipResult ZipReaderReadEntry(ZipArchiveReader *reader, int32_t index, ZipEntryInfo *record);

#endif
