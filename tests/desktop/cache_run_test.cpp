// folioscope cache under what a real library and a real machine do to it:
// names that lead nowhere good, folders it may not read, paths too long to
// open, a cache it may not write, a worker that does not end, a run killed
// outright, two runs at once, and lists of archives instead of folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/cache_run.h"
#include "desktop/image_files.h"
#include "desktop/thumbnail_cache.h"
#include "tests/support/child_process.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_zip.h"

namespace {

std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

int Lines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

struct CommandRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// The command with these arguments and this cache, as `user` (0: as we are)
// with standard input from `input` when given; ended after `wall` seconds.
CommandRun RunCache(const TempDir &scratch, const std::string &cache, const std::vector<std::string> &args,
                    uid_t user = 0, const std::string &input = "", double wall = 120)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        const int in = input.empty() ? open("/dev/null", O_RDONLY) : open(input.c_str(), O_RDONLY);
        const int out = open(scratch.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(scratch.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (user && (setgid(user) != 0 || setuid(user) != 0))
            _exit(126);
        std::vector<char *> argv = {const_cast<char *>(FOLIOSCOPE_COMMAND), const_cast<char *>("cache")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(FOLIOSCOPE_COMMAND, argv.data());
        _exit(127);
    }
    ChildResult result = WaitChild(child, "", wall);
    CommandRun run;
    run.status = result.exited ? result.exitStatus : 128 + result.signal;
    run.out = Text(ReadWholeFile(scratch.file("stdout")));
    run.err = Text(ReadWholeFile(scratch.file("stderr")));
    return run;
}

// A small comic: a cover that decodes in a moment.
std::vector<unsigned char> Comic(uint32_t seed)
{
    TestJpegOptions options;
    options.width = 40;
    options.height = 60;
    options.seed = seed;
    return BuildTestZip({{"01.jpg", EncodeTestJpeg(options)}});
}

std::string Entry(const std::string &cache, const std::string &archive, const char *flavor = "large")
{
    CacheSubject subject;
    subject.uri = FileUri(archive);
    return CacheEntryPath(cache + "/thumbnails", FindCacheFlavor(flavor), subject);
}

size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The entries in a cache folder, none when it is not there yet.
std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// Every folder on the way readable by anyone, for the runs as another user.
void OpenUp(const std::string &path)
{
    for (std::filesystem::path p = path; p.has_relative_path(); p = p.parent_path())
        chmod(p.c_str(), 0755);
}

// What is passed over is said on a line of its own and counted in the
// summary; what cannot be read makes the status 1; a FIFO is never waited on.
TEST(CacheRun, WhatIsPassedOverIsSaidAndCounted)
{
    TempDir scratch;
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root + "/sub");
    ASSERT_TRUE(WriteWholeFile(root + "/a.cbz", Comic(1)));
    ASSERT_TRUE(WriteWholeFile(root + "/sub/b.cbz", Comic(2)));
    ASSERT_EQ(mkfifo((root + "/pipe.cbz").c_str(), 0600), 0);
    std::filesystem::create_symlink(root + "/nowhere.cbz", root + "/dangling.cbz");

    // A folder whose path is longer than any path the system opens.
    std::string deep = root;
    int at = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    const std::string level(200, 'd');
    while (deep.size() < PATH_MAX + 200) {
        ASSERT_EQ(mkdirat(at, level.c_str(), 0755), 0);
        const int next = openat(at, level.c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        at = next;
        deep += "/" + level;
    }
    const int comic = openat(at, "deep.cbz", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(comic, 0);
    close(comic);
    close(at);

    CommandRun run = RunCache(scratch, scratch.file("cache"), {"--jobs", "2", root}, 0, "", 30);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(FileExists(Entry(scratch.file("cache"), root + "/a.cbz")));
    EXPECT_TRUE(FileExists(Entry(scratch.file("cache"), root + "/sub/b.cbz")));
    EXPECT_NE(run.err.find("pipe.cbz: is passed over: not a regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dangling.cbz: cannot be read (No such file or directory)"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("its path is too long"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 3) << run.err;
    EXPECT_EQ(Lines(run.out), 1) << run.out;
    EXPECT_NE(run.out.find("2 thumbnails made"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 passed over (1 could not be read, 1 path too long, 1 not a regular file)"),
              std::string::npos) << run.out;
}

// As another user than root: a folder it may not read is said and makes the
// status 1; a cache it may not write ends the run in one line before any
// archive is decoded.
TEST(CacheRun, UnreadableFoldersAndAnUnwritableCache)
{
    if (getuid() != 0)
        GTEST_SKIP() << "runs the command as nobody, which needs root";
    const uid_t nobody = 65534;
    TempDir scratch;
    OpenUp(scratch.path());
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root + "/closed");
    ASSERT_TRUE(WriteWholeFile(root + "/a.cbz", Comic(1)));
    ASSERT_TRUE(WriteWholeFile(root + "/closed/b.cbz", Comic(2)));
    OpenUp(root + "/a.cbz");
    chmod((root + "/a.cbz").c_str(), 0644);
    chmod((root + "/closed").c_str(), 0700);
    const std::string cache = scratch.file("cache");
    ASSERT_EQ(mkdir(cache.c_str(), 0777), 0);
    chmod(cache.c_str(), 0777);

    CommandRun run = RunCache(scratch, cache, {root}, nobody);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("closed: cannot be read (Permission denied)"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.out.find("1 thumbnails made"), std::string::npos) << run.out;

    const std::string readOnly = scratch.file("read-only-cache");
    ASSERT_EQ(mkdir(readOnly.c_str(), 0755), 0);
    run = RunCache(scratch, readOnly, {root + "/a.cbz"}, nobody);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the thumbnail cache cannot be written"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.out, "");
}

// Workers past their wall clock are stopped and their archives marked; the
// rest of the library goes on.
TEST(CacheRun, WorkersThatTakeTooLongAreStoppedAndMarked)
{
    TempDir scratch;
    // A page and then 200 MiB of zeros, which its worker reads through: busy
    // for far longer than its wall clock of 0 s lets it.
    const std::string archive = scratch.file("slow.cbz");
    TestJpegOptions page;
    const std::vector<unsigned char> jpeg = EncodeTestJpeg(page);
    ASSERT_TRUE(WriteWholeFile(archive, BuildRawZip({DeflatedZerosEntry(
                                            "01.jpg", std::string(jpeg.begin(), jpeg.end()), 200)})));
    setenv("XDG_CACHE_HOME", scratch.file("cache").c_str(), 1);
    Budgets noTime = kBudgets;
    noTime.wallSeconds = 0;
    CacheOptions options = {FindCacheFlavor("normal"), 1, {archive}, nullptr, 0, &noTime};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int complete = ::RunCache(&options);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(complete, 1);
    EXPECT_NE(err.find("its worker took longer than 0 s; marked as giving no thumbnail"), std::string::npos)
        << err;
    EXPECT_NE(out.find("1 without a thumbnail"), std::string::npos) << out;
    CacheSubject subject;
    subject.uri = FileUri(archive);
    EXPECT_TRUE(FileExists(FailMarkerPath(scratch.file("cache/thumbnails"), subject)));
}

// A run killed outright takes its workers with it: none goes on writing.
TEST(CacheRun, WorkersDieWithTheRun)
{
    TempDir scratch;
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root);
    // Each cover is a page and then 200 MiB of zeros, which its worker reads
    // through: busy for a good part of a second.
    TestJpegOptions page;
    const std::vector<unsigned char> jpeg = EncodeTestJpeg(page);
    const std::vector<unsigned char> comic =
        BuildRawZip({DeflatedZerosEntry("01.jpg", std::string(jpeg.begin(), jpeg.end()), 200)});
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(WriteWholeFile(root + "/" + std::to_string(i) + ".cbz", comic));
    // Orphans come to us, so that we can see whether any is left.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fflush(nullptr);
    const pid_t run = fork();
    if (run == 0) {
        setenv("XDG_CACHE_HOME", scratch.file("cache").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(FOLIOSCOPE_COMMAND, FOLIOSCOPE_COMMAND, "cache", "--jobs", "2", root.c_str(), (char *)nullptr);
        _exit(127);
    }
    // Until the first entry is there, so that workers are under way.
    for (int i = 0; i < 2000 && Entries(scratch.file("cache/thumbnails/large")).empty(); i++)
        usleep(5000);
    ASSERT_FALSE(Entries(scratch.file("cache/thumbnails/large")).empty());
    kill(run, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    const size_t atTheKill = Entries(scratch.file("cache/thumbnails/large")).size();
    // Every worker is gone within a moment (each had most of a second of
    // work left), and none wrote anything after the run had gone.
    const time_t until = time(nullptr) + 10;
    pid_t orphan;
    int orphans = 0;
    while ((orphan = waitpid(-1, &status, WNOHANG)) >= 0 && time(nullptr) < until) {
        if (orphan == 0)
            usleep(10000);
        else
            orphans++;
    }
    EXPECT_EQ(errno, ECHILD) << "workers were still running 10 s after the run was killed";
    EXPECT_GT(orphans, 0) << "no worker was under way when the run was killed";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    const auto entries = Entries(scratch.file("cache/thumbnails/large"));
    EXPECT_EQ(entries.size(), atTheKill) << "a worker went on after the run";
    for (const std::string &name : entries)
        EXPECT_EQ(name.substr(name.size() - 4), ".png") << name << " was left half-written";
}

// Two runs over the same library and cache at once make each entry once.
TEST(CacheRun, TwoRunsAtOnceMakeEachEntryOnce)
{
    TempDir scratch;
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root);
    for (int i = 0; i < 200; i++)
        ASSERT_TRUE(WriteWholeFile(root + "/" + std::to_string(i) + ".cbz", Comic(i + 10)));
    TempDir first, second;
    const std::string cache = scratch.file("cache");
    fflush(nullptr);
    pid_t runs[2];
    const TempDir *outputs[2] = {&first, &second};
    for (int r = 0; r < 2; r++) {
        runs[r] = fork();
        if (runs[r] == 0) {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            const int out = open(outputs[r]->file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            execl(FOLIOSCOPE_COMMAND, FOLIOSCOPE_COMMAND, "cache", "--jobs", "2", root.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    int made = 0;
    for (int r = 0; r < 2; r++) {
        ChildResult result = WaitChild(runs[r], "", 120);
        EXPECT_TRUE(result.exited && result.exitStatus == 0);
        const std::string out = Text(ReadWholeFile(outputs[r]->file("stdout")));
        const size_t at = out.find(" thumbnails made");
        ASSERT_NE(at, std::string::npos) << out;
        made += atoi(out.substr(out.rfind(' ', at - 1) + 1).c_str());
    }
    EXPECT_EQ(made, 200);
    EXPECT_EQ(FolderEntries(cache + "/thumbnails/large").size(), 200u);
}

// --files-from: exactly the archives listed, by line or NUL-separated,
// names with spaces and line ends included; nothing else is walked; a
// missing one is said and makes the status 1.
TEST(CacheRun, FilesFromAList)
{
    TempDir scratch;
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root + "/not walked");
    const std::vector<std::string> names = {root + "/plain.cbz", root + "/with space.cbz",
                                            root + "/line\nend.cbz", root + "/renamed.zip"};
    for (size_t i = 0; i < names.size(); i++)
        ASSERT_TRUE(WriteWholeFile(names[i], Comic(100 + (uint32_t)i)));
    ASSERT_TRUE(WriteWholeFile(root + "/not walked/x.cbz", Comic(99)));

    std::string nul;
    for (const std::string &name : names)
        nul += name + '\0';
    ASSERT_TRUE(WriteWholeFile(scratch.file("list0"), std::vector<unsigned char>(nul.begin(), nul.end())));
    CommandRun run = RunCache(scratch, scratch.file("cache0"), {"--files-from", scratch.file("list0"), "-0"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string &name : names)
        EXPECT_TRUE(FileExists(Entry(scratch.file("cache0"), name))) << name;
    EXPECT_FALSE(FileExists(Entry(scratch.file("cache0"), root + "/not walked/x.cbz")));

    // By line, from standard input: the name with a line end is two names
    // now, neither of them there.
    std::string lines;
    for (const std::string &name : names)
        lines += name + "\n";
    lines += "\n" + root + "/missing.cbz\n" + root + "/not walked\n";
    ASSERT_TRUE(WriteWholeFile(scratch.file("list"), std::vector<unsigned char>(lines.begin(), lines.end())));
    run = RunCache(scratch, scratch.file("cache1"), {"--files-from", "-"}, 0, scratch.file("list"));
    EXPECT_EQ(run.status, 1);
    for (const char *said : {"missing.cbz: cannot be read", "not walked: is a folder", "line: cannot be read",
                             "end.cbz: cannot be read"})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    EXPECT_TRUE(FileExists(Entry(scratch.file("cache1"), root + "/with space.cbz")));
    EXPECT_TRUE(FileExists(Entry(scratch.file("cache1"), root + "/renamed.zip")));
    EXPECT_NE(run.out.find("3 thumbnails made"), std::string::npos) << run.out;
}

// A library spread over two jobs by GNU parallel, each running the command on
// its share of the list: one entry for each archive.
TEST(CacheRun, GnuParallelSpreadsAList)
{
    if (access("/usr/bin/parallel", X_OK) != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup installs it)";
    TempDir scratch;
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root);
    std::string list;
    for (int i = 0; i < 40; i++) {
        const std::string name = root + "/" + std::to_string(i) + ".cbz";
        ASSERT_TRUE(WriteWholeFile(name, Comic(200 + i)));
        list += name + "\n";
    }
    ASSERT_TRUE(WriteWholeFile(scratch.file("list"), std::vector<unsigned char>(list.begin(), list.end())));
    const std::string command = "cd " + scratch.path() + " && XDG_CACHE_HOME=" + scratch.file("cache") +
                                " HOME=" + scratch.path() + " /usr/bin/parallel --will-cite --pipe -N 10 -j 2 " +
                                FOLIOSCOPE_COMMAND + " cache --jobs 1 --files-from - < list > out 2> err";
    ASSERT_EQ(system(command.c_str()), 0) << Text(ReadWholeFile(scratch.file("err")));
    const std::string out = Text(ReadWholeFile(scratch.file("out")));
    EXPECT_EQ(Count(out, "folioscope cache: 10 archives"), 4u) << out;
    EXPECT_EQ(FolderEntries(scratch.file("cache/thumbnails/large")).size(), 40u);
}

}  // namespace

namespace {

// A PNG cache entry as another program writes one.
void WriteForeignEntry(const std::string &path, const std::string &uri, const std::string &software)
{
    unsigned char pixel[3] = {9, 9, 9};
    const Picture image = {1, 1, pixel};
    const PngRows rows = PngRowsOfPicture(&image);
    const PngText texts[] = {{"Thumb::URI", uri.c_str()}, {"Thumb::MTime", "1"}, {"Software", software.c_str()}};
    FileBytes png;
    char why[256];
    ASSERT_TRUE(EncodePng(&rows, texts, 3, &png, why, sizeof why)) << why;
    ASSERT_TRUE(WriteWholeFile(path, png));
}

// --prune: folioscope's entries and markers of files deleted, moved or
// changed go; current ones, other programs' and whatever cannot be read
// stay; links in the cache are never followed.
TEST(CacheRun, PruneRemovesWhatIsStaleAndOnlyOurs)
{
    TempDir scratch;
    const std::string root = scratch.file("Comics");
    std::filesystem::create_directories(root + "/keep");
    const std::string cache = scratch.file("cache");
    const char *names[] = {"keep/kept.cbz", "deleted.cbz", "moved.cbz", "changed.cbz", "empty.cbz"};
    for (const char *name : names) {
        if (strcmp(name, "empty.cbz") == 0)
            ASSERT_TRUE(WriteWholeFile(root + "/" + name, ReadWholeFile(FixturePath("comics/empty.cbz"))));
        else
            ASSERT_TRUE(WriteWholeFile(root + "/" + name, Comic((uint32_t)strlen(name))));
    }
    CommandRun run = RunCache(scratch, cache, {"--size", "normal", root});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string normal = cache + "/thumbnails/normal";
    ASSERT_EQ(Entries(normal).size(), 4u);

    std::filesystem::remove(root + "/deleted.cbz");
    std::filesystem::rename(root + "/moved.cbz", root + "/keep/moved.cbz");
    std::filesystem::remove(root + "/empty.cbz");  // its entry is a failure marker
    ASSERT_TRUE(WriteWholeFile(root + "/changed.cbz", Comic(77)));
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    utimensat(AT_FDCWD, (root + "/changed.cbz").c_str(), later, 0);
    // Others' entries, a damaged PNG, a link loop and a link out of the cache.
    const std::string foreign = normal + "/0123456789abcdef0123456789abcdef.png";
    WriteForeignEntry(foreign, FileUri(root + "/deleted.cbz"), "gnome-thumbnail");
    ASSERT_TRUE(WriteWholeFile(normal + "/damaged.png", {0x89, 'P', 'N', 'G', 1, 2, 3}));
    std::filesystem::create_symlink(normal + "/loop.png", normal + "/loop.png");
    std::filesystem::create_symlink(normal + "/" + Entries(normal)[0], normal + "/link.png");
    const size_t before = Entries(normal).size();

    // Only within a folder first: the moved one, now outside it, stays.
    run = RunCache(scratch, cache, {"--prune", root + "/keep"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0 removed"), std::string::npos) << run.out;
    run = RunCache(scratch, cache, {"--prune"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("4 removed (1 of them failure markers)"), std::string::npos) << run.out;
    EXPECT_EQ(Entries(normal).size(), before - 3);
    EXPECT_TRUE(FileExists(Entry(cache, root + "/keep/kept.cbz", "normal")));
    EXPECT_FALSE(FileExists(Entry(cache, root + "/deleted.cbz", "normal")));
    EXPECT_FALSE(FileExists(Entry(cache, root + "/moved.cbz", "normal")));
    EXPECT_FALSE(FileExists(Entry(cache, root + "/changed.cbz", "normal")));
    for (const char *stays : {"damaged.png", "loop.png", "link.png", "0123456789abcdef0123456789abcdef.png"})
        EXPECT_TRUE(std::filesystem::is_symlink(normal + "/" + stays) || FileExists(normal + "/" + stays))
            << stays;
}

}  // namespace
