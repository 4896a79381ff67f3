// Hostile archives through the desktop thumbnailer's call, as tumbler or a
// file manager makes it on every file of a folder: each ends with a
// thumbnail or none, within hard limits of memory and CPU, writes no more
// than the cover ceiling to the temporary folder and leaves nothing there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/budgets.h"
#include "tests/support/child_process.h"
#include "tests/support/forged_jpeg.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_rar5.h"

namespace {

std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(DesktopHostile, EveryCaseEndsWithinTheLimits)
{
    TestJpegOptions options;
    options.width = 300;
    options.height = 200;
    const std::string page = Text(EncodeTestJpeg(options));
    const std::string png = Text(EncodeTestPng(NoisePicture(300, 200, 3), TestPngShape::Rgb8));
    const std::string huge = Text(ForgeJpeg(ForgedFrame(65500, 65500, 3, true)));

    RawZipLayout lying;
    lying.claimedEntries = 65535;
    RawZipLayout zip64;
    zip64.zip64 = true;
    zip64.zip64Entries = (1ull << 31) - 1;
    Rar5Layout solid;
    solid.solid = true;

    struct Case {
        const char *title;
        std::vector<unsigned char> archive;
        int status;  // 0 a thumbnail, 1 none, -1 either
    } cases[] = {
        // Whether a cover cut at the ceiling still shows is the extractors'
        // matter; here it must only stay within it.
        {"a real page, then 4000 MiB of zeros", BuildRawZip({DeflatedZerosEntry("01.jpg", page, 4000)}), -1},
        {"a PNG page, then 1000 MiB of zeros", BuildRawZip({DeflatedZerosEntry("01.png", png, 1000)}), -1},
        {"a RAR 5 page, then 4 GiB of zeros", BuildRar5({ZeroBombRar5Entry("01.jpg", page, 1u << 20)}), -1},
        {"a solid RAR 5 bomb before the cover",
         BuildRar5({ZeroBombRar5Entry("a/x.bin", "", 1u << 20), StoredRar5Entry("a/01.jpg", page)}, solid), 1},
        {"a progressive cover claiming 65500 x 65500", BuildRawZip({StoredRawEntry("01.jpg", huge)}), 1},
        {"a directory claiming 65535 entries", BuildRawZip({StoredRawEntry("01.jpg", page)}, lying), 0},
        {"a ZIP64 record claiming 2^31 - 1 entries", BuildRawZip({StoredRawEntry("01.jpg", page)}, zip64), 0},
    };
    TempDir dir;
    const std::string tmp = dir.file("tmp");
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_FALSE(c.archive.empty());
        ASSERT_TRUE(WriteWholeFile(dir.file("case.cbz"), c.archive));
        ChildOptions child;
        child.tmpdir = tmp;
        child.stderrPath = dir.file("stderr");
        child.limits.cpuSeconds = 30;
        if (!BuiltWithAddressSanitizer())
            child.limits.addressSpaceBytes = 1ull << 30;
        // A write past the ceiling fails loudly instead of filling the disk.
        child.limits.fileSizeBytes = kCoverBytesCeiling + (1u << 20);
        ChildResult result = WaitChild(
            StartChild({FOLIOSCOPE_COMMAND, "-s", "128", dir.file("case.cbz"), dir.file("out.png")}, child), tmp, 120);
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        if (c.status >= 0)
            EXPECT_EQ(result.exitStatus, c.status) << Text(ReadWholeFile(child.stderrPath));
        else
            EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus;
        EXPECT_LE(result.peakWatchedBytes, kCoverBytesCeiling);
        const std::vector<std::string> left = FolderEntries(tmp);
        EXPECT_TRUE(left.empty()) << left.size() << " left, first " << (left.empty() ? "" : left[0]);
        for (const std::string &name : left)
            std::filesystem::remove(tmp + "/" + name);
    }
}

}  // namespace
