#include "tests/support/forged_images.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>

namespace {

void PutLe(std::vector<unsigned char> &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutBe32(std::vector<unsigned char> &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// Bits written low first, as VP8L and LZW read them.
struct BitWriter {
    std::vector<unsigned char> bytes;
    uint32_t used = 0;  // bits of the last byte taken

    void put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++) {
            if (used == 0)
                bytes.push_back(0);
            if (value >> i & 1)
                bytes.back() |= static_cast<unsigned char>(1u << used);
            used = (used + 1) % 8;
        }
    }
};

std::vector<unsigned char> RiffWebp(const std::vector<unsigned char> &chunks)
{
    std::vector<unsigned char> out = {'R', 'I', 'F', 'F'};
    PutLe(out, 4 + chunks.size(), 4);
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

void Chunk(std::vector<unsigned char> &out, const char *tag, const std::vector<unsigned char> &payload)
{
    out.insert(out.end(), tag, tag + 4);
    PutLe(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1)
        out.push_back(0);
}

}  // namespace

std::vector<unsigned char> ForgedLosslessWebp(uint32_t width, uint32_t height)
{
    BitWriter bits;
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // one group of codes for the whole picture
    // Green, red, blue, alpha and distance: each a simple code of one
    // symbol, which takes no bits to read.
    for (uint32_t symbol : {128u, 128u, 128u, 255u}) {
        bits.put(1, 1);  // simple
        bits.put(0, 1);  // one symbol
        bits.put(1, 1);  // of 8 bits
        bits.put(symbol, 8);
    }
    bits.put(1, 1);
    bits.put(0, 1);
    bits.put(0, 1);  // of 1 bit
    bits.put(0, 1);
    bits.bytes.resize(bits.bytes.size() + 4, 0);
    std::vector<unsigned char> chunks;
    Chunk(chunks, "VP8L", bits.bytes);
    return RiffWebp(chunks);
}

std::vector<unsigned char> ForgedLosslessWebpGroups(uint32_t width, uint32_t height, uint32_t groups)
{
    BitWriter bits;
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1);
    bits.put(0, 3);
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(1, 1);  // an entropy image
    bits.put(0, 3);  // of 4 x 4 blocks
    const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);

    // The entropy image: green and red each a code of all 256 symbols at 8
    // bits (a code-length code whose one symbol, 8, takes no bits), blue,
    // alpha and distance a simple code of one symbol. A pixel's group is
    // red x 256 + green.
    bits.put(0, 1);  // no colour cache
    for (int code = 0; code < 2; code++) {
        bits.put(0, 1);       // a normal code
        bits.put(12 - 4, 4);  // code-length code lengths for 17, 18, 0, ..., 5, 16, 6, 7, 8
        for (int i = 0; i < 12; i++)
            bits.put(i == 11 ? 1 : 0, 3);
        if (code == 0) {
            bits.put(1, 1);    // green's alphabet has 280 symbols: the first 256 are given
            bits.put(3, 3);    // in 8 bits
            bits.put(254, 8);  // 2 + 254 lengths
        } else {
            bits.put(0, 1);
        }
    }
    for (int code = 0; code < 3; code++) {
        bits.put(1, 1);
        bits.put(0, 1);
        bits.put(0, 1);
        bits.put(0, 1);
    }
    for (uint32_t i = 0; i < blocks; i++) {
        const uint32_t group = i % groups;
        for (uint32_t symbol : {group & 255, group >> 8})
            for (int bit = 7; bit >= 0; bit--)
                bits.put(symbol >> bit & 1, 1);  // Huffman codes go highest bit first
    }
    // Each group: five simple codes of one symbol, 0.
    for (uint32_t g = 0; g < groups && g < blocks; g++)
        for (int code = 0; code < 5; code++) {
            bits.put(1, 1);
            bits.put(0, 1);
            bits.put(0, 1);
            bits.put(0, 1);
        }
    bits.bytes.resize(bits.bytes.size() + 4, 0);
    std::vector<unsigned char> chunks;
    Chunk(chunks, "VP8L", bits.bytes);
    return RiffWebp(chunks);
}

std::vector<unsigned char> WebpImageChunks(const std::vector<unsigned char> &still)
{
    std::vector<unsigned char> chunks;
    for (size_t at = 12; at + 8 <= still.size();) {
        const uint32_t size = still[at + 4] | still[at + 5] << 8 | still[at + 6] << 16 |
                              static_cast<uint32_t>(still[at + 7]) << 24;
        const size_t end = at + 8 + size + (size & 1);
        if (memcmp(&still[at], "VP8X", 4) != 0)
            chunks.insert(chunks.end(), still.begin() + at, still.begin() + std::min(end, still.size()));
        at = end;
    }
    return chunks;
}

std::vector<unsigned char> ForgedAnimatedWebp(uint32_t canvasWidth, uint32_t canvasHeight,
                                              uint32_t left, uint32_t top,
                                              const std::vector<unsigned char> &stillFrame)
{
    // The frame's size, from its VP8L or VP8 header.
    const std::vector<unsigned char> image = WebpImageChunks(stillFrame);
    size_t at = 0;
    while (at + 8 < image.size() && memcmp(&image[at], "VP8", 3) != 0)
        at += 8 + (image[at + 4] | image[at + 5] << 8 | image[at + 6] << 16) + (image[at + 4] & 1);
    uint32_t width = 0, height = 0;
    if (at + 8 < image.size() && image[at + 3] == 'L') {
        const unsigned char *p = &image[at + 9];
        width = 1 + (p[0] | (p[1] & 0x3F) << 8);
        height = 1 + (p[1] >> 6 | p[2] << 2 | (p[3] & 0x0F) << 10);
    } else if (at + 18 <= image.size()) {
        const unsigned char *p = &image[at + 14];
        width = (p[0] | p[1] << 8) & 0x3FFF;
        height = (p[2] | p[3] << 8) & 0x3FFF;
    }
    std::vector<unsigned char> vp8x = {0x12, 0, 0, 0};  // animation, alpha
    PutLe(vp8x, canvasWidth - 1, 3);
    PutLe(vp8x, canvasHeight - 1, 3);
    std::vector<unsigned char> anim = {255, 255, 255, 255, 0, 0};
    std::vector<unsigned char> frame;
    PutLe(frame, left / 2, 3);
    PutLe(frame, top / 2, 3);
    PutLe(frame, width - 1, 3);
    PutLe(frame, height - 1, 3);
    PutLe(frame, 100, 3);  // duration
    frame.push_back(0);    // blended, not disposed
    frame.insert(frame.end(), image.begin(), image.end());
    std::vector<unsigned char> chunks;
    Chunk(chunks, "VP8X", vp8x);
    Chunk(chunks, "ANIM", anim);
    Chunk(chunks, "ANMF", frame);
    return RiffWebp(chunks);
}

std::vector<unsigned char> PngChunkBytes(const char *type, const std::vector<unsigned char> &data)
{
    std::vector<unsigned char> chunk;
    PutBe32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), &chunk[4], static_cast<uInt>(chunk.size() - 4));
    PutBe32(chunk, static_cast<uint32_t>(crc));
    return chunk;
}

std::vector<unsigned char> ForgedPng(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                     int filter)
{
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * kChannels[colorType] * bitDepth + 7) / 8;
    std::vector<unsigned char> row(rowBytes + 1, 0);
    row[0] = static_cast<unsigned char>(filter);

    // A full flush empties the window, so the row's block may follow itself.
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> block(deflateBound(&stream, row.size()) + 64), end(64);
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    stream.next_out = end.data();
    stream.avail_out = static_cast<uInt>(end.size());
    deflate(&stream, Z_FINISH);
    end.resize(end.size() - stream.avail_out);
    deflateEnd(&stream);

    std::vector<unsigned char> idat = {0x78, 0xDA};
    const uLong rowAdler = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
    uLong adler = adler32(0, nullptr, 0);
    for (uint32_t y = 0; y < height; y++) {
        idat.insert(idat.end(), block.begin(), block.end());
        adler = adler32_combine(adler, rowAdler, static_cast<z_off_t>(row.size()));
    }
    idat.insert(idat.end(), end.begin(), end.end());
    PutBe32(idat, static_cast<uint32_t>(adler));

    std::vector<unsigned char> ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {static_cast<unsigned char>(bitDepth), static_cast<unsigned char>(colorType), 0, 0, 0});
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const auto &chunk : {PngChunkBytes("IHDR", ihdr), PngChunkBytes("IDAT", idat), PngChunkBytes("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

ForgedGifParts ForgedGif(uint32_t width, uint32_t height, bool pixelAfterEachClear)
{
    std::vector<unsigned char> head = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe(head, width, 2);
    PutLe(head, height, 2);
    head.insert(head.end(), {0x91, 0, 0});  // a global table of four colours
    head.insert(head.end(), {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255});
    head.push_back(0x2C);
    PutLe(head, 0, 4);
    PutLe(head, width, 2);
    PutLe(head, height, 2);
    head.push_back(0);
    head.push_back(2);  // LZW code size: codes of 3 bits until the table grows

    // 255 bytes are 680 codes of 3 bits. A clear code (4) and a pixel (1)
    // add no entry to the table, so the codes stay 3 bits wide.
    BitWriter bits;
    for (int i = 0; i < 680; i++)
        bits.put(pixelAfterEachClear && i % 2 ? 1 : 4, 3);
    ForgedGifParts parts;
    parts.head.assign(head.begin(), head.end());
    parts.block = std::string(1, static_cast<char>(255)) + std::string(bits.bytes.begin(), bits.bytes.end());
    parts.tail = std::string("\0\x3B", 2);
    return parts;
}

std::vector<unsigned char> JoinForgedGif(const ForgedGifParts &parts, uint64_t blocks)
{
    std::vector<unsigned char> out(parts.head.begin(), parts.head.end());
    for (uint64_t i = 0; i < blocks; i++)
        out.insert(out.end(), parts.block.begin(), parts.block.end());
    out.insert(out.end(), parts.tail.begin(), parts.tail.end());
    return out;
}
