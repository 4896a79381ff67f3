#include "tests/support/forged_jpeg.h"

#include <algorithm>

namespace {

uint32_t CeilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

void Put16(std::vector<unsigned char> &out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void Marker(std::vector<unsigned char> &out, unsigned char code, size_t payload)
{
    out.push_back(0xFF);
    out.push_back(code);
    Put16(out, static_cast<uint32_t>(payload + 2));
}

// Blocks that one scan codes: whole MCUs when it interleaves components,
// otherwise only the component's own blocks.
uint64_t ScanBlocks(const ForgedJpeg &jpeg, const ForgedScan &scan)
{
    int maxH = 1, maxV = 1;
    for (const ForgedComponent &c : jpeg.components) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    if (scan.components.size() == 1) {
        const ForgedComponent &c = jpeg.components[scan.components[0]];
        const uint32_t w = CeilDiv(static_cast<uint64_t>(jpeg.width) * c.h, maxH);
        const uint32_t h = CeilDiv(static_cast<uint64_t>(jpeg.height) * c.v, maxV);
        return static_cast<uint64_t>(CeilDiv(w, 8)) * CeilDiv(h, 8);
    }
    uint64_t perMcu = 0;
    for (int index : scan.components)
        perMcu += jpeg.components[index].h * jpeg.components[index].v;
    return static_cast<uint64_t>(CeilDiv(jpeg.width, 8 * maxH)) * CeilDiv(jpeg.height, 8 * maxV) *
           perMcu;
}

// Scans of at most 4 components each (the most one scan may hold), with the
// given spectral band.
void AddGroupedScans(std::vector<ForgedScan> &scans, int componentCount, int ss, int se,
                     size_t data)
{
    const int groups = componentCount <= 4 ? 1 : componentCount;
    for (int g = 0; g < groups; g++) {
        ForgedScan scan;
        for (int c = 0; c < componentCount; c++) {
            if (groups == 1 || c == g)
                scan.components.push_back(c);
        }
        scan.ss = ss;
        scan.se = se;
        scan.dataBytes = data;
        scans.push_back(scan);
    }
}

}  // namespace

std::vector<ForgedScan> ForgedUsualScans(const ForgedJpeg &jpeg, size_t data)
{
    const int count = static_cast<int>(jpeg.components.size());
    std::vector<ForgedScan> scans;
    if (!jpeg.progressive) {
        AddGroupedScans(scans, count, 0, 63, data);
        return scans;
    }
    AddGroupedScans(scans, count, 0, 0, data);
    for (int c = 0; c < count; c++) {
        ForgedScan ac;
        ac.components = {c};
        ac.ss = 1;
        ac.dataBytes = data;
        scans.push_back(ac);
    }
    return scans;
}

std::vector<ForgedScan> ForgedScanPerComponent(const ForgedJpeg &jpeg, size_t data)
{
    std::vector<ForgedScan> scans;
    for (int c = 0; c < static_cast<int>(jpeg.components.size()); c++) {
        ForgedScan scan;
        scan.components = {c};
        scan.dataBytes = data;
        scans.push_back(scan);
    }
    return scans;
}

ForgedJpeg ForgedFrame(uint32_t width, uint32_t height, int componentCount, bool progressive,
                       size_t data)
{
    ForgedJpeg jpeg;
    jpeg.width = width;
    jpeg.height = height;
    jpeg.progressive = progressive;
    jpeg.components.assign(componentCount, ForgedComponent());
    jpeg.scans = ForgedUsualScans(jpeg, data);
    return jpeg;
}

std::vector<unsigned char> ForgeJpeg(const ForgedJpeg &jpeg)
{
    std::vector<unsigned char> out = {0xFF, 0xD8};

    Marker(out, 0xDB, 65);
    out.push_back(0x00);  // 8-bit table 0
    out.insert(out.end(), 64, 1);

    // Table class 0 (DC) and 1 (AC), both number 0: one code of length 1,
    // for symbol 0 (a DC difference of 0; for AC, end of block), or for AC
    // symbol 1 (no zeros, then a coefficient of one bit).
    for (unsigned char tableClass : {0x00, 0x10}) {
        Marker(out, 0xC4, 1 + 16 + 1);
        out.push_back(tableClass);
        out.push_back(1);
        out.insert(out.end(), 15, 0);
        out.push_back(tableClass && jpeg.everyCoefficient ? 1 : 0);
    }

    if (jpeg.restartInterval) {
        Marker(out, 0xDD, 2);
        Put16(out, jpeg.restartInterval);
    }

    Marker(out, jpeg.progressive ? 0xC2 : 0xC0, 6 + 3 * jpeg.components.size());
    out.push_back(8);
    Put16(out, jpeg.height);
    Put16(out, jpeg.width);
    out.push_back(static_cast<unsigned char>(jpeg.components.size()));
    for (size_t c = 0; c < jpeg.components.size(); c++) {
        out.push_back(static_cast<unsigned char>(c + 1));
        out.push_back(static_cast<unsigned char>(jpeg.components[c].h << 4 | jpeg.components[c].v));
        out.push_back(0);
    }

    for (const ForgedScan &scan : jpeg.scans) {
        Marker(out, 0xDA, 4 + 2 * scan.components.size());
        out.push_back(static_cast<unsigned char>(scan.components.size()));
        for (int index : scan.components) {
            out.push_back(static_cast<unsigned char>(index + 1));
            out.push_back(0x00);  // DC and AC table 0
        }
        out.push_back(static_cast<unsigned char>(scan.ss));
        out.push_back(static_cast<unsigned char>(scan.se));
        out.push_back(static_cast<unsigned char>(scan.ah << 4 | scan.al));
        // Every block codes as one zero bit per table it uses: two in a
        // sequential scan (difference 0, end of block), one in a progressive
        // one. The last byte is padded with zero bits, which the library
        // accepts.
        size_t bytes = scan.dataBytes;
        if (bytes == kForgedWholeScan) {
            const uint64_t perBlock = jpeg.progressive ? 1 : jpeg.everyCoefficient ? 127 : 2;
            const uint64_t bits = ScanBlocks(jpeg, scan) * perBlock;
            bytes = static_cast<size_t>((bits + 7) / 8);
        }
        out.insert(out.end(), bytes, 0x00);
    }

    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}
