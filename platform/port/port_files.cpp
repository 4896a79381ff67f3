// Files, directories and file times over POSIX, with Windows' behaviour
// where the two differ (see port_win32.h).
#include "platform/port/port_win32.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stamped into every PortFile; FileOf accepts only handles that carry it, and CloseHandle clears
// it before freeing.
const uint32_t kFileMagic = 0x46494C45; // "FILE"

struct PortFile {
    uint32_t magic;
    int fd;
};

// The two invalid handle values are refused before anything is read through the pointer.
PortFile *FileOf(HANDLE handle)
{
    if (handle == NULL || handle == INVALID_HANDLE_VALUE)
        return NULL;
    PortFile *file = static_cast<PortFile *>(handle);
    return file->magic == kFileMagic ? file : NULL;
}

// Read-only means no write bit for anyone: 0444 is read-only, 0644 is not.
bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// FILETIME counts 100-nanosecond ticks from 1601; the second constant is the tick count from that
// epoch to the Unix one.
const int64_t kTicksPerSecond = 10000000;
const int64_t kTicksFrom1601To1970 = 116444736000000000LL;

int64_t TicksOf(const FILETIME *time)
{
    // The halves are joined as unsigned before the signed conversion.
    return (int64_t)(((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime);
}

struct timespec TimespecOf(const FILETIME *time)
{
    int64_t ticks = TicksOf(time) - kTicksFrom1601To1970;
    int64_t seconds = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
    // Floor division, so times before 1970 keep tv_nsec in range: ticks of -5 give seconds -1,
    // rest 9999995, tv_nsec 999999500.
    if (rest < 0) {
        rest += kTicksPerSecond;
        seconds--;
    }
    struct timespec spec;
    spec.tv_sec = (time_t)seconds;
    spec.tv_nsec = (long)(rest * 100);
    return spec;
}

} // namespace

// An access with neither GENERIC_READ nor GENERIC_WRITE opens read-only. Any disposition not
// listed, TRUNCATE_EXISTING among them, fails. O_CLOEXEC keeps the descriptor out of child
// processes.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void *security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile)
{
    (void)share; // Linux locks nothing on open; sharing is not enforced
    (void)security;
    (void)templateFile;
    if (name == NULL || *name == '\0')
        return INVALID_HANDLE_VALUE;

    int flags = O_CLOEXEC;
    bool reading = (access & GENERIC_READ) != 0, writing = (access & GENERIC_WRITE) != 0;
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: return INVALID_HANDLE_VALUE;
    }

    // Windows refuses to write to or replace a read-only file, whoever asks;
    // root on Linux would be let through, so the mode is checked here.
    struct stat existing;
    // stat comes before open so that a directory is refused, and so that the existing mode is
    // known for the checks below.
    bool exists = stat(name, &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return INVALID_HANDLE_VALUE;
    if (exists && (writing || disposition == CREATE_ALWAYS) && IsReadOnlyMode(existing.st_mode))
        return INVALID_HANDLE_VALUE;

    bool readOnly = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The mode applies only when open creates the file, and the umask still narrows it.
    int fd = open(name, flags, readOnly ? 0444 : 0666);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // A replaced file takes the new attributes, as on Windows.
    if (exists && readOnly && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
        fchmod(fd, existing.st_mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);

    // If the record cannot be allocated, the descriptor is closed so it does not leak.
    PortFile *file = static_cast<PortFile *>(malloc(sizeof(PortFile)));
    if (file == NULL) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    file->magic = kFileMagic;
    file->fd = fd;
    return file;
}

BOOL ReadFile(HANDLE handle, void *buffer, DWORD toRead, DWORD *read, void *overlapped)
{
    (void)overlapped;
    PortFile *file = FileOf(handle);
    if (read)
        *read = 0;
    if (file == NULL || (buffer == NULL && toRead > 0))
        return FALSE;
    DWORD total = 0;
    // Short reads are repeated and EINTR retried until toRead bytes are read or end of file; a
    // short count at end of file still returns TRUE.
    while (total < toRead) {
        ssize_t got = ::read(file->fd, static_cast<char *>(buffer) + total, toRead - total);
        if (got < 0 && errno == EINTR)
            continue;
        // On a read error *read stays 0, even if earlier passes had read bytes.
        if (got < 0)
            return FALSE;
        if (got == 0)
            break;
        total += (DWORD)got;
    }
    if (read)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void *buffer, DWORD toWrite, DWORD *written, void *overlapped)
{
    (void)overlapped;
    PortFile *file = FileOf(handle);
    if (written)
        *written = 0;
    if (file == NULL || (buffer == NULL && toWrite > 0))
        return FALSE;
    DWORD total = 0;
    while (total < toWrite) {
        ssize_t put = ::write(file->fd, static_cast<const char *>(buffer) + total, toWrite - total);
        if (put < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, which keeps the loop from spinning; *written
        // reports what did go out.
        if (put <= 0) {
            if (written)
                *written = total;
            return FALSE;
        }
        total += (DWORD)put;
    }
    if (written)
        *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG *distanceHigh, DWORD method)
{
    PortFile *file = FileOf(handle);
    if (file == NULL)
        return INVALID_SET_FILE_POINTER;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END   ? SEEK_END : -1;
    if (whence < 0)
        return INVALID_SET_FILE_POINTER;
    // With a high part the two halves make one 64-bit offset (high 1, low 0 is 4 GiB); without
    // one, distance is sign-extended.
    off_t offset = distanceHigh ? (off_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance)
                                : (off_t)distance;
    // The position is saved so that a refused move below can be undone.
    off_t before = lseek(file->fd, 0, SEEK_CUR);
    if (before < 0)
        return INVALID_SET_FILE_POINTER; // pipes and other unseekable files
    off_t after = lseek(file->fd, offset, whence);
    if (after < 0)
        return INVALID_SET_FILE_POINTER;
    // Without a high part the position must fit 32 bits; Windows then fails
    // and leaves the position alone.
    if (!distanceHigh && (uint64_t)after >= 0xFFFFFFFFu) {
        // This also refuses 0xFFFFFFFF itself, the value of INVALID_SET_FILE_POINTER, so a success
        // is never mistaken for failure.
        lseek(file->fd, before, SEEK_SET);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = (LONG)((uint64_t)after >> 32);
    return (DWORD)after;
}

BOOL CloseHandle(HANDLE handle)
{
    PortFile *file = FileOf(handle);
    if (file == NULL)
        return FALSE;
    // The record is freed even when close fails; the result only reports close's status.
    int status = close(file->fd);
    file->magic = 0;
    free(file);
    return status == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesA(LPCSTR name)
{
    struct stat st;
    if (name == NULL || stat(name, &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (IsReadOnlyMode(st.st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is reported only when no other bit applies.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes)
{
    struct stat st;
    if (name == NULL || stat(name, &st) != 0)
        return FALSE;
    // Clearing read-only adds only the owner's write bit (0444 becomes 0644); a mode that is
    // already writable is left as it is.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (IsReadOnlyMode(mode))
        mode |= S_IWUSR;
    return chmod(name, mode) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectoryA(LPCSTR name, void *security)
{
    (void)security;
    // The umask narrows 0777.
    return name != NULL && mkdir(name, 0777) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR name)
{
    struct stat st;
    // lstat so that a symbolic link is judged, and removed, itself rather than its target.
    if (name == NULL || lstat(name, &st) != 0 || S_ISDIR(st.st_mode))
        return FALSE;
    // Windows keeps a read-only file until its attribute is cleared.
    if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))
        return FALSE;
    // Signals are blocked so that the unlink and PortForgetTempFile run with no handler between
    // them; a file that was already gone is forgotten too.
    PortSignalMask mask = PortBlockSignals();
    bool removed = unlink(name) == 0;
    if (removed || errno == ENOENT)
        PortForgetTempFile(name);
    PortRestoreSignals(&mask);
    return removed ? TRUE : FALSE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    // getcwd with a null buffer allocates the string, which is freed below.
    char *current = getcwd(NULL, 0);
    if (current == NULL)
        return 0;
    DWORD length = (DWORD)strlen(current);
    DWORD result;
    // Windows' convention: on success the length without the terminator, otherwise the size
    // needed. For "/tmp", a size of 4 returns 5 and copies nothing, while 5 copies it and returns
    // 4.
    if (buffer != NULL && length < size) {
        memcpy(buffer, current, length + 1);
        result = length;
    } else {
        result = length + 1; // the size needed, terminator included
    }
    free(current);
    return result;
}

BOOL SetFileTime(HANDLE handle, const FILETIME *creation, const FILETIME *access,
                 const FILETIME *write)
{
    (void)creation; // Linux has no creation time to set
    PortFile *file = FileOf(handle);
    if (file == NULL)
        return FALSE;
    struct timespec times[2];
    // UTIME_OMIT in both slots leaves a time unchanged unless a non-zero FILETIME replaces it.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    // Windows takes a zero time, as a null one, for "leave it as it is".
    if (access && TicksOf(access) != 0)
        times[0] = TimespecOf(access);
    if (write && TicksOf(write) != 0)
        times[1] = TimespecOf(write);
    return futimens(file->fd, times) == 0 ? TRUE : FALSE;
}
