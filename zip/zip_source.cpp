// The byte source under minizip: a file handle (ours or the caller's) or a
// memory block, read through minizip's table of file functions.
#include "zip/zip_private.h"

#include <string.h>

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
    source->inLead = 1;
}

void ZipSourceOpenMemory(ZipSource *source, const void *base, uint32_t length)
{
    memset(source, 0, sizeof *source);
    source->canSeek = 1;
    source->memoryBase = (const uint8_t *)base;
    source->memoryLength = base ? length : 0;
}

void ZipSourceClose(ZipSource *source)
{
    if (source->isFile && source->ownsHandle && source->file != INVALID_HANDLE_VALUE)
        CloseHandle(source->file);
    source->file = INVALID_HANDLE_VALUE;
    source->ownsHandle = 0;
}

/* ---- minizip's file functions; the stream is the ZipSource ---- */

static voidpf ZCALLBACK SourceOpen(voidpf opaque, const void *path, int mode)
{
    (void)opaque;
    (void)mode;
    return (voidpf)path;
}

static uLong ZCALLBACK SourceRead(voidpf opaque, voidpf stream, void *buffer, uLong size)
{
    (void)opaque;
    ZipSource *source = (ZipSource *)stream;
    uint8_t *out = (uint8_t *)buffer;
    uLong count = 0;
    if (source->isFile) {
        if (source->inLead && size > 0) {
            out[count++] = 0;
            source->inLead = 0;
        }
        DWORD got = 0;
        if (size > count && !ReadFile(source->file, out + count, (DWORD)(size - count), &got, NULL)) {
            source->readError = 1;
            return count;
        }
        return count + got;
    }
    while (count < size && source->memoryPosition < ZIP_SOURCE_LEAD) {
        out[count++] = 0;
        source->memoryPosition++;
    }
    uint32_t at = source->memoryPosition - ZIP_SOURCE_LEAD;
    if (count == size || at >= source->memoryLength)
        return count;
    uint32_t left = source->memoryLength - at;
    uLong part = size - count < left ? size - count : left;
    memcpy(out + count, source->memoryBase + at, part);
    source->memoryPosition += (uint32_t)part;
    return count + part;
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
    if (!source->isFile)
        return source->memoryPosition;
    if (!source->canSeek)
        return 0;
    if (source->inLead)
        return 0;
    DWORD here = SetFilePointer(source->file, 0, NULL, FILE_CURRENT);
    if (here == INVALID_SET_FILE_POINTER)
        return (ZPOS64_T)-1;
    return (ZPOS64_T)(here - source->start) + ZIP_SOURCE_LEAD;
}

// Moves a file source to `target`, counted from the lead byte.
static long SeekFile(ZipSource *source, int64_t target)
{
    if (target < 0)
        return -1;
    int64_t position = (int64_t)source->start + (target < ZIP_SOURCE_LEAD ? 0 : target - ZIP_SOURCE_LEAD);
    // Positions are 32-bit, as the records' sizes are.
    if (position > INT32_MAX)
        return -1;
    if (SetFilePointer(source->file, (LONG)position, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return -1;
    source->inLead = target < ZIP_SOURCE_LEAD;
    return 0;
}

static long ZCALLBACK SourceSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    (void)opaque;
    ZipSource *source = (ZipSource *)stream;
    // minizip passes backward moves as unsigned; read them back as signed.
    int64_t distance = (int64_t)offset;
    if (!source->isFile) {
        int64_t target;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: target = distance; break;
        case ZLIB_FILEFUNC_SEEK_CUR: target = (int64_t)source->memoryPosition + distance; break;
        case ZLIB_FILEFUNC_SEEK_END:
            target = (int64_t)source->memoryLength + ZIP_SOURCE_LEAD + distance;
            break;
        default: return -1;
        }
        if (target < 0 || target > (int64_t)UINT32_MAX)
            return -1;
        source->memoryPosition = (uint32_t)target;
        return 0;
    }
    if (!source->canSeek)
        return -1;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: return SeekFile(source, distance);
    case ZLIB_FILEFUNC_SEEK_CUR: {
        ZPOS64_T here = SourceTell(opaque, stream);
        if (here == (ZPOS64_T)-1)
            return -1;
        return SeekFile(source, (int64_t)here + distance);
    }
    case ZLIB_FILEFUNC_SEEK_END: {
        DWORD end = SetFilePointer(source->file, 0, NULL, FILE_END);
        if (end == INVALID_SET_FILE_POINTER || end < source->start)
            return -1;
        return SeekFile(source, (int64_t)(end - source->start) + ZIP_SOURCE_LEAD + distance);
    }
    default: return -1;
    }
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

int ZipSourceReadAt(ZipSource *source, uint64_t position, void *buffer, uint32_t length)
{
    if (SourceSeek(NULL, source, position, ZLIB_FILEFUNC_SEEK_SET) != 0)
        return 0;
    return SourceRead(NULL, source, buffer, length) == length;
}
