// The byte source under minizip: a file handle (ours or the caller's) or a
// memory block, read through minizip's table of file functions.
//
// minizip reads the central directory and local headers a few bytes at a
// time; a file source serves those reads from two windows of the file, so
// that walking the directory costs a system call per block, not per field.
#include "zip/zip_private.h"

#include <stdlib.h>
#include <string.h>

// Moves the handle to the absolute file position `at`.
static int SeekHandle(HANDLE file, uint64_t at)
{
    // With a high part the whole unsigned 32-bit range can be reached.
    LONG high = (LONG)(at >> 32);
    DWORD low = SetFilePointer(file, (LONG)(uint32_t)at, &high, FILE_BEGIN);
    return low == (DWORD)at && high == (LONG)(at >> 32);
}

// The handle's current position, or 0 when it cannot seek.
static int HandleCanSeek(HANDLE file, uint32_t *position)
{
    DWORD here = SetFilePointer(file, 0, NULL, FILE_CURRENT);
    if (here == INVALID_SET_FILE_POINTER)
        return 0;
    *position = here;
    return 1;
}

ZipResult ZipSourceOpenPath(ZipSource *source, const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return ZIP_ERR_FILE_OPEN;
    ZipSourceOpenHandle(source, file);
    source->ownsHandle = 1;
    return ZIP_OK;
}

void ZipSourceOpenHandle(ZipSource *source, HANDLE file)
{
    memset(source, 0, sizeof *source);
    source->isFile = 1;
    source->file = file;
    source->canSeek = (uint8_t)HandleCanSeek(file, &source->start);
    if (!source->canSeek)
        return;
    // The length is taken once; the file is open with read sharing only, so
    // it does not change under the reader. A file of 4 GiB or more has no
    // 32-bit end and reads as empty, which no archive is.
    DWORD end = SetFilePointer(file, 0, NULL, FILE_END);
    if (end != INVALID_SET_FILE_POINTER && end >= source->start)
        source->length = end - source->start;
    SeekHandle(file, source->start);
}

void ZipSourceOpenMemory(ZipSource *source, const void *base, uint32_t length)
{
    memset(source, 0, sizeof *source);
    source->canSeek = 1;
    source->memoryBase = (const uint8_t *)base;
    source->length = base ? length : 0;
}

void ZipSourceClose(ZipSource *source)
{
    if (source->isFile && source->ownsHandle && source->file != INVALID_HANDLE_VALUE)
        CloseHandle(source->file);
    source->file = INVALID_HANDLE_VALUE;
    source->ownsHandle = 0;
    source->recent = NULL;
    for (int i = 0; i < ZIP_SOURCE_WINDOWS; i++) {
        free(source->windows[i].bytes);
        source->windows[i].bytes = NULL;
        source->windows[i].length = 0;
    }
}

/* ---- reading ---- */

// Reads up to `length` bytes at source position `at` from the file; the
// count that arrived, short at the end of the file or on an error.
static uint32_t ReadFileAt(ZipSource *source, uint32_t at, uint8_t *out, uint32_t length)
{
    if (source->file == INVALID_HANDLE_VALUE || !SeekHandle(source->file, (uint64_t)source->start + at)) {
        source->readError = 1;
        return 0;
    }
    DWORD got = 0;
    if (!ReadFile(source->file, out, length, &got, NULL)) {
        source->readError = 1;
        return 0;
    }
    return got;
}

static ZipSourceWindow *WindowHolding(ZipSource *source, uint32_t position)
{
    for (int i = 0; i < ZIP_SOURCE_WINDOWS; i++) {
        ZipSourceWindow *window = &source->windows[i];
        if (window->length > 0 && position >= window->at && position - window->at < window->length)
            return window;
    }
    return NULL;
}

// Fills the least recently used window with the block that holds `position`;
// null when no window can be had or nothing could be read.
static ZipSourceWindow *FillWindow(ZipSource *source, uint32_t position)
{
    ZipSourceWindow *window = &source->windows[0];
    for (int i = 1; i < ZIP_SOURCE_WINDOWS; i++) {
        if (source->windows[i].lastUse < window->lastUse)
            window = &source->windows[i];
    }
    if (!window->bytes && !(window->bytes = (uint8_t *)malloc(ZIP_SOURCE_BLOCK)))
        return NULL;
    // Blocks are aligned, so that reading backwards (as the search for the
    // end record does) finds the block it read before.
    uint32_t at = position - position % ZIP_SOURCE_BLOCK;
    uint32_t want = source->length - at < ZIP_SOURCE_BLOCK ? source->length - at : ZIP_SOURCE_BLOCK;
    window->length = 0;
    window->at = at;
    window->length = ReadFileAt(source, at, window->bytes, want);
    return WindowHolding(source, position) == window ? window : NULL;
}

static uint32_t ReadFromFile(ZipSource *source, uint8_t *out, uint32_t size)
{
    // minizip reads most fields a few bytes at a time, from the window it
    // read last.
    ZipSourceWindow *last = source->recent;
    if (last && source->position - last->at < last->length && last->length - (source->position - last->at) >= size) {
        memcpy(out, last->bytes + (source->position - last->at), size);
        source->position += size;
        return size;
    }
    uint32_t count = 0;
    while (count < size && source->position < source->length) {
        uint32_t want = size - count;
        if (source->length - source->position < want)
            want = source->length - source->position;
        ZipSourceWindow *window = WindowHolding(source, source->position);
        if (!window && want < ZIP_SOURCE_DIRECT)
            window = FillWindow(source, source->position);
        if (!window) {
            // A large read, or no window to be had: straight into the buffer.
            uint32_t got = ReadFileAt(source, source->position, out + count, want);
            count += got;
            source->position += got;
            if (got < want)
                break;
            continue;
        }
        window->lastUse = ++source->uses;
        source->recent = window;
        uint32_t offset = source->position - window->at;
        uint32_t part = window->length - offset < want ? window->length - offset : want;
        memcpy(out + count, window->bytes + offset, part);
        count += part;
        source->position += part;
    }
    return count;
}

/* ---- minizip's file functions; the stream is the ZipSource ---- */

static voidpf ZCALLBACK SourceOpen(voidpf opaque, const void *path, int mode)
{
    (void)opaque;
    (void)mode;
    return (voidpf)path;
}

// Reads that the window read last cannot serve, and memory sources.
__attribute__((noinline)) static uLong ReadAnyhow(ZipSource *source, void *buffer, uLong size)
{
    uint32_t want = size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
    if (source->isFile)
        return ReadFromFile(source, (uint8_t *)buffer, want);
    if (source->position >= source->length)
        return 0;
    uint32_t left = source->length - source->position;
    uint32_t part = want < left ? want : left;
    memcpy(buffer, source->memoryBase + source->position, part);
    source->position += part;
    return part;
}

static uLong ZCALLBACK SourceRead(voidpf opaque, voidpf stream, void *buffer, uLong size)
{
    (void)opaque;
    ZipSource *source = (ZipSource *)stream;
    // minizip reads every field of a header a byte at a time, about 120
    // reads an entry: those come from the window read last, copied here
    // without a call.
    const ZipSourceWindow *last = source->recent;
    if (last && size <= 8) {
        uint32_t offset = source->position - last->at;
        if (size == 1 && offset < last->length) {
            *(uint8_t *)buffer = last->bytes[offset];
            source->position++;
            return 1;
        }
        if (offset < last->length && last->length - offset >= size) {
            const uint8_t *from = last->bytes + offset;
            uint8_t *to = (uint8_t *)buffer;
            source->position += (uint32_t)size;
            for (uint32_t i = 0; i < size; i++)
                to[i] = from[i];
            return size;
        }
    }
    return ReadAnyhow(source, buffer, size);
}

static uLong ZCALLBACK SourceWrite(voidpf opaque, voidpf stream, const void *buffer, uLong size)
{
    (void)opaque;
    (void)stream;
    (void)buffer;
    (void)size;
    return 0; // the reader never writes into an archive
}

static ZPOS64_T ZCALLBACK SourceTell(voidpf opaque, voidpf stream)
{
    (void)opaque;
    ZipSource *source = (ZipSource *)stream;
    return source->canSeek ? source->position : 0;
}

static long ZCALLBACK SourceSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    (void)opaque;
    ZipSource *source = (ZipSource *)stream;
    if (!source->canSeek)
        return -1;
    // minizip passes backward moves as unsigned; read them back as signed.
    int64_t distance = (int64_t)offset;
    int64_t target;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: target = distance; break;
    case ZLIB_FILEFUNC_SEEK_CUR: target = (int64_t)source->position + distance; break;
    case ZLIB_FILEFUNC_SEEK_END: target = (int64_t)source->length + distance; break;
    default: return -1;
    }
    if (target < 0 || target > (int64_t)UINT32_MAX)
        return -1;
    source->position = (uint32_t)target;
    return 0;
}

static int ZCALLBACK SourceCloseStream(voidpf opaque, voidpf stream)
{
    (void)opaque;
    ZipSourceClose((ZipSource *)stream);
    return 0;
}

static int ZCALLBACK SourceError(voidpf opaque, voidpf stream)
{
    (void)opaque;
    return ((ZipSource *)stream)->readError;
}

void ZipSourceFileFunctions(ZipSource *source, zlib_filefunc64_def *functions)
{
    functions->zopen64_file = SourceOpen;
    functions->zread_file = SourceRead;
    functions->zwrite_file = SourceWrite;
    functions->ztell64_file = SourceTell;
    functions->zseek64_file = SourceSeek;
    functions->zclose_file = SourceCloseStream;
    functions->zerror_file = SourceError;
    functions->opaque = source;
}

uint32_t ZipSourceRead(ZipSource *source, uint64_t position, void *buffer, uint32_t length)
{
    if (SourceSeek(NULL, source, position, ZLIB_FILEFUNC_SEEK_SET) != 0)
        return 0;
    return (uint32_t)SourceRead(NULL, source, buffer, length);
}

int ZipSourceReadAt(ZipSource *source, uint64_t position, void *buffer, uint32_t length)
{
    return ZipSourceRead(source, position, buffer, length) == length;
}
