// Covers that do not come out of their archive whole, through every form of
// the command: none is ever shown as a picture, each says why in one line,
// and the desktop's forms, which read the cover straight into the decoder,
// do not care what TMPDIR is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop/thumbnail_cache.h"
#include "tests/support/child_process.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_zip.h"

namespace {

struct CommandRun {
    int status = -1;
    std::string err;
    std::vector<unsigned char> output;
};

std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The command's arguments after `wrap` (a prefix such as unshare's), with
// XDG_CACHE_HOME in the scratch folder; the output file's bytes afterwards.
CommandRun RunCommand(const TempDir &scratch, const std::vector<std::string> &wrap,
               const std::vector<std::string> &args, const std::string &output,
               const std::string &tmpdir = "")
{
    std::vector<std::string> argv = wrap;
    argv.push_back(FOLIOSCOPE_COMMAND);
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.tmpdir = tmpdir;
    options.environment = {"XDG_CACHE_HOME=" + scratch.file("cache")};
    options.stderrPath = scratch.file("stderr");
    options.limits.cpuSeconds = 60;
    CommandRun run;
    ChildResult result = WaitChild(StartChild(argv, options), "", 120);
    run.status = result.exited ? result.exitStatus : 128 + result.signal;
    run.err = Text(ReadWholeFile(scratch.file("stderr")));
    if (!output.empty())
        run.output = ReadWholeFile(output);
    return run;
}

int Lines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

std::vector<unsigned char> Page(uint32_t width, uint32_t height, int quality = 90)
{
    TestJpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = quality;
    return EncodeTestJpeg(options);
}

// A zip whose only page has a CRC-32 that does not match its bytes, which
// are stored and would otherwise decode.
std::vector<unsigned char> CrcMismatch()
{
    const std::vector<unsigned char> page = Page(120, 160);
    RawZipEntry entry = StoredRawEntry("cover.jpg", std::string(page.begin(), page.end()));
    entry.crc ^= 0x5A5A5A5A;
    return BuildRawZip({entry});
}

// A zip whose page's deflated data ends early.
std::vector<unsigned char> Truncated()
{
    const std::vector<unsigned char> page = Page(120, 160);
    RawZipEntry entry = DeflatedZerosEntry("cover.jpg", std::string(page.begin(), page.end()), 1);
    entry.data.resize(entry.data.size() / 2);
    return BuildRawZip({entry});
}

std::vector<unsigned char> Locked()
{
    return BuildTestZip({TestZipEntry("cover.jpg", Page(120, 160)).Encrypted("secret")});
}

// The fixture RAR cut inside its cover's data.
std::vector<unsigned char> CutRar()
{
    std::vector<unsigned char> bytes = ReadWholeFile(FixturePath("rar/testfile.rar5.cbr"));
    bytes.resize(100);
    return bytes;
}

TEST(ExtractionFailures, NoFormShowsACoverThatDidNotComeOutWhole)
{
    struct Case {
        const char *title;
        std::vector<unsigned char> archive;
        const char *says;
    } cases[] = {
        {"checksum", CrcMismatch(), "damaged"},
        {"truncated entry", Truncated(), "damaged"},
        {"password", Locked(), "needs a password"},
        {"rar cut short", CutRar(), "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir scratch;
        const std::string archive = scratch.file("book.cbz");
        ASSERT_TRUE(WriteWholeFile(archive, c.archive));
        ASSERT_TRUE(WriteWholeFile(scratch.file("given.png"), {}));
        struct Form {
            std::vector<std::string> args;
            std::string output;
        } forms[] = {
            {{"thumbnail", archive, scratch.file("out.bmp")}, scratch.file("out.bmp")},
            {{"thumbnail", "--smooth", archive, scratch.file("out.png")}, scratch.file("out.png")},
            {{"-s", "128", archive, scratch.file("given.png")}, scratch.file("given.png")},
        };
        for (const Form &form : forms) {
            SCOPED_TRACE(form.args[0] + " " + form.args[1]);
            CommandRun run = RunCommand(scratch, {}, form.args, form.output);
            EXPECT_EQ(run.status, 1);
            // The plugin's form may show the RAR library's reports first; its
            // own line is the last.
            const size_t own = run.err.rfind("folioscope: ");
            ASSERT_NE(own, std::string::npos) << run.err;
            const std::string line = run.err.substr(own);
            EXPECT_NE(line.find(c.says), std::string::npos) << run.err;
            EXPECT_EQ(Lines(line), 1) << run.err;
            EXPECT_TRUE(run.output.empty());
        }
        // The cache marks it as giving no thumbnail, and says so.
        CommandRun cache = RunCommand(scratch, {}, {"cache", "--jobs", "1", archive}, "");
        EXPECT_EQ(cache.status, 0) << cache.err;
        const CacheFlavor *large = FindCacheFlavor("large");
        CacheSubject subject;
        subject.uri = FileUri(archive);
        EXPECT_FALSE(FileExists(CacheEntryPath(scratch.file("cache/thumbnails"), large, subject)));
        EXPECT_TRUE(FileExists(FailMarkerPath(scratch.file("cache/thumbnails"), subject)));
    }
}

// A tmpfs of `size` (read-only with "ro"), private to the command, as its
// TMPDIR: unshare gives it a mount namespace of its own.
std::vector<std::string> WithTmpfs(const std::string &folder, const std::string &mountOptions)
{
    return {"/usr/bin/unshare", "-Urm", "--", "/bin/sh", "-c",
            "mount -t tmpfs -o " + mountOptions + " folioscope-tmp \"$0\" && exec \"$@\"", folder};
}

bool CanMountTmpfs(const TempDir &scratch)
{
    const std::string folder = scratch.file("probe");
    mkdir(folder.c_str(), 0700);
    std::vector<std::string> argv = WithTmpfs(folder, "size=1m");
    argv.push_back("/bin/true");
    ChildResult result = WaitChild(StartChild(argv, ChildOptions()), "", 30);
    return result.exited && result.exitStatus == 0;
}

// A TMPDIR of 1 MB and a cover of about 5 MB: the plugin's form needs the
// cover in a temporary file and says it could not be written there; the
// desktop's forms give the same thumbnails as with any TMPDIR. A TMPDIR that
// cannot be written at all: the plugin's form has no temporary file.
TEST(ExtractionFailures, TmpdirTooSmallOrReadOnly)
{
    TempDir scratch;
    if (!CanMountTmpfs(scratch))
        GTEST_SKIP() << "no private tmpfs can be mounted here (unshare -Urm)";
    const std::vector<unsigned char> cover = Page(2600, 2600, 100);
    ASSERT_GT(cover.size(), 4u << 20);
    const std::string archive = scratch.file("big.cbz");
    ASSERT_TRUE(WriteTestZip(archive, {TestZipEntry("cover.jpg", cover).Stored()}));
    const std::string tmp = scratch.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);

    const std::vector<std::string> smooth = {"thumbnail", "--smooth", archive, scratch.file("s.png")};
    const std::vector<std::string> thumbnailer = {"-s", "256", archive, scratch.file("t.png")};
    const CommandRun smoothAnywhere = RunCommand(scratch, {}, smooth, scratch.file("s.png"));
    const CommandRun thumbnailerAnywhere = RunCommand(scratch, {}, thumbnailer, scratch.file("t.png"));
    ASSERT_EQ(smoothAnywhere.status, 0) << smoothAnywhere.err;
    ASSERT_EQ(thumbnailerAnywhere.status, 0) << thumbnailerAnywhere.err;

    struct Case {
        const char *mountOptions;
        const char *plugin;  // what the plugin's form says
    } cases[] = {
        {"size=1m", "could not be written to the temporary folder"},
        {"size=1m,ro", "no temporary file could be made"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mountOptions);
        const std::vector<std::string> wrap = WithTmpfs(tmp, c.mountOptions);
        CommandRun plugin = RunCommand(scratch, wrap, {"thumbnail", archive, scratch.file("p.bmp")},
                                scratch.file("p.bmp"), tmp);
        EXPECT_EQ(plugin.status, 1);
        EXPECT_NE(plugin.err.find(c.plugin), std::string::npos) << plugin.err;
        EXPECT_EQ(Lines(plugin.err), 1) << plugin.err;
        EXPECT_FALSE(FileExists(scratch.file("p.bmp")));

        std::remove(scratch.file("s.png").c_str());
        CommandRun desktop = RunCommand(scratch, wrap, smooth, scratch.file("s.png"), tmp);
        EXPECT_EQ(desktop.status, 0) << desktop.err;
        EXPECT_EQ(desktop.output, smoothAnywhere.output);
        CommandRun given = RunCommand(scratch, wrap, thumbnailer, scratch.file("t.png"), tmp);
        EXPECT_EQ(given.status, 0) << given.err;
        EXPECT_EQ(given.output, thumbnailerAnywhere.output);
    }
    // The tmpfs was the command's alone: nothing of it is left here.
    EXPECT_TRUE(FolderEntries(tmp).empty());
}

}  // namespace
