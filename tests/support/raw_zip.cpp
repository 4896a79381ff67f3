/*
 * Writes zip archives field by field, in little-endian order, for tests. The entry builders return
 * RawZipEntry values that hold stored or raw-deflated data together with its CRC and unpacked
 * size. BuildRawZip writes local headers with their data, then a central directory pointing back
 * at them, then an optional ZIP64 end record with its locator, and finally the classic end record.
 * Every count, size and offset comes from the entries unless the RawZipLayout overrides it. The
 * repeated-unit builder compresses its unit once and reuses those bytes, so a large unpacked size
 * costs little to build.
 */
#include "tests/support/raw_zip.h"

#include <string.h>
#include <zlib.h>

namespace {

void Put16(std::vector<unsigned char> &out, uint32_t v)
{
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

void Put32(std::vector<unsigned char> &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::vector<unsigned char> &out, uint64_t v)
{
    Put32(out, (uint32_t)v);
    Put32(out, (uint32_t)(v >> 32));
}

void PutBytes(std::vector<unsigned char> &out, const std::string &bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

const uint32_t kDosTime = 0x645C, kDosDate = 0x30A6;

// Deflates input into out with the given flush; the stream stays open.
void Deflate(z_stream *stream, const std::string &input, int flush, std::string *out)
{
    // The whole input is fed at once and output is drained in 64 KiB chunks. The loop repeats
    // while a chunk came back full, because more output may be pending, or while input is left.
    // After Z_FULL_FLUSH the output ends byte-aligned; after Z_FINISH it holds the final block.
    stream->next_in = (Bytef *)input.data();
    stream->avail_in = (uInt)input.size();
    unsigned char buffer[65536];
    do {
        stream->next_out = buffer;
        stream->avail_out = sizeof buffer;
        deflate(stream, flush);
        out->append((const char *)buffer, sizeof buffer - stream->avail_out);
    } while (stream->avail_out == 0 || stream->avail_in > 0);
}

} // namespace

RawZipEntry StoredRawEntry(const std::string &name, const std::string &bytes)
{
    RawZipEntry entry;
    entry.name = name;
    entry.method = 0;
    entry.data = bytes;
    entry.crc = (uint32_t)crc32(0, (const Bytef *)bytes.data(), (uInt)bytes.size());
    entry.unpackedSize = (uint32_t)bytes.size();
    return entry;
}

RawZipEntry DeflatedZerosEntry(const std::string &name, const std::string &head, uint32_t zeroMiB)
{
    return DeflatedRepeatsEntry(name, head, std::string(1u << 20, '\0'), zeroMiB);
}

RawZipEntry DeflatedRepeatsEntry(const std::string &name, const std::string &head, const std::string &unit,
                                 uint32_t count, const std::string &tail)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    // Raw deflate uses negative window bits, which is what method 8 stores. One stream produces
    // head, unit and tail in turn.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string start, block, end;
    // A full flush empties the window: the block after it refers to nothing
    // before it, so copies of it follow each other as well as the head.
    Deflate(&stream, head, Z_FULL_FLUSH, &start);
    Deflate(&stream, unit, Z_FULL_FLUSH, &block);
    // Z_FINISH writes the final block even when the tail is empty.
    Deflate(&stream, tail, Z_FINISH, &end);
    deflateEnd(&stream);

    RawZipEntry entry;
    entry.name = name;
    entry.method = 8;
    entry.data = start;
    // The unit's compressed bytes are appended count times with no further compression. For
    // DeflatedZerosEntry with zeroMiB 3, that is one 1 MiB block of zeros written three times.
    for (uint32_t i = 0; i < count; i++)
        entry.data += block;
    entry.data += end;
    uLong crc = crc32(0, (const Bytef *)head.data(), (uInt)head.size());
    const uLong unitCrc = crc32(0, (const Bytef *)unit.data(), (uInt)unit.size());
    // crc32_combine extends the CRC by one copy of the unit using only the unit's own CRC and
    // length, so the unit's bytes are hashed once whatever count is.
    for (uint32_t i = 0; i < count; i++)
        crc = crc32_combine(crc, unitCrc, (z_off_t)unit.size());
    crc = crc32_combine(crc, crc32(0, (const Bytef *)tail.data(), (uInt)tail.size()), (z_off_t)tail.size());
    entry.crc = (uint32_t)crc;
    entry.unpackedSize = (uint32_t)(head.size() + (uint64_t)count * unit.size() + tail.size());
    return entry;
}

std::vector<unsigned char> BuildRawZip(const std::vector<RawZipEntry> &entries, const RawZipLayout &layout)
{
    std::vector<unsigned char> out;
    std::vector<uint32_t> offsets;
    for (const RawZipEntry &e : entries) {
        // Each local header's offset is kept for the central directory, which is written
        // afterwards.
        offsets.push_back((uint32_t)out.size());
        Put32(out, 0x04034b50);
        // The version needed is 45 for ZIP64 local headers and 20 otherwise.
        Put16(out, layout.zip64Headers ? 45 : 20);
        Put16(out, 0);
        Put16(out, e.method);
        Put16(out, kDosTime);
        Put16(out, kDosDate);
        Put32(out, e.crc);
        Put32(out, layout.zip64Headers ? 0xFFFFFFFFu : (uint32_t)e.data.size());
        Put32(out, layout.zip64Headers ? 0xFFFFFFFFu : e.unpackedSize);
        Put16(out, (uint32_t)e.name.size());
        // The extra field's length is 4 bytes of id and size plus 16 bytes for the two 64-bit
        // sizes.
        Put16(out, layout.zip64Headers ? 20 : 0);
        PutBytes(out, e.name);
        if (layout.zip64Headers) {
            // The ZIP64 extra field, with id 0x0001, holds the unpacked size before the packed
            // size.
            Put16(out, 0x0001);
            Put16(out, 16);
            Put64(out, e.unpackedSize);
            Put64(out, e.data.size());
        }
        PutBytes(out, e.data);
    }
    // The central directory starts right after the last entry's data. Its start and size feed both
    // end records.
    uint64_t directoryStart = out.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const RawZipEntry &e = entries[i];
        // Central headers always carry classic 32-bit sizes and offsets and no extra field,
        // whatever the layout says.
        Put32(out, 0x02014b50);
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, e.method);
        Put16(out, kDosTime);
        Put16(out, kDosDate);
        Put32(out, e.crc);
        Put32(out, (uint32_t)e.data.size());
        Put32(out, e.unpackedSize);
        Put16(out, (uint32_t)e.name.size());
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, offsets[i]);
        PutBytes(out, e.name);
    }
    uint64_t directorySize = out.size() - directoryStart;
    uint64_t count = entries.size();
    if (layout.zip64) {
        // The ZIP64 end record starts here. The locator written after it points at this offset
        // plus locatorSlip, so a nonzero slip makes the locator miss the record.
        uint64_t recordStart = out.size();
        Put32(out, 0x06064b50);
        Put64(out, 44);  // the record's size after this field
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        uint64_t claimed = layout.zip64Entries ? layout.zip64Entries : count;
        // The same count goes into both the this-disk and the total entry fields.
        Put64(out, claimed);
        Put64(out, claimed);
        Put64(out, directorySize);
        Put64(out, directoryStart);
        // The locator says that disk 0 holds the record, at the given offset, out of 1 disk in
        // total.
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, recordStart + layout.locatorSlip);
        Put32(out, 1);
    }
    // saturated takes precedence over claimedEntries, which takes precedence over the real count.
    // For example, 3 entries with claimedEntries 7 make the record say 7 in both count fields.
    uint32_t classicCount = layout.saturated ? 0xFFFF
                          : layout.claimedEntries >= 0 ? (uint32_t)layout.claimedEntries
                                                       : (uint32_t)count;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, classicCount);
    Put16(out, classicCount);
    Put32(out, layout.saturated ? 0xFFFFFFFFu : (uint32_t)directorySize);
    // With zip64Headers set, only the ZIP64 record keeps the real directory offset.
    Put32(out, layout.saturated || layout.zip64Headers ? 0xFFFFFFFFu : (uint32_t)directoryStart);
    Put16(out, 0);
    return out;
}

RawZipLayout Zip64Layout(bool saturated, uint64_t claims, int64_t slip, bool headers)
{
    // claimedEntries keeps its default of -1, so the classic record gives the real count unless
    // saturated is set.
    RawZipLayout layout;
    layout.zip64 = true;
    layout.saturated = saturated;
    layout.zip64Entries = claims;
    layout.locatorSlip = slip;
    layout.zip64Headers = headers;
    return layout;
}
