#include "desktop/cache_run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/desktop_thumbnail.h"
#include "desktop/messages.h"
#include "platform/budgets.h"

enum WorkerStatus { kWorkerMade = 0, kWorkerNoThumbnail = 3, kWorkerWriteFailed = 4 };

namespace {

struct Archive {
    std::string path;
    CacheSubject subject;
};

struct Tally {
    size_t total = 0, done = 0, current = 0, made = 0, failed = 0, unwritten = 0, crashed = 0;
};

volatile sig_atomic_t gStopSignal = 0;

void NoteStop(int signal) { gStopSignal = signal; }

bool IsComicName(const char *name)
{
    const size_t length = strlen(name);
    return length > 4 && (strcasecmp(name + length - 4, ".cbz") == 0 ||
                          strcasecmp(name + length - 4, ".cbr") == 0);
}

bool Describe(const std::string &path, const struct stat &info, Archive *archive)
{
    archive->path = path;
    archive->subject.uri = FileUri(path);
    archive->subject.mtime = info.st_mtim.tv_sec;
    archive->subject.mtimeMicroseconds = static_cast<int32_t>(info.st_mtim.tv_nsec / 1000);
    archive->subject.size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Every comic under a folder, links to files included; links to folders are
// not followed, so that a loop cannot trap the walk.
void Walk(const std::string &folder, std::vector<Archive> *found, int *problems)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        ReportFileProblem(folder.c_str(), (std::string("cannot be read (") + strerror(errno) + ")").c_str());
        ++*problems;
        return;
    }
    std::vector<std::string> folders;
    while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder == "/" ? "/" + std::string(entry->d_name)
                                               : folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            folders.push_back(path);
            continue;
        }
        if (!IsComicName(entry->d_name))
            continue;
        if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0)
            continue;
        Archive archive;
        if (S_ISREG(info.st_mode) && Describe(path, info, &archive))
            found->push_back(archive);
    }
    closedir(dir);
    for (const std::string &sub : folders)
        Walk(sub, found, problems);
}

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// done/total, a bar, the rate of the archives worked on and the time left.
void DrawProgress(const Tally &tally, size_t worked, double elapsed)
{
    const int kBar = 30;
    const int filled = tally.total ? static_cast<int>(kBar * tally.done / tally.total) : kBar;
    char bar[kBar + 1];
    for (int i = 0; i < kBar; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[kBar] = '\0';
    const double rate = elapsed > 0 ? worked / elapsed : 0;
    char eta[32] = "--:--";
    if (rate > 0) {
        const long left = static_cast<long>((tally.total - tally.done) / rate + 0.5);
        snprintf(eta, sizeof eta, "%ld:%02ld", left / 60, left % 60);
    }
    fprintf(stderr, "\r%zu/%zu [%s] %.1f/s ETA %s \033[K", tally.done, tally.total, bar, rate, eta);
    fflush(stderr);
}

// The worker: the thumbnail or the failure marker, nothing on the terminal.
[[noreturn]] void Work(const Archive &archive, const std::string &root, const CacheFlavor *flavor)
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    struct rlimit cpu = {kRequestCpuSeconds, kRequestCpuSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    const ThumbnailRequest request = DesktopRequest(flavor->pixels, flavor->pixels);
    Picture image;
    ThumbnailOutcome outcome = MakeDesktopThumbnail(&request, archive.path.c_str(), &image);
    char why[512];
    const unsigned long id = static_cast<unsigned long>(getpid());
    if (outcome == ThumbnailMade) {
        int ok = WriteCacheEntry(CacheEntryPath(root, flavor, archive.subject), archive.subject, &image,
                                 id, why, sizeof why);
        _exit(ok ? kWorkerMade : kWorkerWriteFailed);
    }
    int ok = WriteCacheEntry(FailMarkerPath(root, archive.subject), archive.subject, nullptr, id, why,
                             sizeof why);
    _exit(ok ? kWorkerNoThumbnail : kWorkerWriteFailed);
}

struct Running {
    pid_t pid;
    size_t index;
};

}  // namespace

int RunCache(const CacheOptions *options)
{
    const CacheFlavor *flavor = options->flavor;
    const long jobs = options->jobs < 1 ? 1 : options->jobs;
    const std::vector<std::string> &paths = options->paths;
    const std::string root = ThumbnailCacheRoot();
    if (root.empty()) {
        fprintf(stderr, "folioscope: neither XDG_CACHE_HOME nor HOME is set\n");
        return 0;
    }

    int problems = 0;
    std::vector<Archive> archives;
    for (const std::string &given : paths) {
        const std::string path = AbsolutePath(given);
        struct stat info;
        if (path.empty() || stat(path.c_str(), &info) != 0) {
            ReportFileProblem(given.c_str(), (std::string("cannot be read (") + strerror(errno) + ")").c_str());
            problems++;
        } else if (S_ISDIR(info.st_mode)) {
            Walk(path, &archives, &problems);
        } else if (S_ISREG(info.st_mode)) {
            Archive archive;
            Describe(path, info, &archive);
            archives.push_back(archive);
        } else {
            ReportFileProblem(given.c_str(), "neither a folder nor a file");
            problems++;
        }
    }
    std::sort(archives.begin(), archives.end(),
              [](const Archive &a, const Archive &b) { return a.path < b.path; });
    archives.erase(std::unique(archives.begin(), archives.end(),
                               [](const Archive &a, const Archive &b) { return a.path == b.path; }),
                   archives.end());

    struct sigaction stop;
    memset(&stop, 0, sizeof stop);
    stop.sa_handler = NoteStop;  // no SA_RESTART: waiting is interrupted
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);

    const bool terminal = isatty(2);
    Tally tally;
    tally.total = archives.size();
    const double start = Now();
    double drawn = 0;
    size_t worked = 0, next = 0;
    std::vector<Running> running;
    while ((next < archives.size() && !gStopSignal) || !running.empty()) {
        // Start workers up to the limit, passing over current archives.
        while (!gStopSignal && next < archives.size() && running.size() < static_cast<size_t>(jobs)) {
            const Archive &archive = archives[next];
            if (CacheEntryIsCurrent(CacheEntryPath(root, flavor, archive.subject), archive.subject) ||
                CacheEntryIsCurrent(FailMarkerPath(root, archive.subject), archive.subject)) {
                tally.current++;
                tally.done++;
                next++;
                continue;
            }
            Running worker;
            worker.index = next;
            fflush(nullptr);
            worker.pid = fork();
            if (worker.pid == 0)
                Work(archive, root, flavor);
            if (worker.pid < 0) {
                if (running.empty()) {
                    fprintf(stderr, "folioscope: cannot start a worker: %s\n", strerror(errno));
                    problems++;
                    gStopSignal = -1;
                }
                break;
            }
            running.push_back(worker);
            next++;
        }
        if (running.empty())
            break;

        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) {
                // Interrupted: the workers go too (a terminal's ^C has already
                // reached them; a signal sent to us alone has not).
                if (gStopSignal > 0)
                    for (const Running &worker : running)
                        kill(worker.pid, SIGTERM);
                continue;
            }
            break;
        }
        auto it = std::find_if(running.begin(), running.end(),
                               [pid](const Running &r) { return r.pid == pid; });
        if (it == running.end())
            continue;
        const Archive &archive = archives[it->index];
        // Whatever became of the worker, nothing of its work is left lying.
        const std::string entry = CacheEntryPath(root, flavor, archive.subject);
        const std::string marker = FailMarkerPath(root, archive.subject);
        unlink(CacheTempPath(entry, static_cast<unsigned long>(pid)).c_str());
        unlink(CacheTempPath(marker, static_cast<unsigned long>(pid)).c_str());
        running.erase(it);

        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == kWorkerMade) {
            tally.made++;
        } else if (code == kWorkerNoThumbnail) {
            tally.failed++;
        } else if (code == -1 && gStopSignal) {
            continue;  // stopped with us; it will be done next time
        } else if (code == -1) {
            // A worker killed by its archive: the archive is marked, so that
            // the next run does not try it again.
            tally.crashed++;
            char why[512];
            WriteCacheEntry(marker, archive.subject, nullptr, static_cast<unsigned long>(getpid()), why,
                            sizeof why);
            if (terminal)
                fputs("\r\033[K", stderr);
            ReportFileProblem(archive.path.c_str(),
                              ("its worker died of signal " + std::to_string(WTERMSIG(status)) +
                               "; marked as giving no thumbnail").c_str());
        } else {
            tally.unwritten++;
            if (terminal)
                fputs("\r\033[K", stderr);
            ReportFileProblem(archive.path.c_str(),
                              ("its thumbnail cannot be written under " + PrintableName(root.c_str())).c_str());
        }
        tally.done++;
        worked++;
        if (terminal && Now() - drawn >= 0.1) {
            drawn = Now();
            DrawProgress(tally, worked, drawn - start);
        }
    }
    const double elapsed = Now() - start;
    if (terminal) {
        DrawProgress(tally, worked, elapsed);
        fputs("\r\033[K", stderr);
    }
    printf("folioscope cache: %zu archives in %.1f s (%.1f made per second): %zu thumbnails made, "
           "%zu already current, %zu without a thumbnail%s%s\n",
           tally.total, elapsed, elapsed > 0 ? worked / elapsed : 0.0, tally.made, tally.current,
           tally.failed + tally.crashed,
           tally.unwritten ? ", some not written" : "",
           gStopSignal > 0 ? ", interrupted" : "");
    fflush(stdout);
    if (gStopSignal > 0) {
        signal(gStopSignal, SIG_DFL);
        raise(gStopSignal);
    }
    return problems || tally.unwritten ? 0 : 1;
}
