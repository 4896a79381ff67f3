/*
 * Runs a test's child process, either an exec'd program or a forked function, with redirected
 * streams, extra environment and resource limits, then waits for it and reports how it ended.
 * StartChild and ForkChild both fork and call SetUpChild in the child, and the parent passes the
 * returned pid to WaitChild. When a folder, deadline or memory ceiling is asked for, WaitChild
 * polls about every millisecond: it samples the folder with FolderBytes, kills the child once it
 * is past a limit, and finally reads the wait status and rusage.
 */
#include "tests/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void SetLimit(int resource, uint64_t value)
{
    // Zero keeps the inherited limit. A failed setrlimit is not reported, so the old limit stays.
    if (value == 0)
        return;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = (rlim_t)value;
    // Past the soft CPU limit comes SIGXCPU, which names the cause; only a
    // process that survives it meets the hard one.
    if (resource == RLIMIT_CPU)
        limit.rlim_max = (rlim_t)value + 2;
    setrlimit(resource, &limit);
}

static void Redirect(const std::string &path, int fd)
{
    // An existing file is truncated. If open fails, the stream stays the parent's.
    int target = open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (target >= 0) {
        dup2(target, fd);
        close(target);
    }
}

// In the child: standard streams, TMPDIR, limits and signals as asked.
static void SetUpChild(const ChildOptions &options)
{
    // Standard input is /dev/null, so the child never reads the test runner's input.
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) {
        dup2(in, 0);
        close(in);
    }
    Redirect(options.stdoutPath, 1);
    Redirect(options.stderrPath, 2);
    if (!options.tmpdir.empty())
        setenv("TMPDIR", options.tmpdir.c_str(), 1);
    // These run after TMPDIR is set, so a "TMPDIR=..." entry here wins. putenv keeps the pointer
    // itself, which stays valid in the child until exec or exit.
    for (const std::string &entry : options.environment)
        putenv(const_cast<char *>(entry.c_str()));
    SetLimit(RLIMIT_AS, options.limits.addressSpaceBytes);
    SetLimit(RLIMIT_CPU, options.limits.cpuSeconds);
    SetLimit(RLIMIT_FSIZE, options.limits.fileSizeBytes);
    signal(SIGXFSZ, options.limits.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    // A signal ignored by the test runner must not stay ignored here.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU})
        signal(s, SIG_DFL);
}

pid_t StartChild(const std::vector<std::string> &argv, const ChildOptions &options)
{
    // The pointers refer to argv's strings, and the list ends with the null that execv needs.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork fails.
    if (pid != 0)
        return pid;
    // The child: only calls that are safe after fork in a threaded parent.
    SetUpChild(options);
    execv(args[0], args.data());
    // Status 127 shows an exec failure to WaitChild as a normal exit.
    _exit(127);
}

pid_t ForkChild(const std::function<int()> &body, const ChildOptions &options)
{
    // Nothing buffered may be written twice, by the parent and the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    SetUpChild(options);
    // Only the low 8 bits reach the parent, so 256 reads as 0.
    const int status = body();
    fflush(nullptr);
    // No exit handlers: they belong to the parent's test run.
    _exit(status);
}

uint64_t FolderBytes(const std::string &folder)
{
    uint64_t total = 0;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    // Subfolders are summed recursively. lstat does not follow symlinks, so links count for
    // nothing, and entries that vanish during the walk are skipped.
    while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            total += FolderBytes(path);
        else if (S_ISREG(st.st_mode))
            total += (uint64_t)st.st_size;
    }
    closedir(dir);
    return total;
}

std::vector<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    // The marker entry tells a missing folder apart from an empty one.
    if (!dir)
        return {"(folder is gone)"};
    while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

static double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock keeps system clock changes from moving the deadline.
    return (double)now.tv_sec + now.tv_nsec / 1e9;
}

// Resident memory of a running process, from /proc; 0 when unknown.
static uint64_t ResidentBytes(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", (int)pid);
    FILE *file = fopen(path, "r");
    if (!file)
        return 0;
    unsigned long long size = 0, resident = 0;
    int fields = fscanf(file, "%llu %llu", &size, &resident);
    fclose(file);
    // The second statm field counts resident pages. For example, 2560 pages of 4096 bytes is 10
    // MiB.
    return fields == 2 ? resident * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
}

ChildResult WaitChild(pid_t pid, const std::string &watchFolder, double wallSeconds,
                      uint64_t residentBytes)
{
    ChildResult result;
    if (pid < 0)
        return result;
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    // With nothing to watch, wait4 blocks; otherwise WNOHANG plus a 1 ms sleep makes a polling
    // loop.
    bool poll = !watchFolder.empty() || wallSeconds > 0 || residentBytes > 0;
    double deadline = Now() + wallSeconds;
    for (;;) {
        pid_t done = wait4(pid, &status, poll ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
        // On a wait4 error, such as a pid that is not our child, the defaults are returned.
        if (done < 0)
            return result;
        if (!watchFolder.empty()) {
            uint64_t bytes = FolderBytes(watchFolder);
            if (bytes > result.peakWatchedBytes)
                result.peakWatchedBytes = bytes;
        }
        if (wallSeconds > 0 && Now() > deadline)
            kill(pid, SIGKILL);
        if (residentBytes > 0 && ResidentBytes(pid) > residentBytes) {
            result.residentLimitHit = true;
            kill(pid, SIGKILL);
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    // One more sample after the end catches files written just before exit.
    if (!watchFolder.empty()) {
        uint64_t bytes = FolderBytes(watchFolder);
        if (bytes > result.peakWatchedBytes)
            result.peakWatchedBytes = bytes;
    }
    result.exited = WIFEXITED(status);
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.cpuSeconds = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                        (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    // On Linux, ru_maxrss is in kilobytes.
    result.peakRssKiB = usage.ru_maxrss;
    return result;
}

bool BuiltWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
