#include "image/webp_lossless_needs.h"

#include <string.h>

#include <new>
#include <vector>

namespace {

// Entries of one group's tables as libwebp sizes them (its kTableSize: the
// largest tables of the five alphabets with 8-bit root tables), by colour
// cache bits.
const uint32_t kGroupTableEntries[12] = {2954, 2956, 2958, 2962, 2970, 2986,
                                         3018, 3082, 3212, 3468, 3980, 5004};
// A group's record (its five table pointers, flags and packed table), with
// room.
const uint32_t kGroupRecordBytes = 640;
const uint32_t kCodeLengthOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Distance codes 1 to 120 name a nearby pixel by its offset (rows, columns).
const uint8_t kCodeToPlane[120] = {
    0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37,
    0x39, 0x15, 0x1b, 0x36, 0x3a, 0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b,
    0x46, 0x4a, 0x24, 0x2c, 0x58, 0x45, 0x4b, 0x34, 0x3c, 0x03, 0x57, 0x59, 0x13, 0x1d, 0x56,
    0x5a, 0x23, 0x2d, 0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d, 0x68, 0x02, 0x67, 0x69, 0x12, 0x1e,
    0x66, 0x6a, 0x22, 0x2e, 0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e, 0x78, 0x01, 0x77,
    0x79, 0x53, 0x5d, 0x11, 0x1f, 0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b,
    0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e, 0x00, 0x74, 0x7c, 0x41, 0x4f, 0x10, 0x20, 0x62, 0x6e,
    0x30, 0x73, 0x7d, 0x51, 0x5f, 0x40, 0x72, 0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70,
};

// Bits low first; reading past the end fails the stream, as libwebp's end
// of stream does.
struct BitReader {
    const unsigned char *data;
    uint64_t size;  // in bits
    uint64_t at;
    bool failed;

    // The next `count` bits (at most 25) without taking them, zeros past
    // the end.
    uint32_t peek(uint32_t count) const
    {
        const uint64_t byte = at >> 3, bytes = (size >> 3) - (byte < (size >> 3) ? byte : (size >> 3));
        uint32_t window = 0;
        for (uint32_t i = 0; i < 4 && i < bytes; i++)
            window |= (uint32_t)data[byte + i] << (8 * i);
        return (window >> (at & 7)) & ((1u << count) - 1);
    }

    uint32_t read(uint32_t count)
    {
        if (at + count > size) {
            failed = true;
            at = size;
            return 0;
        }
        const uint32_t value = peek(count);
        at += count;
        return value;
    }
};

// A canonical prefix code of up to 15 bits, decoded through one table of
// every 15-bit look-ahead (the first bit read is the code's highest), as
// libwebp's tables decode it.
struct PrefixCode {
    std::vector<uint32_t> table;  // symbol << 4 | length
    int single;                   // the symbol of a one-symbol code (no bits), else -1

    // From code lengths, by libwebp's rules: at most 15 bits, one symbol of
    // any length, or a complete code.
    bool build(const uint8_t *lengths, uint32_t alphabet)
    {
        uint32_t count[16] = {0}, used = 0;
        int last = -1;
        for (uint32_t s = 0; s < alphabet; s++) {
            if (lengths[s] > 15)
                return false;
            if (lengths[s]) {
                count[lengths[s]]++;
                used++;
                last = (int)s;
            }
        }
        single = used == 1 ? last : -1;
        if (used <= 1)
            return used == 1;
        int64_t open = 1;
        uint32_t next[16] = {0}, code = 0;
        for (uint32_t length = 1; length < 16; length++) {
            open = open * 2 - count[length];
            if (open < 0)
                return false;
            code = (code + count[length - 1]) << 1;
            next[length] = code;
        }
        if (open != 0)
            return false;
        table.assign(1u << 15, 0);
        for (uint32_t s = 0; s < alphabet; s++) {
            const uint32_t length = lengths[s];
            if (!length)
                continue;
            const uint32_t value = next[length]++;
            uint32_t reversed = 0;
            for (uint32_t i = 0; i < length; i++)
                reversed |= (value >> i & 1) << (length - 1 - i);
            for (uint32_t index = reversed; index < (1u << 15); index += 1u << length)
                table[index] = s << 4 | length;
        }
        return true;
    }

    int decode(BitReader *bits) const
    {
        if (single >= 0)
            return single;
        const uint32_t entry = table[bits->peek(15)];
        bits->read(entry & 15);
        return bits->failed ? -1 : (int)(entry >> 4);
    }
};

bool ReadCode(BitReader *bits, uint32_t alphabet, PrefixCode *code)
{
    std::vector<uint8_t> lengths(alphabet > 256 ? alphabet : 256, 0);
    if (bits->read(1)) {  // simple: one or two symbols given
        const uint32_t count = bits->read(1) + 1;
        const uint32_t first = bits->read(bits->read(1) ? 8 : 1);
        lengths[first] = 1;
        if (count == 2)
            lengths[bits->read(8)] = 1;
    } else {
        uint8_t codeLengths[19] = {0};
        const uint32_t count = bits->read(4) + 4;
        if (count > 19)
            return false;
        for (uint32_t i = 0; i < count; i++)
            codeLengths[kCodeLengthOrder[i]] = (uint8_t)bits->read(3);
        PrefixCode lengthCode;
        if (bits->failed || !lengthCode.build(codeLengths, 19))
            return false;
        uint32_t tokens = alphabet;
        if (bits->read(1)) {
            tokens = 2 + bits->read(2 + 2 * bits->read(3));
            if (tokens > alphabet)
                return false;
        }
        uint8_t previous = 8;
        for (uint32_t symbol = 0; symbol < alphabet && tokens-- > 0;) {
            const int token = lengthCode.decode(bits);
            if (token < 0)
                return false;
            if (token < 16) {
                lengths[symbol++] = (uint8_t)token;
                if (token)
                    previous = (uint8_t)token;
                continue;
            }
            static const uint32_t kExtra[3] = {2, 3, 7}, kOffset[3] = {3, 3, 11};
            const uint32_t repeat = bits->read(kExtra[token - 16]) + kOffset[token - 16];
            if (symbol + repeat > alphabet)
                return false;
            for (uint32_t i = 0; i < repeat; i++)
                lengths[symbol++] = token == 16 ? previous : 0;
        }
    }
    return !bits->failed && code->build(lengths.data(), alphabet);
}

uint32_t SubSampled(uint32_t size, uint32_t bits) { return (size + (1u << bits) - 1) >> bits; }

// A length or distance from its prefix symbol and extra bits.
uint32_t CopyValue(uint32_t symbol, BitReader *bits)
{
    if (symbol < 4)
        return symbol + 1;
    const uint32_t extra = (symbol - 2) >> 1;
    const uint32_t offset = (2 + (symbol & 1)) << extra;
    return offset + bits->read(extra) + 1;
}

struct Reader {
    BitReader bits;
    WebpLosslessNeeds *needs;
};

bool ReadImage(Reader *reader, uint32_t width, uint32_t height, bool whole, std::vector<uint32_t> *pixels);

// A small image (transform data, colour table or entropy image), decoded
// whole: one group of five codes, pixels literal, copied or from the cache.
bool DecodePixels(BitReader *bits, uint32_t width, uint32_t height, uint32_t cacheBits,
                  std::vector<uint32_t> *pixels)
{
    const uint32_t cacheSize = cacheBits ? 1u << cacheBits : 0;
    static const uint32_t kAlphabets[5] = {256 + 24, 256, 256, 256, 40};
    PrefixCode codes[5];
    for (int i = 0; i < 5; i++)
        if (!ReadCode(bits, kAlphabets[i] + (i == 0 ? cacheSize : 0), &codes[i]))
            return false;
    const uint64_t total = (uint64_t)width * height;
    pixels->assign(total, 0);
    std::vector<uint32_t> cache(cacheSize, 0);
    uint64_t at = 0, cached = 0;
    while (at < total) {
        const int green = codes[0].decode(bits);
        if (green < 0)
            return false;
        if (green < 256) {
            const int red = codes[1].decode(bits), blue = codes[2].decode(bits), alpha = codes[3].decode(bits);
            if (red < 0 || blue < 0 || alpha < 0)
                return false;
            (*pixels)[at++] = (uint32_t)alpha << 24 | (uint32_t)red << 16 | (uint32_t)green << 8 | (uint32_t)blue;
        } else if (green < 256 + 24) {
            const uint32_t length = CopyValue((uint32_t)green - 256, bits);
            const int symbol = codes[4].decode(bits);
            if (symbol < 0)
                return false;
            const uint32_t code = CopyValue((uint32_t)symbol, bits);
            uint64_t distance;
            if (code > 120) {
                distance = code - 120;
            } else {
                const uint32_t plane = kCodeToPlane[code - 1];
                const int64_t d = (int64_t)(plane >> 4) * width + 8 - (int64_t)(plane & 15);
                distance = d >= 1 ? (uint64_t)d : 1;
            }
            if (bits->failed || distance > at || total - at < length)
                return false;
            for (uint32_t i = 0; i < length; i++, at++)
                (*pixels)[at] = (*pixels)[at - distance];
        } else {
            if ((uint32_t)green - 280 >= cacheSize)
                return false;
            while (cached < at) {
                const uint32_t argb = (*pixels)[cached++];
                cache[(argb * 0x1e35a7bdu) >> (32 - cacheBits)] = argb;
            }
            (*pixels)[at++] = cache[(uint32_t)green - 280];
        }
        if (cacheSize) {
            while (cached < at) {
                const uint32_t argb = (*pixels)[cached++];
                cache[(argb * 0x1e35a7bdu) >> (32 - cacheBits)] = argb;
            }
        }
    }
    return !bits->failed;
}

// An image stream: its transforms and colour cache, then, for the picture
// itself (whole), its entropy image and the count of groups named, where
// the reading stops; for a small image, its pixels.
bool ReadImage(Reader *reader, uint32_t width, uint32_t height, bool whole, std::vector<uint32_t> *pixels)
{
    BitReader *bits = &reader->bits;
    if (whole) {
        unsigned seen = 0;
        while (bits->read(1)) {
            const uint32_t type = bits->read(2);
            if (seen & (1u << type))
                return false;
            seen |= 1u << type;
            std::vector<uint32_t> data;
            if (type == 0 || type == 1) {  // predictor, colour transform
                const uint32_t precision = bits->read(3) + 2;
                const uint32_t w = SubSampled(width, precision), h = SubSampled(height, precision);
                reader->needs->subImagePixels += (uint64_t)w * h;
                if (!ReadImage(reader, w, h, false, &data))
                    return false;
            } else if (type == 3) {  // colour indexing: pixels packed by the table's size
                const uint32_t colors = bits->read(8) + 1;
                const uint32_t packing = colors > 16 ? 0 : colors > 4 ? 1 : colors > 2 ? 2 : 3;
                reader->needs->subImagePixels += 256;
                if (!ReadImage(reader, colors, 1, false, &data))
                    return false;
                width = SubSampled(width, packing);
            }
            if (bits->failed)
                return false;
        }
    }
    uint32_t cacheBits = 0;
    if (bits->read(1)) {
        cacheBits = bits->read(4);
        if (cacheBits < 1 || cacheBits > 11)
            return false;
    }
    if (!whole)
        return !bits->failed && DecodePixels(bits, width, height, cacheBits, pixels);

    reader->needs->cacheBits = cacheBits;
    reader->needs->groups = reader->needs->namedGroups = 1;
    if (!bits->read(1))
        return !bits->failed;
    const uint32_t precision = bits->read(3) + 2;
    const uint32_t w = SubSampled(width, precision), h = SubSampled(height, precision);
    reader->needs->subImagePixels += (uint64_t)w * h;
    std::vector<uint32_t> entropy;
    if (bits->failed || !ReadImage(reader, w, h, false, &entropy))
        return false;
    // libwebp sizes its tables by the largest group named, or, when that is
    // over 1000 or over the picture's size, by the groups named.
    std::vector<bool> named(65536, false);
    uint32_t largest = 0, distinct = 0;
    for (uint32_t pixel : entropy) {
        const uint32_t group = (pixel >> 8) & 0xFFFF;
        if (group + 1 > largest)
            largest = group + 1;
        if (!named[group]) {
            named[group] = true;
            distinct++;
        }
    }
    reader->needs->namedGroups = largest;
    reader->needs->groups = largest > 1000 || largest > (uint64_t)width * height ? distinct : largest;
    return true;
}

}  // namespace

int ReadWebpLosslessNeeds(const unsigned char *data, size_t size, uint32_t width, uint32_t height,
                          WebpLosslessNeeds *needs)
{
    memset(needs, 0, sizeof *needs);
    if (width == 0 || height == 0)
        return 0;
    Reader reader = {{data, (uint64_t)size * 8, 0, false}, needs};
    try {
        std::vector<uint32_t> none;
        return ReadImage(&reader, width, height, true, &none) && !reader.bits.failed;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

uint64_t WebpLosslessTableBytes(const WebpLosslessNeeds *needs)
{
    return (uint64_t)needs->groups * (kGroupTableEntries[needs->cacheBits] * 4 + kGroupRecordBytes) +
           (uint64_t)needs->namedGroups * 4 + needs->subImagePixels * 4 + (4u << needs->cacheBits);
}
