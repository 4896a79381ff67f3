/*
 * Tests the three row operations that turn a packed top-down RGB image into a padded bottom-up BGR
 * bitmap. SwapRedBlue works in place, PadRowsToStride returns a new array the caller frees with
 * delete[], and FlipRows reverses whole strided rows in place. Each refuses a null image with 0 or
 * nullptr. The last test runs them in that order and checks the resulting bytes.
 */
#include "image/row_ops.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

// width x height pixels whose bytes all differ from their neighbours.
std::vector<unsigned char> Numbered(uint32_t width, uint32_t height)
{
    std::vector<unsigned char> image(static_cast<size_t>(width) * height * 3);
    // Byte i holds (i * 7 + 1) mod 256, so bytes 0, 1, 2 are 1, 8, 15; neighbours differ by 7 mod
    // 256 and are never equal, so a byte moved to the wrong place shows.
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<unsigned char>(i * 7 + 1);
    return image;
}

}  // namespace

TEST(SwapRedBlue, ExchangesFirstAndThirdByteOfEveryPixel)
{
    std::vector<unsigned char> image = {10, 20, 30, 1, 2, 3, 4, 5, 6,
                                        7, 8, 9, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(SwapRedBlue(image.data(), 3, 2), 1);
    EXPECT_EQ(image, (std::vector<unsigned char>{30, 20, 10, 3, 2, 1, 6, 5, 4,
                                                 9, 8, 7, 13, 12, 11, 16, 15, 14}));
    // A second swap must restore the first and third bytes, e.g. image[0] back to 10, so the swap
    // is its own inverse.
    ASSERT_EQ(SwapRedBlue(image.data(), 3, 2), 1);
    EXPECT_EQ(image[0], 10);
    EXPECT_EQ(image[17], 16);
}

TEST(SwapRedBlue, NullImageIsRefused) { EXPECT_EQ(SwapRedBlue(nullptr, 4, 4), 0); }

TEST(PadRowsToStride, RowsLandAtStrideWithZeroPadding)
{
    // Row bytes 3, 6, 9, 12, 15 round up to 4, 8, 12, 12, 16.
    const struct {
        uint32_t width;
        uint32_t stride;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {7, 24}, {8, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const uint32_t height = 3;
        std::vector<unsigned char> image = Numbered(c.width, height);
        uint32_t stride = 0;
        unsigned char *padded = PadRowsToStride(image.data(), c.width, height, &stride);
        ASSERT_NE(padded, nullptr);
        EXPECT_EQ(stride, c.stride);
        for (uint32_t y = 0; y < height; y++) {
            const unsigned char *row = padded + y * stride;
            EXPECT_EQ(std::vector<unsigned char>(row, row + c.width * 3),
                      std::vector<unsigned char>(image.begin() + y * c.width * 3,
                                                 image.begin() + (y + 1) * c.width * 3));
            // Bytes from width * 3 up to the stride are padding and must be zero; for width 5 that
            // is byte 15 of each 16-byte row.
            for (uint32_t b = c.width * 3; b < stride; b++)
                EXPECT_EQ(row[b], 0);
        }
        delete[] padded;
    }
}

TEST(PadRowsToStride, FailuresLeaveStrideUntouched)
{
    uint32_t stride = 77;
    EXPECT_EQ(PadRowsToStride(nullptr, 4, 4, &stride), nullptr);
    EXPECT_EQ(stride, 77u);
    // A row of 0x60000000 pixels needs more than 4 GiB: its stride cannot be
    // given in 32 bits, and the input is never read.
    unsigned char pixel[3] = {1, 2, 3};
    EXPECT_EQ(PadRowsToStride(pixel, 0x60000000u, 1, &stride), nullptr);
    EXPECT_EQ(stride, 77u);
}

TEST(FlipRows, ReversesWholeRowsIncludingPadding)
{
    const uint32_t stride = 8;
    // Heights 0 and 1 must leave every row as it was, and odd heights keep their middle row in
    // place.
    for (uint32_t height : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(height);
        // One guard row past the end must stay as it was.
        std::vector<unsigned char> buffer(stride * (height + 1));
        for (size_t i = 0; i < buffer.size(); i++)
            buffer[i] = static_cast<unsigned char>(i + 1);
        const std::vector<unsigned char> before = buffer;
        ASSERT_EQ(FlipRows(buffer.data(), stride, height), 1);
        for (uint32_t y = 0; y < height; y++)
            EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + y * stride,
                                                 buffer.begin() + (y + 1) * stride),
                      std::vector<unsigned char>(before.begin() + (height - 1 - y) * stride,
                                                 before.begin() + (height - y) * stride));
        // The guard row is the buffer's last stride bytes; FlipRows must not touch anything past
        // height rows.
        EXPECT_TRUE(std::equal(buffer.end() - stride, buffer.end(), before.end() - stride));
    }
}

TEST(FlipRows, NullBufferIsRefused) { EXPECT_EQ(FlipRows(nullptr, 4, 2), 0); }

TEST(RowOps, PipelineOrderGivesBottomUpBgrRows)
{
    // 2 x 2 image: the bitmap's first row is the image's last, blue first.
    std::vector<unsigned char> image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(SwapRedBlue(image.data(), 2, 2), 1);
    uint32_t stride = 0;
    unsigned char *bitmap = PadRowsToStride(image.data(), 2, 2, &stride);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(FlipRows(bitmap, stride, 2), 1);
    // Traced: the swap gives rows {3,2,1,6,5,4} and {9,8,7,12,11,10}; padding turns 6 bytes into a
    // stride of 8 with two zeros; the flip puts the second row first.
    EXPECT_EQ(std::vector<unsigned char>(bitmap, bitmap + 16),
              (std::vector<unsigned char>{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
    delete[] bitmap;
}
