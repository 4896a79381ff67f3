// Every kind of archive the desktop reads, with a page of every format it
// decodes: the page that sorts first is the one shown, pixel for pixel as
// the same page shows from a CBZ of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/desktop_thumbnail.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"
#include "tests/support/test_libarchive.h"
#include "tests/support/test_zip.h"

namespace {

// Turns an encoder's bytes, or a file read back, into a string so it can serve as an entry's
// contents.
std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes a single-frame GIF to path and returns its bytes; each pixel's index is the picture's red
// byte, so `page` and `other` give different GIFs even though the palette colours bear no relation
// to the picture.
std::string GifOf(const TestPicture &picture, const std::string &path)
{
    TestGif gif;
    gif.screenWidth = picture.width;
    gif.screenHeight = picture.height;
    // Entry i is (i, 255 - i, i * 7 truncated to a byte): for i = 40 that is (40, 215, 24), since
    // 280 wraps to 24.
    for (int i = 0; i < 256; i++)
        gif.palette.insert(gif.palette.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                                               static_cast<unsigned char>(i * 7)});
    TestGifFrame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    // Reads every fourth byte, so rgba is taken as four bytes per pixel with red first.
    for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; i++)
        frame.indices.push_back(picture.rgba[i * 4]);
    gif.frames.push_back(frame);
    EXPECT_TRUE(WriteTestGif(path, gif));
    return Text(ReadWholeFile(path));
}

// The desktop's thumbnail of the archive: its pixels, or empty.
std::vector<unsigned char> Thumbnail(const std::string &archive, uint32_t *width, uint32_t *height)
{
    // Returns empty unless the call reports ThumbnailMade, and leaves width and height untouched
    // in that case.
    const ThumbnailRequest request = DesktopRequest(64, 64);
    Picture picture;
    if (MakeDesktopThumbnail(&request, archive.c_str(), &picture) != ThumbnailMade)
        return {};
    *width = picture.width;
    *height = picture.height;
    // The thumbnail is three bytes per pixel; the copy is made before FreePicture releases the
    // buffer it points into.
    std::vector<unsigned char> pixels(picture.pixels, picture.pixels + static_cast<size_t>(picture.width) *
                                                                            picture.height * 3);
    FreePicture(&picture);
    return pixels;
}

TEST(DesktopKinds, EveryKindShowsItsCoverAsTheSamePageInACbz)
{
    TempDir dir;
    // Same size, different seeds, so the two pages can only be told apart by their pixels.
    const TestPicture page = NoisePicture(90, 120, 5), other = NoisePicture(90, 120, 6);
    struct Format {
        const char *extension;
        std::string page, other;
    } formats[] = {
        {"jpg", Text(EncodePictureJpeg(page, 90)), Text(EncodePictureJpeg(other, 90))},
        {"png", Text(EncodeTestPng(page, TestPngShape::Rgb8)), Text(EncodeTestPng(other, TestPngShape::Rgb8))},
        {"gif", GifOf(page, dir.file("page.gif")), GifOf(other, dir.file("other.gif"))},
        {"webp", Text(EncodeTestWebp(page)), Text(EncodeTestWebp(other))},
    };
    for (const Format &format : formats) {
        SCOPED_TRACE(format.extension);
        const std::string name01 = std::string("b/01.") + format.extension;
        const std::string name02 = std::string("b/02.") + format.extension;
        // The reference is the page alone in a one-entry CBZ.
        ASSERT_TRUE(WriteTestZip(dir.file("reference.cbz"), {{"page." + std::string(format.extension), format.page}}));
        uint32_t width = 0, height = 0;
        const std::vector<unsigned char> reference = Thumbnail(dir.file("reference.cbz"), &width, &height);
        ASSERT_FALSE(reference.empty());
        ASSERT_TRUE(WriteTestZip(dir.file("other.cbz"), {{"page." + std::string(format.extension), format.other}}));
        uint32_t otherWidth = 0, otherHeight = 0;
        // `other` must give a different thumbnail, or the equality below could not show which page
        // was picked.
        ASSERT_NE(Thumbnail(dir.file("other.cbz"), &otherWidth, &otherHeight), reference);

        // Stored with 02 first and a text entry between, so only sorting by name puts 01 first,
        // and the text entry must be passed over.
        const std::vector<TestArchiveEntry> entries = {
            {name02, format.other}, {"b/notes.txt", "notes"}, {name01, format.page}};
        struct Kind {
            const char *title;
            std::vector<unsigned char> archive;
        } kinds[] = {
            {"zip", {}},
            {"7z solid", BuildTest7z(entries, Test7zPacking::Solid)},
            {"7z stored", BuildTest7z(entries, Test7zPacking::Stored)},
            {"tar", BuildTestTar(entries, TestTarFormat::Gnu)},
        };
        // The zip kind is written to a file and read back, since `kinds` holds bytes and the zip
        // writer takes a path.
        ASSERT_TRUE(WriteTestZip(dir.file("zip"), {{name02, format.other}, {"b/notes.txt", "notes"},
                                                   {name01, format.page}}));
        kinds[0].archive = ReadWholeFile(dir.file("zip"));
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(kind.title);
            ASSERT_FALSE(kind.archive.empty());
            // Every kind goes to the same file name with no extension, so nothing about the
            // thumbnail can come from the name.
            ASSERT_TRUE(WriteWholeFile(dir.file("comic"), kind.archive));
            uint32_t shownWidth = 0, shownHeight = 0;
            const std::vector<unsigned char> shown = Thumbnail(dir.file("comic"), &shownWidth, &shownHeight);
            EXPECT_EQ(shownWidth, width);
            EXPECT_EQ(shownHeight, height);
            EXPECT_TRUE(shown == reference);
        }
    }
}

}  // namespace
