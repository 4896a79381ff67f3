// Pictures of other formats than JPEG made inside the tests (PNG through
// libpng, GIF through giflib, WebP through libwebp, AVIF through libavif,
// JPEG XL through libjxl), and an exact area average in floating point to
// check reductions against.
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

enum class TestAvifShape {
    Lossless,  // 4:4:4 with the identity matrix and no quantizer: the RGB exactly
    Yuv420,    // 4:2:0 through the usual matrix, no quantizer
    Gray,      // 4:0:0 of the red sample, no quantizer
    Lossy420,  // 4:2:0 at a middling quantizer: aom's lossless rate control
               // gives up on long sequences
};

// An 8-bit AVIF of the frames: one makes a still picture, more a sequence
// whose first frame is also its primary image, as libavif writes them. With
// `alpha`, the pictures' alpha goes into a lossless alpha plane.
std::vector<unsigned char> EncodeTestAvif(const std::vector<TestPicture> &frames, TestAvifShape shape,
                                          bool alpha);

// libavif's own decode of the whole picture (a sequence's first frame), as
// RGBA; empty when it fails.
TestPicture DecodeTestAvif(const std::vector<unsigned char> &bytes);

// The same AVIF with its spatial extents box saying width x height, whatever
// its coded picture is; empty when it has no such box.
std::vector<unsigned char> WithAvifExtents(std::vector<unsigned char> avif, uint32_t width,
                                           uint32_t height);

// A sequence from EncodeTestAvif made to have no primary image, and to list
// `frames` frames in its track, each said to be as large as the first (which
// stays decodable).
std::vector<unsigned char> AvifTrackClaimingFrames(std::vector<unsigned char> sequence, uint32_t frames);

enum class TestJxlShape { Rgb, Rgba, Gray, GrayAlpha };  // gray from the red sample

struct TestJxlOptions {
    TestJxlShape shape = TestJxlShape::Rgb;
    bool lossy = false;      // distance 1 (XYB) instead of lossless
    bool container = false;  // the codestream in a box container
    uint32_t orientation = 1;
};

// An 8-bit JPEG XL of the frames: one makes a still picture, more an
// animation.
std::vector<unsigned char> EncodeTestJxl(const std::vector<TestPicture> &frames,
                                         const TestJxlOptions &options);

// A lossless JPEG XL that claims side x side pixels and codes one 64 x 64
// layer in its corner: a hundred bytes that a decoder fills side^2 pixels
// from.
std::vector<unsigned char> JxlClaimingSide(uint32_t side);

// libjxl's own decode of the first frame, oriented, as RGBA; empty when it
// fails.
TestPicture DecodeTestJxl(const std::vector<unsigned char> &bytes);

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
