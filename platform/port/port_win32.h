// Linux port layer: the part of Win32 that folioscope calls, declared by us
// and implemented over POSIX. Only what the code above the seam uses is here.
//
// How Windows maps onto Linux:
//   HANDLE        a heap record around a POSIX file descriptor.
//   FILETIME      100 ns units since 1601-01-01 UTC; SetFileTime sets the
//                 file's access and modification times (Linux has no
//                 settable creation time, so that one is dropped).
//   attributes    FILE_ATTRIBUTE_READONLY is the absence of every write bit
//                 in the file mode; setting it clears them, clearing it sets
//                 the owner's write bit. Hidden, system and archive map to
//                 nothing: they are accepted and never reported.
//   CREATE_ALWAYS on an existing read-only file fails, as on Windows, even
//                 for root; so does opening one for writing, and DeleteFileA
//                 on one.
//   share modes   accepted and not enforced: Linux locks nothing on open.
//   local time    the C library's time zone (TZ), with its rules for the
//                 date converted; read once, so a process that changes TZ
//                 calls tzset().
//   unseekable    a handle on a pipe or FIFO (CreateFileA on a FIFO) fails
//                 SetFilePointer, as a Windows pipe handle does.
//   drawing       bitmaps and drawing contexts are plain memory; the screen
//                 format is 24-bit, and HALFTONE stretching is an area
//                 average. A bitmap with a width or height of 0 is not
//                 made (null), where Windows gives a 1 x 1 monochrome one.
//   MessageBoxA   writes its text to standard error and returns at once.
#ifndef FOLIOSCOPE_PLATFORM_PORT_WIN32_H
#define FOLIOSCOPE_PLATFORM_PORT_WIN32_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define APIENTRY
#define CALLBACK

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef void *HANDLE;
typedef void *LPVOID;
typedef void *HINSTANCE;
typedef const char *LPCSTR;
typedef char *LPSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

/* ---- files ---- */

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4

#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_HIDDEN 0x02u
#define FILE_ATTRIBUTE_SYSTEM 0x04u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

typedef struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void *security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD toWrite, DWORD *written, void *overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesA(LPCSTR name);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
BOOL CreateDirectoryA(LPCSTR name, void *security);
BOOL DeleteFileA(LPCSTR name);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetFileTime(HANDLE file, const FILETIME *creation, const FILETIME *access,
                 const FILETIME *write);
BOOL SystemTimeToFileTime(const SYSTEMTIME *systemTime, FILETIME *fileTime);
BOOL LocalFileTimeToFileTime(const FILETIME *localTime, FILETIME *utcTime);

/* ---- system ---- */

#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
} OSVERSIONINFOA;

BOOL GetVersionExA(OSVERSIONINFOA *info);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
UINT GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR name);

/* ---- drawing ---- */

typedef struct PortWindow *HWND;
typedef struct PortDc *HDC;
typedef struct PortBitmap *HBITMAP;
typedef void *HGDIOBJ;

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define HALFTONE 4
#define SRCCOPY 0x00CC0020u
#define OBJ_BITMAP 7

typedef struct POINT {
    LONG x;
    LONG y;
} POINT;

typedef struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void *bmBits;
} BITMAP;

HWND GetDesktopWindow(void);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits,
                         HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int SetStretchBltMode(HDC dc, int mode);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *previous);
BOOL StretchBlt(HDC destination, int xDest, int yDest, int widthDest, int heightDest,
                HDC source, int xSource, int ySource, int widthSource, int heightSource,
                DWORD rop);
int GetObjectA(HGDIOBJ object, int size, void *buffer);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits,
              BITMAPINFO *info, UINT usage);

/* ---- dialogs ---- */

#define MB_OK 0x00000000u

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

/* ---- port controls, Linux only ---- */

// What GetVersionExA reports: nonzero (the default) answers NT family, so
// the double-size decode and the halving run; zero answers the other family.
void PortSetNtFamily(int ntFamily);

// Temporary files to remove if the process is interrupted. GetTempFileNameA
// (unique 0) lists each file it creates and DeleteFileA takes it off once it
// is gone; a caller may list files of its own the same way. The list holds
// 64 names; a name that finds no room is not listed (0).
int PortTrackTempFile(const char *path);
void PortForgetTempFile(const char *path);
// Removes every listed file. Async-signal-safe: meant for a handler of
// SIGINT, SIGTERM and the like, which then ends the process.
void PortRemoveTempFiles(void);

// Every signal held back between creating or removing a listed file and
// listing or forgetting it, so that a handler never sees the two disagree.
typedef struct PortSignalMask {
    int valid;
    unsigned char bytes[128];
} PortSignalMask;
PortSignalMask PortBlockSignals(void);
void PortRestoreSignals(const PortSignalMask *saved);

#endif
