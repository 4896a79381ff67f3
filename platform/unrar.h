// The RAR vendor's decompression library (unrar.dll on Windows, unrar64.dll
// in 64-bit programs): the five calls and two records that folioscope uses,
// declared by us from the library's published interface. The records keep
// its older layout, in which the open record ends in 32 reserved words and
// the header record in 1024; only the fields that folioscope sets or reads
// are named, the rest hold their place. On Linux our own library over
// libarchive stands in for it.
//
// Layout: the vendor builds its library with natural alignment, on 32-bit
// Windows (unrar.dll) and 64-bit Windows (unrar64.dll) alike. Pointers are 4
// bytes in the one and 8 in the other, and each member sits at the next
// multiple of its own size; unsigned int and the wide characters keep 4 and 2
// bytes. So every pointer member moves the fields after it, and on 64-bit the
// header record's CmtBuf follows 4 bytes of padding. The offsets checked at
// the end of this header are the two layouts the vendor's DLLs expect.
#ifndef FOLIOSCOPE_PLATFORM_UNRAR_H
#define FOLIOSCOPE_PLATFORM_UNRAR_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#define UNRAR_CALL __stdcall
#else
#define UNRAR_CALL
#endif
typedef void *RarHandle;
typedef unsigned short RarWideChar; // the library's wide characters are UTF-16
typedef intptr_t RarParam;          // the library's LPARAM: as wide as a pointer

#ifdef __cplusplus
extern "C" {
#endif

// Open modes.
#define RAR_OM_LIST 0
#define RAR_OM_EXTRACT 1

// RARProcessFile operations.
#define RAR_SKIP 0
#define RAR_TEST 1
#define RAR_EXTRACT 2

// Result codes.
#define ERAR_SUCCESS 0
#define ERAR_END_ARCHIVE 10
#define ERAR_NO_MEMORY 11
#define ERAR_BAD_DATA 12
#define ERAR_BAD_ARCHIVE 13
#define ERAR_UNKNOWN_FORMAT 14
#define ERAR_EOPEN 15
#define ERAR_ECREATE 16
#define ERAR_ECLOSE 17
#define ERAR_EREAD 18
#define ERAR_EWRITE 19
#define ERAR_SMALL_BUF 20
#define ERAR_UNKNOWN 21
#define ERAR_MISSING_PASSWORD 22

// Messages to the callback, and the volume notes that come with
// UCM_CHANGEVOLUME in its second parameter.
#define UCM_CHANGEVOLUME 0
#define UCM_PROCESSDATA 1
#define UCM_NEEDPASSWORD 2
#define UCM_CHANGEVOLUMEW 3
#define UCM_NEEDPASSWORDW 4
#define RAR_VOL_ASK 0
#define RAR_VOL_NOTIFY 1

// Called by the library with each block of data it unpacks (UCM_PROCESSDATA:
// address, length) and when it needs a volume or a password. -1 cancels the
// operation under way.
typedef int(UNRAR_CALL *RarCallback)(unsigned int message, RarParam userData, RarParam p1,
                                     RarParam p2);

struct RAROpenArchiveDataEx {
    char *ArcName;
    RarWideChar *ArcNameW;
    unsigned int OpenMode;
    unsigned int OpenResult;
    char *CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int Flags;
    unsigned int Reserved[32];
};

struct RARHeaderDataEx {
    char ArcName[1024];
    RarWideChar ArcNameW[1024];
    char FileName[1024];
    RarWideChar FileNameW[1024];
    unsigned int Flags;
    unsigned int PackSize;
    unsigned int PackSizeHigh;
    unsigned int UnpSize;
    unsigned int UnpSizeHigh;
    unsigned int HostOS;
    unsigned int FileCRC;
    unsigned int FileTime;
    unsigned int UnpVer;
    unsigned int Method;
    unsigned int FileAttr;
    char *CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int Reserved[1024];
};

RarHandle UNRAR_CALL RAROpenArchiveEx(struct RAROpenArchiveDataEx *archiveData);
int UNRAR_CALL RARCloseArchive(RarHandle archive);
int UNRAR_CALL RARReadHeaderEx(RarHandle archive, struct RARHeaderDataEx *headerData);
int UNRAR_CALL RARProcessFile(RarHandle archive, int operation, char *destPath, char *destName);
void UNRAR_CALL RARSetCallback(RarHandle archive, RarCallback callback, RarParam userData);

#ifdef __cplusplus
}

// Where each member must lie: (32-bit offset, 64-bit offset).
constexpr size_t RarLayout(size_t bytes32, size_t bytes64)
{
    return sizeof(void *) == 8 ? bytes64 : bytes32;
}
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "only 32-bit and 64-bit layouts exist");
static_assert(sizeof(unsigned int) == 4 && sizeof(RarWideChar) == 2, "the records' scalar widths");

static_assert(offsetof(RAROpenArchiveDataEx, ArcName) == 0, "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, ArcNameW) == RarLayout(4, 8), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, OpenMode) == RarLayout(8, 16), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, OpenResult) == RarLayout(12, 20), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, CmtBuf) == RarLayout(16, 24), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, CmtBufSize) == RarLayout(20, 32), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, CmtSize) == RarLayout(24, 36), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, CmtState) == RarLayout(28, 40), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, Flags) == RarLayout(32, 44), "open record layout");
static_assert(offsetof(RAROpenArchiveDataEx, Reserved) == RarLayout(36, 48), "open record layout");
static_assert(sizeof(RAROpenArchiveDataEx) == RarLayout(164, 176), "open record size");

static_assert(offsetof(RARHeaderDataEx, ArcName) == 0, "header record layout");
static_assert(offsetof(RARHeaderDataEx, ArcNameW) == 1024, "header record layout");
static_assert(offsetof(RARHeaderDataEx, FileName) == 3072, "header record layout");
static_assert(offsetof(RARHeaderDataEx, FileNameW) == 4096, "header record layout");
static_assert(offsetof(RARHeaderDataEx, Flags) == 6144, "header record layout");
static_assert(offsetof(RARHeaderDataEx, PackSize) == 6148, "header record layout");
static_assert(offsetof(RARHeaderDataEx, PackSizeHigh) == 6152, "header record layout");
static_assert(offsetof(RARHeaderDataEx, UnpSize) == 6156, "header record layout");
static_assert(offsetof(RARHeaderDataEx, UnpSizeHigh) == 6160, "header record layout");
static_assert(offsetof(RARHeaderDataEx, HostOS) == 6164, "header record layout");
static_assert(offsetof(RARHeaderDataEx, FileCRC) == 6168, "header record layout");
static_assert(offsetof(RARHeaderDataEx, FileTime) == 6172, "header record layout");
static_assert(offsetof(RARHeaderDataEx, UnpVer) == 6176, "header record layout");
static_assert(offsetof(RARHeaderDataEx, Method) == 6180, "header record layout");
static_assert(offsetof(RARHeaderDataEx, FileAttr) == 6184, "header record layout");
static_assert(offsetof(RARHeaderDataEx, CmtBuf) == RarLayout(6188, 6192), "header record layout");
static_assert(offsetof(RARHeaderDataEx, CmtBufSize) == RarLayout(6192, 6200), "header record layout");
static_assert(offsetof(RARHeaderDataEx, CmtSize) == RarLayout(6196, 6204), "header record layout");
static_assert(offsetof(RARHeaderDataEx, CmtState) == RarLayout(6200, 6208), "header record layout");
static_assert(offsetof(RARHeaderDataEx, Reserved) == RarLayout(6204, 6212), "header record layout");
static_assert(sizeof(RARHeaderDataEx) == RarLayout(10300, 10312), "header record size");
#endif

#endif
