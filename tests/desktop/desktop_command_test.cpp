// The command's desktop forms, run as a program: the thumbnailer's call, the
// smooth thumbnail, and the cache over a small library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <png.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/thumbnail_cache.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_zip.h"

namespace {

// What one finished run of the command left behind: its status, and the full text it wrote to
// standard output and standard error, read back from the scratch files after it ended.
struct CommandRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// How the child is set up before exec. The defaults keep the inherited environment, set no file
// size limit and never stop the command early.
struct RunOptions {
    std::map<std::string, std::string> env;
    // Applied in the child as both the soft and the hard RLIMIT_FSIZE, so the command cannot raise
    // it again. A write past it raises SIGXFSZ, which is how the worker test kills workers partway
    // through a PNG.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    double stopAfter = 0;  // seconds after which SIGTERM goes to the command
};

std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs the command with these arguments after its own path, with no subcommand added. Standard
// output and standard error go to "stdout" and "stderr" in the scratch folder, truncated on each
// call, so runs that share a scratch folder must not overlap.
CommandRun RunCommand(const TempDir &scratch, const std::vector<std::string> &args, const RunOptions &options = {})
{
    // Flushes stdio buffers before the fork; otherwise text still buffered in the test process
    // would be written twice, once by each copy.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The environment is changed only in the child, so the test process and later runs keep
        // their own.
        for (const auto &e : options.env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
        struct rlimit size = {options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &size);
        // Each file is truncated, so a run never reads the text a previous run left in the same
        // scratch folder.
        int out = open(scratch.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(scratch.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv = {const_cast<char *>(FOLIOSCOPE_COMMAND)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // execv returns only on failure; 127 then marks a command that could not be started, as
        // the shell uses it.
        execv(FOLIOSCOPE_COMMAND, argv.data());
        _exit(127);
    }
    // Splits the delay into whole seconds and nanoseconds: 0.3 gives {0, 300000000}.
    if (options.stopAfter > 0) {
        struct timespec wait = {static_cast<time_t>(options.stopAfter),
                                static_cast<long>((options.stopAfter - static_cast<int>(options.stopAfter)) * 1e9)};
        nanosleep(&wait, nullptr);
        // Sent even if the command has already finished. In that case the run keeps its own exit
        // status, which is why the stop test accepts 0.
        kill(child, SIGTERM);
    }
    int raw = 0;
    // Waits with no time limit, so a command that never ends hangs the test.
    waitpid(child, &raw, 0);
    CommandRun run;
    // Example: a command ended by SIGTERM (15) gets status 143, which is the 128 + SIGTERM the
    // stop test compares against.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = Text(ReadWholeFile(scratch.file("stdout")));
    run.err = Text(ReadWholeFile(scratch.file("stderr")));
    return run;
}

// A decoded PNG as 8-bit RGB, three bytes per pixel, row after row. ok is false when the file
// could not be opened or decoded.
struct Png {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Uses libpng's simplified API. The header is read first, then the output format is chosen and the
// pixels are read into a buffer sized for that format.
Png ReadPng(const std::string &path)
{
    Png png;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return png;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE must come after the format is set, so that the buffer holds width × height ×
    // 3 bytes and not the file's own layout.
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use rows packed with no gaps, which matches the buffer just
    // sized.
    png.ok = png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) != 0;
    png.width = image.width;
    png.height = image.height;
    return png;
}

// Within the box, touching it, or at the picture's own size when it is smaller.
testing::AssertionResult Fits(const Png &png, uint32_t pictureWidth, uint32_t pictureHeight, uint32_t box)
{
    // Example: a 90×120 picture in a 64 box passes at 48×64, because its height touches the box; a
    // 40×60 picture in a 128 box passes only at 40×60.
    if (png.width <= box && png.height <= box &&
        (png.width == box || png.height == box || (png.width == pictureWidth && png.height == pictureHeight)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << png.width << "x" << png.height << " for " << pictureWidth << "x"
                                       << pictureHeight << " in " << box;
}

// Peak signal-to-noise ratio in dB over every channel value. reference holds one double per byte
// of rgb, in the same order. The 1e-9 keeps identical images finite. Example: every value off by
// one gives 10·log10(65025) ≈ 48.1 dB. So 45 dB allows an average squared error of about 2, and 40
// dB about 6.5.
double Psnr(const std::vector<unsigned char> &rgb, const std::vector<double> &reference)
{
    double squares = 0;
    for (size_t i = 0; i < reference.size(); i++)
        squares += (rgb[i] - reference[i]) * (rgb[i] - reference[i]);
    return 10 * log10(255.0 * 255.0 * reference.size() / (squares + 1e-9));
}

// Counts newline characters, so a last line without one is not counted. The tests use it to
// require one line per message.
int Lines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// The files under a folder; in a cache, the runs' empty lock file is not
// counted among them.
std::vector<std::string> FilesUnder(const std::string &folder)
{
    // A missing or unreadable folder gives an empty list rather than an exception. Folders are
    // descended into but not listed.
    std::vector<std::string> files;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        const std::string path = it->path().string();
        // The lock file is left out only when it is named .lock, sits under a
        // thumbnails/fail/folioscope- folder and is empty. A lock file with content is still
        // counted.
        const bool lock = it->path().filename() == ".lock" &&
                          path.find("/thumbnails/fail/folioscope-") != std::string::npos &&
                          std::filesystem::file_size(it->path(), ignored) == 0;
        if (!it->is_directory() && !lock)
            files.push_back(path);
    }
    return files;
}

// The thumbnailer's call on the fixture comic: its cover, averaged, within
// the box; nothing else on the way.
TEST(DesktopCommand, TheThumbnailerFormAveragesTheCoverIntoTheBox)
{
    TempDir dir;
    const std::vector<unsigned char> page = ReadWholeFile(FixturePath("comics/captain-science-001-page01.jpg"));
    const FullJpeg full = DecodeJpegFully(page);
    ASSERT_TRUE(full.ok);
    // Three components are required because the comparison reads the thumbnail as RGB against this
    // decoded cover.
    ASSERT_EQ(full.components, 3);
    for (const char *size : {"128", "256"}) {
        SCOPED_TRACE(size);
        const std::string out = dir.file(std::string("cover") + size);  // no extension, as tumbler's
        CommandRun run = RunCommand(dir, {"-s", size, FixturePath("comics/captain-science-001.cbz"), out},
                             {{{"TMPDIR", dir.file("")}}});
        ASSERT_EQ(run.status, 0) << run.err;
        // A successful call writes nothing at all to standard output or standard error.
        EXPECT_EQ(run.out + run.err, "");
        Png png = ReadPng(out);
        ASSERT_TRUE(png.ok);
        EXPECT_TRUE(Fits(png, full.width, full.height, static_cast<uint32_t>(atoi(size))));
        // The reference is averaged down to the thumbnail's own size, so it has as many values as
        // the PNG whatever size the command chose.
        EXPECT_GE(Psnr(png.rgb, AreaAverage(full.pixels, full.width, full.height, png.width, png.height)), 40.0);
    }
    // The output was written where the caller's descriptor sees it.
    const std::string out = dir.file("handed-over.png");
    // The output file exists and is empty before the run. Keeping the same inode afterwards shows
    // the command wrote into that file rather than putting a new file in its place.
    ASSERT_TRUE(WriteWholeFile(out, {}));
    struct stat before, after;
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    ASSERT_EQ(RunCommand(dir, {"-s", "96", FixturePath("comics/captain-science-001.cbz"), out}).status, 0);
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_TRUE(ReadPng(out).ok);
}

// Covers the plugin shows as its error tile, and WebP, AVIF and JPEG XL
// pages it does not count, come out as pictures on the desktop.
TEST(DesktopCommand, PngGifWebpAvifAndJxlCoversArePictures)
{
    TempDir dir;
    TestPicture picture = NoisePicture(90, 120, 4);
    // Starting at byte 3 and stepping 12 makes the alpha of every third pixel 0.
    for (size_t i = 3; i < picture.rgba.size(); i += 12)
        picture.rgba[i] = 0;  // some see-through pixels, white on the thumbnail
    // 90×120 fitted into a 64×64 box is 48×64 (120 → 64, 90 × 64 / 120 = 48). The reference is the
    // picture laid over white and then averaged to that size.
    const std::vector<double> reference = AreaAverage(OverWhite(picture), 90, 120, 48, 64);
    TestGif gif;
    gif.screenWidth = 90;
    gif.screenHeight = 120;
    for (int i = 0; i < 256; i++)
        gif.palette.insert(gif.palette.end(), {picture.rgba[i * 4], picture.rgba[i * 4 + 1], picture.rgba[i * 4 + 2]});
    TestGifFrame frame;
    frame.width = 90;
    frame.height = 120;
    TestPicture gifPicture = picture;
    // Pixel i uses palette index i × 7 mod 256. gifPicture is rebuilt from those palette colours
    // at full opacity, so the GIF case is compared with what the GIF itself holds.
    for (uint32_t i = 0; i < 90 * 120; i++) {
        frame.indices.push_back(static_cast<unsigned char>(i * 7 % 256));
        memcpy(&gifPicture.rgba[i * 4], &gif.palette[(i * 7 % 256) * 3], 3);
        gifPicture.rgba[i * 4 + 3] = 255;
    }
    gif.frames.push_back(frame);
    ASSERT_TRUE(WriteTestGif(dir.file("g.gif"), gif));
    // In each case the tested picture has a name that comes first in byte order ("p/10.JXL" before
    // "p/2.jpg"), with this JPEG after it. A cover taken from the JPEG would miss the reference.
    const std::string jpeg = Text(EncodeTestJpeg(TestJpegOptions()));
    TestJxlOptions rgba;
    rgba.shape = TestJxlShape::Rgba;
    struct Case {
        const char *title;
        std::vector<TestZipEntry> entries;
        std::vector<double> reference;
    } cases[] = {
        {"png before jpeg", {{"b.jpg", jpeg}, {"a.png", EncodeTestPng(picture, TestPngShape::Rgba8Interlaced)}}, reference},
        {"gif", {{"02.jpg", jpeg}, {"01.gif", ReadWholeFile(dir.file("g.gif"))}},
         AreaAverage(OverWhite(gifPicture), 90, 120, 48, 64)},
        {"webp page", {{"p/2.jpg", jpeg}, {"p/1.webp", EncodeTestWebp(picture)}}, reference},
        {"avif page", {{"p/2.jpg", jpeg}, {"p/1.avif", EncodeTestAvif({picture}, TestAvifShape::Lossless, true)}},
         reference},
        {"jxl page", {{"p/2.jpg", jpeg}, {"p/10.JXL", EncodeTestJxl({picture}, rgba)}}, reference},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(WriteTestZip(dir.file("c.cbz"), c.entries));
        // The size is a 64×64 box, so the only correct result for the 90×120 picture is exactly
        // 48×64.
        CommandRun run = RunCommand(dir, {"thumbnail", "--smooth", dir.file("c.cbz"), dir.file("c.png"), "--size", "64x64"});
        ASSERT_EQ(run.status, 0) << run.err;
        Png png = ReadPng(dir.file("c.png"));
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.width, 48u);
        ASSERT_EQ(png.height, 64u);
        EXPECT_GE(Psnr(png.rgb, c.reference), 45.0);
    }
}

// Inputs that give no thumbnail, or cannot be read or written, end with status 1 and a single line
// on standard error. Wrong usage ends with status 2. No case may leave an output, a changed file
// or a cache behind.
TEST(DesktopCommand, NoThumbnailAndWrongUsage)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("kept.png"), {'o', 'l', 'd'}));
    ASSERT_TRUE(WriteWholeFile(dir.file("text.cbz"), {'h', 'e', 'l', 'l', 'o'}));
    ASSERT_EQ(mkfifo(dir.file("fifo.cbz").c_str(), 0600), 0);
    const std::vector<unsigned char> archive = ReadWholeFile(FixturePath("comics/captain-science-001.cbz"));
    ASSERT_TRUE(WriteWholeFile(dir.file("copy.cbz"), archive));
    // Pages only the desktop counts: to the plugin's form there are none.
    const TestPicture picture = NoisePicture(30, 40, 1);
    ASSERT_TRUE(WriteTestZip(dir.file("new-kinds.cbz"),
                             {{"a.avif", EncodeTestAvif({picture}, TestAvifShape::Lossless, false)},
                              {"b.jxl", EncodeTestJxl({picture}, {})}}));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {{"-s", "128", FixturePath("comics/empty.cbz"), dir.file("new.png")}, 1, "no image inside"},
        {{"thumbnail", "--smooth", FixturePath("comics/no-images.cbz"), dir.file("kept.png")}, 1, "no image inside"},
        {{"thumbnail", dir.file("new-kinds.cbz"), dir.file("new.png")}, 1, "no image inside"},
        {{"-s", "128", dir.file("text.cbz"), dir.file("new.png")}, 1, "not an archive"},
        {{"-s", "128", dir.file("fifo.cbz"), dir.file("new.png")}, 1, "a FIFO"},
        {{"-s", "128", dir.file("copy.cbz"), dir.file("copy.cbz")}, 1, "cannot be written"},
        {{"-s", "128", dir.file("missing.cbz"), dir.file("new.png")}, 1, "cannot be read"},
        {{"-s", "0", FixturePath("comics/captain-science-001.cbz"), dir.file("new.png")}, 2, "-s wants"},
        {{"-s", "128", FixturePath("comics/captain-science-001.cbz")}, 2, "-s wants"},
        {{"thumbnail", "--smooth", FixturePath("comics/captain-science-001.cbz"), dir.file("x.bmp")}, 2, ".png"},
        {{"thumbnail", "--smooth", "--single", FixturePath("comics/captain-science-001.cbz"), dir.file("x.png")}, 2, "--single"},
        {{"cache"}, 2, "PATH"},
        {{"cache", "--size", "huge", dir.path()}, 2, "--size"},
        {{"cache", "--jobs", "0", dir.path()}, 2, "--jobs"},
    };
    for (const Case &c : cases) {
        // The trace shows the third argument when there are more than two, and the first
        // otherwise: {"cache"} shows "cache".
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
        // The cache points into the test folder, so any case that wrongly starts a cache leaves
        // the folder that the last check looks for.
        CommandRun run = RunCommand(dir, c.args, {{{"XDG_CACHE_HOME", dir.file("cache")}}});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.status == 1) {
            EXPECT_EQ(Lines(run.err), 1) << run.err;
        }
    }
    // No case may create new.png. kept.png, the target of a failed smooth thumbnail, must still
    // hold "old". copy.cbz, given as its own output, must be unchanged.
    EXPECT_FALSE(FileExists(dir.file("new.png")));
    EXPECT_EQ(Text(ReadWholeFile(dir.file("kept.png"))), "old");
    EXPECT_EQ(ReadWholeFile(dir.file("copy.cbz")), archive);
    EXPECT_FALSE(FileExists(dir.file("cache")));
}

// A library: nested folders, names that need escaping, a link, and archives
// without a cover.
struct Library {
    TempDir dir;
    std::string root, cache, tmp;
    std::vector<std::string> withCover, withoutCover;

    Library()
    {
        root = dir.file("Comics");
        cache = dir.file("cache");
        tmp = dir.file("tmp");
        // The names hold an accent, '#', brackets, '%', a space and an upper-case extension, so
        // the entry names depend on correct escaping in the file URIs.
        std::filesystem::create_directories(root + "/Série #2/[old]");
        std::filesystem::create_directories(tmp);
        const std::string cbz = FixturePath("comics/captain-science-001.cbz");
        for (const char *name : {"a.cbz", "Série #2/b 100%.CBZ", "Série #2/[old]/c.cbr"}) {
            const std::string path = root + "/" + name;
            // The one name ending in 'r', c.cbr, is copied from the RAR fixture; the others are
            // copies of the comic.
            std::filesystem::copy_file(std::string(name).back() == 'r' ? FixturePath("rar/testfile.rar5.cbr") : cbz, path);
            withCover.push_back(path);
        }
        for (const char *name : {"empty.cbz", "Série #2/none.cbz"}) {
            const std::string path = root + "/" + name;
            std::filesystem::copy_file(FixturePath(std::string("comics/") + (name[0] == 'e' ? "empty.cbz" : "no-images.cbz")), path);
            withoutCover.push_back(path);
        }
        // notes.txt is not an archive and is not counted. The six archives are a, b, c, empty,
        // none and the link.
        WriteWholeFile(root + "/notes.txt", {'x'});
        std::filesystem::create_directory_symlink(root, root + "/loop");  // not followed
        std::filesystem::create_symlink(root + "/a.cbz", root + "/link.cbz");
        // The link counts as an archive of its own, with an entry keyed by the link's path rather
        // than the target's.
        withCover.push_back(root + "/link.cbz");
    }

    // Both the cache and the temporary files stay inside the test folder, so a test can check that
    // nothing is left in tmp.
    RunOptions Env() const { return {{{"XDG_CACHE_HOME", cache}, {"TMPDIR", tmp}}}; }
    std::string Entry(const std::string &path, const char *flavor = "normal") const
    {
        // Built here from the MD5 hex of the file URI, apart from the program's path function, so
        // the cache layout itself is checked.
        return cache + "/thumbnails/" + flavor + "/" + Md5Hex(FileUri(path)) + ".png";
    }
};

// An entry that is written again gets a new inode or a new mtime, so an equal Stamp means the file
// was not touched.
struct Stamp {
    ino_t inode;
    struct timespec mtime;
    bool operator==(const Stamp &o) const
    {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

std::map<std::string, Stamp> Stamps(const std::string &folder)
{
    std::map<std::string, Stamp> stamps;
    for (const std::string &file : FilesUnder(folder)) {
        struct stat info;
        // A file that disappears between the listing and stat is skipped.
        if (stat(file.c_str(), &info) == 0)
            stamps[file] = {info.st_ino, info.st_mtim};
    }
    return stamps;
}

TEST(CacheCommand, FillsTheCacheOnceAndThenOnlyWhatChanged)
{
    Library lib;
    CommandRun run = RunCommand(lib.dir, {"cache", "--size", "normal", "--jobs", "2", lib.root}, lib.Env());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");  // no terminal: no progress, one summary line
    EXPECT_EQ(Lines(run.out), 1);
    EXPECT_NE(run.out.find("6 archives"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 thumbnails made"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 without a thumbnail"), std::string::npos) << run.out;

    for (const std::string &path : lib.withCover) {
        SCOPED_TRACE(path);
        const std::string entry = lib.Entry(path);
        Png png = ReadPng(entry);
        ASSERT_TRUE(png.ok);
        const FullJpeg cover = DecodeJpegFully(ReadWholeFile(
            FixturePath(path.back() == 'r' ? "rar/testfile.jpg" : "comics/captain-science-001-page01.jpg")));
        EXPECT_TRUE(Fits(png, cover.width, cover.height, 128));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The subject carries the mtime as seconds and microseconds (tv_nsec / 1000, so 5000 ns
        // becomes 5) together with the size, as the current-entry check compares them.
        CacheSubject subject = {FileUri(path), info.st_mtim.tv_sec, static_cast<int32_t>(info.st_mtim.tv_nsec / 1000),
                                static_cast<uint64_t>(info.st_size)};
        EXPECT_TRUE(CacheEntryIsCurrent(entry, subject));
        ASSERT_EQ(stat(entry.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    for (const std::string &path : lib.withoutCover) {
        EXPECT_FALSE(FileExists(lib.Entry(path))) << path;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        CacheSubject subject = {FileUri(path), info.st_mtim.tv_sec, static_cast<int32_t>(info.st_mtim.tv_nsec / 1000),
                                static_cast<uint64_t>(info.st_size)};
        EXPECT_TRUE(CacheEntryIsCurrent(FailMarkerPath(lib.cache + "/thumbnails", subject), subject)) << path;
    }
    struct stat folder;
    ASSERT_EQ(stat((lib.cache + "/thumbnails/normal").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(FilesUnder(lib.tmp).empty());

    // Again: nothing to do, nothing touched.
    const auto before = Stamps(lib.cache);
    run = RunCommand(lib.dir, {"cache", "--size", "normal", lib.root}, lib.Env());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0 thumbnails made, 6 already current"), std::string::npos) << run.out;
    // Compares the whole map, so an added or removed file fails the check as surely as a touched
    // one.
    EXPECT_TRUE(Stamps(lib.cache) == before);

    // One archive changes: only its entry is made again; another size is a
    // cache of its own.
    const std::string changed = lib.withCover[1];
    // Only the mtime changes (1600000000 s and 5000 ns) and the access time is left alone. The
    // contents stay the same, so the new stamp alone must cause the entry to be made again.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 5000}};
    ASSERT_EQ(utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
    run = RunCommand(lib.dir, {"cache", "--size", "normal", lib.root}, lib.Env());
    EXPECT_NE(run.out.find("1 thumbnails made, 5 already current"), std::string::npos) << run.out;
    // before.at throws for a file that was not there before, so a stray new file also fails the
    // test.
    for (const auto &stamp : Stamps(lib.cache)) {
        if (stamp.first == lib.Entry(changed))
            EXPECT_FALSE(stamp.second == before.at(stamp.first));
        else
            EXPECT_TRUE(stamp.second == before.at(stamp.first)) << stamp.first;
    }
    // The large flavor is a 256 box, which Fits checks below.
    run = RunCommand(lib.dir, {"cache", lib.withCover[0]}, lib.Env());  // a file, large by default
    EXPECT_EQ(run.status, 0);
    Png large = ReadPng(lib.Entry(lib.withCover[0], "large"));
    ASSERT_TRUE(large.ok);
    const FullJpeg cover = DecodeJpegFully(ReadWholeFile(FixturePath("comics/captain-science-001-page01.jpg")));
    EXPECT_TRUE(Fits(large, cover.width, cover.height, 256));

    run = RunCommand(lib.dir, {"cache", lib.root + "/missing"}, lib.Env());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing: cannot be read"), std::string::npos) << run.err;
}

// Workers that die while writing (here: a file size limit between the cover
// and its thumbnail kills them with SIGXFSZ halfway through the PNG) and a
// run stopped by SIGTERM leave no partial PNG and no temporary file behind.
TEST(CacheCommand, AWorkerThatDiesOrARunThatIsStoppedLeavesNoPartialPng)
{
    Library lib;
    TestJpegOptions noise;
    noise.width = noise.height = 128;
    noise.quality = 50;
    const std::vector<unsigned char> cover = EncodeTestJpeg(noise);
    const rlim_t limit = 20000;
    // The size limit applies to every file the command writes. The extracted cover must fit under
    // it, assuming the archive adds less than 200 bytes, while the noisy thumbnail PNG must not
    // fit.
    ASSERT_LT(cover.size() + 200, limit);  // the cover extracts, the thumbnail does not fit
    TempDir small;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(WriteTestZip(small.file("n" + std::to_string(i) + ".cbz"), {{"01.jpg", cover}}));
    RunOptions killed = lib.Env();
    killed.fileSizeLimit = limit;
    CommandRun run = RunCommand(lib.dir, {"cache", "--size", "normal", small.path()}, killed);
    // Workers killed by a signal are reported on standard error but do not fail the run.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("signal"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesUnder(lib.tmp).empty());
    ASSERT_FALSE(FilesUnder(lib.cache).empty());
    for (const std::string &file : FilesUnder(lib.cache)) {
        // Only failure markers may remain, each one a whole PNG.
        EXPECT_NE(file.find("/fail/"), std::string::npos) << file;  // markers only
        EXPECT_EQ(file.substr(file.size() - 4), ".png") << file;
        EXPECT_TRUE(ReadPng(file).ok) << file;
    }

    // Many archives, stopped early; whatever was written is whole.
    for (int i = 0; i < 60; i++)
        std::filesystem::copy_file(FixturePath("comics/captain-science-001.cbz"),
                                   lib.root + "/many-" + std::to_string(i) + ".cbz");
    // The cache is emptied, so everything found afterwards was written by the stopped run.
    std::filesystem::remove_all(lib.cache);
    RunOptions stopped = lib.Env();
    stopped.stopAfter = 0.3;
    run = RunCommand(lib.dir, {"cache", "--size", "normal", "--jobs", "2", lib.root}, stopped);
    // 0 covers a run that finished before the signal arrived.
    EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGTERM) << run.status;
    EXPECT_TRUE(FilesUnder(lib.tmp).empty());
    // Whatever the stopped run left must be complete PNG files, with nothing half-written.
    for (const std::string &file : FilesUnder(lib.cache)) {
        EXPECT_EQ(file.substr(file.size() - 4), ".png") << file;
        EXPECT_TRUE(ReadPng(file).ok) << file;
    }
}

}  // namespace
