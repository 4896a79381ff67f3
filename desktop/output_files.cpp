#include "desktop/output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"

static void OnInterrupt(int signalNumber)
{
    PortRemoveTempFiles();
    // SA_RESETHAND put the default action back: once this handler returns,
    // the signal held back meanwhile ends the process as it would have.
    raise(signalNumber);
}

void RemoveTempFilesOnInterrupt(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGXFSZ}) {
        struct sigaction previous;
        // A signal ignored when we started (nohup, a shell's background job)
        // stays ignored.
        if (sigaction(signalNumber, NULL, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, NULL);
    }
}

static const char *KindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

static int Fail(char *why, size_t whySize, const char *text)
{
    snprintf(why, whySize, "%s", text);
    return 0;
}

int OpenInputFile(const char *path, InputFile *input, char *why, size_t whySize)
{
    input->fd = -1;
    memset(&input->info, 0, sizeof input->info);
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(why, whySize, strerror(errno));
    if (fstat(fd, &input->info) != 0 || !S_ISREG(input->info.st_mode)) {
        const int error = errno;
        close(fd);
        return Fail(why, whySize, S_ISREG(input->info.st_mode) ? strerror(error)
                                                              : KindOfFile(input->info.st_mode));
    }
    input->fd = fd;
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    struct stat same;
    input->readPath = stat(byDescriptor.c_str(), &same) == 0 && same.st_ino == input->info.st_ino &&
                              same.st_dev == input->info.st_dev
                          ? byDescriptor
                          : std::string(path);
    return 1;
}

void CloseInputFile(InputFile *input)
{
    if (input->fd >= 0)
        close(input->fd);
    input->fd = -1;
}

int CheckOutputFile(const char *path, const char *input, char *why, size_t whySize)
{
    struct stat out, in;
    if (stat(path, &out) != 0)
        return 1;  // nothing there yet (or a dangling link), nothing to lose
    if (!S_ISREG(out.st_mode))
        return Fail(why, whySize, KindOfFile(out.st_mode));
    if (stat(input, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return Fail(why, whySize, "it is the archive itself");
    return 1;
}

// The process's umask, read without changing it where Linux says it.
static mode_t CurrentUmask(void)
{
    FILE *status = fopen("/proc/self/status", "re");
    if (status) {
        char line[256];
        unsigned mask;
        while (fgets(line, sizeof line, status))
            if (sscanf(line, "Umask: %o", &mask) == 1) {
                fclose(status);
                return (mode_t)mask;
            }
        fclose(status);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

static std::string FolderOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, (size_t)(slash - path));
}

// Writes all of it, through short writes and interrupts.
static int WriteAll(int fd, const void *bytes, size_t size)
{
    const unsigned char *at = static_cast<const unsigned char *>(bytes);
    while (size > 0) {
        ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return 0;
        }
        at += put;
        size -= (size_t)put;
    }
    return 1;
}

// The new file, written whole and flushed as asked, with no name yet: a
// process killed while it writes leaves nothing behind. Its descriptor; -1
// where the file system has no unnamed files (then the caller names one);
// -2 on failure, with the reason in why.
static int WriteUnnamed(const std::string &folder, const void *bytes, size_t size, mode_t mode,
                        int durable, char *why, size_t whySize)
{
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return -1;
        Fail(why, whySize, strerror(errno));
        return -2;
    }
    errno = 0;
    if (!WriteAll(fd, bytes, size) || fchmod(fd, mode) != 0 || (durable && fsync(fd) != 0)) {
        Fail(why, whySize, strerror(errno ? errno : EIO));
        close(fd);
        return -2;
    }
    return fd;
}

int ReplaceFile(const char *path, const void *bytes, size_t size, const Replacement *how, char *why,
                size_t whySize)
{
    mode_t mode;
    if (how->mode >= 0) {
        mode = (mode_t)how->mode;
    } else {
        struct stat existing;
        mode = stat(path, &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
    }
    std::string temp = how->tempPath ? std::string(how->tempPath)
                                     : FolderOf(path) + "/.folioscope-XXXXXX";

    const int unnamed = WriteUnnamed(FolderOf(path), bytes, size, mode, how->durable, why, whySize);
    if (unnamed == -2)
        return 0;
    int ok = 1;
    // Named (and listed for an interrupt) with every signal held back, so
    // that an interrupt never finds the file unlisted; an unnamed file gets
    // its name only for the moment before it takes path's.
    PortSignalMask mask = PortBlockSignals();
    int fd = -1;
    if (unnamed >= 0) {
        if (!how->tempPath) {
            temp.replace(temp.size() - 6, 6, std::to_string(getpid()) + "-" + std::to_string(unnamed));
            unlink(temp.c_str());
        }
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            ok = Fail(why, whySize, strerror(errno));
        close(unnamed);
    } else {
        fd = how->tempPath
                 ? open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)
                 : mkostemp(&temp[0], O_CLOEXEC);
        if (fd < 0)
            ok = Fail(why, whySize, strerror(errno));
    }
    if (ok)
        PortTrackTempFile(temp.c_str());
    PortRestoreSignals(&mask);
    if (!ok)
        return 0;

    if (fd >= 0) {
        errno = 0;
        ok = WriteAll(fd, bytes, size) && fchmod(fd, mode) == 0 && (!how->durable || fsync(fd) == 0);
        if (!ok)
            Fail(why, whySize, strerror(errno ? errno : EIO));
        if (close(fd) != 0 && ok)
            ok = Fail(why, whySize, strerror(errno ? errno : EIO));
    }

    mask = PortBlockSignals();
    if (ok && rename(temp.c_str(), path) != 0)
        ok = Fail(why, whySize, strerror(errno));
    if (!ok)
        unlink(temp.c_str());
    PortForgetTempFile(temp.c_str());
    PortRestoreSignals(&mask);
    return ok;
}

int WriteInPlace(const char *path, const void *bytes, size_t size, char *why, size_t whySize)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(why, whySize, strerror(errno));
    errno = 0;
    int ok = WriteAll(fd, bytes, size);
    if (!ok) {
        Fail(why, whySize, strerror(errno ? errno : EIO));
        // Nothing half-written stays for the caller to read as a thumbnail.
        if (ftruncate(fd, 0) != 0) {
        }
    }
    if (close(fd) != 0 && ok)
        ok = Fail(why, whySize, strerror(errno ? errno : EIO));
    return ok;
}
