// The RAR vendor's decompression library (unrar.dll on Windows): the five
// calls and two records that folioscope uses, declared by us from the
// library's published interface. The records keep its older layout, in which
// the open record ends in 32 reserved words and the header record in 1024;
// only the fields that folioscope sets or reads are named, the rest hold
// their place. On Linux our own library over libarchive stands in for it.
#ifndef FOLIOSCOPE_PLATFORM_UNRAR_H
#define FOLIOSCOPE_PLATFORM_UNRAR_H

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
#endif

#endif
