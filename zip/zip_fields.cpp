// How an entry record's name, attributes and times are derived from what
// the archive stores.
#include "zip/zip_private.h"

#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <wchar.h>
#endif

/* ---- names ---- */

// Bytes in the character that starts at `p` (at least 1), in the process's
// multibyte code page: a separator byte inside a double-byte character is
// not a separator.
static size_t CharacterLength(const char *p)
{
    // No code page a process can have uses a byte below 0x80 to start a
    // character of more than one byte.
    if ((unsigned char)p[0] < 0x80)
        return 1;
#ifdef _WIN32
    return (IsDBCSLeadByte((BYTE)p[0]) && p[1] != '\0') ? 2 : 1;
#else
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t length = mbrlen(p, MB_CUR_MAX, &state);
    return (length == 0 || length == (size_t)-1 || length == (size_t)-2) ? 1 : length;
#endif
}

// The first occurrence of `pattern` in `text` that starts on a character
// boundary, or null.
static const char *FindAtBoundary(const char *text, const char *pattern)
{
    // Most names hold no pattern at all: a plain byte search says so.
    if (!strstr(text, pattern))
        return NULL;
    size_t patternLength = strlen(pattern);
    for (const char *p = text; *p != '\0'; p += CharacterLength(p)) {
        if (strncmp(p, pattern, patternLength) == 0)
            return p;
    }
    return NULL;
}

void ZipRewriteName(const char *stored, char out[260])
{
    static const char *const climbs[] = {"\\..\\", "\\../", "/../", "/..\\"};
    const char *cursor = stored;
    for (;;) {
        if (cursor[0] != '\0' && cursor[1] == ':') {
            cursor += 2;
            continue;
        }
        if (cursor[0] == '\\' || cursor[0] == '/') {
            cursor += 1;
            continue;
        }
        const char *found = NULL;
        size_t i;
        for (i = 0; i < sizeof climbs / sizeof climbs[0] && !found; i++)
            found = FindAtBoundary(cursor, climbs[i]);
        if (!found)
            break;
        cursor = found + 4;
    }
    size_t length = strlen(cursor);
    if (length > ZIP_PATH_LIMIT)
        length = ZIP_PATH_LIMIT;
    memcpy(out, cursor, length);
    out[length] = '\0';
}

/* ---- attributes ---- */

uint32_t ZipAttributesFromHost(uint32_t versionMadeBy, uint32_t externalAttributes)
{
    uint32_t host = (versionMadeBy >> 8) & 0xFF;
    int readOnly, hidden, system, directory, archive;
    if (host == 0 || host == 7 || host == 11 || host == 14) { // DOS, Mac, NTFS, VFAT
        readOnly = (externalAttributes & 0x01) != 0;
        hidden = (externalAttributes & 0x02) != 0;
        system = (externalAttributes & 0x04) != 0;
        directory = (externalAttributes & 0x10) != 0;
        archive = (externalAttributes & 0x20) != 0;
    } else { // a Unix mode in the upper 16 bits
        readOnly = (externalAttributes & 0x00800000) == 0;
        directory = (externalAttributes & 0x40000000) != 0;
        hidden = 0;
        system = 0;
        archive = 1;
    }
    uint32_t attributes = 0;
    if (directory)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (archive)
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (hidden)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (readOnly)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (system)
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

/* ---- times ---- */

static FILETIME FileTimeFromUnixSeconds(int32_t seconds)
{
    uint64_t ticks = (uint64_t)((int64_t)seconds * 10000000 + 116444736000000000LL);
    FILETIME time;
    time.dwLowDateTime = (DWORD)ticks;
    time.dwHighDateTime = (DWORD)(ticks >> 32);
    return time;
}

static int32_t ReadInt32(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

void ZipTimesFromEntry(uint32_t dosDateTime, const uint8_t *extra, size_t extraLength,
                       FILETIME *access, FILETIME *creation, FILETIME *write)
{
    uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    SYSTEMTIME local;
    local.wYear = (WORD)(((date >> 9) & 0x7F) + 1980);
    local.wMonth = (WORD)((date >> 5) & 0x0F);
    local.wDayOfWeek = 0;
    local.wDay = (WORD)(date & 0x1F);
    local.wHour = (WORD)((time >> 11) & 0x1F);
    local.wMinute = (WORD)((time >> 5) & 0x3F);
    local.wSecond = (WORD)((time & 0x1F) * 2);
    local.wMilliseconds = 0;
    FILETIME localTime, utc;
    // A date that is no calendar time (a zero date, say) gives time 0.
    if (!SystemTimeToFileTime(&local, &localTime) || !LocalFileTimeToFileTime(&localTime, &utc))
        memset(&utc, 0, sizeof utc);
    *access = *creation = *write = utc;

    size_t offset = 0;
    while (extra && offset + 4 < extraLength) {
        size_t size = (size_t)extra[offset + 2] | (size_t)extra[offset + 3] << 8;
        const uint8_t *data = extra + offset + 4;
        if (extra[offset] == 'U' && extra[offset + 1] == 'T') {
            // A block that runs past the extra field is not read at all, and
            // a time is taken only when its four bytes lie inside the block.
            if (offset + 4 + size <= extraLength && size >= 1) {
                uint8_t flags = data[0];
                size_t at = 1;
                FILETIME *targets[3] = {write, access, creation};
                for (int bit = 0; bit < 3; bit++) {
                    if (!(flags & (1u << bit)))
                        continue;
                    if (at + 4 > size)
                        break;
                    *targets[bit] = FileTimeFromUnixSeconds(ReadInt32(data + at));
                    at += 4;
                }
            }
            break;
        }
        offset += size + 4;
    }
}
