#include "archive/rar_cover.h"

#include <stdio.h>
#include <string.h>

#include "platform/budgets.h"
#include "platform/unrar.h"
#include "platform/win32.h"

enum { kCommentBufferSize = 16384, kMessageBufferSize = 2048 };

// The buffers and records of one extraction; all on the caller's stack.
typedef struct RarSession {
    char comment[kCommentBufferSize];
    struct RAROpenArchiveDataEx open;
    struct RARHeaderDataEx header;
} RarSession;

void ReportArchiveError(const char *archivePath, const char *detail)
{
    char text[kMessageBufferSize];
    // Bounded: an overlong path cuts the text rather than the stack.
    snprintf(text, sizeof text,
             "Error From Folioscope for file : \n%s\n\n%s\n\n"
             "Please report to author (including the problematic file if possible).",
             archivePath, detail);
    MessageBoxA(NULL, text, NULL, MB_OK);
}

void PrintRarErrorText(int code)
{
    const char *text = NULL;
    switch (code) {
    case ERAR_BAD_DATA: text = "CRC error"; break;
    case ERAR_BAD_ARCHIVE: text = "Bad volume"; break;
    case ERAR_UNKNOWN_FORMAT: text = "Unknown archive format"; break;
    case ERAR_EOPEN: text = "Volume open error"; break;
    case ERAR_ECREATE: text = "File create error"; break;
    case ERAR_ECLOSE: text = "File close error"; break;
    case ERAR_EREAD: text = "Read error"; break;
    case ERAR_EWRITE: text = "Write error"; break;
    case ERAR_UNKNOWN: text = "Unknown error"; break;
    default: return;
    }
    fputs(text, stdout);
    fflush(stdout);
}

static RarHandle OpenArchive(RarSession *session, const char *archivePath, unsigned int mode)
{
    memset(&session->open, 0, sizeof session->open);
    session->open.ArcName = (char *)archivePath;
    session->open.OpenMode = mode;
    session->open.CmtBuf = session->comment;
    session->open.CmtBufSize = kCommentBufferSize;
    RarHandle archive = RAROpenArchiveEx(&session->open);
    return session->open.OpenResult == 0 ? archive : NULL;
}

static void PrepareHeader(RarSession *session)
{
    session->header.CmtBuf = session->comment;
    session->header.CmtBufSize = kCommentBufferSize;
}

// Skips the entry just read; a failure is reported and ends the walk.
static int SkipEntry(RarHandle archive, const char *archivePath)
{
    int result = RARProcessFile(archive, RAR_SKIP, NULL, NULL);
    if (result != 0) {
        ReportArchiveError(archivePath, "OutProcessFileError");
        PrintRarErrorText(result);
    }
    return result;
}

// Offers every header's name; returns the decision with the archive closed.
static CoverDecision ListPass(RarSession *session, const char *archivePath, CoverChoice *choice,
                              const CoverRules *rules)
{
    CoverChoiceStartWith(choice, rules);
    int32_t ordinal = -1;
    RarHandle archive = OpenArchive(session, archivePath, RAR_OM_LIST);
    if (!archive)
        return CoverNone;
    PrepareHeader(session);

    int headerResult;
    for (;;) {
        headerResult = RARReadHeaderEx(archive, &session->header);
        if (headerResult != 0)
            break;
        ordinal++;
        CoverChoiceOffer(choice, ordinal, session->header.FileName);
        if (session->header.CmtState == 1)
            ReportArchiveError(archivePath, "HeaderData.CmtState=1");
        if (SkipEntry(archive, archivePath) != 0)
            break;
    }
    if (headerResult == ERAR_BAD_DATA)
        ReportArchiveError(archivePath, "File header broken");

    CoverDecision decision = CoverChoiceVerdict(choice);
    RARCloseArchive(archive);
    return decision;
}

// The unpacked size the header declares. The library reports a size it does
// not know as a huge one, so an unknown size fails the ceiling too.
static uint64_t DeclaredSize(const struct RARHeaderDataEx *header)
{
    return ((uint64_t)header->UnpSizeHigh << 32) | header->UnpSize;
}

// Counts the cover's bytes as the library unpacks them and cancels the
// extraction at the block that would carry the file past the ceiling. Volumes
// and passwords that the library asks for are refused: there is nobody to
// ask, and a volume that is merely reported as opened lets the work go on.
static int UNRAR_CALL CoverCallback(unsigned int message, RarParam userData, RarParam p1,
                                    RarParam p2)
{
    (void)p1;
    switch (message) {
    case UCM_PROCESSDATA: {
        uint64_t *unpacked = (uint64_t *)userData;
        uint64_t block = p2 > 0 ? (uint64_t)p2 : 0;
        if (block > kCoverBytesCeiling - *unpacked)
            return -1;
        *unpacked += block;
        return 1;
    }
    case UCM_CHANGEVOLUME:
    case UCM_CHANGEVOLUMEW:
        return p2 == RAR_VOL_NOTIFY ? 1 : -1;
    default:
        return -1;
    }
}

// Walks again to the chosen ordinal and extracts it when the name still
// matches and its declared size is within the ceiling.
static void ExtractPass(RarSession *session, const char *archivePath, const char *tempPath,
                        const CoverChoice *choice)
{
    RarHandle archive = OpenArchive(session, archivePath, RAR_OM_EXTRACT);
    if (!archive)
        return;
    int32_t ordinal = -1;
    PrepareHeader(session);
    uint64_t unpacked = 0;
    RARSetCallback(archive, CoverCallback, (RarParam)&unpacked);

    while (RARReadHeaderEx(archive, &session->header) == 0) {
        ordinal++;
        if (ordinal == choice->ordinal) {
            if (CompareEntryNames(choice->name, session->header.FileName) == 0 &&
                DeclaredSize(&session->header) <= kCoverBytesCeiling)
                RARProcessFile(archive, RAR_EXTRACT, NULL, (char *)tempPath);
            break;
        }
        if (SkipEntry(archive, archivePath) != 0)
            break;
    }
    RARCloseArchive(archive);
}

CoverVerdict ExtractRarCover(const char *archivePath, const char *tempPath)
{
    return ExtractRarCoverWith(archivePath, tempPath, &kPluginCoverRules);
}

CoverVerdict ExtractRarCoverWith(const char *archivePath, const char *tempPath,
                                 const CoverRules *rules)
{
    RarSession session;
    memset(&session, 0, sizeof session);
    CoverChoice choice;

    switch (ListPass(&session, archivePath, &choice, rules)) {
    case CoverNone:
        return NoCover;
    case CoverUnsupported:
        return Unsupported;
    case CoverExtract:
        break;
    }
    ExtractPass(&session, archivePath, tempPath, &choice);
    return Extracted;
}
