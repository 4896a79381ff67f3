// System calls of the port: the platform family, the temporary directory and
// unique temporary files.
#include "platform/port/port_win32.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

static std::atomic<int> g_ntFamily{1};

void PortSetNtFamily(int ntFamily) { g_ntFamily.store(ntFamily != 0 ? 1 : 0); }

BOOL GetVersionExA(OSVERSIONINFOA *info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
        return FALSE;
    DWORD size = info->dwOSVersionInfoSize;
    memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = size;
    if (g_ntFamily.load()) {
        info->dwMajorVersion = 5;  // an NT of the plugin's era
        info->dwMinorVersion = 1;
        info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    } else {
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    }
    return TRUE;
}

// TMPDIR, else /tmp, always with a trailing '/'. Like Windows, the result is
// the length without the terminator; when the buffer is too small it is the
// size needed with the terminator and the buffer is left alone.
DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    size_t length = strlen(dir);
    int addSlash = dir[length - 1] != '/';
    size_t needed = length + (size_t)addSlash;
    if (!buffer || needed + 1 > size)
        return (DWORD)(needed + 1);
    memcpy(buffer, dir, length);
    if (addSlash)
        buffer[length] = '/';
    buffer[needed] = '\0';
    return (DWORD)needed;
}

// directory + up to three characters of prefix + four hex digits + ".tmp".
static int FormatTempName(LPCSTR directory, LPCSTR prefix, unsigned number, LPSTR name)
{
    size_t dirLength = strlen(directory);
    const char *slash = dirLength > 0 && directory[dirLength - 1] != '/' ? "/" : "";
    int n = snprintf(name, MAX_PATH, "%s%s%.3s%04X.tmp", directory, slash, prefix, number & 0xFFFFu);
    return n > 0 && n < MAX_PATH;
}

// With unique 0 the name is chosen here and the file is created empty with
// O_CREAT|O_EXCL, so a name in use is never taken, and listed for
// PortRemoveTempFiles; otherwise the name is only formed. 0 on failure, with
// name set to the empty string.
UINT GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR name)
{
    if (!name)
        return 0;
    name[0] = '\0';
    if (!directory || !prefix)
        return 0;
    if (unique != 0) {
        if (!FormatTempName(directory, prefix, unique, name)) {
            name[0] = '\0';
            return 0;
        }
        return unique & 0xFFFFu;
    }

    static std::atomic<unsigned> counter{0};
    unsigned start = (unsigned)getpid() * 2654435761u + (unsigned)time(NULL) + counter.fetch_add(1);
    for (unsigned i = 0; i < 0x10000u; i++) {
        unsigned number = (start + i) & 0xFFFFu;
        if (number == 0)
            continue;
        if (!FormatTempName(directory, prefix, number, name))
            break;
        PortSignalMask mask = PortBlockSignals();
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        int error = errno;
        if (fd >= 0)
            PortTrackTempFile(name);
        PortRestoreSignals(&mask);
        if (fd >= 0) {
            close(fd);
            return number;
        }
        if (error != EEXIST)
            break;
    }
    name[0] = '\0';
    return 0;
}
