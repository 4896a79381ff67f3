// BuildPreviewBitmap, MakePreview and SniffArchiveKind: every request leaves
// the temporary directory as it found it.
#include "plugin/pipeline.h"

#include "plugin/exports.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_zip.h"

namespace {

// Converts text to bytes for writing files. A literal's bytes from an embedded NUL onward are not
// kept.
std::vector<unsigned char> Bytes(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Joins names with a trailing space each, only for failure messages.
std::string Join(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &n : names)
        all += n + " ";
    return all;
}

class Pipeline : public ::testing::Test {
protected:
    // Every test starts with the NT family set to 1. TearDown sets it back because some tests
    // switch to 0.
    void SetUp() override { PortSetNtFamily(1); }
    void TearDown() override
    {
        PortSetNtFamily(1);
        // Every request must remove whatever it put in the temporary directory, read-only files
        // included.
        std::vector<std::string> left = temp_.Leftovers();
        EXPECT_TRUE(left.empty()) << "left in the temporary directory: " << Join(left);
    }

    std::string Cbz(const std::string &name, const std::vector<TestZipEntry> &entries)
    {
        std::string path = work_.file(name);
        EXPECT_TRUE(WriteTestZip(path, entries)) << path;
        return path;
    }

    // Members are built in declaration order, so work_ exists before temp_'s constructor repoints
    // TMPDIR, and temp_ restores TMPDIR before work_ goes away.
    TempDir work_;  // made before TMPDIR moves, so it is not inside temp_
    ScopedTempDirectory temp_;
};

// Runs in another directory and comes back.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string &path)
    {
        char here[PATH_MAX];
        // If getcwd fails, old_ stays empty and the destructor's chdir to "" fails its EXPECT.
        if (getcwd(here, sizeof here))
            old_ = here;
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~ScopedWorkingDirectory() { EXPECT_EQ(chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

// Only the start of the file decides the kind. "PK" alone is enough for ZIP, "Rar" is needed for
// RAR, and the match is case-sensitive and at offset 0, so " PK" and "rar!" are not archives.
TEST_F(Pipeline, KindIsReadFromTheFirstThreeBytes)
{
    struct Case {
        std::string content;
        ArchiveKind kind;
    } cases[] = {
        {"PK", ArchiveZip},          {"PK\x03\x04", ArchiveZip}, {"PKx", ArchiveZip},
        {"Rar", ArchiveRar},         {"Rar!\x1a\x07", ArchiveRar}, {"Ra", ArchiveNone},
        {"Rax!", ArchiveNone},       {"rar!", ArchiveNone},      {"pk\x03\x04", ArchiveNone},
        {"P", ArchiveNone},          {"", ArchiveNone},          {" PK", ArchiveNone},
        {"\xffRar", ArchiveNone},
    };
    for (const Case &c : cases) {
        // The same file is rewritten for each case.
        std::string path = work_.file("sniffed");
        ASSERT_TRUE(WriteWholeFile(path, Bytes(c.content)));
        EXPECT_EQ(SniffArchiveKind(path.c_str()), c.kind) << "content \"" << c.content << "\"";
    }
    // A file that cannot be opened gives ArchiveNone rather than an error.
    EXPECT_EQ(SniffArchiveKind(work_.file("missing").c_str()), ArchiveNone);
}

// Each fixture is copied under the other format's extension and must give an identical bitmap.
TEST_F(Pipeline, KindComesFromContentNotExtension)
{
    struct Case {
        const char *fixture;
        const char *disguise;
    } cases[] = {
        {"comics/captain-science-001.cbz", "zip-inside.cbr"},
        {"rar/testfile.rar5.cbr", "rar-inside.cbz"},
    };
    for (const Case &c : cases) {
        std::string copy = work_.file(c.disguise);
        ASSERT_TRUE(WriteWholeFile(copy, ReadWholeFile(FixturePath(c.fixture))));
        BitmapShot original = TakeBitmap(BuildPreviewBitmap(FixturePath(c.fixture).c_str(), 96, 96));
        BitmapShot disguised = TakeBitmap(BuildPreviewBitmap(copy.c_str(), 96, 96));
        ASSERT_TRUE(original.valid) << c.fixture;
        EXPECT_TRUE(disguised == original) << c.disguise;
    }
}

TEST_F(Pipeline, PathsShorterThanThreeCharactersAreNotOpened)
{
    // Valid archives named "a", "ab" and "abc" in the current directory:
    // only the three-character name is looked at.
    std::vector<TestZipEntry> entries = {{"cover.jpg", JpegOfSize(40, 30)}};
    // All three files exist, and the working directory moves there so the relative names resolve.
    // Only "abc" is opened, and its 40 x 30 cover fits the box unscaled.
    for (const char *name : {"a", "ab", "abc"})
        Cbz(name, entries);
    ScopedWorkingDirectory here(work_.path());
    for (const char *path : {"", "a", "ab"})
        EXPECT_EQ(BuildPreviewBitmap(path, 96, 96), nullptr) << "\"" << path << "\"";
    BitmapShot three = TakeBitmap(BuildPreviewBitmap("abc", 96, 96));
    EXPECT_TRUE(three.valid);
    EXPECT_EQ(three.width, 40);
}

// Every path here must give null. The failures range from an unopenable file to a chosen cover
// that is not a JPEG.
TEST_F(Pipeline, NothingToShowGivesNull)
{
    std::vector<unsigned char> jpeg = JpegOfSize(40, 30);
    std::vector<unsigned char> damaged(jpeg.begin(), jpeg.begin() + 20);
    ASSERT_TRUE(WriteWholeFile(work_.file("empty-file"), {}));
    ASSERT_TRUE(WriteWholeFile(work_.file("plain.jpg"), jpeg));
    ASSERT_TRUE(WriteWholeFile(work_.file("looks-like-rar.cbr"), Bytes("Rax!\x1a\x07\x00")));
    std::vector<std::string> paths = {
        work_.file("missing.cbz"),
        work_.path(),  // a directory
        work_.file("empty-file"),
        work_.file("plain.jpg"),
        work_.file("looks-like-rar.cbr"),
        FixturePath("comics/empty.cbz"),
        FixturePath("comics/no-images.cbz"),
        Cbz("only-text.cbz", {{"readme.txt", Bytes("hello")}, {"jpg", Bytes("not an image")}}),
        // Chosen and extracted, but not a JPEG inside; also read-only.
        Cbz("bad-cover.cbz", {TestZipEntry("a.jpg", damaged).FromUnix(0100444), {"b.jpg", jpeg}}),
        Cbz("text-cover.cbz", {{"a.jpg", Bytes("plain text")}}),
    };
    for (const std::string &path : paths)
        EXPECT_EQ(BuildPreviewBitmap(path.c_str(), 96, 96), nullptr) << path;
}

// The reason is the pipeline's own, given by the request that failed; a
// bitmap comes only with ThumbnailMade, and it is the one BuildPreviewBitmap gives.
TEST_F(Pipeline, OutcomeSaysWhichStepLeftNoBitmap)
{
    std::vector<unsigned char> jpeg = JpegOfSize(40, 30);
    ASSERT_TRUE(WriteWholeFile(work_.file("plain.jpg"), jpeg));
    std::vector<unsigned char> damagedZip = BuildTestZip({{"a.jpg", jpeg}});
    ASSERT_GT(damagedZip.size(), 100u);
    // One byte is flipped so the archive still opens but the cover does not extract intact.
    damagedZip[60] ^= 0x5A;  // inside the deflated data
    ASSERT_TRUE(WriteWholeFile(work_.file("damaged.cbz"), damagedZip));
    struct Case {
        std::string path;
        ThumbnailOutcome outcome;
    } cases[] = {
        {work_.file("missing.cbz"), ThumbnailNotArchive},
        {work_.file("plain.jpg"), ThumbnailNotArchive},
        {"ab", ThumbnailNotArchive},
        {FixturePath("comics/no-images.cbz"), ThumbnailNoCover},
        {FixturePath("rar/testfile.txt"), ThumbnailNotArchive},
        {Cbz("text-cover.cbz", {{"a.jpg", Bytes("plain text")}}), ThumbnailUndecodable},
        // 1000 x 5 fits the doubled box as 192 x 1, which halves to nothing.
        {Cbz("thin.cbz", {{"a.jpg", JpegOfSize(1000, 5)}}), ThumbnailTooThin},
        {Cbz("good.cbz", {{"a.jpg", jpeg}}), ThumbnailMade},
        {FixturePath("rar/testfile.rar5.cbr"), ThumbnailMade},
        // A cover that does not come out whole is not decoded.
        {work_.file("damaged.cbz"), ThumbnailCoverDamaged},
    };
    // Each case gets a fresh request. A bitmap must come exactly when the outcome is ThumbnailMade
    // and must match BuildPreviewBitmap's.
    for (const Case &c : cases) {
        const ThumbnailRequest request = PluginRequest(96, 96);
        Preview preview = MakePreview(&request, c.path.c_str());
        EXPECT_EQ(preview.outcome, c.outcome) << c.path;
        BitmapShot shot = TakeBitmap(preview.bitmap);
        EXPECT_EQ(shot.valid, c.outcome == ThumbnailMade) << c.path;
        if (shot.valid) {
            EXPECT_TRUE(shot == TakeBitmap(BuildPreviewBitmap(c.path.c_str(), 96, 96))) << c.path;
        }
    }

    // With TMPDIR pointing at a missing directory, the good archive (cases[7], good.cbz) cannot
    // get a temporary file. TMPDIR is restored before the checks so TearDown inspects temp_.
    setenv("TMPDIR", work_.file("no-such-directory").c_str(), 1);
    const ThumbnailRequest request = PluginRequest(96, 96);
    Preview noTemp = MakePreview(&request, cases[7].path.c_str());
    setenv("TMPDIR", temp_.dir().path().c_str(), 1);
    EXPECT_EQ(noTemp.outcome, ThumbnailNoTempFile);
    EXPECT_EQ(noTemp.bitmap, nullptr);
}

TEST_F(Pipeline, ReadOnlyCoverIsRemovedAfterUse)
{
    // Mode 0100444 is a read-only regular file. The 50 x 40 cover fits the box, hence width 50.
    std::string path = Cbz("read-only.cbz", {TestZipEntry("cover.jpg", JpegOfSize(50, 40)).FromUnix(0100444)});
    BitmapShot shot = TakeBitmap(BuildPreviewBitmap(path.c_str(), 96, 96));
    EXPECT_TRUE(shot.valid);
    EXPECT_EQ(shot.width, 50);
    // TearDown checks that the read-only temporary file is gone.
}

TEST_F(Pipeline, NoTemporaryNameMeansNoExtractionAnywhere)
{
    std::string archive = Cbz("good.cbz", {{"cover.jpg", JpegOfSize(50, 40)}});
    TempDir cwd;
    std::string unusable = work_.file("no-such-directory");
    // With TMPDIR unusable and an empty working directory, neither ZIP nor RAR may fall back to
    // extracting into the current directory.
    setenv("TMPDIR", unusable.c_str(), 1);
    {
        ScopedWorkingDirectory here(cwd.path());
        for (const std::string &path : {archive, FixturePath("rar/testfile.rar5.cbr")})
            EXPECT_EQ(BuildPreviewBitmap(path.c_str(), 96, 96), nullptr) << path;
    }
    setenv("TMPDIR", temp_.dir().path().c_str(), 1);
    // Both checks show that nothing was written: the working directory is still empty and the
    // missing TMPDIR was not created.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "something was written at an empty name";
    EXPECT_FALSE(FileExists(unusable));
}

TEST_F(Pipeline, CoverIsCopiedPixelForPixelWhenItFits)
{
    // The box is larger than the page, so every row and column is kept and
    // the bitmap must hold exactly the decoded page, as BGR, bottom row first.
    std::vector<unsigned char> page = ReadWholeFile(FixturePath("comics/captain-science-001-page01.jpg"));
    FullJpeg decoded = DecodeJpegFully(page);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.components, 3);
    // page2.jpg comes first in the archive, but page1.jpg sorts first by name and is the cover
    // used.
    std::string path = Cbz("page.cbz", {{"page2.jpg", JpegOfSize(300, 300)}, {"page1.jpg", page}});
    // Both families must give a DIB section holding the page unscaled.
    for (int nt : {0, 1}) {
        PortSetNtFamily(nt);
        BitmapShot shot = TakeBitmap(BuildPreviewBitmap(path.c_str(), 200, 200));
        ASSERT_TRUE(shot.valid);
        EXPECT_TRUE(shot.deviceIndependent);
        ASSERT_EQ(shot.width, (int32_t)decoded.width);
        ASSERT_EQ(shot.height, (int32_t)decoded.height);
        int mismatches = 0;
        for (uint32_t y = 0; y < decoded.height; y++)
            for (uint32_t x = 0; x < decoded.width; x++) {
                const unsigned char *rgb = decoded.row(y) + x * 3;
                const unsigned char *bgr = shot.Pixel((int32_t)x, (int32_t)y);
                // The decoded page is RGB and the bitmap BGR, so channels 0 and 2 are crossed in
                // the comparison.
                mismatches += rgb[0] != bgr[2] || rgb[1] != bgr[1] || rgb[2] != bgr[0];
            }
        EXPECT_EQ(mismatches, 0) << "NT family " << nt;
    }
}

// Halving happens only in the NT family and only when the cover exceeds twice the box. For
// example, 400 x 300 in 96 x 96 fits the doubled 192 x 192 box as 192 x 144 and halves to 96 x 72.
// Likewise 960 x 965 decodes to 191 x 192, and its width halves down to 95.
TEST_F(Pipeline, DoubleSizeDecodeIsHalvedOnlyWhenTheCoverExceedsTwiceTheBox)
{
    struct Case {
        uint32_t coverWidth, coverHeight;
        int boxWidth, boxHeight;
        int nt;
        int32_t width, height;  // of the bitmap; 0 x 0 for null
        bool halved;            // a screen bitmap made by halving
    } cases[] = {
        {400, 300, 96, 96, 1, 96, 72, true},    // decoded 192 x 144
        {400, 300, 96, 96, 0, 96, 72, false},   // decoded straight into the box
        {150, 100, 96, 96, 1, 96, 64, false},   // fits 192 x 192: no halving
        {192, 192, 96, 96, 1, 96, 96, false},   // the fit test is inclusive
        {193, 100, 96, 96, 1, 96, 49, true},    // decoded 192 x 99
        {960, 965, 96, 96, 1, 95, 96, true},    // decoded 191 x 192: odd width
        {1000, 701, 96, 96, 1, 96, 67, true},   // decoded 192 x 134
        {300, 100, 40, 100, 1, 40, 13, true},   // decoded 80 x 26
        {1000, 5, 96, 96, 0, 96, 1, false},     // a one-row thumbnail
        {1000, 5, 96, 96, 1, 0, 0, false},      // decoded 192 x 1 halves to nothing
    };
    // Only the middle pixel is checked, within 4, because JPEG is lossy. The bytes are BGR, so
    // index 0 is blue.
    const unsigned char red = 200, green = 100, blue = 40;
    for (const Case &c : cases) {
        std::string path = Cbz("sized.cbz", {{"c.jpg", SolidJpeg(c.coverWidth, c.coverHeight, red, green, blue)}});
        PortSetNtFamily(c.nt);
        BitmapShot shot = TakeBitmap(BuildPreviewBitmap(path.c_str(), c.boxWidth, c.boxHeight));
        std::string label = std::to_string(c.coverWidth) + "x" + std::to_string(c.coverHeight) +
                            " in " + std::to_string(c.boxWidth) + "x" + std::to_string(c.boxHeight) +
                            (c.nt ? " NT" : " single");
        // A width of 0 in the table stands for a null result.
        if (c.width == 0) {
            EXPECT_FALSE(shot.valid) << label;
            continue;
        }
        ASSERT_TRUE(shot.valid) << label;
        EXPECT_EQ(shot.width, c.width) << label;
        EXPECT_EQ(shot.height, c.height) << label;
        EXPECT_EQ(shot.deviceIndependent, !c.halved) << label;
        const unsigned char *middle = shot.Pixel(shot.width / 2, shot.height / 2);
        EXPECT_NEAR(middle[0], blue, 4) << label;
        EXPECT_NEAR(middle[1], green, 4) << label;
        EXPECT_NEAR(middle[2], red, 4) << label;
    }
}

// The error image is the request's: the exports name the platform's, any
// other caller may name its own. It is read, made writable, never removed.
TEST_F(Pipeline, PngOrGifCoverShowsTheErrorImageWhenItIsThere)
{
    // The error image is decoded as an ordinary JPEG cover to get the bitmap the error path must
    // reproduce.
    std::vector<unsigned char> shipped = ReadWholeFile(FOLIOSCOPE_SHIPPED_ERROR_IMAGE);
    ASSERT_FALSE(shipped.empty());
    // What the error image looks like as an ordinary cover.
    std::string plain = Cbz("plain.cbz", {{"x.jpg", shipped}});
    BitmapShot expected = TakeBitmap(BuildPreviewBitmap(plain.c_str(), 96, 96));
    ASSERT_TRUE(expected.valid);

    const std::string image = work_.file("folioscope_er.jpg");
    ThumbnailRequest request = PluginRequest(96, 96);
    request.errorImage = image.c_str();
    // "a.GIF" takes the same path as "a.png", so the extension check ignores case.
    for (const char *cover : {"a.png", "a.GIF"}) {
        // The image cover sorts first; the JPEG after it is not used instead.
        std::string path = Cbz("unsupported.cbz", {{"b.jpg", JpegOfSize(60, 60)}, {cover, Bytes("pixels")}});

        // Before the image is written, the request fails with ThumbnailErrorImageFailed rather
        // than falling back to b.jpg.
        Preview missing = MakePreview(&request, path.c_str());
        EXPECT_EQ(missing.bitmap, nullptr) << cover << " without the error image";
        EXPECT_EQ(missing.outcome, ThumbnailErrorImageFailed) << cover;

        ASSERT_TRUE(WriteWholeFile(image, shipped));
        // The image is made read-only first, so the later stat shows that the request added the
        // owner write bit.
        ASSERT_EQ(chmod(image.c_str(), 0444), 0);
        Preview shown = MakePreview(&request, path.c_str());
        EXPECT_EQ(shown.outcome, ThumbnailMade) << cover;
        BitmapShot shot = TakeBitmap(shown.bitmap);
        EXPECT_TRUE(shot == expected) << cover;
        struct stat st;
        ASSERT_EQ(stat(image.c_str(), &st), 0) << "the error image must never be removed";
        EXPECT_NE(st.st_mode & 0200, 0u) << "the error image is made writable";
        // The image is removed so the next cover starts again with it missing.
        std::remove(image.c_str());
    }
    // With no error image named at all, the image cover still fails the same way.
    request.errorImage = nullptr;
    const std::string path = Cbz("unsupported.cbz", {{"a.png", Bytes("pixels")}});
    EXPECT_EQ(MakePreview(&request, path.c_str()).outcome, ThumbnailErrorImageFailed);
}

}  // namespace
