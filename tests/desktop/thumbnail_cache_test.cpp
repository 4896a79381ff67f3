// The thumbnail cache's names and entries: URIs as GLib forms them (else no
// file manager finds our entries), the MD5 names, and what makes an entry
// current.
#include "desktop/thumbnail_cache.h"

#include "desktop/image_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(ThumbnailCache, UrisAreEscapedAsGLibEscapesThem)
{
    // Each printable ASCII character and a UTF-8 letter, as `gio list -u` shows them.
    struct Case {
        const char *path, *uri;
    } cases[] = {
        {"/comics/a b.cbz", "file:///comics/a%20b.cbz"},
        {"/x/!$&'()*+,-.:=@_~", "file:///x/!$&'()*+,-.:=@_~"},
        {"/x/\"#%;<>?[\\]^`{|}", "file:///x/%22%23%25%3B%3C%3E%3F%5B%5C%5D%5E%60%7B%7C%7D"},
        {"/x/\xC3\xA9t\xC3\xA9.cbr", "file:///x/%C3%A9t%C3%A9.cbr"},
        {"/x/\x7F\x01", "file:///x/%7F%01"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileUri(c.path), c.uri);
}

TEST(ThumbnailCache, NamesAreTheMd5OfTheUri)
{
    // The example that freedesktop.org gives for the cache's names.
    EXPECT_EQ(Md5Hex("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697");
    // The fields after the URI are zero here: the entry's name is expected to come from the URI
    // alone.
    CacheSubject subject = {"file:///home/jens/photos/me.png", 0, 0, 0};
    EXPECT_EQ(CacheEntryPath("/c", FindCacheFlavor("large"), subject),
              "/c/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
    // rfind at position 0 only tests that the path begins with this prefix; what follows it is not
    // checked.
    EXPECT_EQ(FailMarkerPath("/c", subject).rfind("/c/fail/folioscope-", 0), 0u);
    EXPECT_EQ(FindCacheFlavor("xx-large")->pixels, 1024u);
    // An unknown flavor name gives null rather than a default.
    EXPECT_EQ(FindCacheFlavor("huge"), nullptr);
}

TEST(ThumbnailCache, AbsolutePathsKeepTheWayTheUserNamedThem)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    const std::string here = cwd;
    EXPECT_EQ(AbsolutePath("/x//y/./z/"), "/x/y/z");
    EXPECT_EQ(AbsolutePath("/x/y/../z"), "/x/z");
    EXPECT_EQ(AbsolutePath("/.."), "/");
    // When the working folder is "/", `here` becomes empty so that the expected path is "/a/b",
    // not "//a/b".
    EXPECT_EQ(AbsolutePath("a/./b"), (here == "/" ? "" : here) + "/a/b");
}

// A PNG with the given texts, as other software writes cache entries.
void WritePngWithTexts(const std::string &path, const std::vector<std::pair<std::string, std::string>> &texts)
{
    unsigned char pixel[3] = {1, 2, 3};
    Picture image = {1, 1, pixel};
    // The chunks point into the strings of `texts`, which outlive the EncodePng call.
    std::vector<PngText> chunks;
    for (const auto &t : texts)
        chunks.push_back({t.first.c_str(), t.second.c_str()});
    const PngRows rows = PngRowsOfPicture(&image);
    FileBytes png;
    char why[256];
    // An ASSERT failing here returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(EncodePng(&rows, chunks.data(), static_cast<int>(chunks.size()), &png, why, sizeof why));
    ASSERT_TRUE(WriteWholeFile(path, png));
}

TEST(ThumbnailCache, AnEntryIsCurrentWhileItsUriTimeAndSizeMatch)
{
    TempDir dir;
    const CacheSubject subject = {"file:///comics/a%20b.cbz", 1700000000, 123456, 4242};
    const std::string entry = dir.file("thumbnails/large/x.png");
    // 2 x 3 pixels of three bytes each, 18 bytes in all.
    unsigned char rgb[2 * 3 * 3] = {0};
    Picture image = {2, 3, rgb};
    char why[256] = "";
    ASSERT_TRUE(WriteCacheEntry(entry, subject, &image, 77, why, sizeof why)) << why;
    // After a successful write, the temporary file named from the entry and the number 77 is gone.
    EXPECT_FALSE(FileExists(CacheTempPath(entry, 77)));

    struct stat info;
    ASSERT_EQ(stat(entry.c_str(), &info), 0);
    // Only the owner may read or write the entry, and the folders made on the way to it are the
    // owner's alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const char *folder : {"thumbnails", "thumbnails/large"}) {
        ASSERT_EQ(stat(dir.file(folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    EXPECT_TRUE(CacheEntryIsCurrent(entry, subject));
    // The subject's fields are the URI, whole seconds, a fraction of a second and the file size;
    // each case changes one.
    struct Case {
        const char *title;
        CacheSubject subject;
        bool current;
    } cases[] = {
        {"other file", {"file:///comics/a%20c.cbz", 1700000000, 123456, 4242}, false},
        {"touched", {subject.uri, 1700000001, 123456, 4242}, false},
        // Whole seconds are all the standard keeps.
        {"touched within the second", {subject.uri, 1700000000, 123457, 4242}, true},
        {"same time, other size", {subject.uri, 1700000000, 123456, 4243}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CacheEntryIsCurrent(entry, c.subject), c.current) << c.title;

    // Entries of other writers: tumbler's with microseconds, no size.
    const std::string other = dir.file("other.png");
    // An entry that records a fraction is held to it: ".123456" matches the subject's 123456.
    WritePngWithTexts(other, {{"Thumb::URI", subject.uri}, {"Thumb::MTime", "1700000000.123456"}});
    EXPECT_TRUE(CacheEntryIsCurrent(other, subject));
    // ".123457" differs from the subject's 123456 in the fraction alone, and that is enough to
    // make the entry stale.
    WritePngWithTexts(other, {{"Thumb::URI", subject.uri}, {"Thumb::MTime", "1700000000.123457"}});
    EXPECT_FALSE(CacheEntryIsCurrent(other, subject));
    // With no time at all, an entry is never current.
    WritePngWithTexts(other, {{"Thumb::URI", subject.uri}});
    EXPECT_FALSE(CacheEntryIsCurrent(other, subject));
    // Bytes that are no PNG, and a missing file, both count as not current rather than as an
    // error.
    ASSERT_TRUE(WriteWholeFile(other, {'n', 'o', 't', ' ', 'p', 'n', 'g'}));
    EXPECT_FALSE(CacheEntryIsCurrent(other, subject));
    EXPECT_FALSE(CacheEntryIsCurrent(dir.file("missing.png"), subject));
}

TEST(ThumbnailCache, AnEntryThatCannotBeWrittenLeavesNothing)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("file"), {'x'}));
    const CacheSubject subject = {"file:///a.cbz", 1, 0, 1};
    char why[256] = "";
    // A file where a folder must be.
    EXPECT_FALSE(WriteCacheEntry(dir.file("file/large/x.png"), subject, nullptr, 5, why, sizeof why));
    EXPECT_NE(std::string(why), "");
    // Mode 0500 lets the owner enter the folder but not create files in it.
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0500), 0);
    if (geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(WriteCacheEntry(dir.file("locked/x.png"), subject, nullptr, 5, why, sizeof why));
        // A failed write leaves no temporary file behind, here the one named from the entry and
        // the number 5.
        EXPECT_FALSE(FileExists(dir.file("locked/x.png.5.tmp")));
    }
}

}  // namespace
