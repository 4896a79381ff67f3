// The end records of an archive, read for what minizip does not tell: the
// size of the central directory, which bounds how many entries it can hold,
// and the empty archive whose end record sits at offset 0, which minizip
// takes for no record at all.
#include "zip/zip_private.h"

#include <stdlib.h>
#include <string.h>

static uint16_t Get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

static uint32_t Get32(const uint8_t *p) { return (uint32_t)Get16(p) | (uint32_t)Get16(p + 2) << 16; }

static uint64_t Get64(const uint8_t *p) { return (uint64_t)Get32(p) | (uint64_t)Get32(p + 4) << 32; }

enum {
    kEndRecordSize = 22,
    kLocatorSize = 20,
    kZip64EndRecordSize = 56,
    kCommentReach = 0xFFFF, // how far from the end minizip looks for the end record
};

// The ZIP64 end record that the locator just in front of the classic record
// names; 1 when both are there and describe a single-disk archive.
static int ReadZip64End(ZipSource *source, uint32_t recordAt, ZipDirectoryEnd *end)
{
    uint8_t locator[kLocatorSize];
    if (recordAt < kLocatorSize || !ZipSourceReadAt(source, recordAt - kLocatorSize, locator, sizeof locator))
        return 0;
    if (Get32(locator) != 0x07064b50 || Get32(locator + 4) != 0 || Get32(locator + 16) != 1)
        return 0;
    uint64_t at = Get64(locator + 8);
    uint8_t record[kZip64EndRecordSize];
    if (at > UINT32_MAX || !ZipSourceReadAt(source, at, record, sizeof record))
        return 0;
    if (Get32(record) != 0x06064b50 || Get32(record + 16) != 0 || Get32(record + 20) != 0 ||
        Get64(record + 24) != Get64(record + 32))
        return 0;
    end->entries = Get64(record + 32);
    end->size = Get64(record + 40);
    return 1;
}

int ZipFindDirectoryEnd(ZipSource *source, ZipDirectoryEnd *end)
{
    memset(end, 0, sizeof *end);
    uint32_t length = source->length;
    if (length < kEndRecordSize)
        return 0;
    uint32_t tailAt = length > kCommentReach ? length - kCommentReach : 0;
    uint32_t tailLength = length - tailAt;
    uint8_t *tail = (uint8_t *)malloc(tailLength);
    if (!tail || !ZipSourceReadAt(source, tailAt, tail, tailLength)) {
        free(tail);
        return 0;
    }
    // The last signature wins, as in minizip's search; the record must fit.
    int found = 0;
    uint8_t record[kEndRecordSize];
    for (uint32_t i = tailLength - 4 + 1; i-- > 0;) {
        if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) {
            found = tailLength - i >= kEndRecordSize;
            if (found) {
                memcpy(record, tail + i, sizeof record);
                end->recordAt = tailAt + i;
            }
            break;
        }
    }
    free(tail);
    if (!found)
        return 0;
    uint16_t disk = Get16(record + 4), directoryDisk = Get16(record + 6);
    uint16_t entriesHere = Get16(record + 8), entries = Get16(record + 10);
    uint32_t size = Get32(record + 12), offset = Get32(record + 16);
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries)
        return 0;
    end->entries = entries;
    end->size = size;
    if (entries == 0xFFFF || size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu)
        ReadZip64End(source, end->recordAt, end);
    return 1;
}
