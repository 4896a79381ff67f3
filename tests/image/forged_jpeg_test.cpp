// The forged files other tests build their hostile inputs from: with data
// for every block they are clean files the library reads without a warning;
// without, the library reads them with warnings and fills in the rest.
#include "tests/support/forged_jpeg.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_jpeg.h"

namespace {

ForgedJpeg WithSampling(ForgedJpeg jpeg, const std::vector<ForgedComponent> &sampling,
                        size_t data)
{
    jpeg.components = sampling;
    jpeg.scans = ForgedUsualScans(jpeg, data);
    return jpeg;
}

ForgedJpeg WithScanPerComponent(ForgedJpeg jpeg)
{
    jpeg.scans = ForgedScanPerComponent(jpeg, kForgedWholeScan);
    return jpeg;
}

ForgedJpeg WithRepeatedScans(ForgedJpeg jpeg, size_t count)
{
    jpeg.scans.resize(count, jpeg.scans.back());
    return jpeg;
}

}  // namespace

TEST(ForgeJpeg, MakesTheFilesItDescribes)
{
    const size_t all = kForgedWholeScan;
    const struct {
        const char *name;
        ForgedJpeg jpeg;
        int components;  // of the library's output
        bool warned;
    } cases[] = {
        {"gray", ForgedFrame(37, 21, 1, false, all), 1, false},
        {"colour 2x2", ForgedFrame(37, 21, 3, false, all), 3, false},
        {"colour, chroma taller",
         WithSampling(ForgedFrame(45, 70, 3, false), {{2, 2}, {1, 1}, {1, 4}}, all), 3, false},
        {"progressive colour",
         WithSampling(ForgedFrame(45, 70, 3, true), {{1, 2}, {1, 1}, {3, 1}}, all), 3, false},
        {"progressive four components", ForgedFrame(19, 9, 4, true, all), 4, false},
        {"one scan per component", WithScanPerComponent(ForgedFrame(40, 33, 3, false)), 3, false},
        {"no data", ForgedFrame(300, 200, 3, false), 3, true},
        {"progressive, no data", ForgedFrame(300, 200, 3, true), 3, true},
        {"thousands of scans", WithRepeatedScans(ForgedFrame(16, 16, 1, true, all), 3000), 1,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FullJpeg full = DecodeJpegFully(ForgeJpeg(c.jpeg));
        ASSERT_TRUE(full.ok);
        EXPECT_EQ(full.width, c.jpeg.width);
        EXPECT_EQ(full.height, c.jpeg.height);
        EXPECT_EQ(full.components, c.components);
        EXPECT_EQ(full.warnings > 0, c.warned);
        // All coefficients are zero: every colour sample is mid-gray.
        if (c.components != 4) {
            EXPECT_EQ(full.pixels, std::vector<unsigned char>(full.pixels.size(), 128));
        }
    }
}
