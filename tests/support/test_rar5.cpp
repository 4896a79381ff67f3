#include "tests/support/test_rar5.h"

#include <zlib.h>

namespace {

void PutVint(std::string *out, uint64_t value)
{
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        out->push_back((char)(byte | (value ? 0x80 : 0)));
    } while (value);
}

void Put32(std::string *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back((char)(value >> (8 * i)));
}

// A header block: CRC-32 of what follows it, the size of the rest, the rest.
std::string Block(const std::string &body)
{
    std::string sized;
    PutVint(&sized, body.size());
    sized += body;
    std::string block;
    Put32(&block, (uint32_t)crc32(0, (const Bytef *)sized.data(), (uInt)sized.size()));
    return block + sized;
}

// Bits written most significant first, as the reader takes them.
struct BitWriter {
    std::string bytes;
    int used = 8;  // bits used in the last byte
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; i--) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1)
                bytes.back() = (char)(bytes.back() | (0x80 >> used));
            used++;
        }
    }
};

// The code-length alphabet has 20 symbols, all given 5 bits, so symbol s is
// written as s in 5 bits; 17 repeats the previous length 11 to 138 times,
// 19 writes 11 to 138 zero lengths.
void PutRepeat(BitWriter *bits, int symbol, int count)
{
    while (count > 0) {
        int n = count > 138 ? 138 : count;
        bits->Put((uint32_t)symbol, 5);
        bits->Put((uint32_t)(n - 11), 7);
        count -= n;
    }
}

} // namespace

Rar5Entry StoredRar5Entry(const std::string &name, const std::string &bytes)
{
    Rar5Entry entry;
    entry.name = name;
    entry.packed = bytes;
    entry.unpackedSize = bytes.size();
    entry.method = 0;
    entry.hasCrc = true;
    entry.crc = (uint32_t)crc32(0, (const Bytef *)bytes.data(), (uInt)bytes.size());
    return entry;
}

Rar5Entry ZeroBombRar5Entry(const std::string &name, const std::string &head, uint64_t runs)
{
    BitWriter bits;
    // Code lengths of the 20-symbol alphabet: twenty nibbles of 5.
    for (int i = 0; i < 10; i++)
        bits.Put(0x55, 8);
    // The main table (306 symbols): literals 10 bits, 256 (filter) none,
    // 257 (repeat the last match) 1 bit, 258 to 304 none, 305 (the longest
    // match length slot) 2 bits. Canonically that makes 257 "0", 305 "10"
    // and literal b "11" then b in 8 bits.
    bits.Put(10, 5);
    PutRepeat(&bits, 17, 255);
    bits.Put(0, 5);
    bits.Put(1, 5);
    PutRepeat(&bits, 19, 47);
    bits.Put(2, 5);
    // Distances (64): slot 0, distance 1, as "0". Low distance bits (16) and
    // repeated distances (44): none.
    bits.Put(1, 5);
    PutRepeat(&bits, 19, 63);
    PutRepeat(&bits, 19, 16);
    PutRepeat(&bits, 19, 44);

    for (unsigned char c : head)
        bits.Put(0x300u | c, 10);
    bits.Put(0x300u, 10);  // the zero byte every match copies
    if (runs > 0) {
        // Slot 305: 2 + (7 << 9) + 9 extra bits of 511 = 4,097 bytes, at
        // distance slot 0.
        bits.Put(0x2, 2);
        bits.Put(0x1FF, 9);
        bits.Put(0, 1);
        for (uint64_t i = 1; i < runs; i++)
            bits.Put(0, 1);
    }

    // Block header: flags (tables present, last block, a 3-byte size, the
    // bits used in the last byte), a check byte, the size.
    uint32_t size = (uint32_t)bits.bytes.size();
    unsigned char flags = (unsigned char)(0x80 | 0x40 | (2 << 3) | (bits.used - 1));
    unsigned char check = (unsigned char)(0x5A ^ flags ^ (size & 0xFF) ^ ((size >> 8) & 0xFF) ^
                                          ((size >> 16) & 0xFF));
    Rar5Entry entry;
    entry.name = name;
    entry.packed.push_back((char)flags);
    entry.packed.push_back((char)check);
    for (int i = 0; i < 3; i++)
        entry.packed.push_back((char)(size >> (8 * i)));
    entry.packed += bits.bytes;
    entry.unpackedSize = head.size() + 1 + runs * 4097;
    entry.method = 3;
    return entry;
}

std::vector<unsigned char> BuildRar5(const std::vector<Rar5Entry> &entries, const Rar5Layout &layout)
{
    std::string out("Rar!\x1a\x07\x01\x00", 8);
    std::string main;
    PutVint(&main, 1);                     // main archive header
    PutVint(&main, 0);                     // no extra area, no data area
    PutVint(&main, layout.solid ? 4 : 0);  // archive flags
    out += Block(main);
    for (const Rar5Entry &e : entries) {
        std::string file;
        PutVint(&file, 2);                 // file header
        PutVint(&file, 2);                 // a data area follows
        PutVint(&file, e.packed.size());
        PutVint(&file, e.hasCrc ? 4 : 0);  // file flags
        PutVint(&file, e.unpackedSize);
        PutVint(&file, 0x20);              // attributes: archive
        if (e.hasCrc)
            Put32(&file, e.crc);
        // Compression: version 0, the method, a 128 KiB dictionary.
        PutVint(&file, (uint64_t)e.method << 7);
        PutVint(&file, 0);                 // written on Windows
        PutVint(&file, e.name.size());
        file += e.name;
        out += Block(file);
        out += e.packed;
    }
    std::string end;
    PutVint(&end, 5);
    PutVint(&end, 0);
    PutVint(&end, 0);
    out += Block(end);
    return std::vector<unsigned char>(out.begin(), out.end());
}
