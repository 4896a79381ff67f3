/*
 * Writes 7z archives byte by byte for tests. Raw deflate pieces made with zlib are joined into one
 * packed stream. Header properties are appended through the number and folder writers, and Archive
 * wraps the packed data and the header in the signature header together with their CRCs.
 * Raw7zSolid builds one folder whose substreams are the entries, reusing one deflated 1 MiB zero
 * block for the zero runs. Raw7zEmptyEntries builds a header holding only FilesInfo, either plain
 * or deflated behind an encoded-header record. Each builder finishes its header before calling
 * Archive, because the header's size and CRC go into the signature header.
 */
#include "tests/support/raw_7z.h"

#include <string.h>
#include <zlib.h>

namespace {

// The property ids of a 7z header.
enum : unsigned char {
    kEnd = 0x00, kHeader = 0x01, kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kPackInfo = 0x06,
    kUnPackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09, kFolder = 0x0B,
    kCodersUnPackSize = 0x0C, kNumUnPackStream = 0x0D, kEmptyStream = 0x0E, kName = 0x11,
    kEncodedHeader = 0x17,
};

typedef std::vector<unsigned char> Bytes;

// 7z's numbers: as many leading 1 bits in the first byte as bytes follow,
// the rest of the first byte the value's highest bits.
void PutNumber(Bytes &out, uint64_t value)
{
    // Counts the bytes that follow the first. Each one adds 8 value bits while the first byte
    // loses one, so extra grows while the value needs more than 7*(extra+1) bits. For 300: 300 >=
    // 128 gives extra 1 and 300 < 16384 stops. The first byte is then 0x80 | (300 >> 8) = 0x81,
    // and 0x2C follows.
    int extra = 0;
    while (extra < 8 && value >= (1ull << (7 * (extra + 1))))
        extra++;
    // The top extra bits are set. At extra 8 the first byte is 0xFF and carries no value bits, so
    // all eight following bytes hold the value.
    const unsigned char mask = static_cast<unsigned char>(0xFF00 >> extra);
    const unsigned char high = extra < 8 ? static_cast<unsigned char>(value >> (8 * extra)) : 0;
    out.push_back(static_cast<unsigned char>(mask | high));
    for (int i = 0; i < extra; i++)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void Put32(Bytes &out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void Put64(Bytes &out, uint64_t value)
{
    for (int i = 0; i < 8; i++)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint32_t Crc(const Bytes &bytes) { return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))); }

// Raw deflate of `bytes` from a fresh state, ended by a full flush (the next
// piece may follow) or as the stream's last block.
std::string Deflate(const std::string &bytes, bool last)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    // Negative window bits give raw deflate with no zlib header or trailer. Each piece starts from
    // a fresh stream and ends with a full flush, so it is byte-aligned and refers to no earlier
    // bytes. Pieces can therefore be joined one after another and repeated.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The buffer is made larger than deflateBound so that the single deflate call can emit
    // everything, including the flush marker or the final block; total_out is then the piece's
    // length.
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = (Bytef *)bytes.data();
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = (Bytef *)&out[0];
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One folder of one deflate coder, unpacking to `unpacked` bytes.
void PutDeflateFolder(Bytes &out, uint64_t packPos, uint64_t packed, uint64_t unpacked)
{
    // PackInfo gives the pack position, counted from the end of the signature header, and the size
    // of the one packed stream. UnPackInfo then describes one folder with one coder and the
    // folder's unpacked size.
    out.push_back(kPackInfo);
    PutNumber(out, packPos);
    PutNumber(out, 1);
    out.push_back(kSize);
    PutNumber(out, packed);
    out.push_back(kEnd);
    out.push_back(kUnPackInfo);
    out.push_back(kFolder);
    PutNumber(out, 1);
    out.push_back(0);  // not external
    PutNumber(out, 1);  // one coder, simple, a 3-byte id
    out.insert(out.end(), {0x03, 0x04, 0x01, 0x08});
    out.push_back(kCodersUnPackSize);
    PutNumber(out, unpacked);
    out.push_back(kEnd);
}

void PutNames(Bytes &out, const std::vector<std::string> &names)
{
    Bytes utf16;
    for (const std::string &name : names) {
        for (char c : name)
            utf16.insert(utf16.end(), {static_cast<unsigned char>(c), 0});
        utf16.insert(utf16.end(), {0, 0});
    }
    out.push_back(kName);
    // The property size also counts the external byte, hence the +1. Each byte of a name becomes a
    // two-byte little-endian unit with a zero high byte, and each name ends with a zero unit.
    PutNumber(out, utf16.size() + 1);
    out.push_back(0);  // not external
    out.insert(out.end(), utf16.begin(), utf16.end());
}

// The signature header, the packed streams, then the header.
Bytes Archive(const std::string &packed, const Bytes &header)
{
    Bytes start = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    Bytes next;
    Put64(next, packed.size());
    Put64(next, header.size());
    Put32(next, Crc(header));
    // The start header's CRC covers the 20 bytes of next-header offset, size and CRC, so next is
    // completed first. The offset is packed.size() because the header comes right after the packed
    // streams.
    Put32(start, Crc(next));
    start.insert(start.end(), next.begin(), next.end());
    start.insert(start.end(), packed.begin(), packed.end());
    start.insert(start.end(), header.begin(), header.end());
    return start;
}

}  // namespace

Bytes Raw7zSolid(const std::vector<Raw7zEntry> &entries)
{
    // This block is made once and appended zeroMiB times for each entry. Its full flush makes each
    // copy stand alone, so every 1 MiB of zeros costs no further compression.
    const std::string block = Deflate(std::string(1u << 20, '\0'), false);
    std::string packed;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (const Raw7zEntry &e : entries) {
        packed += Deflate(e.bytes, false);
        for (uint32_t i = 0; i < e.zeroMiB; i++)
            packed += block;
        names.push_back(e.name);
        // zeroMiB is widened before the shift, so counts of 4096 MiB or more do not overflow 32
        // bits.
        sizes.push_back(e.bytes.size() + (static_cast<uint64_t>(e.zeroMiB) << 20));
    }
    // An empty final block ends the raw deflate stream after the last full flush.
    packed += Deflate(std::string(), true);
    uint64_t total = 0;
    for (uint64_t size : sizes)
        total += size;

    Bytes header = {kHeader, kMainStreamsInfo};
    PutDeflateFolder(header, 0, packed.size(), total);
    // The substreams split the folder's total unpacked size among the entries in order, so a
    // reader reaches an entry's data only after unpacking every entry before it.
    header.insert(header.end(), {kSubStreamsInfo, kNumUnPackStream});
    PutNumber(header, sizes.size());
    header.push_back(kSize);
    for (size_t i = 0; i + 1 < sizes.size(); i++)  // the last one's is what is left
        PutNumber(header, sizes[i]);
    // The first kEnd closes SubStreamsInfo and the second closes MainStreamsInfo.
    header.insert(header.end(), {kEnd, kEnd});
    header.push_back(kFilesInfo);
    PutNumber(header, names.size());
    PutNames(header, names);
    // The first kEnd closes FilesInfo and the second closes the Header.
    header.insert(header.end(), {kEnd, kEnd});
    return Archive(packed, header);
}

Bytes Raw7zEmptyEntries(uint64_t claimed, uint64_t backed, bool deflatedHeader)
{
    Bytes header = {kHeader, kFilesInfo};
    PutNumber(header, claimed);
    header.push_back(kEmptyStream);
    // There is one bit per backed entry, rounded up to whole bytes, and every byte is 0xFF. For
    // example, backed 10 gives 2 bytes and 16 set bits. claimed may be larger than backed, which
    // leaves entries with no bit at all.
    const uint64_t bits = (backed + 7) / 8;
    PutNumber(header, bits);
    header.insert(header.end(), bits, 0xFF);
    header.insert(header.end(), {kEnd, kEnd});
    if (!deflatedHeader)
        return Archive(std::string(), header);
    // The plain header becomes the only packed stream. The header written after it is an
    // encoded-header record that points at that stream and gives its packed and unpacked sizes.
    const std::string packed = Deflate(std::string(header.begin(), header.end()), true);
    Bytes encoded = {kEncodedHeader};
    PutDeflateFolder(encoded, 0, packed.size(), header.size());
    encoded.push_back(kEnd);
    return Archive(packed, encoded);
}
