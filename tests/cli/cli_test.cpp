// The folioscope command, run as a program: every shared fixture through it,
// the two output formats, and its usage errors.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/raw_zip.h"
#include "tests/support/test_zip.h"

namespace {

// Exit status is -1 when the command did not end normally. out and err hold what the command wrote
// to standard output and standard error.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs the command with the arguments, each passed as one word.
CommandRun RunCommand(const TempDir &scratch, const std::vector<std::string> &args)
{
    // Each word goes inside single quotes for /bin/sh, so spaces, newlines and escape bytes in
    // names reach the command as one argument. ControlCharactersInNamesAreEscapedOnTheOneLine
    // depends on this.
    std::string line = "'" FOLIOSCOPE_COMMAND "'";
    for (const std::string &a : args)
        line += " '" + a + "'";
    // Both streams go to fixed files in scratch, which each run overwrites, so a CommandRun
    // reflects only its own run.
    line += " >'" + scratch.file("stdout") + "' 2>'" + scratch.file("stderr") + "'";
    CommandRun run;
    int raw = system(line.c_str());
    // system returns a wait status. Only a normal exit yields a code, and a death by signal maps
    // to -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Text(ReadWholeFile(scratch.file("stdout")));
    run.err = Text(ReadWholeFile(scratch.file("stderr")));
    return run;
}

// Counts newline characters, so one message ending in a newline counts as 1 and an unterminated
// one as 0.
int Lines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Lines of the command's own, as opposed to the RAR path's message boxes.
int OwnLines(const std::string &text)
{
    // "folioscope: " counts only at the start of the text or right after a newline, so the same
    // words inside a message box body are not counted. For example, "folioscope:
    // x\nbox\nfolioscope: y\n" gives 2. The search resumes one character past each hit.
    int n = 0;
    for (size_t at = 0; (at = text.find("folioscope: ", at)) != std::string::npos; at++)
        n += at == 0 || text[at - 1] == '\n';
    return n;
}

int Occurrences(const std::string &text, const std::string &part)
{
    int n = 0;
    // Hits do not overlap, because the search resumes past the whole match.
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        n++;
    return n;
}

std::string LastLine(const std::string &text)
{
    // Drops one trailing newline, then takes the text after the newline before it. For "a\nb\n",
    // end is 3 and start is 1, giving "b". Text with no newline is returned whole, and empty text
    // gives "".
    size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

uint32_t Get32(const std::vector<unsigned char> &b, size_t at)
{
    // Little-endian read. The top byte is widened first, so a byte of 0x80 or more shifted by 24
    // does not overflow int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// The thumbnail the plugin makes in this process, for comparison.
// The plugin's request, with the error image the command reads: the one the
// build put in the data folder beside it.
BitmapShot InProcess(const std::string &archive, int width, int height)
{
    // The command's folder's parent plus share/folioscope, so a command at /p/bin/folioscope reads
    // /p/share/folioscope/folioscope_er.jpg. The string is static because request.errorImage keeps
    // only its c_str pointer.
    static const std::string errorImage =
        std::filesystem::path(FOLIOSCOPE_COMMAND).parent_path().parent_path().string() +
        "/share/folioscope/folioscope_er.jpg";
    ThumbnailRequest request = PluginRequest(width, height);
    request.errorImage = errorImage.c_str();
    // Output from the in-process run is captured and thrown away, so it neither mixes into the
    // test log nor gets compared with the command's streams.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Preview preview = MakePreview(&request, archive.c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return TakeBitmap(preview.bitmap);
}

void ExpectBmpHolds(const std::vector<unsigned char> &bmp, const BitmapShot &shot, const std::string &label)
{
    // The 54 bytes are the 14-byte file header plus the 40-byte info header. Offset 2 holds the
    // file size, 10 the pixel offset, 18 and 22 the signed width and height, 28 the bit count
    // (24), and 34 the pixel byte count.
    ASSERT_GE(bmp.size(), 54u) << label;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Get32(bmp, 2), bmp.size()) << label;
    EXPECT_EQ(Get32(bmp, 10), 54u) << label;
    EXPECT_EQ(Get32(bmp, 14), 40u) << label;
    EXPECT_EQ((int32_t)Get32(bmp, 18), shot.width) << label;
    EXPECT_EQ((int32_t)Get32(bmp, 22), shot.height) << label;
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24) << label;
    EXPECT_EQ(Get32(bmp, 34), shot.rows.size()) << label;
    // After the headers, the file must hold exactly the plugin's rows, byte for byte.
    EXPECT_TRUE(std::vector<unsigned char>(bmp.begin() + 54, bmp.end()) == shot.rows)
        << label << ": the rows differ from the plugin's bitmap";
}

class Command : public ::testing::Test {
protected:
    // Each test leaves nothing behind: TearDown fails if any leftover remains in the
    // ScopedTempDirectory, whether from the command or from the in-process plugin.
    TempDir scratch_;  // before TMPDIR moves
    ScopedTempDirectory temp_;
    void TearDown() override { EXPECT_TRUE(temp_.Leftovers().empty()); }
};

TEST_F(Command, EveryFixtureGivesItsThumbnailOrOneLineSayingWhy)
{
    struct Expected {
        int width, height;     // 0 when there is no thumbnail
        const char *because;   // the reason given on standard error
    };
    const char *notArchive = "not an archive we know";
    // One entry per fixture file, keyed by its path under the fixture root with forward slashes. A
    // fixture without an entry is a failure, and so is an entry whose file is gone.
    const std::map<std::string, Expected> expected = {
        {"README.md", {0, 0, notArchive}},
        {"comics/captain-science-001-comment.cbr", {68, 96, nullptr}},
        {"comics/captain-science-001-page01.jpg", {0, 0, notArchive}},
        {"comics/captain-science-001.cbz", {68, 96, nullptr}},
        {"comics/empty.cbz", {0, 0, "no image inside"}},
        {"comics/macos-resource-fork.cbz", {68, 96, nullptr}},
        {"comics/no-images.cbz", {0, 0, "no image inside"}},
        {"rar/LICENSE.cc0", {0, 0, notArchive}},
        {"rar/testfile.jpg", {0, 0, notArchive}},
        {"rar/testfile.png", {0, 0, notArchive}},
        {"rar/testfile.txt", {0, 0, notArchive}},
        {"rar/testfile.rar3.av.cbr", {2, 2, nullptr}},
        {"rar/testfile.rar3.cbr", {2, 2, nullptr}},
        {"rar/testfile.rar3.locked.cbr", {2, 2, nullptr}},
        {"rar/testfile.rar3.rr.cbr", {2, 2, nullptr}},
        // The libarchive stand-in for the RAR library reads no solid RAR 4
        // past its first entry, testfile.png: the cover it sees is a PNG, so
        // the thumbnail is the 96 x 96 error tile the build put beside the
        // command, and its complaint about the next header comes as message
        // boxes first.
        {"rar/testfile.rar3.solid.cbr", {96, 96, nullptr}},
        {"rar/testfile.rar5.cbr", {2, 2, nullptr}},
        {"rar/testfile.rar5.locked.cbr", {2, 2, nullptr}},
        {"rar/testfile.rar5.rr.cbr", {2, 2, nullptr}},
        {"rar/testfile.rar5.solid.cbr", {2, 2, nullptr}},
    };
    std::filesystem::path root = FixturePath("");
    int seen = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
        auto it = expected.find(relative);
        if (it == expected.end()) {
            ADD_FAILURE() << "no expectation for the fixture " << relative;
            continue;
        }
        seen++;
        std::string output = scratch_.file("thumb.bmp");
        // The old thumbnail is removed first, so FileExists below reports only what this run
        // wrote.
        std::remove(output.c_str());
        CommandRun run = RunCommand(scratch_, {"thumbnail", entry.path().string(), output});
        // The in-process plugin is asked for a 96 x 96 box, and the command's default output is
        // expected to match it pixel for pixel.
        BitmapShot shot = InProcess(entry.path().string(), 96, 96);
        // Without a thumbnail, the command must exit 1 and write no file. It must print exactly
        // one line of its own, show at most one message box, and end with the reason. The plugin
        // must also give no bitmap.
        if (it->second.width == 0) {
            EXPECT_EQ(run.status, 1) << relative;
            EXPECT_FALSE(FileExists(output)) << relative;
            EXPECT_EQ(OwnLines(run.err), 1) << relative << ": " << run.err;
            // Asking why must not repeat the RAR path's reports.
            EXPECT_LE(Occurrences(run.err, "Error From Folioscope"), 1) << relative << ": " << run.err;
            EXPECT_NE(LastLine(run.err).find(it->second.because), std::string::npos)
                << relative << ": " << run.err;
            EXPECT_FALSE(shot.valid) << relative;
            continue;
        }
        EXPECT_EQ(run.status, 0) << relative << ": " << run.err;
        EXPECT_EQ(OwnLines(run.err), 0) << relative << ": " << run.err;
        ASSERT_TRUE(shot.valid) << relative;
        EXPECT_EQ(shot.width, it->second.width) << relative;
        EXPECT_EQ(shot.height, it->second.height) << relative;
        ExpectBmpHolds(ReadWholeFile(output), shot, relative);
    }
    // This catches table entries whose fixture file was never found by the walk.
    EXPECT_EQ(seen, (int)expected.size()) << "a fixture named in the table is missing";
}

// The PNG's pixels, top row first, R G B.
std::vector<unsigned char> ReadPng(const std::string &path, uint32_t *width, uint32_t *height)
{
    // libpng's simplified API. On any failure the vector comes back empty and width and height are
    // left unchanged.
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    // Asks for three bytes per pixel with no alpha. A stride of 0 in the next call means tightly
    // packed rows, so pixel (x, y) is at (y * width + x) * 3.
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, NULL, pixels.data(), 0, NULL)) {
        png_image_free(&image);
        return {};
    }
    *width = image.width;
    *height = image.height;
    return pixels;
}

TEST_F(Command, PngHoldsTheSamePixelsAsTheBitmap)
{
    std::string archive = FixturePath("comics/captain-science-001.cbz");
    std::string output = scratch_.file("cover.PNG");
    // The same 150 x 120 box is passed to the command and to the in-process plugin, so their sizes
    // must agree exactly.
    CommandRun run = RunCommand(scratch_, {"thumbnail", archive, output, "--size", "150x120"});
    ASSERT_EQ(run.status, 0) << run.err;
    BitmapShot shot = InProcess(archive, 150, 120);
    ASSERT_TRUE(shot.valid);
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb = ReadPng(output, &width, &height);
    ASSERT_FALSE(rgb.empty()) << "not a PNG";
    ASSERT_EQ((int32_t)width, shot.width);
    ASSERT_EQ((int32_t)height, shot.height);
    int mismatches = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const unsigned char *p = &rgb[(y * width + x) * 3];
            const unsigned char *q = shot.Pixel((int32_t)x, (int32_t)y);
            // The bitmap stores each pixel as blue, green, red, so the PNG's red is compared with
            // q[2] and its blue with q[0].
            mismatches += p[0] != q[2] || p[1] != q[1] || p[2] != q[0];
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Command, SingleSkipsTheHalving)
{
    std::string archive = scratch_.file("large.cbz");
    // A 400 x 300 cover is large enough for the halving to matter.
    ASSERT_TRUE(WriteTestZip(archive, {{"p.jpg", JpegOfSize(400, 300, 7)}}));
    struct Case {
        std::vector<std::string> extra;
        int nt;
    } cases[] = {{{}, 1}, {{"--single"}, 0}};
    for (const Case &c : cases) {
        std::string output = scratch_.file("large.bmp");
        std::vector<std::string> args = {"thumbnail", archive, output};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CommandRun run = RunCommand(scratch_, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The command's default output is compared with the plugin at family 1, and --single with
        // the plugin at family 0. The family is set back to 1 before the next step.
        PortSetNtFamily(c.nt);
        BitmapShot shot = InProcess(archive, 96, 96);
        PortSetNtFamily(1);
        // Only family 0 yields a device-independent bitmap, which is the one --single must match.
        EXPECT_EQ(shot.deviceIndependent, c.nt == 0);
        ExpectBmpHolds(ReadWholeFile(output), shot, c.nt ? "halved" : "--single");
    }
}

TEST_F(Command, UsageErrorsWriteNothing)
{
    std::string archive = FixturePath("comics/captain-science-001.cbz");
    std::string output = scratch_.file("out.bmp");
    // In order: no arguments, an unknown verb, a missing OUTPUT, an extra word, an unsupported
    // extension, --size with no value, one number, a zero width, a negative height, a trailing x,
    // and an unknown option.
    std::vector<std::vector<std::string>> cases = {
        {},
        {"cover", archive, output},
        {"thumbnail", archive},
        {"thumbnail", archive, output, "extra"},
        {"thumbnail", archive, scratch_.file("out.jpg")},
        {"thumbnail", archive, output, "--size"},
        {"thumbnail", archive, output, "--size", "96"},
        {"thumbnail", archive, output, "--size", "0x96"},
        {"thumbnail", archive, output, "--size", "96x-1"},
        {"thumbnail", archive, output, "--size", "96x96x"},
        {"thumbnail", archive, output, "--fast"},
    };
    for (const auto &args : cases) {
        CommandRun run = RunCommand(scratch_, args);
        std::string label = args.empty() ? "(no arguments)" : args[0] + " ... " + args.back();
        // Every usage error exits 2, unlike the 1 of a failed thumbnail, and prints the usage
        // text.
        EXPECT_EQ(run.status, 2) << label;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << label;
        EXPECT_FALSE(FileExists(output)) << label;
        EXPECT_FALSE(FileExists(scratch_.file("out.jpg"))) << label;
    }
}

TEST_F(Command, HelpVersionAndAnUnwritableOutput)
{
    CommandRun help = RunCommand(scratch_, {"--help"});
    EXPECT_EQ(help.status, 0);
    // Help goes to standard output and exits 0. Version prints exactly one line built from
    // FOLIOSCOPE_VERSION.
    EXPECT_NE(help.out.find("folioscope thumbnail ARCHIVE OUTPUT [--size WxH] [--single]"), std::string::npos);
    CommandRun version = RunCommand(scratch_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "folioscope " FOLIOSCOPE_VERSION "\n");

    // The output folder does not exist, so the write fails after a good cover, with one line and
    // exit 1.
    std::string output = scratch_.file("no-such-folder/cover.bmp");
    CommandRun run = RunCommand(scratch_, {"thumbnail", FixturePath("comics/captain-science-001.cbz"), output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << run.err;
}

// A cover of 1000 x 5 decodes at 192 x 1 for the default box, which halves
// to nothing: the reason given is that, not a cover that cannot be decoded.
TEST_F(Command, CoverTooThinToHalveIsToldApart)
{
    std::string archive = scratch_.file("thin.cbz");
    ASSERT_TRUE(WriteTestZip(archive, {{"p.jpg", JpegOfSize(1000, 5)}}));
    std::string output = scratch_.file("thin.bmp");
    // Halving 192 x 1 gives 96 x 0, so the default run must fail with "too thin" as the last line.
    CommandRun halved = RunCommand(scratch_, {"thumbnail", archive, output});
    EXPECT_EQ(halved.status, 1);
    EXPECT_EQ(OwnLines(halved.err), 1) << halved.err;
    EXPECT_NE(LastLine(halved.err).find("too thin"), std::string::npos) << halved.err;
    EXPECT_FALSE(FileExists(output));
    // --single skips the halving, so the same cover succeeds.
    CommandRun single = RunCommand(scratch_, {"thumbnail", archive, output, "--single"});
    EXPECT_EQ(single.status, 0) << single.err;

    std::string damaged = scratch_.file("damaged.cbz");
    // A .jpg entry holding plain text, whose failure must read differently from the too-thin one.
    ASSERT_TRUE(WriteTestZip(damaged, {{"p.jpg", "not a JPEG"}}));
    CommandRun bad = RunCommand(scratch_, {"thumbnail", damaged, output});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(LastLine(bad.err).find("could not be decoded"), std::string::npos) << bad.err;
}

// The plugin passes over paths of one or two characters, which a file manager
// never gives; typed at the command they are ordinary file names.
TEST_F(Command, ShortRelativeNamesAreRead)
{
    std::vector<unsigned char> archive = ReadWholeFile(FixturePath("comics/captain-science-001.cbz"));
    ASSERT_FALSE(archive.empty());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The bare names below resolve against the working folder, so the test moves into scratch and
    // returns at the end. "abc" is a three-character control case.
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
    for (const char *name : {"a", "ab", "abc"}) {
        ASSERT_TRUE(WriteWholeFile(scratch_.file(name), archive));
        std::string output = scratch_.file("out.bmp");
        std::remove(output.c_str());
        CommandRun run = RunCommand(scratch_, {"thumbnail", name, output});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(FileExists(output)) << name;
    }
    ASSERT_EQ(chdir(here), 0);
}

// A FIFO would block the open until a writer came, a device would never end.
TEST_F(Command, ArchiveThatIsNotARegularFileIsRefusedAtOnce)
{
    std::string fifo = scratch_.file("pipe.cbz");
    // A FIFO that no one writes to.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string archive;
        const char *because;
    } cases[] = {{fifo, "a FIFO"}, {"/dev/zero", "a device"}, {scratch_.path(), "a folder"}};
    for (const Case &c : cases) {
        std::string output = scratch_.file("out.bmp");
        ChildOptions options;
        options.stderrPath = scratch_.file("stderr");
        // Started directly instead of through system, with a limit passed to WaitChild. The result
        // then shows whether the command exited or was ended by a signal.
        ChildResult result =
            WaitChild(StartChild({FOLIOSCOPE_COMMAND, "thumbnail", c.archive, output}, options), "", 20);
        std::string err = Text(ReadWholeFile(options.stderrPath));
        EXPECT_TRUE(result.exited) << c.archive << ": killed by signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1) << c.archive;
        EXPECT_EQ(Lines(err), 1) << err;
        // Each kind is named in parentheses, for example "cannot be read (a FIFO)".
        EXPECT_NE(err.find(std::string("cannot be read (") + c.because + ")"), std::string::npos) << err;
        EXPECT_FALSE(FileExists(output)) << c.archive;
    }
}

TEST_F(Command, OutputThatIsTheArchiveIsLeftAlone)
{
    // The kind comes from the content, so a CBZ may well be named .png.
    std::vector<unsigned char> bytes = ReadWholeFile(FixturePath("comics/captain-science-001.cbz"));
    std::string archive = scratch_.file("book.png");
    ASSERT_TRUE(WriteWholeFile(archive, bytes));
    std::string hard = scratch_.file("hard.bmp"), soft = scratch_.file("soft.png");
    // A hard link and a symlink name the archive under other paths, so the refusal is expected
    // even though the names differ.
    ASSERT_EQ(link(archive.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(archive.c_str(), soft.c_str()), 0);
    for (const std::string &output : {archive, hard, soft}) {
        CommandRun run = RunCommand(scratch_, {"thumbnail", archive, output});
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("it is the archive itself"), std::string::npos) << run.err;
        // The archive's bytes must be unchanged after each refused run.
        EXPECT_TRUE(ReadWholeFile(archive) == bytes) << output << " overwrote the archive";
    }
    struct stat st;
    // lstat examines the link itself, so this proves the symlink was not replaced by a regular
    // file.
    ASSERT_EQ(lstat(soft.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A folder is no file to replace.
    ASSERT_EQ(mkdir(scratch_.file("dir.bmp").c_str(), 0700), 0);
    CommandRun dir = RunCommand(scratch_, {"thumbnail", archive, scratch_.file("dir.bmp")});
    EXPECT_EQ(dir.status, 1);
    EXPECT_NE(dir.err.find("cannot be written (a folder)"), std::string::npos) << dir.err;
}

std::vector<std::string> PartialOutputs(const std::string &folder)
{
    // Names beginning with the 12 characters ".folioscope-" count as partial outputs, and none may
    // remain after either run.
    std::vector<std::string> partial;
    for (const std::string &name : FolderEntries(folder))
        if (name.compare(0, 12, ".folioscope-") == 0)
            partial.push_back(name);
    return partial;
}

// OUTPUT is replaced only by a complete new file: a write that fails half-way
// leaves the old one, and a write that succeeds keeps its permissions.
TEST_F(Command, ExistingOutputSurvivesAFailedWrite)
{
    std::string archive = scratch_.file("noise.cbz");
    std::vector<unsigned char> cover = JpegOfSize(64, 64);
    // Stored, so the extracted cover takes exactly cover.size() bytes under the file-size limit.
    ASSERT_TRUE(WriteTestZip(archive, {TestZipEntry("p.jpg", cover).Stored()}));
    // Room for the extracted cover, not for the output: 64 x 64 pixels of
    // noise take 12 KiB as a BMP and about as much as a PNG.
    const uint64_t limit = cover.size() + 1024;
    // Keeps the limit under the roughly 12 KiB the output needs, so the output write must be the
    // one that fails.
    ASSERT_LT(limit, 10000u);
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    for (const char *name : {"thumb.bmp", "thumb.png"}) {
        std::string output = scratch_.file(name);
        ASSERT_TRUE(WriteWholeFile(output, old));
        // A distinctive mode, so the successful run below can be checked for keeping it.
        ASSERT_EQ(chmod(output.c_str(), 0604), 0);

        ChildOptions options;
        options.tmpdir = temp_.dir().path();
        options.stderrPath = scratch_.file("stderr");
        options.limits.fileSizeBytes = limit;
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // command, which is why "File too large" appears.
        options.limits.ignoreFileSizeSignal = true;
        std::vector<std::string> args = {FOLIOSCOPE_COMMAND, "thumbnail", archive, output};
        ChildResult failed = WaitChild(StartChild(args, options), "", 60);
        std::string err = Text(ReadWholeFile(options.stderrPath));
        EXPECT_EQ(failed.exitStatus, 1) << name << ": " << err;
        EXPECT_EQ(Lines(err), 1) << name << ": " << err;
        EXPECT_NE(err.find("cannot be written (File too large)"), std::string::npos) << name << ": " << err;
        EXPECT_TRUE(ReadWholeFile(output) == old) << name << ": the old output was destroyed";
        EXPECT_TRUE(PartialOutputs(scratch_.path()).empty()) << name;

        // The same command without limits must replace the old file with a larger one, keep mode
        // 0604, and leave no partial files.
        CommandRun run = RunCommand(scratch_, {"thumbnail", archive, output});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GT(ReadWholeFile(output).size(), limit) << name;
        struct stat st;
        ASSERT_EQ(stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u) << name;
        EXPECT_TRUE(PartialOutputs(scratch_.path()).empty()) << name;
    }
}

// Interrupted while it extracts a cover, or stopped at a CPU or file-size
// limit, the command removes its temporary file before the signal ends it.
TEST_F(Command, InterruptRemovesTheTemporaryFile)
{
    std::string archive = scratch_.file("slow.cbz");
    std::vector<unsigned char> page = JpegOfSize(64, 64);
    // A long run of deflated zeros behind the page keeps extraction busy long enough to be
    // interrupted.
    RawZipEntry cover = DeflatedZerosEntry("p.jpg", std::string(page.begin(), page.end()), 200);
    ASSERT_TRUE(WriteWholeFile(archive, BuildRawZip({cover})));
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGXFSZ}) {
        std::string output = scratch_.file("out.bmp");
        ChildOptions options;
        options.tmpdir = temp_.dir().path();
        pid_t pid = StartChild({FOLIOSCOPE_COMMAND, "thumbnail", archive, output}, options);
        ASSERT_GT(pid, 0);
        // Until the temporary file has something in it, or the run is over.
        for (int i = 0; i < 20000 && FolderBytes(temp_.dir().path()) == 0; i++) {
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                break;
            usleep(500);
        }
        kill(pid, signalNumber);
        ChildResult result = WaitChild(pid, "", 60);
        EXPECT_FALSE(result.exited) << "the command ended before it was interrupted";
        // The command must die by the very signal it received, not exit, and its temporary folder
        // must be empty by then.
        EXPECT_EQ(result.signal, signalNumber);
        EXPECT_TRUE(FolderEntries(temp_.dir().path()).empty()) << strsignal(signalNumber);
        EXPECT_FALSE(FileExists(output));
    }
}

TEST_F(Command, ControlCharactersInNamesAreEscapedOnTheOneLine)
{
    // A newline, an escape sequence and the UTF-8 bytes C2 9B.
    std::string name = scratch_.file("a\nb\x1b[31m\xc2\x9b.cbz");
    CommandRun run = RunCommand(scratch_, {"thumbnail", name, scratch_.file("out.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    // Each control byte appears as a backslash escape, while the printable "[31m" stays as it is.
    EXPECT_NE(run.err.find("a\\nb\\x1b[31m\\xc2\\x9b.cbz: cannot be read"), std::string::npos) << run.err;
}

TEST_F(Command, MissingArchiveSaysSo)
{
    std::string output = scratch_.file("out.bmp");
    // A missing archive fails before anything is written, with one line.
    CommandRun run = RunCommand(scratch_, {"thumbnail", scratch_.file("missing.cbz"), output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(output));
}

}  // namespace
