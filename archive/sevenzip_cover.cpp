// 7z archives (CB7), through libarchive. Their entries are packed into
// blocks that may hold many, so passing over one may mean unpacking it: the
// reader bounds that work (budgets->skipBytes) and the walk ends quietly
// where the budget is spent, choosing among the entries before.
//
// libarchive reads the whole header (the index of entries) before the first
// entry, at a cost that grows with the entries it claims; so the header's
// unpacked size is checked against budgets->headerBytes first, from the
// start header and, for a packed header, the plain record of how it is
// packed.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "archive/archive_module.h"
#include "archive/libarchive_cover.h"

namespace {

const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
enum { kStartHeaderBytes = 32 };

// The property ids of a 7z header that the packed header's record uses.
enum : unsigned char {
    kEnd = 0x00, kHeader = 0x01, kPackInfo = 0x06, kUnPackInfo = 0x07, kSize = 0x09, kCrc = 0x0A,
    kFolder = 0x0B, kCodersUnPackSize = 0x0C, kEncodedHeader = 0x17,
};

int Recognise7z(const unsigned char *head, size_t length)
{
    return length >= sizeof kSignature && memcmp(head, kSignature, sizeof kSignature) == 0;
}

// Offsets past 2 GiB, wherever long is 32 bits.
int SeekTo(FILE *file, uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

uint64_t Little(const unsigned char *p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | p[i];
    return value;
}

// The bytes of the packed header's record, read front to back; any read
// past the end fails the whole record.
struct Record {
    const unsigned char *at, *end;
    bool ok = true;

    unsigned char Byte()
    {
        if (at >= end) {
            ok = false;
            return kEnd;
        }
        return *at++;
    }
    void Skip(uint64_t count)
    {
        if (count > static_cast<uint64_t>(end - at)) {
            ok = false;
            at = end;
        } else {
            at += count;
        }
    }
    // 7z's numbers: as many leading 1 bits in the first byte as bytes
    // follow, the rest of the first byte the value's highest bits.
    uint64_t Number()
    {
        const unsigned char first = Byte();
        int extra = 0;
        while (extra < 8 && (first & (0x80 >> extra)))
            extra++;
        if (static_cast<uint64_t>(end - at) < static_cast<uint64_t>(extra)) {
            ok = false;
            at = end;
            return 0;
        }
        uint64_t value = Little(at, extra);
        at += extra;
        if (extra < 8)
            value |= static_cast<uint64_t>(first & (0xFF >> (extra + 1))) << (8 * extra);
        return value;
    }
    // A kCrc record for `count` items: all defined, or a bit each, then
    // 4 bytes for each defined one.
    void SkipDigests(uint64_t count)
    {
        uint64_t defined = count;
        if (Byte() == 0) {
            defined = 0;
            for (uint64_t i = 0; ok && i < count; i += 8) {
                const unsigned char bits = Byte();
                for (int b = 0; b < 8 && i + b < count; b++)
                    defined += (bits >> (7 - b)) & 1;
            }
        }
        if (defined > static_cast<uint64_t>(end - at) / 4)
            ok = false;
        else
            Skip(defined * 4);
    }
};

// The largest size a packed header's record says its blocks unpack to (the
// header is the first block's); 0 when the record does not read as one.
// Every count is checked against the bytes left, each item taking at least
// one, so nothing here grows with what the record claims.
uint64_t PackedHeaderSize(Record r)
{
    if (r.Byte() != kEncodedHeader)
        return 0;
    unsigned char id = r.Byte();
    if (id == kPackInfo) {
        r.Number();  // where the packed streams start
        const uint64_t streams = r.Number();
        if (streams > static_cast<uint64_t>(r.end - r.at))
            return 0;
        for (id = r.Byte(); r.ok && id != kEnd; id = r.Byte()) {
            if (id == kSize)
                for (uint64_t i = 0; r.ok && i < streams; i++)
                    r.Number();
            else if (id == kCrc)
                r.SkipDigests(streams);
            else
                return 0;
        }
        id = r.Byte();
    }
    if (id != kUnPackInfo || r.Byte() != kFolder)
        return 0;
    const uint64_t folders = r.Number();
    if (folders == 0 || folders > static_cast<uint64_t>(r.end - r.at) || r.Byte() != 0)
        return 0;
    uint64_t outputs = 0;
    for (uint64_t f = 0; r.ok && f < folders; f++) {
        const uint64_t coders = r.Number();
        if (coders == 0 || coders > static_cast<uint64_t>(r.end - r.at))
            return 0;
        uint64_t inputs = 0, folderOutputs = 0;
        for (uint64_t c = 0; r.ok && c < coders; c++) {
            const unsigned char flags = r.Byte();
            if (flags & 0x80)  // alternative methods, which no reader supports
                return 0;
            r.Skip(flags & 0x0F);
            uint64_t in = 1, out = 1;
            if (flags & 0x10) {
                in = r.Number();
                out = r.Number();
            }
            if (in > static_cast<uint64_t>(r.end - r.at) || out > static_cast<uint64_t>(r.end - r.at))
                return 0;
            inputs += in;
            folderOutputs += out;
            if (flags & 0x20)
                r.Skip(r.Number());
        }
        if (folderOutputs == 0 || inputs < folderOutputs - 1)
            return 0;
        // Bind pairs join all outputs but the last; the packed streams are
        // the inputs they leave, listed when there is more than one.
        for (uint64_t b = 0; r.ok && b + 1 < folderOutputs; b++) {
            r.Number();
            r.Number();
        }
        const uint64_t packed = inputs - (folderOutputs - 1);
        for (uint64_t p = 0; r.ok && packed > 1 && p < packed; p++)
            r.Number();
        outputs += folderOutputs;
        if (outputs > static_cast<uint64_t>(r.end - r.at))
            return 0;
    }
    if (r.Byte() != kCodersUnPackSize)
        return 0;
    uint64_t largest = 0;
    for (uint64_t i = 0; r.ok && i < outputs; i++) {
        const uint64_t size = r.Number();
        if (size > largest)
            largest = size;
    }
    return r.ok ? largest : 0;
}

// 1 when the header, unpacked, is within the budget: its size from the start
// header, or from the record of how it is packed.
int HeaderWithinBudget(const char *path, uint64_t budget)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    unsigned char start[kStartHeaderBytes];
    int within = 0;
    if (fread(start, 1, sizeof start, file) == sizeof start) {
        const uint64_t offset = Little(start + 12, 8), size = Little(start + 20, 8);
        unsigned char first = kEnd;
        if (size == 0) {
            within = 1;  // no header: no entries
        } else if (size <= budget && offset <= INT64_MAX - kStartHeaderBytes &&
                   SeekTo(file, kStartHeaderBytes + offset) == 0 &&
                   fread(&first, 1, 1, file) == 1) {
            if (first == kHeader) {
                within = 1;
            } else if (first == kEncodedHeader) {
                std::vector<unsigned char> record(static_cast<size_t>(size));
                record[0] = first;
                if (fread(record.data() + 1, 1, record.size() - 1, file) == record.size() - 1) {
                    Record r = {record.data(), record.data() + record.size()};
                    const uint64_t unpacked = PackedHeaderSize(r);
                    within = unpacked > 0 && unpacked <= budget;
                }
            }
        }
    }
    fclose(file);
    return within;
}

int Walk7z(CoverSession *session)
{
    if (!HeaderWithinBudget(session->archivePath, session->policy->budgets->headerBytes))
        return 0;
    return WalkLibArchiveModule(session, kLibArchive7z);
}

CoverStatus Open7z(CoverSession *session)
{
    if (!HeaderWithinBudget(session->archivePath, session->policy->budgets->headerBytes))
        return CoverUnreadable;
    return OpenLibArchiveModule(session, kLibArchive7z);
}

}  // namespace

extern const ArchiveModule k7zModule = {
    Archive7z, Recognise7z, Walk7z, NULL, Open7z, ReadLibArchiveModule, CloseLibArchiveModule,
};
