#include "desktop/cache_run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "desktop/desktop_thumbnail.h"
#include "desktop/messages.h"
#include "desktop/output_files.h"

namespace {

// How a worker ends: its exit status.
enum WorkerStatus {
    kWorkerMade = 0,
    kWorkerNoThumbnail = 3,
    kWorkerWriteFailed = 4,
    kWorkerUnreadable = 5,  // the archive could not be opened (gone, unreadable)
    kWorkerNotRegular = 6,  // the name leads to a FIFO, a device or a folder now
};

// Why an archive or a folder was passed over; each is said on a line of its own.
enum SkipReason { kSkipUnreadable, kSkipTooLong, kSkipNotRegular, kSkipReasons };
const char *const kSkipWords[kSkipReasons] = {"could not be read", "path too long",
                                              "not a regular file"};

struct Archive {
    std::string path;
    CacheSubject subject;
};

struct Tally {
    size_t total = 0, done = 0, current = 0, made = 0, failed = 0, elsewhere = 0;
    size_t skipped[kSkipReasons] = {0, 0, 0};
    bool unwritten = false;  // the cache could not be written: the run ended there
};

void Describe(const std::string &path, const struct stat &info, CacheSubject *subject)
{
    subject->uri = FileUri(path);
    subject->mtime = info.st_mtim.tv_sec;
    subject->mtimeMicroseconds = static_cast<int32_t>(info.st_mtim.tv_nsec / 1000);
    subject->size = static_cast<uint64_t>(info.st_size);
}

bool IsComicName(const char *name)
{
    static const char *const kSuffixes[] = {".cbz", ".cbr", ".cb7", ".cbt"};
    const size_t length = strlen(name);
    if (length <= 4)
        return false;
    for (const char *suffix : kSuffixes)
        if (strcasecmp(name + length - 4, suffix) == 0)
            return true;
    return false;
}

// What the walk and the list found, and what they passed over.
struct Found {
    std::vector<Archive> archives;
    Tally *tally;
    bool terminal;
};

void Skip(Found *found, const std::string &path, SkipReason reason, const std::string &why)
{
    found->tally->skipped[reason]++;
    if (found->terminal)
        fputs("\r\033[K", stderr);
    ReportFileProblem(path.c_str(), why.c_str());
}

void SkipUnreadable(Found *found, const std::string &path, int error)
{
    if (error == ENAMETOOLONG)
        Skip(found, path, kSkipTooLong, "is passed over: its path is too long to open");
    else
        Skip(found, path, kSkipUnreadable, std::string("cannot be read (") + strerror(error) + ")");
}

// A file found by name: taken when it is a regular file (a link to one counts).
void Take(Found *found, const std::string &path, bool named)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        SkipUnreadable(found, path, errno);
        return;
    }
    if (S_ISDIR(info.st_mode) && named) {
        Skip(found, path, kSkipNotRegular, "is a folder; the list names archives");
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        Skip(found, path, kSkipNotRegular, "is passed over: not a regular file");
        return;
    }
    Archive archive;
    archive.path = path;
    Describe(path, info, &archive.subject);
    found->archives.push_back(archive);
}

// Every comic under a folder, links to files included; links to folders are
// not followed, so that a loop cannot trap the walk. A folder or an entry
// that cannot be read is said, never passed over in silence.
void Walk(const std::string &folder, Found *found)
{
    if (folder.size() >= PATH_MAX) {
        SkipUnreadable(found, folder, ENAMETOOLONG);
        return;
    }
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        SkipUnreadable(found, folder, errno);
        return;
    }
    std::vector<std::string> folders;
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (!entry) {
            if (errno != 0)
                SkipUnreadable(found, folder, errno);
            break;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder == "/" ? "/" + std::string(entry->d_name)
                                               : folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            SkipUnreadable(found, path, errno);
            continue;
        }
        if (S_ISDIR(info.st_mode))
            folders.push_back(path);
        else if (IsComicName(entry->d_name))
            Take(found, path, false);
    }
    closedir(dir);
    for (const std::string &sub : folders)
        Walk(sub, found);
}

// The list of --files-from: one path a line, or NUL-separated.
void ReadList(const CacheOptions *options, Found *found)
{
    const bool standardInput = strcmp(options->filesFrom, "-") == 0;
    FILE *list = standardInput ? stdin : fopen(options->filesFrom, "rb");
    if (!list) {
        SkipUnreadable(found, options->filesFrom, errno);
        return;
    }
    const int separator = options->nulSeparated ? '\0' : '\n';
    std::string path;
    bool tooLong = false;
    for (;;) {
        const int c = getc(list);
        if (c != EOF && c != separator) {
            // A line past any path's length is not read into memory whole.
            if (path.size() < PATH_MAX)
                path += (char)c;
            else
                tooLong = true;
            continue;
        }
        if (tooLong)
            SkipUnreadable(found, path + "...", ENAMETOOLONG);
        else if (!path.empty())
            Take(found, AbsolutePath(path), true);
        path.clear();
        tooLong = false;
        if (c == EOF)
            break;
    }
    if (ferror(list))
        SkipUnreadable(found, standardInput ? "standard input" : options->filesFrom, EIO);
    if (!standardInput)
        fclose(list);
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

// The signals the run waits for rather than handles: a worker's end, and
// the ones that stop the run.
sigset_t WaitedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : {SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signalNumber);
    return set;
}

struct Worker {
    pid_t pid;
    size_t index;
    double deadline;
    bool overdue;
};

// The worker: the thumbnail or the failure marker, nothing on the terminal.
// It dies with the run, and never waits on the archive's name: it reads the
// file it opened without blocking and found regular.
[[noreturn]] void Work(const Archive &archive, const std::string &root, const CacheOptions *options,
                       pid_t run, const sigset_t *mask)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The run ended before that was in place: end as if it had been.
    if (getppid() != run)
        raise(SIGKILL);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        signal(signalNumber, SIG_DFL);
    sigprocmask(SIG_SETMASK, mask, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    const rlim_t seconds = options->budgets->cpuSeconds;
    const struct rlimit cpu = {seconds, seconds};
    setrlimit(RLIMIT_CPU, &cpu);

    char why[512];
    InputFile input;
    if (!OpenInputFile(archive.path.c_str(), &input, why, sizeof why))
        _exit(input.info.st_mode != 0 ? kWorkerNotRegular : kWorkerUnreadable);
    // The entry tells of the file as it was read.
    CacheSubject subject;
    Describe(archive.path, input.info, &subject);

    const uint32_t box = options->flavor->pixels;
    ThumbnailRequest request = DesktopRequest(box, box);
    request.cover.budgets = options->budgets;
    Picture image;
    const ThumbnailOutcome outcome = MakeDesktopThumbnail(&request, input.readPath.c_str(), &image);
    const unsigned long id = static_cast<unsigned long>(getpid());
    if (outcome == ThumbnailMade) {
        const int ok = WriteCacheEntry(CacheEntryPath(root, options->flavor, subject), subject, &image,
                                       id, why, sizeof why);
        _exit(ok ? kWorkerMade : kWorkerWriteFailed);
    }
    const int ok = WriteCacheEntry(FailMarkerPath(root, subject), subject, nullptr, id, why, sizeof why);
    _exit(ok ? kWorkerNoThumbnail : kWorkerWriteFailed);
}

// Whether the cache takes files at all, tried before any archive is decoded.
bool CacheIsWritable(const std::string &root, const CacheFlavor *flavor, std::string *why)
{
    CacheSubject probe;
    probe.uri = "file:///";
    for (const std::string &entry : {CacheEntryPath(root, flavor, probe), FailMarkerPath(root, probe)}) {
        const std::string folder = entry.substr(0, entry.rfind('/'));
        if (!MakeCacheFolders(entry)) {
            *why = folder + ": " + strerror(errno);
            return false;
        }
        std::string temp = folder + "/.folioscope-probe-XXXXXX";
        const int fd = mkostemp(&temp[0], O_CLOEXEC);
        if (fd < 0) {
            *why = folder + ": " + strerror(errno);
            return false;
        }
        close(fd);
        unlink(temp.c_str());
    }
    return true;
}

}  // namespace

int RunCache(const CacheOptions *options)
{
    const long jobs = options->jobs < 1 ? 1 : options->jobs;
    const std::string root = ThumbnailCacheRoot();
    if (root.empty()) {
        fprintf(stderr, "folioscope: neither XDG_CACHE_HOME nor HOME is set\n");
        return 0;
    }
    const bool terminal = isatty(2);
    Tally tally;
    Found found = {{}, &tally, false};
    if (options->filesFrom) {
        ReadList(options, &found);
    } else {
        for (const std::string &given : options->paths) {
            const std::string path = AbsolutePath(given);
            struct stat info;
            if (path.empty() || stat(path.c_str(), &info) != 0)
                SkipUnreadable(&found, given, errno);
            else if (S_ISDIR(info.st_mode))
                Walk(path, &found);
            else
                Take(&found, path, false);
        }
    }
    std::vector<Archive> &archives = found.archives;
    std::sort(archives.begin(), archives.end(),
              [](const Archive &a, const Archive &b) { return a.path < b.path; });
    archives.erase(std::unique(archives.begin(), archives.end(),
                               [](const Archive &a, const Archive &b) { return a.path == b.path; }),
                   archives.end());
    tally.total = archives.size();
    found.terminal = terminal;

    std::string unwritable;
    if (!archives.empty() && !CacheIsWritable(root, options->flavor, &unwritable)) {
        fprintf(stderr, "folioscope: the thumbnail cache cannot be written (%s)\n",
                PrintableName(unwritable.c_str()).c_str());
        return 0;
    }
    CacheLocks locks;
    OpenCacheLocks(root, &locks);

    // Workers' ends and stop signals are waited for, not handled.
    const sigset_t waited = WaitedSignals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &waited, &previous);
    const pid_t run = getpid();

    const double start = Now();
    double drawn = 0;
    size_t worked = 0;
    int stop = 0;
    std::deque<size_t> queue;
    for (size_t i = 0; i < archives.size(); i++)
        queue.push_back(i);
    std::vector<size_t> taken;    // by another run when last tried
    std::vector<bool> deferred(archives.size(), false);
    std::vector<Worker> running;
    for (;;) {
        // Start workers up to the limit, passing over current archives and
        // those another run is making now.
        while (!stop && !tally.unwritten && !queue.empty() && running.size() < (size_t)jobs) {
            const size_t index = queue.front();
            queue.pop_front();
            const Archive &archive = archives[index];
            auto current = [&] {
                return CacheEntryIsCurrent(CacheEntryPath(root, options->flavor, archive.subject),
                                           archive.subject) ||
                       CacheEntryIsCurrent(FailMarkerPath(root, archive.subject), archive.subject);
            };
            // Looked at again once the lock is ours: another run may have
            // made the entry and let the lock go in between.
            bool locked = false;
            if (!current() && !(locked = TakeCacheLock(&locks, archive.subject))) {
                deferred[index] = true;
                taken.push_back(index);
                continue;
            }
            if (!locked || current()) {
                if (locked)
                    ReleaseCacheLock(&locks, archive.subject);
                (deferred[index] ? tally.elsewhere : tally.current)++;
                tally.done++;
                continue;
            }
            fflush(nullptr);
            Worker worker = {fork(), index, Now() + options->budgets->wallSeconds, false};
            if (worker.pid == 0)
                Work(archive, root, options, run, &previous);
            if (worker.pid < 0) {
                ReleaseCacheLock(&locks, archive.subject);
                queue.push_front(index);
                if (running.empty()) {
                    fprintf(stderr, "folioscope: cannot start a worker: %s\n", strerror(errno));
                    tally.unwritten = true;
                }
                break;
            }
            running.push_back(worker);
        }
        const bool idle = running.empty();
        if (idle && (stop || tally.unwritten || (queue.empty() && taken.empty())))
            break;

        // Reap what has ended; wait a little for the rest.
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            auto it = std::find_if(running.begin(), running.end(),
                                   [pid](const Worker &w) { return w.pid == pid; });
            if (it == running.end())
                continue;
            const Worker worker = *it;
            running.erase(it);
            const Archive &archive = archives[worker.index];
            // Whatever became of the worker, nothing of its work is left lying.
            const std::string entry = CacheEntryPath(root, options->flavor, archive.subject);
            const std::string marker = FailMarkerPath(root, archive.subject);
            unlink(CacheTempPath(entry, (unsigned long)pid).c_str());
            unlink(CacheTempPath(marker, (unsigned long)pid).c_str());
            ReleaseCacheLock(&locks, archive.subject);
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == -1 && stop && !worker.overdue)
                continue;  // stopped with the run; it will be done next time
            if (terminal)
                fputs("\r\033[K", stderr);
            if (code == kWorkerMade) {
                tally.made++;
            } else if (code == kWorkerNoThumbnail) {
                tally.failed++;
            } else if (code == kWorkerUnreadable || code == kWorkerNotRegular) {
                Skip(&found, archive.path, code == kWorkerUnreadable ? kSkipUnreadable : kSkipNotRegular,
                     code == kWorkerUnreadable ? "cannot be read any more"
                                               : "is passed over: not a regular file any more");
            } else if (code == -1) {
                // A worker killed by its archive, or stopped for taking too
                // long: the archive is marked, so that the next run does not
                // try it again.
                tally.failed++;
                char why[512];
                WriteCacheEntry(marker, archive.subject, nullptr, (unsigned long)getpid(), why, sizeof why);
                const std::string what =
                    worker.overdue ? "its worker took longer than " +
                                         std::to_string(options->budgets->wallSeconds) + " s"
                                   : "its worker died of signal " + std::to_string(WTERMSIG(status));
                ReportFileProblem(archive.path.c_str(), (what + "; marked as giving no thumbnail").c_str());
            } else {
                // The first failure to write the cache ends the run: every
                // other archive would fail the same way, after its decoding.
                if (!tally.unwritten)
                    fprintf(stderr, "folioscope: the thumbnail cache cannot be written under %s; "
                                    "stopping\n", PrintableName(root.c_str()).c_str());
                tally.unwritten = true;
                continue;
            }
            tally.done++;
            worked++;
        }
        if (terminal && Now() - drawn >= 0.1) {
            drawn = Now();
            DrawProgress(tally, worked, drawn - start);
        }
        // Archives another run was making: tried again once the rest is
        // started, after a pause when nothing else is under way.
        if (queue.empty() && !taken.empty() && running.size() < (size_t)jobs) {
            queue.insert(queue.end(), taken.begin(), taken.end());
            taken.clear();
            if (running.empty()) {
                struct timespec pause = {0, 100 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            continue;
        }
        if (running.empty())
            continue;
        double wait = 0.1;
        for (const Worker &worker : running)
            wait = std::min(wait, std::max(0.0, worker.deadline - Now()));
        const struct timespec timeout = {0, (long)(wait * 1e9)};
        siginfo_t info;
        const int got = sigtimedwait(&waited, &info, &timeout);
        if (got > 0 && got != SIGCHLD && !stop) {
            // Stopped: the workers go too (a terminal's ^C has already reached
            // them; a signal sent to the run alone has not).
            stop = got;
            for (const Worker &worker : running)
                kill(worker.pid, SIGTERM);
        }
        for (Worker &worker : running)
            if (!worker.overdue && Now() >= worker.deadline) {
                worker.overdue = true;
                kill(worker.pid, SIGKILL);
            }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    CloseCacheLocks(&locks);

    const double elapsed = Now() - start;
    if (terminal) {
        DrawProgress(tally, worked, elapsed);
        fputs("\r\033[K", stderr);
    }
    size_t skipped = 0;
    std::string why;
    for (int reason = 0; reason < kSkipReasons; reason++) {
        if (!tally.skipped[reason])
            continue;
        skipped += tally.skipped[reason];
        why += (why.empty() ? "" : ", ") + std::to_string(tally.skipped[reason]) + " " + kSkipWords[reason];
    }
    printf("folioscope cache: %zu archives in %.1f s (%.1f made per second): %zu thumbnails made, "
           "%zu already current, %zu without a thumbnail",
           tally.total, elapsed, elapsed > 0 ? worked / elapsed : 0.0, tally.made, tally.current,
           tally.failed);
    if (tally.elsewhere)
        printf(", %zu made by another run meanwhile", tally.elsewhere);
    if (skipped)
        printf(", %zu passed over (%s)", skipped, why.c_str());
    printf("%s%s\n", tally.unwritten ? ", stopped: the cache could not be written" : "",
           stop ? ", interrupted" : "");
    fflush(stdout);
    if (stop) {
        signal(stop, SIG_DFL);
        raise(stop);
    }
    return !tally.unwritten && !tally.skipped[kSkipUnreadable] && !tally.skipped[kSkipTooLong];
}
