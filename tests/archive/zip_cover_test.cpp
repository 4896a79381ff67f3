// Zip archives through the cover core: the choice, the extraction into the
// temporary file, and what became of its bytes.
#include "archive/cover.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/budgets.h"
#include "tests/archive/cover_run.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_zip.h"

namespace {

// Runs each comic fixture through RunExtraction with the default rules and the kind found from the
// content, then checks the kind, verdict, status and the bytes left in the temporary file: a real
// first page must equal page01.jpg, and any other outcome must leave the kUntouched bytes.
TEST(ZipCoverFixtures, CoversOfTheComicFixtures)
{
    TempDir dir;
    std::string noDirectory = dir.file("pk-only.cbz");
    // Eight bytes that open with the zip local-header signature and stop there, with no central
    // directory, so the content counts as ArchiveZip but the archive is CoverUnreadable.
    ASSERT_TRUE(WriteWholeFile(noDirectory, {'P', 'K', 3, 4, 0, 0, 0, 0}));
    const std::vector<unsigned char> page01 =
        ReadWholeFile(FixturePath("comics/captain-science-001-page01.jpg"));
    ASSERT_FALSE(page01.empty());
    struct Case {
        std::string archive;
        ArchiveKind kind;
        CoverVerdict verdict;
        CoverStatus status;
        bool page01;
    } cases[] = {
        {FixturePath("comics/captain-science-001.cbz"), ArchiveZip, Extracted, CoverComplete, true},
        // The __MACOSX/._*.jpg entries would sort first; the real first page wins.
        {FixturePath("comics/macos-resource-fork.cbz"), ArchiveZip, Extracted, CoverComplete, true},
        {FixturePath("comics/empty.cbz"), ArchiveZip, NoCover, CoverComplete, false},
        {FixturePath("comics/no-images.cbz"), ArchiveZip, NoCover, CoverComplete, false},
        {noDirectory, ArchiveZip, NoCover, CoverUnreadable, false},
        {dir.file("missing.cbz"), ArchiveNone, NoCover, CoverComplete, false},
    };
    // A missing path is reported as ArchiveNone with CoverComplete. The RAR fixtures pass
    // ArchiveRar explicitly, and there the same missing file is CoverUnreadable.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        // With no rules or kind given, the default rules apply.
        // RulesForEveryImageKindExtractThePngCover shows that these answer like the plugin's
        // rules.
        CoverRun out = RunExtraction(c.archive);
        EXPECT_EQ(out.result.kind, c.kind);
        EXPECT_EQ(out.result.verdict, c.verdict);
        EXPECT_EQ(out.result.status, c.status);
        // When no page is chosen, the temporary file must still hold kUntouched, so nothing was
        // written into it.
        EXPECT_EQ(out.cover, c.page01 ? page01 : kUntouched);
        EXPECT_EQ(out.shown, "");
        EXPECT_EQ(out.printed, "");
    }
}

// Turns literal text into the byte vector that CoverRun::cover holds, so the small test entries
// can be compared with it directly.
std::vector<unsigned char> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// The cover is the first entry in a case-folded order of the full paths, and only then is its kind
// checked. A.png before b.jpg gives Unsupported instead of falling back to b.jpg. The order puts
// cover.jpg before images/001.jpg and a/002.jpg before a.jpg. Stored entries extract like deflated
// ones. Folders, text files and .jpe names are never chosen.
TEST(ZipCover, ChoosesByTheCollation)
{
    struct Case {
        const char *title;
        std::vector<TestZipEntry> entries;
        CoverVerdict verdict;
        std::vector<unsigned char> cover;
    } cases[] = {
        {"png sorts first", {{"b.jpg", "jpeg b"}, {"A.png", "png a"}, {"c.jpg", "jpeg c"}}, Unsupported,
         kUntouched},
        {"case folded", {{"Page02.jpg", "page 2"}, {"page01.JPG", "page 1"}, {"notes.txt", "notes"}},
         Extracted, Bytes("page 1")},
        {"c before i", {{"images/001.jpg", "first image"}, {"cover.jpg", "the cover"}}, Extracted,
         Bytes("the cover")},
        {"folder before its name", {{"a.jpg", "file"}, {"a/002.jpg", "in the folder"}}, Extracted,
         Bytes("in the folder")},
        {"stored entry", {TestZipEntry("x.txt", "text"), TestZipEntry("y.jpeg", "stored").Stored()},
         Extracted, Bytes("stored")},
        {"no image", {{"readme.txt", "text"}, {"pages/", ""}, {"a.jpe", "jpe"}}, NoCover, kUntouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        // Each case gets its own TempDir and archive, so a case never reads what an earlier one
        // left behind.
        ASSERT_TRUE(WriteTestZip(dir.file("a.cbz"), c.entries));
        CoverRun out = RunExtraction(dir.file("a.cbz"));
        EXPECT_EQ(out.result.verdict, c.verdict);
        EXPECT_EQ(out.cover, c.cover);
        EXPECT_EQ(out.shown, "");
        EXPECT_EQ(out.printed, "");
    }
}

// Rules that hand out every image kind extract a PNG, GIF or WebP cover
// where the plugin's rules answer Unsupported.
TEST(ZipCover, RulesForEveryImageKindExtractThePngCover)
{
    TempDir dir;
    ASSERT_TRUE(WriteTestZip(dir.file("a.cbz"), {{"b.jpg", "jpeg b"}, {"a.png", "png a"}}));
    ASSERT_TRUE(WriteTestZip(dir.file("w.cbz"), {{"b.gif", "gif b"}, {"a.webp", "webp a"}}));
    // kDesktopCoverRules accept a.png, which sorts before b.jpg, so its bytes become the cover
    // where the plugin's rules would stop at Unsupported.
    CoverRun png = RunExtraction(dir.file("a.cbz"), &kDesktopCoverRules);
    EXPECT_EQ(png.result.verdict, Extracted);
    EXPECT_EQ(png.cover, Bytes("png a"));
    // Here a.webp precedes b.gif. The last line shows that under the default rules the winner is
    // b.gif, which those rules do not extract.
    CoverRun webp = RunExtraction(dir.file("w.cbz"), &kDesktopCoverRules);
    EXPECT_EQ(webp.result.verdict, Extracted);
    EXPECT_EQ(webp.cover, Bytes("webp a"));
    EXPECT_EQ(RunExtraction(dir.file("w.cbz")).result.verdict, Unsupported);  // the plugin: b.gif
}

// The verdict says which entry was asked for; the status says that its bytes
// did not come out whole.
TEST(ZipCover, DamagedCoverDataIsToldApart)
{
    TempDir dir;
    // Four thousand identical bytes deflate to a short stream, so the ten flipped bytes below land
    // in the compressed data. That data starts at 30 + 9 = 39 because "cover.jpg" is nine
    // characters.
    std::vector<unsigned char> zip = BuildTestZip({{"cover.jpg", std::string(4000, 'c')}});
    ASSERT_FALSE(zip.empty());
    // The deflated data follows the 30-byte local header and the 9-byte name.
    for (size_t i = 39; i < 49; i++)
        zip[i] ^= 0xA5;
    ASSERT_TRUE(WriteWholeFile(dir.file("damaged.cbz"), zip));
    CoverRun out = RunExtraction(dir.file("damaged.cbz"));
    // The entry was still the one chosen, so the verdict stays Extracted. Only the status records
    // that inflating it failed.
    EXPECT_EQ(out.result.verdict, Extracted);
    EXPECT_EQ(out.result.status, CoverDamaged);
    EXPECT_NE(out.cover, Bytes(std::string(4000, 'c')));
    EXPECT_EQ(out.shown, "");
}

// Archives that need the ZIP64 records give the cover of their plain twins.
TEST(ZipCover, Zip64ArchivesGiveTheCoverOfTheirPlainTwins)
{
    const std::string cover(5000, 'c');
    // p01.jpg sorts before p02.jpg and notes.txt is no image, so the 5000-byte p01.jpg is the
    // cover in every layout. Its third argument is 0, so no zeros follow it.
    std::vector<RawZipEntry> pages = {StoredRawEntry("notes.txt", "notes"), StoredRawEntry("p02.jpg", "page 2"),
                                      DeflatedZerosEntry("p01.jpg", cover, 0)};
    std::vector<RawZipEntry> many;
    for (int i = 0; i < 70000; i++)
        many.push_back(StoredRawEntry("x/" + std::to_string(i) + ".txt", "t"));
    many.insert(many.end(), pages.begin(), pages.end());
    struct Case {
        const char *title;
        std::vector<unsigned char> archive;
    } cases[] = {
        {"plain twin", BuildRawZip(pages)},
        {"zip -fz", BuildRawZip(pages, Zip64Layout(false, 0, 0, true))},
        {"a ZIP64 record always added", BuildRawZip(pages, Zip64Layout(false))},
        {"70,003 entries", BuildRawZip(many, Zip64Layout(true))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.file("a.cbz"), c.archive));
        // Every layout, including the one with the extra ZIP64 record, must give the same complete
        // cover as the plain twin.
        CoverRun out = RunExtraction(dir.file("a.cbz"));
        EXPECT_EQ(out.result.verdict, Extracted);
        EXPECT_EQ(out.result.status, CoverComplete);
        EXPECT_EQ(out.cover, Bytes(cover));
    }
}

// Counts that lie: each request stays within its budget. The alarm turns a
// walk that follows a lying count into a failure.
TEST(ZipCover, LyingCountsFinishAtOnce)
{
    // The default action of SIGALRM ends the whole test process. A walk that trusts a count of
    // 2^31-1 fails loudly here instead of hanging the suite.
    alarm(10);
    const std::vector<RawZipEntry> pages = {StoredRawEntry("b.jpg", "page b"), StoredRawEntry("a.jpg", "page a")};
    // A classic end record that claims 65,535 entries while the archive holds only the two pages.
    RawZipLayout claims65535;
    claims65535.claimedEntries = 0xFFFF;
    struct Case {
        const char *title;
        std::vector<unsigned char> archive;
        CoverVerdict verdict;
        std::vector<unsigned char> cover;
    } cases[] = {
        {"98 bytes of end records claiming 2^31-1 entries", BuildRawZip({}, Zip64Layout(true, INT32_MAX)), NoCover,
         kUntouched},
        {"the same with a locator one byte off", BuildRawZip({}, Zip64Layout(true, INT32_MAX, 1)), NoCover,
         kUntouched},
        {"ZIP64 record claiming 2^31-1 entries", BuildRawZip(pages, Zip64Layout(true, INT32_MAX)), Extracted,
         Bytes("page a")},
        {"classic record claiming 65,535 entries", BuildRawZip(pages, claims65535), Extracted, Bytes("page a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.file("a.cbz"), c.archive));
        // The first two archives hold no entries at all, so NoCover is expected. In the others,
        // a.jpg sorts before b.jpg and must be found despite the count.
        CoverRun out = RunExtraction(dir.file("a.cbz"));
        EXPECT_EQ(out.result.verdict, c.verdict);
        EXPECT_EQ(out.cover, c.cover);
    }
    // Cancels the pending alarm, so later tests in this process are not ended by it.
    alarm(0);
}

// A real page followed by more zeros than the ceiling: the temporary file
// gets exactly the ceiling's worth, and the page in front still decodes.
TEST(ZipCover, CoverIsCutAtTheCeiling)
{
    // A real, decodable page is used, so the cut file can be checked with the JPEG decoder and not
    // only byte by byte.
    TestJpegOptions options;
    options.width = 64;
    options.height = 48;
    const std::vector<unsigned char> page = EncodeTestJpeg(options);
    ASSERT_FALSE(page.empty());
    TempDir dir;
    // The ceiling's whole MiB plus one, so the zeros alone exceed the ceiling even when it is not
    // a MiB multiple. For example, a ceiling of 3.5 MiB would give 3 + 1 = 4 MiB of zeros.
    const uint32_t zeroMiB = (uint32_t)(kCoverBytesCeiling >> 20) + 1;
    ASSERT_TRUE(WriteWholeFile(dir.file("bomb.cbz"), BuildRawZip({DeflatedZerosEntry(
                                                         "cover.jpg", std::string(page.begin(), page.end()), zeroMiB)})));
    CoverRun out = RunExtraction(dir.file("bomb.cbz"));
    EXPECT_EQ(out.result.verdict, Extracted);
    EXPECT_EQ(out.result.status, CoverCut);
    const std::vector<unsigned char> &written = out.cover;
    // CoverCut means extraction stopped at exactly kCoverBytesCeiling bytes: the page, then zeros
    // up to the limit.
    ASSERT_EQ(kCoverBytesCeiling, written.size());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), written.begin()));
    // The page and the cut file must decode to identical pixels, so the zeros after the page must
    // change no pixel.
    FullJpeg alone = DecodeJpegFully(page), cut = DecodeJpegFully(written);
    ASSERT_TRUE(alone.ok);
    EXPECT_TRUE(cut.ok);
    EXPECT_TRUE(alone.pixels == cut.pixels);
}

} // namespace
