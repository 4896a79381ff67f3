/*
 * Checks DecodeJpegFitted from outside. It covers the size fitted to a box and what happens to
 * doubleSize, and which source rows and columns are sampled, found by content and compared with
 * the reference arithmetic. It checks pixel-exact agreement with a full decode over common
 * sampling, progressive, arithmetic, restart and truncated files. It checks that the call gives
 * null, and prints nothing, on files the library rejects or finds damaged. The data budget and the
 * overflow check of RgbImageBytes are tested as well.
 */
#include "image/jpeg_fitted.h"

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/image/fitted_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpeg.h"

namespace {

// The source row that output row k equals at the given columns, found by
// content: -1 when none or more than one does. Noise pictures make every
// row distinct, so this observes the row selection from outside.
int SourceRowOf(const Fitted &image, uint32_t k, const FullJpeg &full,
                const std::vector<uint32_t> &columns)
{
    // Output row k is compared with every source row at the expected columns, so a wrongly chosen
    // row shows up as a different index rather than as a bare mismatch.
    int found = -1;
    for (uint32_t r = 0; r < full.height; r++) {
        bool same = true;
        for (uint32_t j = 0; j < image.width && same; j++)
            same = SamePixel(image, j, k, full, columns[j], r);
        if (same) {
            // A second matching row makes the answer ambiguous, so -1 is returned at once.
            if (found >= 0)
                return -1;
            found = static_cast<int>(r);
        }
    }
    return found;
}

std::vector<int> SourceRows(const Fitted &image, const FullJpeg &full)
{
    // The columns are the reference ones, so only the row selection is observed here.
    const std::vector<uint32_t> columns = ExpectedColumns(full, image.width);
    std::vector<int> rows;
    for (uint32_t k = 0; k < image.height; k++)
        rows.push_back(SourceRowOf(image, k, full, columns));
    return rows;
}

// Likewise for columns, given the rows.
std::vector<int> SourceColumns(const Fitted &image, const FullJpeg &full)
{
    // Columns are matched at the expected rows, so this relies on the row selection, which is
    // checked separately. A value of -2 marks a column matched more than once; later matches leave
    // it alone, and it becomes -1 at the end.
    std::vector<int> columns;
    for (uint32_t j = 0; j < image.width; j++) {
        int found = -1;
        for (uint32_t c = 0; c < full.width; c++) {
            bool same = true;
            for (uint32_t k = 0; k < image.height && same; k++)
                same = SamePixel(image, j, k, full, c, ExpectedRow(k, full.height, image.height));
            if (same && found != -2)
                found = found == -1 ? static_cast<int>(c) : -2;
        }
        columns.push_back(found < 0 ? -1 : found);
    }
    return columns;
}

// These are converted to int so they compare directly with the observed lists, where -1 marks a
// miss.
std::vector<int> AllExpectedRows(uint32_t sourceHeight, uint32_t fittedHeight)
{
    std::vector<int> rows;
    for (uint32_t k = 0; k < fittedHeight; k++)
        rows.push_back(static_cast<int>(ExpectedRow(k, sourceHeight, fittedHeight)));
    return rows;
}

std::vector<int> AllExpectedColumns(const FullJpeg &full, uint32_t fittedWidth)
{
    std::vector<int> columns;
    for (uint32_t c : ExpectedColumns(full, fittedWidth))
        columns.push_back(static_cast<int>(c));
    return columns;
}

// Empty bytes fail here, so an encoder or a CutInsideScan that produced nothing fails the
// assertion instead of writing an empty file.
bool Write(const std::string &path, const std::vector<unsigned char> &bytes)
{
    return !bytes.empty() && WriteWholeFile(path, bytes);
}

}  // namespace

TEST(DecodeJpegFitted, FitsTheBoxAndClearsDoubleSizeWhenTheImageIsSmall)
{
    // When the width binds, 800x600 into 200 gives 600*200/800 = 150 rows. With doubleSize set, an
    // image that fits the box is fitted to half of it and the flag is cleared, so 300x300 in 400
    // gives 200. A 401x300 image does not fit 400x400, so the full box is used and the flag stays
    // set. In 401x301 it does fit, and halving the box to 200x150 gives 300*200/401 = 149 rows.
    const struct {
        uint32_t imageWidth, imageHeight, boxWidth, boxHeight;
        int32_t doubleSize;
        uint32_t width, height;
        int32_t doubleSizeAfter;
    } cases[] = {
        {50, 30, 200, 200, 0, 50, 30, 0},       // never enlarged
        {400, 400, 200, 200, 0, 200, 200, 0},   // tie goes to the width-bound case
        {800, 600, 200, 200, 0, 200, 150, 0},
        {640, 480, 96, 96, 0, 96, 72, 0},
        {300, 600, 200, 200, 0, 100, 200, 0},   // height-bound
        {5000, 10, 100, 100, 0, 100, 1, 0},     // 0 rows becomes 1
        {10, 5000, 100, 100, 0, 1, 100, 0},     // 0 columns becomes 1
        {300, 300, 400, 400, 1, 200, 200, 0},
        {100, 100, 400, 400, 1, 100, 100, 0},
        {400, 400, 400, 400, 1, 200, 200, 0},   // fitting the doubled box is inclusive
        {401, 300, 400, 400, 1, 400, 299, 1},
        {401, 300, 401, 301, 1, 200, 149, 0},   // odd box: halving drops the remainder
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight) +
                     " in " + std::to_string(c.boxWidth) + "x" + std::to_string(c.boxHeight));
        TestJpegOptions options;
        options.width = c.imageWidth;
        options.height = c.imageHeight;
        // Only the fitted size is checked here, so the picture's content does not matter.
        options.pattern = TestJpegPattern::Solid;
        const std::string path = dir.file("fit.jpg");
        ASSERT_TRUE(WriteTestJpeg(path, options));
        Fitted image;
        DecodeInto(image, path, c.boxWidth, c.boxHeight, c.doubleSize);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.doubleSize, c.doubleSizeAfter);
    }
}

// The selected rows of the worked examples, observed by their content.
TEST(DecodeJpegFitted, SelectsTheRowsOfTheWorkedExamples)
{
    // The source rows are worked by hand from ExpectedRow's formula. For 100 into 30, step is 3
    // and rest is 10, so output row 3 is 1 + 9 + 30/30 = 11. With vSamp 2 the same rows must be
    // selected as with vSamp 1.
    const struct {
        uint32_t imageWidth, imageHeight, box;
        int vSamp;
        std::vector<int> firstRows;
    } cases[] = {
        {640, 480, 96, 1, {3, 9, 16, 23, 29, 36, 43, 49}},
        {100, 100, 30, 1, {1, 4, 7, 11, 14, 17, 21, 24}},
        {100, 100, 10, 2, {5, 15, 25, 35, 45, 55, 65, 75, 85, 95}},
        {100, 100, 10, 1, {5, 15, 25, 35, 45, 55, 65, 75, 85, 95}},
        {12, 12, 4, 2, {1, 4, 7, 10}},
        {400, 400, 200, 2, {1, 3, 5, 7, 9}},
        {5000, 10, 100, 2, {5}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight) +
                     " v" + std::to_string(c.vSamp));
        TestJpegOptions options;
        options.width = c.imageWidth;
        options.height = c.imageHeight;
        options.vSamp = c.vSamp;
        const std::vector<unsigned char> bytes = EncodeTestJpeg(options);
        const std::string path = dir.file("rows.jpg");
        ASSERT_TRUE(Write(path, bytes));
        const FullJpeg full = DecodeJpegFully(bytes);
        ASSERT_TRUE(full.ok);
        Fitted image;
        DecodeInto(image, path, c.box, c.box);
        ASSERT_NE(image.pixels, nullptr);
        // An observed -1 means that no source row, or more than one, matched.
        const std::vector<int> rows = SourceRows(image, full);
        ASSERT_GE(rows.size(), c.firstRows.size());
        // The prefix checks the hand-worked rows, and the whole list checks every row against
        // ExpectedRow, which FirstMismatch also relies on.
        EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + c.firstRows.size()), c.firstRows);
        EXPECT_EQ(rows, AllExpectedRows(c.imageHeight, image.height));
    }
}

TEST(DecodeJpegFitted, ColourColumnsAreCentredAndGrayColumnsStartAtTheLeft)
{
    // A 10-column image fitted into one column takes column step/2 = 5 in colour and column 0 in
    // gray.
    const struct {
        uint32_t imageWidth, imageHeight, box;
        TestJpegColor color;
        std::vector<int> firstColumns;
    } cases[] = {
        {400, 400, 200, TestJpegColor::Ycc, {1, 3, 5, 7}},
        {400, 400, 200, TestJpegColor::Gray, {0, 2, 4, 6}},
        {10, 5000, 100, TestJpegColor::Ycc, {5}},
        {10, 5000, 100, TestJpegColor::Gray, {0}},
        {100, 100, 30, TestJpegColor::Ycc, {1, 4, 7, 11, 14, 17, 21, 24}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight) +
                     (c.color == TestJpegColor::Gray ? " gray" : " colour"));
        TestJpegOptions options;
        options.width = c.imageWidth;
        options.height = c.imageHeight;
        options.color = c.color;
        const std::vector<unsigned char> bytes = EncodeTestJpeg(options);
        const std::string path = dir.file("columns.jpg");
        ASSERT_TRUE(Write(path, bytes));
        const FullJpeg full = DecodeJpegFully(bytes);
        ASSERT_TRUE(full.ok);
        Fitted image;
        DecodeInto(image, path, c.box, c.box);
        ASSERT_NE(image.pixels, nullptr);
        const std::vector<int> columns = SourceColumns(image, full);
        ASSERT_GE(columns.size(), c.firstColumns.size());
        EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + c.firstColumns.size()),
                  c.firstColumns);
        EXPECT_EQ(columns, AllExpectedColumns(full, image.width));
    }
}

// Every shape of JPEG in common use: the sampled rows and columns must be the
// very bytes of a full default decode, whichever way rows are skipped.
struct JpegShape {
    const char *name;
    TestJpegColor color;
    int hSamp, vSamp;
    bool progressive;
    bool arithmetic;
    int restartRows;
};

void PrintTo(const JpegShape &shape, std::ostream *os) { *os << shape.name; }

class SampledPixelsMatchFullDecode : public ::testing::TestWithParam<JpegShape> {};

TEST_P(SampledPixelsMatchFullDecode, AtEverySizeAndBox)
{
    const JpegShape &shape = GetParam();
    // No side of any size is a multiple of 8, and two sizes are one pixel thin. The boxes run from
    // larger than every image down to 1x1.
    const struct {
        uint32_t width, height;
    } sizes[] = {{203, 157}, {1, 45}, {45, 1}, {17, 300}, {300, 17}, {33, 33}};
    const struct {
        uint32_t width, height;
    } boxes[] = {{400, 400}, {100, 100}, {64, 40}, {9, 9}, {1, 1}};
    TempDir dir;
    for (const auto &size : sizes) {
        TestJpegOptions options;
        options.width = size.width;
        options.height = size.height;
        options.color = shape.color;
        options.hSamp = shape.hSamp;
        options.vSamp = shape.vSamp;
        options.progressive = shape.progressive;
        options.arithmetic = shape.arithmetic;
        options.restartRows = shape.restartRows;
        // A seed per size gives each size its own picture.
        options.seed = size.width * 1000 + size.height;
        const std::vector<unsigned char> whole = EncodeTestJpeg(options);
        ASSERT_FALSE(whole.empty());
        // Each file is also checked cut inside a scan. The reference is the full decode of the cut
        // file, including whatever the library fills in.
        for (bool truncated : {false, true}) {
            const std::vector<unsigned char> bytes = truncated ? CutInsideScan(whole) : whole;
            ASSERT_FALSE(bytes.empty());
            const FullJpeg full = DecodeJpegFully(bytes);
            ASSERT_TRUE(full.ok);
            const std::string path = dir.file("shape.jpg");
            ASSERT_TRUE(Write(path, bytes));
            for (const auto &box : boxes) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                             (truncated ? " truncated" : "") + " in " +
                             std::to_string(box.width) + "x" + std::to_string(box.height));
                Fitted image;
                // DecodeInto's doubleSize defaults to 0, so only the box limits the size.
                DecodeInto(image, path, box.width, box.height);
                ASSERT_NE(image.pixels, nullptr);
                EXPECT_EQ(FirstMismatch(image, full), "");
            }
        }
    }
}

// Each shape's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SampledPixelsMatchFullDecode,
    ::testing::Values(JpegShape{"s1x1", TestJpegColor::Ycc, 1, 1, false, false, 0},
                      JpegShape{"s2x1", TestJpegColor::Ycc, 2, 1, false, false, 0},
                      JpegShape{"s1x2", TestJpegColor::Ycc, 1, 2, false, false, 0},
                      JpegShape{"s2x2", TestJpegColor::Ycc, 2, 2, false, false, 0},
                      JpegShape{"s4x1", TestJpegColor::Ycc, 4, 1, false, false, 0},
                      JpegShape{"s4x2", TestJpegColor::Ycc, 4, 2, false, false, 0},
                      // Row groups of 4 rows, upsampled without context rows.
                      JpegShape{"s1x4", TestJpegColor::Ycc, 1, 4, false, false, 0},
                      JpegShape{"progressive1x1", TestJpegColor::Ycc, 1, 1, true, false, 0},
                      JpegShape{"progressive2x1", TestJpegColor::Ycc, 2, 1, true, false, 0},
                      JpegShape{"progressive1x2", TestJpegColor::Ycc, 1, 2, true, false, 0},
                      JpegShape{"progressive2x2", TestJpegColor::Ycc, 2, 2, true, false, 0},
                      JpegShape{"progressive4x1", TestJpegColor::Ycc, 4, 1, true, false, 0},
                      JpegShape{"progressive4x2", TestJpegColor::Ycc, 4, 2, true, false, 0},
                      JpegShape{"restarts2x2", TestJpegColor::Ycc, 2, 2, false, false, 1},
                      JpegShape{"arithmetic2x2", TestJpegColor::Ycc, 2, 2, false, true, 0},
                      JpegShape{"arithmeticProgressive4x2", TestJpegColor::Ycc, 4, 2, true,
                                true, 2},
                      JpegShape{"gray", TestJpegColor::Gray, 1, 1, false, false, 0},
                      JpegShape{"grayProgressive", TestJpegColor::Gray, 1, 1, true, false, 0},
                      // Row groups of 2 rows with no upsampling at all.
                      JpegShape{"gray2x2", TestJpegColor::Gray, 2, 2, false, false, 0}),
    [](const ::testing::TestParamInfo<JpegShape> &info) { return std::string(info.param.name); });

TEST(DecodeJpegFitted, FourComponentImagesComeBackWhite)
{
    TempDir dir;
    // Both four-component kinds must come back as all-white RGB at the fitted size; 120x90 into
    // 40x40 gives 40x30.
    for (TestJpegColor color : {TestJpegColor::Cmyk, TestJpegColor::Ycck}) {
        SCOPED_TRACE(color == TestJpegColor::Cmyk ? "CMYK" : "YCCK");
        TestJpegOptions options;
        options.width = 120;
        options.height = 90;
        options.color = color;
        options.hSamp = options.vSamp = 1;
        const std::string path = dir.file("cmyk.jpg");
        ASSERT_TRUE(WriteTestJpeg(path, options));
        Fitted image;
        DecodeInto(image, path, 40, 40);
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_EQ(image.width, 40u);
        ASSERT_EQ(image.height, 30u);
        const std::vector<unsigned char> pixels(image.pixels, image.pixels + 40 * 30 * 3);
        EXPECT_EQ(pixels, std::vector<unsigned char>(40 * 30 * 3, 0xFF));
    }
}

TEST(DecodeJpegFitted, MissingFileLeavesTheCallersValuesAlone)
{
    TempDir dir;
    Fitted image;
    // DecodeInto fills the fields with these values before the call, so the checks below see
    // exactly what was passed in.
    DecodeInto(image, dir.file("absent.jpg"), 123, 45, 1);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 123u);
    EXPECT_EQ(image.height, 45u);
    EXPECT_EQ(image.doubleSize, 1);
}

// The data handed to the library is counted, not the file: a cover that is
// padded after its image (as a cover cut at the ceiling is) decodes within a
// budget far below the file's size, and one whose image needs more gives null.
TEST(DecodeJpegFitted, TheDataBudgetCountsWhatTheLibraryReads)
{
    TestJpegOptions options;
    options.width = 512;
    options.height = 512;
    options.pattern = TestJpegPattern::Noise;
    // Noise keeps the encoded image above 100000 bytes. The 4 MiB of zeros padded after it mean
    // that a budget counting the whole file would be far exceeded.
    std::vector<unsigned char> padded = EncodeTestJpeg(options);
    const uint64_t imageBytes = padded.size();
    ASSERT_GT(imageBytes, 100000u);
    padded.resize(padded.size() + (4u << 20), 0);
    TempDir dir;
    const std::string path = dir.file("padded.jpg");
    ASSERT_TRUE(WriteWholeFile(path, padded));

    const struct {
        uint64_t budget;
        bool decodes;
    } cases[] = {
        {kBudgets.decodeJpegBytes, true},
        {imageBytes + (64u << 10), true},  // the library reads ahead a buffer at most
        {imageBytes / 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.budget);
        Budgets budgets = kBudgets;
        budgets.decodeJpegBytes = c.budget;
        uint32_t width = 96, height = 96;
        int32_t doubleSize = 0;
        // Called directly rather than through DecodeInto so that it can pass its own budgets; the
        // result is an array and is freed with delete[].
        RgbImage image = DecodeJpegFitted(path.c_str(), &width, &height, &doubleSize, &budgets);
        EXPECT_EQ(image != nullptr, c.decodes);
        delete[] image;
    }
}

TEST(DecodeJpegFitted, FilesTheLibraryRejectsGiveNull)
{
    TestJpegOptions options;
    options.width = 64;
    options.height = 64;
    const std::vector<unsigned char> jpeg = EncodeTestJpeg(options);
    ASSERT_FALSE(jpeg.empty());
    // 12-bit samples, which this build of the library does not take.
    std::vector<unsigned char> twelveBit = jpeg;
    // Finds the baseline frame header (0xFF 0xC0) and sets its precision byte, which follows the
    // marker and the two length bytes.
    for (size_t i = 0; i + 4 < twelveBit.size(); i++) {
        if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
            twelveBit[i + 4] = 12;
            break;
        }
    }
    const struct {
        const char *name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G', '\n'}},
        {"start of image only", {0xFF, 0xD8}},
        {"headers only", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 20)},
        {"12-bit samples", twelveBit},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.jpg");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        Fitted image;
        DecodeInto(image, path, 32, 32);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

// A fatal error that the library meets only after the last row, while it
// reads on to the end of the file: every box must give null, whether or not
// the rows below the last selected one were skipped. Freeing the result on
// this path is checked by the sanitizer build's leak check.
TEST(DecodeJpegFitted, ErrorsAfterTheLastRowGiveNullAtEveryBox)
{
    for (int vSamp : {1, 2}) {
        TestJpegOptions options;
        options.width = 48;
        options.height = 100;
        options.vSamp = vSamp;
        std::vector<unsigned char> bytes = EncodeTestJpeg(options);
        ASSERT_GE(bytes.size(), 4u);
        // A second scan header before the end of image, which a single-scan
        // file must not have.
        size_t sos = 2;
        // Walks the segments from past SOI to the first scan header, the same way CutInsideScan
        // does, and then copies that header whole.
        while (sos + 4 <= bytes.size() && !(bytes[sos] == 0xFF && bytes[sos + 1] == 0xDA))
            sos += 2 + ((static_cast<size_t>(bytes[sos + 2]) << 8) | bytes[sos + 3]);
        ASSERT_LT(sos + 4, bytes.size());
        const size_t sosLength = 2 + ((static_cast<size_t>(bytes[sos + 2]) << 8) | bytes[sos + 3]);
        const std::vector<unsigned char> header(bytes.begin() + sos,
                                                bytes.begin() + sos + sosLength);
        // Inserted just before the last two bytes, the end-of-image marker, so the error is met
        // only after every row has been decoded.
        bytes.insert(bytes.end() - 2, header.begin(), header.end());
        // The full decode must fail too, which shows that the null results below come from a real
        // error.
        ASSERT_FALSE(DecodeJpegFully(bytes).ok);
        TempDir dir;
        const std::string path = dir.file("second-scan.jpg");
        ASSERT_TRUE(Write(path, bytes));
        // Boxes from above the 100-row height down to 1 vary how many rows below the last selected
        // one are left undecoded.
        for (uint32_t box : {200u, 48u, 30u, 10u, 1u}) {
            SCOPED_TRACE("v" + std::to_string(vSamp) + " box " + std::to_string(box));
            Fitted image;
            DecodeInto(image, path, box, box);
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
}

// Warnings and errors of the library are dropped, not printed.
TEST(DecodeJpegFitted, DamagedFilesPrintNothing)
{
    TestJpegOptions options;
    options.width = 64;
    options.height = 64;
    const std::vector<unsigned char> truncated = CutInsideScan(EncodeTestJpeg(options));
    ASSERT_FALSE(truncated.empty());
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("truncated.jpg"), truncated));
    ASSERT_TRUE(WriteWholeFile(dir.file("text.jpg"), {'h', 'e', 'l', 'l', 'o'}));
    Fitted fromTruncated, fromText;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Only these two decodes run while stdout and stderr are captured. The truncated file still
    // decodes, so whatever warnings it raised were dropped, while the text file fails without
    // printing its error.
    DecodeInto(fromTruncated, dir.file("truncated.jpg"), 32, 32);
    DecodeInto(fromText, dir.file("text.jpg"), 32, 32);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(fromTruncated.pixels, nullptr);
    EXPECT_EQ(fromText.pixels, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST(RgbImageBytes, RefusesSizesThatDoNotFit)
{
    // Width times height times 3, or 0 when either side is 0 or the product does not fit a size_t;
    // for example, 65500 * 65500 * 3 = 12,870,750,000.
    EXPECT_EQ(RgbImageBytes(2, 3), 18u);
    EXPECT_EQ(RgbImageBytes(0, 5), 0u);
    EXPECT_EQ(RgbImageBytes(5, 0), 0u);
    // The largest image the library accepts: 12.9 GB, beyond any 32-bit size.
    EXPECT_EQ(RgbImageBytes(65500, 65500), sizeof(size_t) > 4 ? size_t(12870750000ull) : 0u);
    // Past 64 bits too.
    EXPECT_EQ(RgbImageBytes(0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
}
