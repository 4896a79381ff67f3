// plugin_host: loads folioscope.wlx the way a file manager does and drives
// its three exports, so that the Wine checks can look at what comes back.
//
//   plugin_host PLUGIN exports
//       Checks the export table and the calling convention (raw_call.h), the
//       detect string and ListLoad. Reports "ok" or the faults found; exit status 1
//       on a fault.
//
//   plugin_host PLUGIN thumbnails OUTDIR WxH[,WxH...] ARCHIVE...
//       Asks for the thumbnail of every archive in every box and writes each
//       bitmap it gets, read back through GetDIBits, as a 24-bit BMP in OUTDIR.
//       Reports one tab-separated line per request:
//         thumbnail ARCHIVE WxH null
//         thumbnail ARCHIVE WxH W H BITS dib|ddb FILE.bmp
//       (dib: a DIB section came back; ddb: a device-dependent bitmap), one
//       line per message box that the plugin showed during a request
//         messagebox CAPTION TEXT      (line feeds in TEXT written as \n)
//       before that request's line, and at the end
//         screen BITS
//         tempdir PATH LEFTOVER        (fsc*.tmp files left there)
//
// The reports go to standard error: standard output is the plugin's own, where
// its RAR path writes the library's error texts.
//
// Message boxes are modal and nobody sits at the display of a test run: a
// watcher thread records each box and presses its OK button.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/windows/raw_call.h"

typedef HWND(WINAPI *ListLoadFn)(HWND, char *, int);
typedef char *(WINAPI *ListGetDetectStringFn)(char *, int);
typedef HBITMAP(WINAPI *ListGetPreviewBitmapFn)(char *, int, int, char *, int);

// An export as a function of its own type (through the type-less function
// pointer, as GCC asks for casts between function types).
template <typename Function> static Function Export(HMODULE plugin, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(GetProcAddress(plugin, name)));
}

static const char kDetectString[] = "ext=\"CBZ\" | ext=\"CBR\"";

static int faults = 0;

static void Fault(const char *what)
{
    fprintf(stderr, "fault: %s\n", what);
    faults++;
}

// An int argument in a pointer-sized slot: on 64-bit Windows the upper half
// of its register is whatever the caller left there, so it is filled with
// junk to show that only the low 32 bits are read.
static uintptr_t IntArgument(int value)
{
    return (uintptr_t)(0xA5A5A5A500000000ull | (uint32_t)value);
}

// A pointer that faults when read: for the arguments an export must not read.
static const uintptr_t kUnreadPointer = 0x10;

static int CheckExports(HMODULE plugin)
{
    struct {
        const char *name;
        unsigned argumentBytes; // on 32-bit Windows, where each argument is 4 bytes
    } exports[] = {{"ListLoad", 12}, {"ListGetDetectString", 8}, {"ListGetPreviewBitmap", 20}};
    char buffer[64];
    char message[160];

    for (const auto &e : exports) {
        FARPROC f = GetProcAddress(plugin, e.name);
        if (!f) {
            snprintf(message, sizeof message, "%s is not exported", e.name);
            Fault(message);
            continue;
        }
        // Arguments for each, and what each answers to them: ListLoad reads
        // none and declines, the detect string goes into buffer, and the
        // preview of a missing file is null whatever the two unread
        // arguments hold.
        uintptr_t args[5] = {kUnreadPointer, kUnreadPointer, IntArgument(-1), kUnreadPointer,
                             IntArgument(-1)};
        uintptr_t expected = 0;
        if (strcmp(e.name, "ListGetDetectString") == 0) {
            args[0] = expected = (uintptr_t)buffer;
            args[1] = IntArgument((int)sizeof buffer);
        } else if (strcmp(e.name, "ListGetPreviewBitmap") == 0) {
            args[0] = (uintptr_t) "c:\\no such folder\\none.cbz";
            args[1] = args[2] = IntArgument(96);
        }
        memset(buffer, 0x7F, sizeof buffer);
        RawCallResult call = CallExportRaw(f, args);
        if (args[0] == (uintptr_t)buffer && memcmp(buffer, kDetectString, sizeof kDetectString) != 0) {
            snprintf(message, sizeof message, "%s misread its arguments", e.name);
            Fault(message);
        }
        if (call.stackRemoved != ExpectedStackRemoved(e.argumentBytes)) {
            snprintf(message, sizeof message, "%s removed %ld bytes of arguments, not %ld", e.name,
                     (long)call.stackRemoved, (long)ExpectedStackRemoved(e.argumentBytes));
            Fault(message);
        }
        if (!call.registersKept) {
            snprintf(message, sizeof message, "%s changed a register it must keep", e.name);
            Fault(message);
        }
        if (call.value != expected) {
            snprintf(message, sizeof message, "%s answered %#llx, not %#llx", e.name,
                     (unsigned long long)call.value, (unsigned long long)expected);
            Fault(message);
        }
        // A decorated or underscored name would mean the plain one is an alias.
        std::string decorated = std::string(e.name) + "@" + std::to_string(e.argumentBytes);
        if (GetProcAddress(plugin, decorated.c_str()) ||
            GetProcAddress(plugin, ("_" + decorated).c_str()) ||
            GetProcAddress(plugin, ("_" + std::string(e.name)).c_str())) {
            snprintf(message, sizeof message, "%s is also exported decorated", e.name);
            Fault(message);
        }
    }

    auto listLoad = Export<ListLoadFn>(plugin, "ListLoad");
    auto detect = Export<ListGetDetectStringFn>(plugin, "ListGetDetectString");
    if (!listLoad || !detect)
        return faults;

    char name[] = "c:\\comic.cbz";
    if (listLoad(NULL, NULL, 0) != NULL || listLoad(GetDesktopWindow(), name, 1) != NULL)
        Fault("ListLoad did not decline");

    // The whole expression and its terminator, nothing beyond.
    memset(buffer, 0x7F, sizeof buffer);
    if (detect(buffer, sizeof buffer) != buffer)
        Fault("ListGetDetectString did not return its buffer");
    if (memcmp(buffer, kDetectString, sizeof kDetectString) != 0)
        Fault("ListGetDetectString gave the wrong expression");
    for (size_t i = sizeof kDetectString; i < sizeof buffer; i++)
        if (buffer[i] != 0x7F) {
            Fault("ListGetDetectString wrote past the expression");
            break;
        }
    // A buffer of 10 bytes holds 9 characters and the terminator.
    memset(buffer, 0x7F, sizeof buffer);
    detect(buffer, 10);
    if (memcmp(buffer, kDetectString, 9) != 0 || buffer[9] != '\0' || buffer[10] != 0x7F)
        Fault("ListGetDetectString overran or misfilled a 10-byte buffer");
    // A host that hands over no buffer, or no file name: nothing is written,
    // nothing is made (the checks look for temporary files afterwards).
    if (detect(NULL, 64) != NULL)
        Fault("ListGetDetectString answered a null buffer with something else");
    auto preview = Export<ListGetPreviewBitmapFn>(plugin, "ListGetPreviewBitmap");
    if (preview && preview(NULL, 96, 96, NULL, 0) != NULL)
        Fault("ListGetPreviewBitmap made a bitmap of no file");
    return faults;
}

// The watcher thread: records and dismisses every message box it finds.
static volatile LONG watching = 1;

static BOOL CALLBACK DismissBox(HWND window, LPARAM)
{
    char className[32];
    if (!IsWindowVisible(window) || !GetClassNameA(window, className, sizeof className) ||
        strcmp(className, "#32770") != 0)
        return TRUE;
    char caption[256] = "", text[4096] = "";
    GetWindowTextA(window, caption, sizeof caption);
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text); // the box's text control
    std::string escaped;
    for (const char *c = text; *c; c++)
        escaped += *c == '\n' ? std::string("\\n") : *c == '\r' ? std::string("\\r") : std::string(1, *c);
    fprintf(stderr, "messagebox\t%s\t%s\n", caption, escaped.c_str());
    // Dismiss it the way a click on OK would, and wait until it has gone.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

static DWORD WINAPI WatchMessageBoxes(LPVOID)
{
    while (watching) {
        EnumWindows(DismissBox, 0);
        Sleep(20);
    }
    return 0;
}

static bool WriteBmp24(const std::string &path, int width, int height, const std::vector<BYTE> &rows)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = (DWORD)rows.size();
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
              fwrite(rows.data(), 1, rows.size(), f) == rows.size();
    return fclose(f) == 0 && ok;
}

// The bitmap's pixels as 24-bit bottom-up rows, whatever its own format.
static bool ReadBack(HBITMAP bitmap, int width, int height, std::vector<BYTE> *rows)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    rows->assign(stride * (size_t)height, 0);
    HDC screen = GetDC(NULL);
    int got = GetDIBits(screen, bitmap, 0, (UINT)height, rows->data(), &info, DIB_RGB_COLORS);
    ReleaseDC(NULL, screen);
    return got == height;
}

static std::string BaseName(const std::string &path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static int CountTempFiles(const std::string &directory)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "fsc*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        count++;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

static int MakeThumbnails(HMODULE plugin, const std::string &outDir, const char *boxList,
                          int archiveCount, char **archives)
{
    auto preview = Export<ListGetPreviewBitmapFn>(plugin, "ListGetPreviewBitmap");
    if (!preview) {
        Fault("ListGetPreviewBitmap is not exported");
        return 1;
    }
    std::vector<std::pair<int, int>> boxes;
    for (const char *p = boxList; *p;) {
        int w, h, used;
        if (sscanf(p, "%dx%d%n", &w, &h, &used) != 2) {
            fprintf(stderr, "plugin_host: bad box list %s\n", boxList);
            return 2;
        }
        boxes.push_back({w, h});
        p += used;
        if (*p == ',')
            p++;
    }

    HANDLE watcher = CreateThread(NULL, 0, WatchMessageBoxes, NULL, 0, NULL);
    char unread[] = "not read by the plugin";
    for (int i = 0; i < archiveCount; i++) {
        for (const auto &box : boxes) {
            char *archive = archives[i];
            HBITMAP bitmap = preview(archive, box.first, box.second, unread, (int)sizeof unread);
            fflush(stdout);
            if (!bitmap) {
                fprintf(stderr, "thumbnail\t%s\t%dx%d\tnull\n", archive, box.first, box.second);
                continue;
            }
            BITMAP shape = {};
            DIBSECTION section = {};
            GetObjectA(bitmap, sizeof shape, &shape);
            bool isDib = GetObjectA(bitmap, sizeof section, &section) == sizeof section;
            std::vector<BYTE> rows;
            std::string file = outDir + "\\" + BaseName(archive) + "." + std::to_string(box.first) +
                               "x" + std::to_string(box.second) + ".bmp";
            if (!ReadBack(bitmap, shape.bmWidth, shape.bmHeight, &rows) ||
                !WriteBmp24(file, shape.bmWidth, shape.bmHeight, rows))
                file = "-";
            fprintf(stderr, "thumbnail\t%s\t%dx%d\t%ld\t%ld\t%u\t%s\t%s\n", archive, box.first, box.second,
                   shape.bmWidth, shape.bmHeight, shape.bmBitsPixel, isDib ? "dib" : "ddb",
                   file.c_str());
            DeleteObject(bitmap);
        }
    }
    InterlockedExchange(&watching, 0);
    WaitForSingleObject(watcher, INFINITE);

    HDC screen = GetDC(NULL);
    fprintf(stderr, "screen\t%d\n", GetDeviceCaps(screen, BITSPIXEL));
    ReleaseDC(NULL, screen);
    char tempDir[MAX_PATH + 1];
    GetTempPathA(sizeof tempDir, tempDir);
    fprintf(stderr, "tempdir\t%s\t%d\n", tempDir, CountTempFiles(tempDir));
    return 0;
}

// A crash inside the plugin ends the host at once with a report, instead of
// waiting in Wine's debugger until the check's time runs out.
static LONG WINAPI ReportCrash(EXCEPTION_POINTERS *exception)
{
    fprintf(stderr, "fault: crashed with exception %#lx at %p\n",
            exception->ExceptionRecord->ExceptionCode, exception->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    ExitProcess(3);
}

int main(int argc, char **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    if (argc < 3) {
        fprintf(stderr, "usage: plugin_host PLUGIN exports\n"
                        "       plugin_host PLUGIN thumbnails OUTDIR WxH[,WxH...] ARCHIVE...\n");
        return 2;
    }
    // As a file manager loads it: by full path, its own folder searched
    // first for the DLLs it imports (unrar.dll).
    HMODULE plugin = LoadLibraryExA(argv[1], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!plugin) {
        fprintf(stderr, "fault: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    int status;
    if (strcmp(argv[2], "exports") == 0 && argc == 3) {
        status = CheckExports(plugin) ? 1 : 0;
        if (status == 0)
            fprintf(stderr, "ok\n");
    } else if (strcmp(argv[2], "thumbnails") == 0 && argc >= 6) {
        status = MakeThumbnails(plugin, argv[3], argv[4], argc - 5, argv + 5);
    } else {
        fprintf(stderr, "plugin_host: unknown command %s\n", argv[2]);
        status = 2;
    }
    FreeLibrary(plugin);
    fflush(stdout);
    return status;
}
