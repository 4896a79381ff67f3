// Smooth decoding: the exact area average, and each format's decoder against
// the average of its full-size picture, on the cases where a reduction goes
// wrong (partial blocks and edges, alpha, palettes, interlacing, frames that
// do not cover their screen) and on files that claim more than a budget.
#include "image/smooth_decode.h"

#include <gtest/gtest.h>
#include <math.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/area_scale.h"
#include "image/jpeg_fitted.h"
#include "image/webp_lossless_needs.h"
#include "tests/support/child_process.h"
#include "tests/support/forged_images.h"
#include "tests/support/forged_jpeg.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"
#include "tests/support/test_jpeg.h"

namespace {

struct Decoded {
    std::unique_ptr<unsigned char[]> image;
    uint32_t width = 0, height = 0;
};

// The file at path through the dispatcher, as a stream; null when it fails.
RgbImage DecodeFile(const char *path, uint32_t *width, uint32_t *height, const Budgets *budgets = &kBudgets)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return nullptr;
    ImageSource source;
    ImageSourceFromFile(&source, file);
    Picture picture;
    const int decoded = DecodeImageSmooth(&source, *width, *height, budgets, &picture);
    fclose(file);
    if (!decoded)
        return nullptr;
    *width = picture.width;
    *height = picture.height;
    return picture.pixels;
}

Decoded Decode(const std::string &path, uint32_t box)
{
    Decoded out;
    out.width = out.height = box;
    out.image.reset(DecodeFile(path.c_str(), &out.width, &out.height));
    return out;
}

struct Memory {
    const std::vector<unsigned char> *bytes;
    size_t at;
};

size_t ReadMemory(void *context, void *buffer, size_t size)
{
    Memory *memory = static_cast<Memory *>(context);
    const size_t left = memory->bytes->size() - memory->at;
    if (size > left)
        size = left;
    memcpy(buffer, memory->bytes->data() + memory->at, size);
    memory->at += size;
    return size;
}

// The bytes through the dispatcher with the given budgets, into a square box.
Decoded DecodeWith(const std::vector<unsigned char> &bytes, uint32_t box, const Budgets &budgets)
{
    Memory memory = {&bytes, 0};
    ImageSource source;
    ImageSourceStart(&source, ReadMemory, &memory);
    Picture picture;
    Decoded out;
    if (DecodeImageSmooth(&source, box, box, &budgets, &picture)) {
        out.image.reset(picture.pixels);
        out.width = picture.width;
        out.height = picture.height;
    }
    return out;
}

SmoothImageFormat FormatOfFile(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    unsigned char head[kSniffBytes];
    const size_t length = file ? fread(head, 1, sizeof head, file) : 0;
    if (file)
        fclose(file);
    return SniffImageFormat(head, length);
}

std::vector<unsigned char> RgbOf(const FullJpeg &full)
{
    if (full.components == 3)
        return full.pixels;
    std::vector<unsigned char> rgb;
    for (unsigned char v : full.pixels)
        rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

std::vector<unsigned char> Scale(const std::vector<unsigned char> &rgb, AreaAxis columns, AreaAxis rows)
{
    std::vector<unsigned char> out(static_cast<size_t>(columns.targetCount) * rows.targetCount * 3);
    AreaScaler scaler;
    EXPECT_TRUE(AreaScalerStart(&scaler, columns, rows, out.data()));
    for (uint32_t y = 0; y < rows.sourceCount; y++)
        AreaScalerAddRow(&scaler, &rgb[static_cast<size_t>(y) * columns.sourceCount * 3]);
    EXPECT_TRUE(AreaScalerDone(&scaler));
    AreaScalerFree(&scaler);
    return out;
}

TEST(AreaScaler, EveryOutputPixelIsTheMeanOfTheAreaItCovers)
{
    struct Case {
        uint32_t width, height, targetWidth, targetHeight;
    } cases[] = {
        {7, 5, 7, 5},        // nothing to reduce
        {12, 8, 3, 2},       // whole pixels per output pixel
        {10, 7, 3, 2},       // output pixels that cut source pixels
        {1000, 3, 1, 1},     // everything into one pixel
        {5, 300, 2, 7},
        {97, 61, 96, 60},    // barely reduced: most source pixels are cut
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth
                                        << "x" << c.targetHeight);
        const std::vector<unsigned char> rgb = OverWhite(NoisePicture(c.width, c.height, c.width));
        std::vector<unsigned char> out = Scale(rgb, PlainAxis(c.width, c.targetWidth),
                                               PlainAxis(c.height, c.targetHeight));
        EXPECT_LE(LargestDifference(out.data(), AreaAverage(rgb, c.width, c.height, c.targetWidth,
                                                            c.targetHeight)),
                  0.5 + 1e-9);
    }
}

// A DCT-scaled decode's last pixel may stand for a sliver of the picture:
// with step 8 and extent 8n - 7 it covers one unit, and must weigh one unit.
TEST(AreaScaler, APartialLastPixelWeighsWhatItCovers)
{
    const uint32_t n = 5, step = 8, extent = n * step - 7, target = 4;
    const std::vector<unsigned char> rgb = OverWhite(NoisePicture(n, 3, 9));
    // The same line drawn at one pixel a unit.
    std::vector<unsigned char> fine;
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t u = 0; u < extent; u++)
            fine.insert(fine.end(), &rgb[(y * n + u / step) * 3], &rgb[(y * n + u / step) * 3] + 3);
    AreaAxis columns = {n, step, extent, target};
    std::vector<unsigned char> out = Scale(rgb, columns, PlainAxis(3, 3));
    EXPECT_LE(LargestDifference(out.data(), AreaAverage(fine, extent, 3, target, 3)), 0.5 + 1e-9);
}

TEST(AreaScaler, RefusesAxesItCannotAverage)
{
    const AreaAxis good = PlainAxis(10, 5);
    const AreaAxis bad[] = {
        PlainAxis(10, 0),          // no output
        PlainAxis(10, 11),         // enlarging
        PlainAxis(0, 0),
        {10, 8, 72, 5},            // the extent ends before the last pixel
        {10, 8, 81, 5},            // and after it
        {10, 8, 80, 11},           // an output pixel smaller than a source pixel
    };
    unsigned char out[10 * 10 * 3];
    for (const AreaAxis &axis : bad) {
        SCOPED_TRACE(testing::Message() << axis.sourceCount << " " << axis.step << " " << axis.extent
                                        << " " << axis.targetCount);
        AreaScaler scaler;
        EXPECT_FALSE(AreaScalerStart(&scaler, axis, good, out));
        EXPECT_FALSE(AreaScalerStart(&scaler, good, axis, out));
    }
}

std::string WriteBytes(const TempDir &dir, const std::string &name, const std::vector<unsigned char> &bytes)
{
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(WriteWholeFile(dir.file(name), bytes));
    return dir.file(name);
}

// Against the exact average of a full default decode. Noise in every sample
// is the hardest case: the reduced inverse DCTs of 3/8 to 7/8 alias some of
// it (photographs come out near 50 dB), while nearest samples of it come
// out near 14 dB. The sizes give partial blocks on the right and at the bottom.
TEST(JpegSmooth, CloseToTheAverageOfTheFullDecode)
{
    struct Case {
        uint32_t width, height, box;
        TestJpegColor color;
        int hSamp, vSamp;
        bool progressive;
        TestJpegPattern pattern;
    } cases[] = {
        {1001, 757, 96, TestJpegColor::Ycc, 2, 2, false, TestJpegPattern::Noise},
        {1001, 757, 256, TestJpegColor::Ycc, 2, 2, true, TestJpegPattern::Noise},
        {640, 961, 128, TestJpegColor::Ycc, 2, 1, false, TestJpegPattern::Gradient},
        {333, 333, 100, TestJpegColor::Ycc, 1, 1, false, TestJpegPattern::Noise},
        {700, 500, 96, TestJpegColor::Gray, 1, 1, true, TestJpegPattern::Noise},
        {90, 60, 96, TestJpegColor::Ycc, 2, 2, false, TestJpegPattern::Noise},  // fits: full size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " box " << c.box);
        TestJpegOptions o;
        o.width = c.width;
        o.height = c.height;
        o.color = c.color;
        o.hSamp = c.hSamp;
        o.vSamp = c.vSamp;
        o.progressive = c.progressive;
        o.pattern = c.pattern;
        const std::vector<unsigned char> bytes = EncodeTestJpeg(o);
        TempDir dir;
        Decoded d = Decode(WriteBytes(dir, "a.jpg", bytes), c.box);
        ASSERT_TRUE(d.image);
        uint32_t w, h;
        FitImageToBox(c.width, c.height, c.box, c.box, &w, &h);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        const FullJpeg full = DecodeJpegFully(bytes);
        const std::vector<double> reference = AreaAverage(RgbOf(full), c.width, c.height, w, h);
        double squares = 0;
        for (size_t i = 0; i < reference.size(); i++)
            squares += (d.image[i] - reference[i]) * (d.image[i] - reference[i]);
        const double psnr = 10 * log10(255.0 * 255.0 * reference.size() / (squares + 1e-9));
        if (c.width <= c.box && c.height <= c.box)
            EXPECT_EQ(LargestDifference(d.image.get(), reference), 0.0);
        else
            EXPECT_GE(psnr, 30.0);
        if (c.color == TestJpegColor::Gray) {
            for (size_t i = 0; i < reference.size(); i += 3) {
                ASSERT_EQ(d.image[i], d.image[i + 1]);
                ASSERT_EQ(d.image[i], d.image[i + 2]);
            }
        }
    }
}

// A picture 1001 wide decodes at 1/8 into 126 columns, the last of which
// stands for one column of the picture: a black last column must darken the
// thumbnail's last column by its share, not by eight columns' worth.
TEST(JpegSmooth, APartialBlockAtTheEdgeCountsForWhatItCovers)
{
    TestPicture picture;
    picture.width = 1001;
    picture.height = 801;
    picture.rgba.assign(static_cast<size_t>(1001) * 801 * 4, 255);
    for (uint32_t y = 0; y < picture.height; y++) {
        memset(picture.at(1000, y), 0, 3);
        memset(picture.at(y % 1000, 800), 0, 3);  // and the last row
    }
    const std::vector<unsigned char> bytes = EncodePictureJpeg(picture, 95);
    TempDir dir;
    Decoded d = Decode(WriteBytes(dir, "edge.jpg", bytes), 50);
    ASSERT_TRUE(d.image);
    ASSERT_EQ(d.width, 50u);
    const std::vector<double> reference = AreaAverage(RgbOf(DecodeJpegFully(bytes)), 1001, 801, d.width, d.height);
    EXPECT_LE(LargestDifference(d.image.get(), reference), 4.0);
}

// Photoshop's CMYK is inverted and says so with its Adobe segment, which
// libjpeg's compressor writes too: 255 means no ink.
TEST(JpegSmooth, CmykAndYcckGiveTheirColours)
{
    struct Case {
        TestJpegColor color;
        unsigned char cmyk[4];
        unsigned char rgb[3];
    } cases[] = {
        {TestJpegColor::Cmyk, {255, 255, 255, 255}, {255, 255, 255}},
        {TestJpegColor::Cmyk, {255, 0, 255, 255}, {255, 0, 255}},
        {TestJpegColor::Ycck, {0, 255, 255, 255}, {0, 255, 255}},
        {TestJpegColor::Ycck, {255, 255, 255, 128}, {128, 128, 128}},
    };
    for (const Case &c : cases) {
        TestJpegOptions o;
        o.width = 300;
        o.height = 200;
        o.color = c.color;
        o.pattern = TestJpegPattern::Solid;
        memcpy(o.solid, c.cmyk, 4);
        o.quality = 100;
        TempDir dir;
        Decoded d = Decode(WriteBytes(dir, "cmyk.jpg", EncodeTestJpeg(o)), 60);
        ASSERT_TRUE(d.image);
        EXPECT_EQ(d.width, 60u);
        EXPECT_EQ(d.height, 40u);
        for (size_t i = 0; i < static_cast<size_t>(d.width) * d.height * 3; i++)
            ASSERT_NEAR(d.image[i], c.rgb[i % 3], 2) << "sample " << i;
    }
}

// Runs `work` in a child under an address-space limit (not under
// AddressSanitizer, whose shadow memory needs more) and a CPU limit far above
// any budget; its exit status, or 128 + the signal that ended it.
int RunBounded(const std::function<int()> &work)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!BuiltWithAddressSanitizer()) {
            struct rlimit memory = {1u << 30, 1u << 30};
            setrlimit(RLIMIT_AS, &memory);
        }
        struct rlimit cpu = {20, 20};
        setrlimit(RLIMIT_CPU, &cpu);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A forged progressive frame of `scans` scans in all: the usual ones, then
// the last repeated.
std::vector<unsigned char> ManyScans(size_t scans)
{
    ForgedJpeg jpeg = ForgedFrame(64, 64, 3, true, kForgedWholeScan);
    jpeg.scans.resize(scans, jpeg.scans.back());
    return ForgeJpeg(jpeg);
}

// Bytes of a PNG chunk with its length and CRC.
std::vector<unsigned char> PngChunk(const char *type, const std::vector<unsigned char> &data)
{
    std::vector<unsigned char> chunk = {static_cast<unsigned char>(data.size() >> 24),
                                        static_cast<unsigned char>(data.size() >> 16),
                                        static_cast<unsigned char>(data.size() >> 8),
                                        static_cast<unsigned char>(data.size())};
    for (int i = 0; i < 4; i++)
        chunk.push_back(static_cast<unsigned char>(type[i]));
    for (unsigned char byte : data)
        chunk.push_back(byte);
    const uLong crc = crc32(crc32(0, nullptr, 0), &chunk[4], static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<unsigned char>(crc >> shift));
    return chunk;
}

// Each file either decodes or not, within the limits: huge claims are
// refused before anything of that size is allocated or inflated.
TEST(SmoothDecode, FilesThatClaimTooMuchAreRefusedWithinTheLimits)
{
    TestJpegOptions baseline;
    baseline.width = baseline.height = 64;
    std::vector<unsigned char> truncated = EncodeTestJpeg(baseline);
    truncated.resize(truncated.size() * 2 / 3);
    ForgedJpeg perComponent = ForgedFrame(65500, 65500, 3, false);
    perComponent.scans = ForgedScanPerComponent(perComponent);

    // A PNG header claiming 65535 x 65535 RGBA, and an inflate stream of zeros.
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const auto &chunk : {PngChunk("IHDR", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 6, 0, 0, 0}),
                              PngChunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}),
                              PngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());

    TempDir dir;
    TestGif gif;
    gif.screenWidth = gif.screenHeight = 65535;
    gif.palette.assign(768, 0);
    gif.frames.push_back({0, 0, 2, 2, {1, 2, 3, 4}, false, -1});
    ASSERT_TRUE(WriteTestGif(dir.file("huge.gif"), gif));

    // A lossless WebP's header made to claim 16384 x 16384.
    std::vector<unsigned char> webp = EncodeTestWebp(NoisePicture(8, 8, 1));
    ASSERT_GT(webp.size(), 25u);
    ASSERT_EQ(memcmp(&webp[12], "VP8L", 4), 0);
    webp[21] = 0xFF;
    webp[22] = 0xFF;
    webp[23] = 0xFF;
    webp[24] = (webp[24] & 0xF0) | 0x0F;

    // AVIF whose boxes claim more than the budgets (65535 x 65535, past
    // libavif's own limit; 10000 x 10000, past ours only) or less than the
    // coded picture, which the AV1 decoder must then refuse; and a track
    // without a primary image listing 2.5 million frames in a few bytes.
    const TestPicture small = NoisePicture(64, 48, 3);
    const std::vector<unsigned char> avif = EncodeTestAvif({small}, TestAvifShape::Lossless, false);
    std::vector<unsigned char> avifTruncated = avif;
    avifTruncated.resize(avif.size() - 40);
    // Frames of a flat colour code in a few bytes, so that the listed frames
    // all lie within what the file may be.
    TestPicture flat = NoisePicture(8, 8, 4);
    flat.rgba.assign(flat.rgba.size(), 200);
    const std::vector<unsigned char> sequence = EncodeTestAvif({flat, flat}, TestAvifShape::Lossy420, false);
    const std::vector<unsigned char> jxl = EncodeTestJxl({NoisePicture(64, 64, 5)}, {});
    std::vector<unsigned char> jxlTruncated = jxl;
    jxlTruncated.resize(jxl.size() / 2);

    struct Case {
        const char *title;
        std::string path;
        bool decodes;
    } cases[] = {
        {"avif as it is", WriteBytes(dir, "small.avif", avif), true},
        {"avif claiming 65535 x 65535", WriteBytes(dir, "huge.avif", WithAvifExtents(avif, 65535, 65535)), false},
        {"avif claiming 10000 x 10000", WriteBytes(dir, "large.avif", WithAvifExtents(avif, 10000, 10000)), false},
        {"avif claiming 8 x 8 of a 64 x 48 picture", WriteBytes(dir, "less.avif", WithAvifExtents(avif, 8, 8)), false},
        {"avif truncated", WriteBytes(dir, "truncated.avif", avifTruncated), false},
        {"avif sequence as it is", WriteBytes(dir, "sequence.avif", sequence), true},
        {"avif track without a primary image",
         WriteBytes(dir, "track.avif", AvifTrackClaimingFrames(sequence, 2)), true},
        {"avif track listing 2.5 million frames",
         WriteBytes(dir, "frames.avif", AvifTrackClaimingFrames(sequence, 2500000)), false},
        {"jxl as it is", WriteBytes(dir, "small.jxl", jxl), true},
        {"jxl claiming 2^30 pixels", WriteBytes(dir, "huge.jxl", JxlClaimingSide(32768)), false},
        {"jxl truncated", WriteBytes(dir, "truncated.jxl", jxlTruncated), false},
        {"5000 scans", WriteBytes(dir, "scans5000.jpg", ManyScans(5000)), false},
        {"101 scans", WriteBytes(dir, "scans101.jpg", ManyScans(101)), false},
        {"100 scans", WriteBytes(dir, "scans100.jpg", ManyScans(100)), true},
        {"progressive claiming 65500 x 65500",
         WriteBytes(dir, "huge-progressive.jpg", ForgeJpeg(ForgedFrame(65500, 65500, 3, true))), false},
        {"one scan per component, 65500 x 65500", WriteBytes(dir, "per-component.jpg", ForgeJpeg(perComponent)),
         false},
        {"baseline truncated", WriteBytes(dir, "truncated.jpg", truncated), true},
        {"png claiming 65535 x 65535", WriteBytes(dir, "huge.png", png), false},
        {"gif screen of 65535 x 65535", dir.file("huge.gif"), false},
        {"webp claiming 16384 x 16384", WriteBytes(dir, "huge.webp", webp), false},
        {"not an image", WriteBytes(dir, "text.jpg", {'h', 'e', 'l', 'l', 'o'}), false},
        {"empty", dir.file("empty.png"), false},
        {"missing", dir.file("missing.jpg"), false},
    };
    ASSERT_TRUE(WriteWholeFile(dir.file("empty.png"), {}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const int status = RunBounded([&] {
            uint32_t w = 96, h = 96;
            RgbImage image = DecodeFile(c.path.c_str(), &w, &h);
            const int decoded = image != nullptr;
            delete[] image;
            return decoded;
        });
        EXPECT_EQ(status, c.decodes ? 1 : 0);
    }
}

// A forged baseline frame with a few bytes of data: the library makes up
// the rest, so the decode costs the picture's size at 1/8 whatever the file.
// The largest frame within the budget still decodes (to gray) within the
// limits; a larger one is refused.
TEST(JpegSmooth, ForgedBaselineFramesUpToTheBudget)
{
    TempDir dir;
    struct Case {
        uint32_t side;
        int decoded;
    } cases[] = {{16384, 1}, {16385, 0}, {65500, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        const std::string path = WriteBytes(dir, "baseline.jpg", ForgeJpeg(ForgedFrame(c.side, c.side, 3, false, 64)));
        const int status = RunBounded([&] {
            uint32_t w = 96, h = 96;
            RgbImage image = DecodeFile(path.c_str(), &w, &h);
            const int decoded = image != nullptr;
            delete[] image;
            return decoded;
        });
        EXPECT_EQ(status, c.decoded);
    }
}

TEST(PngSmooth, EveryShapeAveragesItsColoursOverWhite)
{
    // 16 colours with four levels of alpha, so that a palette holds them.
    TestPicture picture = NoisePicture(203, 150, 5);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const int k = picture.rgba[i] % 16;
        picture.rgba[i] = static_cast<unsigned char>(k * 17);
        picture.rgba[i + 1] = static_cast<unsigned char>(255 - k * 13);
        picture.rgba[i + 2] = static_cast<unsigned char>(k * 7);
        picture.rgba[i + 3] = static_cast<unsigned char>(k % 4 * 85);
    }
    TestPicture opaque = picture;
    TestPicture gray = picture;
    TestPicture blackWhite = picture;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        opaque.rgba[i + 3] = 255;
        gray.rgba[i + 1] = gray.rgba[i + 2] = gray.rgba[i];
        for (int c = 0; c < 4; c++)
            blackWhite.rgba[i + c] = c == 3 ? 255 : picture.rgba[i] >= 128 ? 255 : 0;
    }
    struct Case {
        const char *title;
        TestPngShape shape;
        const TestPicture *picture;
    } cases[] = {
        {"rgb", TestPngShape::Rgb8, &opaque},
        {"rgba 16-bit", TestPngShape::Rgba16, &picture},
        {"gray and alpha", TestPngShape::GrayAlpha8, &gray},
        {"palette with alpha", TestPngShape::Palette, &picture},
        {"one bit", TestPngShape::Gray1, &blackWhite},
        {"interlaced", TestPngShape::Rgba8Interlaced, &picture},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        Decoded d = Decode(WriteBytes(dir, "a.png", EncodeTestPng(*c.picture, c.shape)), 64);
        ASSERT_TRUE(d.image);
        ASSERT_EQ(d.width, 64u);
        ASSERT_EQ(d.height, 47u);
        EXPECT_LE(LargestDifference(d.image.get(), AreaAverage(OverWhite(*c.picture), 203, 150, 64, 47)), 1.0);
    }
}

// The first frame on its screen: white where the frame leaves the screen
// uncovered and where its pixels are transparent.
TEST(GifSmooth, TheFirstFrameOnAWhiteScreen)
{
    TestGif gif;
    gif.screenWidth = 120;
    gif.screenHeight = 90;
    for (int i = 0; i < 256; i++)
        gif.palette.insert(gif.palette.end(), {static_cast<unsigned char>(i),
                                               static_cast<unsigned char>(255 - i),
                                               static_cast<unsigned char>(i * 3)});
    TestGifFrame frame;
    frame.left = 10;
    frame.top = 20;
    frame.width = 100;
    frame.height = 61;
    frame.transparent = 7;
    const TestPicture noise = NoisePicture(100, 61, 11);
    for (size_t i = 0; i < noise.rgba.size(); i += 4)
        frame.indices.push_back(noise.rgba[i] % 16);  // index 7 about one pixel in sixteen
    TestGifFrame second = frame;
    second.indices.assign(frame.indices.size(), 0);

    // What the screen shows.
    TestPicture screen;
    screen.width = 120;
    screen.height = 90;
    screen.rgba.assign(120 * 90 * 4, 255);
    for (uint32_t y = 0; y < frame.height; y++)
        for (uint32_t x = 0; x < frame.width; x++) {
            const unsigned char index = frame.indices[y * frame.width + x];
            if (index != 7)
                memcpy(screen.at(x + 10, y + 20), &gif.palette[index * 3], 3);
        }
    const std::vector<double> reference = AreaAverage(OverWhite(screen), 120, 90, 48, 36);

    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive rows");
        gif.frames = {frame, second};
        gif.frames[0].interlaced = interlaced;
        TempDir dir;
        ASSERT_TRUE(WriteTestGif(dir.file("a.gif"), gif));
        Decoded d = Decode(dir.file("a.gif"), 48);
        ASSERT_TRUE(d.image);
        ASSERT_EQ(d.width, 48u);
        ASSERT_EQ(d.height, 36u);
        EXPECT_LE(LargestDifference(d.image.get(), reference), 0.5 + 1e-9);
    }
}

// A picture larger than twice the fitted size is scaled by libwebp while it
// decodes (a fixed-point area average of colours and alpha) and then by the
// exact average, which is close to the exact average of the whole picture
// but not equal: on noise with see-through pixels within 2 of it. One that
// fits the box is not scaled at all and comes out exactly.
TEST(WebpSmooth, StillPicturesAndTheFirstFrameOfAnAnimation)
{
    TestPicture picture = NoisePicture(150, 203, 8);
    for (size_t i = 3; i < picture.rgba.size(); i += 8)
        picture.rgba[i] = static_cast<unsigned char>(i % 255);  // half the pixels see-through
    const TestPicture second = NoisePicture(150, 203, 9);
    struct Case {
        uint32_t box, width, height;
        double within;
    } boxes[] = {{64, 47, 64, 2.0}, {203, 150, 203, 0.5 + 1e-9}};
    TempDir dir;
    for (const Case &box : boxes) {
        const std::vector<double> reference = AreaAverage(OverWhite(picture), 150, 203, box.width, box.height);
        for (const TestPicture *next : {static_cast<const TestPicture *>(nullptr), &second}) {
            SCOPED_TRACE(testing::Message() << (next ? "animation" : "still") << ", box " << box.box);
            Decoded d = Decode(WriteBytes(dir, "a.webp", EncodeTestWebp(picture, next)), box.box);
            ASSERT_TRUE(d.image);
            ASSERT_EQ(d.width, box.width);
            ASSERT_EQ(d.height, box.height);
            EXPECT_LE(LargestDifference(d.image.get(), reference), box.within);
        }
    }
}

// An animation's first frame placed inside a larger canvas: the canvas is
// transparent around it, white once composed, and the frame's own alpha is
// composed over white too, exactly.
TEST(WebpSmooth, AFirstFrameOnALargerCanvas)
{
    TestPicture frame = NoisePicture(40, 30, 4);
    for (size_t i = 3; i < frame.rgba.size(); i += 12)
        frame.rgba[i] = static_cast<unsigned char>(i % 200);
    TestPicture canvas;
    canvas.width = 100;
    canvas.height = 70;
    canvas.rgba.assign(100 * 70 * 4, 0);
    for (uint32_t y = 0; y < 30; y++)
        memcpy(canvas.at(22, 36 + y), frame.at(0, y), 40 * 4);
    const std::vector<unsigned char> webp = ForgedAnimatedWebp(100, 70, 22, 36, EncodeTestWebp(frame));
    for (uint32_t box : {100u, 50u}) {
        SCOPED_TRACE(box);
        uint32_t w, h;
        FitImageToBox(100, 70, box, box, &w, &h);
        Decoded d = DecodeWith(webp, box, kBudgets);
        ASSERT_TRUE(d.image);
        ASSERT_EQ(d.width, w);
        EXPECT_LE(LargestDifference(d.image.get(), AreaAverage(OverWhite(canvas), 100, 70, w, h)), 0.5 + 1e-9);
    }
}

// libwebp's own buffers count against the memory budget before it allocates
// them: a lossless picture is kept whole as ARGB (4 MB at 1000 x 1000), a
// lossy one without alpha is not, and scaled while decoding it needs little
// more than its file.
TEST(WebpSmooth, TheLibrarysBuffersCountAgainstTheMemoryBudget)
{
    const TestPicture picture = NoisePicture(1000, 1000, 6);
    const std::vector<unsigned char> lossless = ForgedLosslessWebp(1000, 1000);
    const std::vector<unsigned char> lossy = EncodeTestWebpLossy(picture, 50);
    struct Case {
        const char *title;
        const std::vector<unsigned char> *bytes;
        uint64_t memory;
        bool decodes;
    } cases[] = {
        {"lossless, 8 MiB", &lossless, 8u << 20, true},
        {"lossless, 4 MiB", &lossless, 4u << 20, false},
        {"lossy, 4 MiB", &lossy, 4u << 20, true},
        {"lossy, its file's size", &lossy, lossy.size(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Budgets budgets = kBudgets;
        budgets.decodeMemory = c.memory;
        EXPECT_EQ(static_cast<bool>(DecodeWith(*c.bytes, 96, budgets).image), c.decodes);
    }
}

TestPicture Gray(TestPicture picture)
{
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        picture.rgba[i + 1] = picture.rgba[i + 2] = picture.rgba[i];
    return picture;
}

TestPicture SeeThrough(TestPicture picture)
{
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        picture.rgba[i] = static_cast<unsigned char>(i * 7 % 256);  // every level of alpha
    return picture;
}

// A quarter turn clockwise: the top row becomes the right column.
TestPicture TurnedClockwise(const TestPicture &picture)
{
    TestPicture turned;
    turned.width = picture.height;
    turned.height = picture.width;
    turned.rgba.resize(picture.rgba.size());
    for (uint32_t y = 0; y < picture.height; y++)
        for (uint32_t x = 0; x < picture.width; x++)
            memcpy(turned.at(picture.height - 1 - y, x), &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4], 4);
    return turned;
}

// AVIF and JPEG XL covers against the exact average of what they show: the
// picture itself where the coding is lossless, else the library's own
// decode of the whole picture. Both give the same pixels as our decode, so
// only the average's rounding may differ. Boxes larger than the picture
// compare pixel for pixel, which shows any seam between the bands of rows an
// AVIF picture is converted in (4:2:0 chroma is upsampled across them).
TEST(AvifJxlSmooth, TheFirstPictureAsShownAveragedOverWhite)
{
    const TestPicture noise = NoisePicture(203, 150, 21), second = NoisePicture(203, 150, 22);
    const TestPicture seeThrough = SeeThrough(noise), gray = Gray(noise), grayAlpha = SeeThrough(gray);
    const TestPicture odd = SeeThrough(NoisePicture(131, 141, 23));  // three bands, odd sides

    const std::vector<unsigned char> avif420 = EncodeTestAvif({odd}, TestAvifShape::Yuv420, true);
    const std::vector<unsigned char> avifGray = EncodeTestAvif({gray}, TestAvifShape::Gray, false);
    const std::vector<unsigned char> avifLossy = EncodeTestAvif({noise}, TestAvifShape::Lossy420, false);
    TestJxlOptions lossy;
    lossy.shape = TestJxlShape::Rgba;
    lossy.lossy = true;
    const std::vector<unsigned char> jxlLossy = EncodeTestJxl({seeThrough}, lossy);
    TestJxlOptions turned;
    turned.orientation = 6;  // shown turned a quarter clockwise
    TestJxlOptions rgba, grayShape, grayAlphaShape, boxed;
    rgba.shape = TestJxlShape::Rgba;
    grayShape.shape = TestJxlShape::Gray;
    grayAlphaShape.shape = TestJxlShape::GrayAlpha;
    boxed.shape = TestJxlShape::Rgba;
    boxed.container = true;

    struct Case {
        const char *title;
        std::vector<unsigned char> bytes;
        TestPicture shown;
        uint32_t box;
        bool gray;
    } cases[] = {
        {"avif lossless", EncodeTestAvif({noise}, TestAvifShape::Lossless, false), noise, 64, false},
        {"avif lossless with alpha", EncodeTestAvif({seeThrough}, TestAvifShape::Lossless, true), seeThrough, 64,
         false},
        {"avif 4:2:0 with alpha, whole", avif420, DecodeTestAvif(avif420), 160, false},
        {"avif 4:2:0 lossy", avifLossy, DecodeTestAvif(avifLossy), 64, false},
        {"avif gray", avifGray, DecodeTestAvif(avifGray), 64, true},
        {"avif sequence: its first frame", EncodeTestAvif({noise, second}, TestAvifShape::Lossless, false), noise,
         64, false},
        {"jxl lossless", EncodeTestJxl({noise}, {}), noise, 64, false},
        {"jxl lossless with alpha", EncodeTestJxl({seeThrough}, rgba), seeThrough, 64, false},
        {"jxl in its container, whole", EncodeTestJxl({odd}, boxed), odd, 160, false},
        {"jxl gray", EncodeTestJxl({gray}, grayShape), gray, 64, true},
        {"jxl gray with alpha", EncodeTestJxl({grayAlpha}, grayAlphaShape), grayAlpha, 64, true},
        {"jxl lossy with alpha", jxlLossy, DecodeTestJxl(jxlLossy), 64, false},
        {"jxl turned", EncodeTestJxl({noise}, turned), TurnedClockwise(noise), 64, false},
        {"jxl animation: its first frame", EncodeTestJxl({seeThrough, second}, rgba), seeThrough, 64, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_FALSE(c.shown.rgba.empty());
        TempDir dir;
        Decoded d = Decode(WriteBytes(dir, "cover", c.bytes), c.box);
        ASSERT_TRUE(d.image);
        uint32_t w, h;
        FitImageToBox(c.shown.width, c.shown.height, c.box, c.box, &w, &h);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        EXPECT_LE(LargestDifference(d.image.get(), AreaAverage(OverWhite(c.shown), c.shown.width, c.shown.height, w, h)),
                  0.5 + 1e-9);
        for (size_t i = 0; c.gray && i < static_cast<size_t>(w) * h * 3; i += 3) {
            ASSERT_EQ(d.image[i], d.image[i + 1]);
            ASSERT_EQ(d.image[i], d.image[i + 2]);
        }
    }
}

// The decoders count what the libraries will hold against the memory and
// pixel budgets before they decode: the same small picture decodes within
// the usual budgets and is refused within budgets that cannot hold it.
TEST(AvifJxlSmooth, TheBudgetsDecideBeforeDecoding)
{
    const TestPicture picture = NoisePicture(400, 300, 31);
    Budgets noMemory = kBudgets, noPixels = kBudgets, enough = kBudgets;
    noMemory.decodeMemory = 512u << 10;  // either decode needs about 1 MiB
    noPixels.decodePixels = 400 * 300 - 1;
    enough.decodeMemory = 4u << 20;
    enough.decodePixels = 400 * 300;
    TempDir dir;
    for (const std::vector<unsigned char> &bytes :
         {EncodeTestAvif({picture}, TestAvifShape::Lossless, false), EncodeTestJxl({picture}, {})}) {
        const std::string path = WriteBytes(dir, "cover", bytes);
        struct Case {
            const char *title;
            const Budgets *budgets;
            bool decodes;
        } cases[] = {{"no memory", &noMemory, false}, {"no pixels", &noPixels, false}, {"enough", &enough, true}};
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (FormatOfFile(path) == SmoothAvif ? "avif, " : "jxl, ") << c.title);
            uint32_t w = 96, h = 96;
            RgbImage image = DecodeFile(path.c_str(), &w, &h, c.budgets);
            EXPECT_EQ(image != nullptr, c.decodes);
            delete[] image;
        }
    }
}

// The format comes from the bytes, never from the name.
TEST(SmoothDecode, TheFormatComesFromTheContents)
{
    TempDir dir;
    TestJpegOptions jpeg;
    const TestPicture picture = NoisePicture(20, 10, 2);
    TestJxlOptions boxed;
    boxed.container = true;
    // The bytes of a string literal, NULs included, less its ending.
    auto Bytes = [](const auto &text) { return std::vector<unsigned char>(text, text + sizeof text - 1); };
    struct Case {
        std::vector<unsigned char> bytes;
        SmoothImageFormat format;
    } cases[] = {
        {EncodeTestJpeg(jpeg), SmoothJpeg},
        {EncodeTestPng(picture, TestPngShape::Rgb8), SmoothPng},
        {EncodeTestWebp(picture), SmoothWebp},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, SmoothGif},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, SmoothUnknown},
        {{0xFF, 0xD8}, SmoothUnknown},
        {EncodeTestAvif({picture}, TestAvifShape::Lossless, false), SmoothAvif},
        {EncodeTestJxl({picture}, {}), SmoothJxl},
        {EncodeTestJxl({picture}, boxed), SmoothJxl},
        // AVIF brands, major or compatible, within the file type box only.
        {Bytes("\0\0\0\x18" "ftypavis" "\0\0\0\0" "msf1"), SmoothAvif},
        {Bytes("\0\0\0\x1C" "ftypmif1" "\0\0\0\0" "miafavif"), SmoothAvif},
        {Bytes("\0\0\0\0" "ftypmif1" "\0\0\0\0" "miafavis"), SmoothAvif},  // size 0: to the end
        {Bytes("\0\0\0\x14" "ftypmif1" "\0\0\0\0" "heic" "avif"), SmoothUnknown},
        {Bytes("\0\0\0\x18" "ftypheic" "\0\0\0\0" "mif1"), SmoothUnknown},
        {Bytes("\0\0\0\x18" "moovavif"), SmoothUnknown},
        {Bytes("\0\0\0\x0C" "JXL \r\n\x87"), SmoothUnknown},  // the container's signature cut short
        {{0xFF, 0x0A}, SmoothJxl},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        ASSERT_TRUE(WriteWholeFile(dir.file("cover.png"), c.bytes));
        EXPECT_EQ(FormatOfFile(dir.file("cover.png")), c.format);
        if (c.format == SmoothJpeg || c.format == SmoothWebp || (c.format != SmoothUnknown && c.bytes.size() > 64)) {
            EXPECT_TRUE(Decode(dir.file("cover.png"), 8).image);
        }
    }
}

// The groups of codes a lossless stream's entropy image names, which libwebp
// builds tables for before it decodes a pixel, counted from the stream: 65536
// groups in a file of 300 KB would take libwebp over 360 MB; they are
// counted, and the file refused, before libwebp is handed it.
TEST(WebpSmooth, TheGroupsALosslessPictureNamesAreCountedFirst)
{
    struct Case {
        uint32_t width, height, named;
        uint32_t groups;
        bool decodes;
    } cases[] = {
        {1024, 1024, 65536, 65536, false},
        {1024, 1024, 1000, 1000, true},
        {1024, 1024, 1001, 1001, true},  // past 1000, the groups named are counted one by one
        {64, 64, 65536, 256, true},      // no more groups than 4 x 4 blocks
        {640, 480, 0, 1, true},          // no entropy image
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.named << " groups named");
        const std::vector<unsigned char> webp =
            c.named ? ForgedLosslessWebpGroups(c.width, c.height, c.named) : ForgedLosslessWebp(c.width, c.height);
        // The stream after the RIFF header, the chunk header and VP8L's own.
        WebpLosslessNeeds needs;
        ASSERT_TRUE(ReadWebpLosslessNeeds(&webp[25], webp.size() - 25, c.width, c.height, &needs));
        EXPECT_EQ(needs.groups, c.groups);
        EXPECT_EQ(static_cast<bool>(DecodeWith(webp, 96, kBudgets).image), c.decodes);
    }
    // A stream cut inside its entropy image is damaged before its pixels.
    const std::vector<unsigned char> cut = ForgedLosslessWebpGroups(1024, 1024, 1000);
    WebpLosslessNeeds needs;
    EXPECT_FALSE(ReadWebpLosslessNeeds(&cut[25], 1000, 1024, 1024, &needs));
}

// Each decoder's work budget at its edge: a file that needs exactly the
// budget decodes, one that needs a little more is refused.
TEST(SmoothDecode, WorkBudgetsAtTheirEdges)
{
    // Every coefficient of a 256 x 256 gray frame coded: the whole file is
    // read, and handed to the library in one piece.
    ForgedJpeg coded = ForgedFrame(256, 256, 1, false, kForgedWholeScan);
    coded.everyCoefficient = true;
    const std::vector<unsigned char> jpeg = ForgeJpeg(coded);
    // 100 x 100 RGBA: 40,000 bytes of rows in 8 bits, twice that in 16.
    const std::vector<unsigned char> png8 = ForgedPng(100, 100, 8, 6, 4);
    const std::vector<unsigned char> png16 = ForgedPng(100, 100, 16, 6, 4);
    // 340 pixels, each after a clear code: as many clear codes as pixels;
    // then the same with 680 clear codes in front.
    const ForgedGifParts pixels = ForgedGif(34, 10, true);
    const std::vector<unsigned char> gif = JoinForgedGif(pixels, 1);
    ForgedGifParts extra = pixels;
    extra.head += ForgedGif(34, 10, false).block;
    const std::vector<unsigned char> gifClears = JoinForgedGif(extra, 1);

    // A PNG of one pixel after 2000 empty chunks, each two reads at least
    // (its header, its CRC); a GIF of one pixel after 1000 comments, each
    // three (its record, its code, its end).
    const std::vector<unsigned char> onePixel = ForgedPng(1, 1, 8, 2, 0);
    std::vector<unsigned char> emptyChunks(onePixel.begin(), onePixel.begin() + 33);
    const std::vector<unsigned char> empty = PngChunkBytes("IDAT", {});
    for (int i = 0; i < 2000; i++)
        emptyChunks.insert(emptyChunks.end(), empty.begin(), empty.end());
    emptyChunks.insert(emptyChunks.end(), onePixel.begin() + 33, onePixel.end());
    ForgedGifParts commented = ForgedGif(1, 1, true);
    std::string comments;
    for (int i = 0; i < 1000; i++)
        comments += std::string("\x21\xFE\x01x\x00", 5);
    commented.head.insert(25, comments);  // after the screen and its colours
    const std::vector<unsigned char> gifComments = JoinForgedGif(commented, 1);

    struct Case {
        const char *title;
        const std::vector<unsigned char> *bytes;
        uint64_t Budgets::*budget;
        uint64_t value;
        bool decodes;
    } cases[] = {
        {"png after 2000 empty chunks", &emptyChunks, nullptr, 0, true},
        {"png after 2000 empty chunks, 1000 reads", &emptyChunks, &Budgets::decodeReads, 1000, false},
        {"gif after 1000 comments", &gifComments, nullptr, 0, true},
        {"gif after 1000 comments, 1000 reads", &gifComments, &Budgets::decodeReads, 1000, false},
        {"jpeg, a budget of its size", &jpeg, &Budgets::decodeJpegBytes, jpeg.size(), true},
        {"jpeg, a byte less", &jpeg, &Budgets::decodeJpegBytes, jpeg.size() - 1, false},
        {"png, rows at the budget", &png8, &Budgets::decodePngRowBytes, 40000, true},
        {"png, a byte less", &png8, &Budgets::decodePngRowBytes, 39999, false},
        {"png, 16 bits a sample", &png16, &Budgets::decodePngRowBytes, 40000, false},
        {"gif, a clear code a pixel", &gif, nullptr, 0, true},
        {"gif, more clear codes than pixels", &gifClears, nullptr, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Budgets budgets = kBudgets;
        if (c.budget)
            budgets.*c.budget = c.value;
        Decoded d = DecodeWith(*c.bytes, 64, budgets);
        EXPECT_EQ(static_cast<bool>(d.image), c.decodes);
    }
}

// The GIF decoder's LZW against giflib's encoder at every code size, on noise
// large enough that the table fills and is cleared many times: every index
// comes out as written (the box holds the picture, so nothing is averaged).
TEST(GifSmooth, EveryCodeSizeDecodesAsWritten)
{
    for (int bits = 1; bits <= 8; bits++) {
        SCOPED_TRACE(bits);
        TestGif gif;
        gif.screenWidth = 211;
        gif.screenHeight = 157;
        gif.colorBits = bits;
        for (int i = 0; i < 256; i++)
            gif.palette.insert(gif.palette.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i * 7),
                                                   static_cast<unsigned char>(255 - i)});
        const TestPicture noise = NoisePicture(211, 157, static_cast<uint32_t>(bits));
        TestGifFrame frame;
        frame.width = 211;
        frame.height = 157;
        // Runs as well as noise, so that long strings are coded too.
        for (size_t i = 0; i < noise.rgba.size(); i += 4)
            frame.indices.push_back(static_cast<unsigned char>((i / 4 % 211 < 60 ? 1 : noise.rgba[i]) % (1 << bits)));
        gif.frames = {frame};
        TempDir dir;
        ASSERT_TRUE(WriteTestGif(dir.file("a.gif"), gif));
        Decoded d = Decode(dir.file("a.gif"), 211);
        ASSERT_TRUE(d.image);
        ASSERT_EQ(d.width, 211u);
        ASSERT_EQ(d.height, 157u);
        for (size_t i = 0; i < frame.indices.size(); i++)
            ASSERT_EQ(memcmp(&d.image[i * 3], &gif.palette[frame.indices[i] * 3], 3), 0) << "pixel " << i;
    }
}

}  // namespace
