// JPEG files written marker by marker, for decoder inputs that no encoder
// makes: frames that claim any size, sampling or number of components, and
// any sequence of scans, over entropy-coded data that decodes to zeros.
//
//   ForgedJpeg huge = ForgedFrame(65500, 65500, 3, /*progressive=*/true);
//   std::vector<unsigned char> bytes = ForgeJpeg(huge);        // 3 scans, no data
//
//   ForgedJpeg many = ForgedFrame(64, 64, 1, true);
//   many.scans.resize(5000, many.scans.back());               // 5000 scans
//
// The file holds SOI, one DQT, one DC and one AC Huffman table (each a
// single one-bit code, for difference 0 and for end of block), a DRI when
// asked, SOF0 or SOF2, then for each scan an SOS header followed by its data
// bytes, and EOI.
// Every data byte is 0x00: all coefficients come out 0, a flat gray picture
// (unless everyCoefficient says otherwise).
// A scan with fewer bytes than its blocks need ends early, and the library
// fills in the rest (with a warning).
#ifndef FOLIOSCOPE_TESTS_SUPPORT_FORGED_JPEG_H
#define FOLIOSCOPE_TESTS_SUPPORT_FORGED_JPEG_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct ForgedComponent {
    int h = 1;  // sampling factors, 1 to 4 for the library
    int v = 1;
};

// dataBytes: this many zero bytes of entropy-coded data follow the header.
static const size_t kForgedWholeScan = ~static_cast<size_t>(0);  // enough for every block

struct ForgedScan {
    std::vector<int> components;  // indexes into ForgedJpeg::components, in order
    int ss = 0, se = 63, ah = 0, al = 0;  // spectral selection, approximation
    size_t dataBytes = 0;
};

struct ForgedJpeg {
    uint32_t width = 8;   // written as 16 bits: 0 to 65535
    uint32_t height = 8;
    bool progressive = false;  // SOF2, else SOF0 (baseline)
    // A restart interval (DRI) of this many MCUs; 0 for none. The data holds
    // no restart markers, so the library looks for each one in vain.
    uint32_t restartInterval = 0;
    std::vector<ForgedComponent> components = {ForgedComponent()};
    std::vector<ForgedScan> scans;
    // The AC table's one-bit code stands for a coefficient of size 1 instead
    // of the end of the block: in a sequential scan every block then takes
    // 127 zero bits, each of its 63 AC coefficients coded (as -1), the most
    // work per byte of data the library can be given.
    bool everyCoefficient = false;
};

// A frame with the usual scans for its kind: sequential, one interleaved scan
// of all components (one scan each when there are more than 4); progressive,
// a DC scan of all components (likewise) and then a full AC scan of each.
// Every scan has dataBytes 0 unless `data` says otherwise.
ForgedJpeg ForgedFrame(uint32_t width, uint32_t height, int componentCount, bool progressive,
                       size_t data = 0);

// The same scans for the frame's current components (after changing their
// sampling, say).
std::vector<ForgedScan> ForgedUsualScans(const ForgedJpeg &jpeg, size_t data = 0);

// Sequential: one scan of each component by itself, so the library must keep
// every coefficient of the image, as for a progressive file.
std::vector<ForgedScan> ForgedScanPerComponent(const ForgedJpeg &jpeg, size_t data = 0);

std::vector<unsigned char> ForgeJpeg(const ForgedJpeg &jpeg);

#endif
