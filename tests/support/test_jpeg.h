// JPEG files made inside the tests with libjpeg's own compressor, and a plain
// full-resolution decode to compare against.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_TEST_JPEG_H
#define FOLIOSCOPE_TESTS_SUPPORT_TEST_JPEG_H

#include <stdint.h>

#include <string>
#include <vector>

enum class TestJpegColor {
    Ycc,   // RGB input stored as YCbCr, the usual photo
    Gray,  // one component
    Cmyk,  // four components, stored as is
    Ycck,  // CMYK input stored as YCCK
    Two,   // two components of no colour space, stored as is
};

enum class TestJpegPattern {
    Noise,     // every sample random (seeded), so every row and column differs
    Gradient,  // smooth ramps, an ordinary-looking picture
    Solid,     // every pixel the colour in `solid`
};

struct TestJpegSampling {
    int h, v;
};

struct TestJpegOptions {
    uint32_t width = 16;
    uint32_t height = 16;
    TestJpegColor color = TestJpegColor::Ycc;
    // Sampling factors of the first component; the others stay 1 x 1.
    int hSamp = 2;
    int vSamp = 2;
    // When not empty, the sampling factors of each component in turn instead
    // (components past the list stay 1 x 1).
    std::vector<TestJpegSampling> sampling;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;  // restart marker every this many MCU rows; 0 for none
    int quality = 90;
    TestJpegPattern pattern = TestJpegPattern::Noise;
    uint32_t seed = 1;
    unsigned char solid[4] = {0, 0, 0, 0};
};

// The JPEG file's bytes; empty when the compressor rejects the options.
std::vector<unsigned char> EncodeTestJpeg(const TestJpegOptions &options);
bool WriteTestJpeg(const std::string &path, const TestJpegOptions &options);

// Every row of a default decode (no parameter changed), as the library
// delivers them: width x components bytes a row, top-down.
struct FullJpeg {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    long warnings = 0;  // corrupt data the library passed over
    std::vector<unsigned char> pixels;

    const unsigned char *row(uint32_t y) const
    {
        return pixels.data() + static_cast<size_t>(y) * width * components;
    }
};

FullJpeg DecodeJpegFully(const std::vector<unsigned char> &bytes);

#endif
