// Pictures of other formats than JPEG made inside the tests (PNG through
// libpng, GIF through giflib, WebP through libwebp), and an exact area
// average in floating point to check reductions against.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_TEST_IMAGES_H
#define FOLIOSCOPE_TESTS_SUPPORT_TEST_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

// width x height pixels, R G B A each, top-down.
struct TestPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<unsigned char> rgba;

    unsigned char *at(uint32_t x, uint32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Seeded noise in every colour sample, opaque.
TestPicture NoisePicture(uint32_t width, uint32_t height, uint32_t seed);

// The picture's colours composed over white, R G B.
std::vector<unsigned char> OverWhite(const TestPicture &picture);

enum class TestPngShape {
    Rgb8,         // the alpha is dropped
    Rgba16,       // each sample v stored as v x 257
    GrayAlpha8,   // gray from the red sample
    Palette,      // every distinct RGBA a palette entry (at most 256), alpha as tRNS
    Gray1,        // one bit: red >= 128 is white
    Rgba8Interlaced,
};

std::vector<unsigned char> EncodeTestPng(const TestPicture &picture, TestPngShape shape);

// A GIF whose frames are index images over one global palette; the first
// frame's graphics control block may name a transparent index.
struct TestGifFrame {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<unsigned char> indices;  // width x height
    bool interlaced = false;
    int transparent = -1;
};
struct TestGif {
    uint32_t screenWidth = 0, screenHeight = 0;
    int colorBits = 8;                   // a table of 2^colorBits colours, the LZW code size
    std::vector<unsigned char> palette;  // R G B, 256 entries
    std::vector<TestGifFrame> frames;
};

bool WriteTestGif(const std::string &path, const TestGif &gif);

// A lossless WebP of the picture; with a second picture, a two-frame animation.
std::vector<unsigned char> EncodeTestWebp(const TestPicture &picture,
                                          const TestPicture *secondFrame = nullptr);

// A lossy WebP of the picture at the given quality; with alpha (VP8X, ALPH,
// VP8) when any pixel is not opaque.
std::vector<unsigned char> EncodeTestWebpLossy(const TestPicture &picture, int quality);

// A baseline JPEG of the picture's colours (alpha ignored), 2x2 sampled.
std::vector<unsigned char> EncodePictureJpeg(const TestPicture &picture, int quality);

// Each output pixel the mean of the source area it covers, in doubles.
std::vector<double> AreaAverage(const std::vector<unsigned char> &rgb, uint32_t width,
                                uint32_t height, uint32_t targetWidth, uint32_t targetHeight);

// The largest difference between an RGB image and a reference.
double LargestDifference(const unsigned char *rgb, const std::vector<double> &reference);

#endif
