// The port's bitmaps, drawing contexts and halftone stretching.
#include "platform/port/port_win32.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

BITMAPINFO Header24(LONG width, LONG height)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

LONG Stride(LONG width) { return (width * 3 + 3) & ~3; }

// A 24-bit bitmap whose pixel (x, y), from the top left, has value(x, y) in
// all three channels.
template <typename Value>
HBITMAP MakeGrey(HDC screen, LONG width, LONG height, Value value)
{
    BITMAPINFO info = Header24(width, height);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bitmap)
        return NULL;
    unsigned char *rows = static_cast<unsigned char *>(bits);
    for (LONG y = 0; y < height; y++)
        for (LONG x = 0; x < width; x++)
            memset(rows + (height - 1 - y) * Stride(width) + x * 3, value(x, y), 3);
    return bitmap;
}

// The pixels of a bitmap, top row first, one byte per pixel (the blue channel).
std::vector<int> Blues(HDC dc, HBITMAP bitmap)
{
    BITMAP shape;
    EXPECT_EQ(GetObjectA(bitmap, sizeof shape, &shape), (int)sizeof shape);
    BITMAPINFO info = Header24(shape.bmWidth, shape.bmHeight);
    std::vector<unsigned char> rows((size_t)shape.bmWidthBytes * shape.bmHeight);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, shape.bmHeight, rows.data(), &info, DIB_RGB_COLORS),
              shape.bmHeight);
    std::vector<int> out;
    for (LONG y = 0; y < shape.bmHeight; y++)
        for (LONG x = 0; x < shape.bmWidth; x++)
            out.push_back(rows[(size_t)(shape.bmHeight - 1 - y) * shape.bmWidthBytes + x * 3]);
    return out;
}

// The pipeline's halving: source bitmap halftone-stretched to w x h.
HBITMAP Shrink(HDC screen, HBITMAP source, int sw, int sh, int w, int h)
{
    HDC to = CreateCompatibleDC(screen);
    HDC from = CreateCompatibleDC(screen);
    HBITMAP result = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, result);
    EXPECT_NE(SetStretchBltMode(to, HALFTONE), 0);
    POINT origin;
    EXPECT_TRUE(SetBrushOrgEx(to, 0, 0, &origin));
    EXPECT_TRUE(StretchBlt(to, 0, 0, w, h, from, 0, 0, sw, sh, SRCCOPY));
    SelectObject(to, oldTo);
    SelectObject(from, oldFrom);
    DeleteDC(to);
    DeleteDC(from);
    return result;
}

class PortGdi : public ::testing::Test {
protected:
    void SetUp() override { screen = GetDC(GetDesktopWindow()); }
    void TearDown() override { ReleaseDC(GetDesktopWindow(), screen); }
    HDC screen = NULL;
};

TEST_F(PortGdi, DibSectionIsBottomUpWithAlignedRows)
{
    BITMAPINFO info = Header24(5, 3);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    memset(bits, 0, 16 * 3);
    static_cast<unsigned char *>(bits)[0] = 0x11;       // bottom row, first pixel
    static_cast<unsigned char *>(bits)[2 * 16] = 0x22;  // top row, first pixel

    BITMAP shape;
    ASSERT_EQ(GetObjectA(bitmap, sizeof shape, &shape), (int)sizeof shape);
    EXPECT_EQ(shape.bmWidth, 5);
    EXPECT_EQ(shape.bmHeight, 3);
    EXPECT_EQ(shape.bmWidthBytes, 16);
    EXPECT_EQ(shape.bmBitsPixel, 24);
    EXPECT_EQ(shape.bmBits, bits);

    BITMAPINFO asked;
    memset(&asked, 0, sizeof asked);
    asked.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_NE(GetDIBits(screen, bitmap, 0, 0, NULL, &asked, DIB_RGB_COLORS), 0);
    EXPECT_EQ(asked.bmiHeader.biWidth, 5);
    EXPECT_EQ(asked.bmiHeader.biHeight, 3);
    EXPECT_EQ(asked.bmiHeader.biBitCount, 24);
    EXPECT_EQ(asked.bmiHeader.biSizeImage, 48u);

    std::vector<int> blues = Blues(screen, bitmap);
    EXPECT_EQ(blues[0], 0x22);       // top left
    EXPECT_EQ(blues[2 * 5], 0x11);   // bottom left
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(PortGdi, UnsupportedOrEmptyBitmapsAreRefused)
{
    void *bits = reinterpret_cast<void *>(1);
    BITMAPINFO empty = Header24(0, 4);
    EXPECT_EQ(CreateDIBSection(screen, &empty, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    BITMAPINFO deep = Header24(4, 4);
    deep.bmiHeader.biBitCount = 32;
    EXPECT_EQ(CreateDIBSection(screen, &deep, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    BITMAPINFO huge = Header24(0x40000000, 0x40000000);
    EXPECT_EQ(CreateDIBSection(screen, &huge, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);

    // A halved width or height of 0 gives no bitmap at all.
    EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 5), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(screen, 5, 0), nullptr);
    HBITMAP compatible = CreateCompatibleBitmap(screen, 3, 2);
    ASSERT_NE(compatible, nullptr);
    BITMAP shape;
    ASSERT_EQ(GetObjectA(compatible, sizeof shape, &shape), (int)sizeof shape);
    EXPECT_EQ(shape.bmBitsPixel, 24);  // the screen format is 24-bit
    EXPECT_TRUE(DeleteObject(compatible));
}

TEST_F(PortGdi, SelectedBitmapCannotBeDeletedUntilDeselected)
{
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, previous), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PortGdi, HalftoneShrinkAveragesTheCoveredArea)
{
    struct Case {
        int sw, sh, w, h;
        std::vector<int> source;  // top row first
        std::vector<int> expected;
    } cases[] = {
        // whole 2 x 2 blocks; 27.5 rounds up
        {4, 2, 2, 1, {0, 100, 10, 20, 200, 40, 30, 50}, {85, 28}},
        // three pixels into two: 1.5 source pixels each, the middle one split
        {3, 1, 2, 1, {0, 90, 180}, {30, 150}},
        // the same vertically, so rows are weighed the right way up
        {1, 3, 1, 2, {0, 90, 180}, {30, 150}},
        // a 3 x 3 into 1 x 1 is the plain mean (rounded)
        {3, 3, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 10}, {1}},
    };
    for (const Case &c : cases) {
        HBITMAP source = MakeGrey(screen, c.sw, c.sh,
                                  [&](LONG x, LONG y) { return c.source[(size_t)(y * c.sw + x)]; });
        ASSERT_NE(source, nullptr);
        HBITMAP small = Shrink(screen, source, c.sw, c.sh, c.w, c.h);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(Blues(screen, small), c.expected) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
        EXPECT_TRUE(DeleteObject(source));
        EXPECT_TRUE(DeleteObject(small));
    }
}

TEST_F(PortGdi, HalvingAnOddSizeKeepsEdgesAndFlatAreas)
{
    // 191 x 135: left half dark, right half light, so a column average shows
    // whether the split column is weighed by its coverage.
    HBITMAP source = MakeGrey(screen, 191, 135, [](LONG x, LONG) { return x < 95 ? 40 : 240; });
    ASSERT_NE(source, nullptr);
    HBITMAP half = Shrink(screen, source, 191, 135, 95, 67);
    ASSERT_NE(half, nullptr);
    BITMAP shape;
    ASSERT_EQ(GetObjectA(half, sizeof shape, &shape), (int)sizeof shape);
    EXPECT_EQ(shape.bmWidth, 95);
    EXPECT_EQ(shape.bmHeight, 67);
    std::vector<int> blues = Blues(screen, half);
    // Destination column 47 covers source [94.47, 96.48): 0.53 dark, 1.48 light.
    int expected47 = (int)((40.0 * (95 - 47 * 191.0 / 95) + 240.0 * (48 * 191.0 / 95 - 95)) /
                               (191.0 / 95) + 0.5);
    for (int y = 0; y < 67; y++) {
        EXPECT_EQ(blues[(size_t)y * 95 + 0], 40);
        EXPECT_EQ(blues[(size_t)y * 95 + 94], 240);
        EXPECT_NEAR(blues[(size_t)y * 95 + 47], expected47, 1);
    }
    EXPECT_TRUE(DeleteObject(source));
    EXPECT_TRUE(DeleteObject(half));
}

// Every stretch against the area average worked out pixel by pixel from its
// definition: destination pixel (dx, dy) is the sum of each source pixel
// weighed by the area it shares with it, over the whole area, rounded half
// up, in units where source and destination pixels both have integer sides.
// The three channels differ, and the rectangles sit inside larger bitmaps.
TEST_F(PortGdi, StretchIsTheExactAreaAverageForEveryShape)
{
    struct Case {
        int sw, sh, w, h;
    } cases[] = {
        {192, 120, 96, 60},  // the pipeline's usual halving, exact
        {191, 135, 95, 67},  // an odd size halved
        {7, 5, 3, 2},        // uneven spans both ways
        {5, 4, 5, 2},        // one axis kept, the other halved
        {2, 3, 5, 7},        // enlarged
        {1, 1, 1, 1},
    };
    const int margin = 3;
    for (const Case &c : cases) {
        const int fw = c.sw + 2 * margin, fh = c.sh + 2 * margin, tw = c.w + margin, th = c.h + margin;
        BITMAPINFO info = Header24(fw, fh);
        void *bits = nullptr;
        HBITMAP source = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        ASSERT_NE(source, nullptr);
        unsigned char *in = static_cast<unsigned char *>(bits);
        uint32_t state = 12345u + (uint32_t)c.sw * 31u + (uint32_t)c.h;
        for (size_t i = 0; i < (size_t)Stride(fw) * fh; i++) {
            state = state * 1103515245u + 12345u;
            in[i] = (unsigned char)(state >> 24);
        }
        HBITMAP result = CreateCompatibleBitmap(screen, tw, th);
        ASSERT_NE(result, nullptr);
        HDC to = CreateCompatibleDC(screen), from = CreateCompatibleDC(screen);
        HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, result);
        SetStretchBltMode(to, HALFTONE);
        EXPECT_TRUE(StretchBlt(to, 1, 2, c.w, c.h, from, margin, 1, c.sw, c.sh, SRCCOPY));
        SelectObject(to, oldTo);
        SelectObject(from, oldFrom);
        DeleteDC(to);
        DeleteDC(from);

        BITMAPINFO outInfo = Header24(tw, th);
        std::vector<unsigned char> out((size_t)Stride(tw) * th);
        ASSERT_EQ(GetDIBits(screen, result, 0, th, out.data(), &outInfo, DIB_RGB_COLORS), th);
        // (x, y) from the top left of a bottom-up bitmap.
        auto sourceAt = [&](int x, int y, int ch) { return in[(size_t)(fh - 1 - y) * Stride(fw) + x * 3 + ch]; };
        auto resultAt = [&](int x, int y, int ch) { return out[(size_t)(th - 1 - y) * Stride(tw) + x * 3 + ch]; };
        auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
            int64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
            return hi > lo ? hi - lo : 0;
        };
        const uint64_t area = (uint64_t)c.sw * c.sh;
        int wrong = 0;
        for (int dy = 0; dy < c.h; dy++)
            for (int dx = 0; dx < c.w; dx++)
                for (int ch = 0; ch < 3; ch++) {
                    uint64_t sum = 0;
                    for (int sy = 0; sy < c.sh; sy++)
                        for (int sx = 0; sx < c.sw; sx++) {
                            int64_t wx = overlap((int64_t)sx * c.w, (int64_t)(sx + 1) * c.w, (int64_t)dx * c.sw,
                                                 (int64_t)(dx + 1) * c.sw);
                            int64_t wy = overlap((int64_t)sy * c.h, (int64_t)(sy + 1) * c.h, (int64_t)dy * c.sh,
                                                 (int64_t)(dy + 1) * c.sh);
                            sum += (uint64_t)(wx * wy) * sourceAt(margin + sx, 1 + sy, ch);
                        }
                    if (resultAt(1 + dx, 2 + dy, ch) != (sum + area / 2) / area)
                        wrong++;
                }
        EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
        // Outside the destination rectangle the new bitmap stays black.
        int written = 0;
        for (int y = 0; y < th; y++)
            for (int x = 0; x < tw; x++)
                if ((x < 1 || x >= 1 + c.w || y < 2 || y >= 2 + c.h) &&
                    (resultAt(x, y, 0) | resultAt(x, y, 1) | resultAt(x, y, 2)))
                    written++;
        EXPECT_EQ(written, 0) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
        EXPECT_TRUE(DeleteObject(source));
        EXPECT_TRUE(DeleteObject(result));
    }
}

}  // namespace
