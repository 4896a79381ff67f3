// Files made to cost the decoder memory or time out of all proportion to
// their size, and boxes far larger than any screen. Each decode runs in a
// child under a hard memory limit and a CPU limit far above what the decoder
// may spend, so that a decoder without its budgets fails here instead of
// sinking the test run; the outcome asked of each is null or an image.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/budgets.h"
#include "tests/image/fitted_check.h"
#include "tests/support/child_process.h"
#include "tests/support/forged_jpeg.h"
#include "tests/support/temp_dir.h"

namespace {

const uint64_t kAddressSpaceLimit = 1ull << 30;
const unsigned kCpuSecondsLimit = 120;
// What one decode may hold at its peak: the coefficients, the image it
// returns, and room for the program itself (and the sanitizer's shadow).
const uint64_t kPeakLimit = kDecodeMemoryBudget + kDecodeOutputBudget + (128u << 20);

ForgedJpeg Sampled(ForgedJpeg jpeg, const std::vector<ForgedComponent> &sampling)
{
    jpeg.components = sampling;
    jpeg.scans = ForgedUsualScans(jpeg, jpeg.scans.empty() ? 0 : jpeg.scans[0].dataBytes);
    return jpeg;
}

ForgedJpeg ScanPerComponent(ForgedJpeg jpeg)
{
    jpeg.scans = ForgedScanPerComponent(jpeg);
    return jpeg;
}

// The usual scans and then the last one again until there are `count`.
ForgedJpeg WithScans(ForgedJpeg jpeg, size_t count)
{
    jpeg.scans.resize(count, jpeg.scans.back());
    return jpeg;
}

// A gray progressive frame whose coefficients take `blocks` x `blocks`
// blocks of 128 bytes, with data for each.
ForgedJpeg GrayProgressiveBlocks(uint32_t blocks)
{
    return ForgedFrame(blocks * 8, blocks * 8, 1, true, kForgedWholeScan);
}

}  // namespace

TEST(DecodeJpegFitted, HostileFilesStayWithinTheBudgets)
{
    // A gray frame whose coefficients fill the memory budget but for the few
    // MiB of the decoder's other buffers, and the smallest one past it.
    uint32_t underBudget = 1, overBudget = 1;
    while (static_cast<uint64_t>(underBudget + 1) * (underBudget + 1) * 128 <=
           kDecodeMemoryBudget - (4u << 20))
        underBudget++;
    while (static_cast<uint64_t>(overBudget) * overBudget * 128 <= kDecodeMemoryBudget)
        overBudget++;
    // Output images of width 4096, the tallest one under the output budget.
    const uint32_t outputRows = static_cast<uint32_t>(kDecodeOutputBudget / (4096 * 3));

    const struct {
        const char *name;
        ForgedJpeg jpeg;
        uint32_t box;  // square
        bool image;    // else null
    } cases[] = {
        // Frames whose every coefficient would be kept: far over the budget.
        {"progressive gray 65500 x 65500", ForgedFrame(65500, 65500, 1, true), 192, false},
        {"progressive colour 65500 x 65500", ForgedFrame(65500, 65500, 3, true), 192, false},
        {"progressive 4 components 65500 x 65500", ForgedFrame(65500, 65500, 4, true), 192, false},
        {"progressive colour sampled 4x2 65500 x 65500",
         Sampled(ForgedFrame(65500, 65500, 3, true), {{4, 2}, {1, 1}, {1, 1}}), 192, false},
        {"10 components 65500 x 65500", ForgedFrame(65500, 65500, 10, false), 192, false},
        {"sequential, a scan per component, 65500 x 65500",
         ScanPerComponent(ForgedFrame(65500, 65500, 3, false)), 192, false},
        // Near the memory budget.
        {"progressive gray just under the memory budget", GrayProgressiveBlocks(underBudget), 192,
         true},
        {"progressive gray just over the memory budget", GrayProgressiveBlocks(overBudget),
         192, false},
        // Scans.
        {"as many scans as the budget", WithScans(ForgedFrame(64, 64, 1, true, kForgedWholeScan),
                                                  kDecodeScanBudget),
         32, true},
        {"one scan over the budget", WithScans(ForgedFrame(64, 64, 1, true, kForgedWholeScan),
                                               kDecodeScanBudget + 1),
         32, false},
        {"10,000 scans of a large frame, 100 KB", WithScans(ForgedFrame(4000, 4000, 3, true), 10000),
         192, false},
        // A single-scan frame keeps no coefficients: it decodes, and the rows
        // that are not selected are skipped, whatever the sampling.
        {"baseline 65500 x 65500 with no data", ForgedFrame(65500, 65500, 3, false), 192, true},
        {"baseline 65500 x 65500 with no data, chroma taller than brightness",
         Sampled(ForgedFrame(65500, 65500, 3, false), {{2, 2}, {1, 1}, {1, 4}}), 192, true},
        // Boxes: the image may not grow past the output budget.
        {"the largest image the output budget allows",
         ForgedFrame(4096, outputRows, 1, false, kForgedWholeScan), 65535, true},
        {"one row more", ForgedFrame(4096, outputRows + 1, 1, false, kForgedWholeScan), 65535,
         false},
        {"the same in a box that fits the budget",
         ForgedFrame(4096, outputRows + 1, 1, false, kForgedWholeScan), 4000, true},
        {"baseline 65500 x 65500 in the largest box", ForgedFrame(65500, 65500, 1, false), 65535,
         false},
    };

    ChildOptions options;
    options.limits.cpuSeconds = kCpuSecondsLimit;
    // The sanitizer's shadow memory needs more address space than any limit
    // a test could set; there only the peak resident memory is checked.
    if (!BuiltWithAddressSanitizer())
        options.limits.addressSpaceBytes = kAddressSpaceLimit;

    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hostile.jpg");
        ASSERT_TRUE(WriteWholeFile(path, ForgeJpeg(c.jpeg)));
        const ChildResult result = WaitChild(ForkChild(
            [&] {
                Fitted image;
                DecodeInto(image, path, c.box, c.box);
                return image.pixels ? 1 : 0;
            },
            options));
        ASSERT_TRUE(result.exited) << "killed by signal " << result.signal;
        EXPECT_EQ(result.exitStatus == 1, c.image);
        EXPECT_LT(static_cast<uint64_t>(result.peakRssKiB) * 1024, kPeakLimit);
    }
}
