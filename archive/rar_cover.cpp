// RAR archives (CBR), through the RAR vendor's library (our stand-in over
// libarchive where the vendor's is missing): a list pass that reads every
// header and skips every entry, then an extract pass that walks again to the
// chosen header, checks its name and extracts it. Trouble the library meets
// is told to the session's reporter: a detail for a broken header, a failed
// skip or a comment state of 1, and the library's text for a failed skip's
// code.
//
// The vendor's library unpacks only into files; the cover's stream is read
// through libarchive where there is one (Linux), walking to the chosen
// header the same way.
#include <stdlib.h>
#include <string.h>

#include "archive/archive_module.h"
#include "archive/libarchive_cover.h"
#include "platform/unrar.h"

namespace {

enum { kCommentBufferSize = 16384 };

// The buffers and records of one pass; they are large, so they live on the
// heap, not on the host's stack.
struct RarSession {
    char comment[kCommentBufferSize];
    struct RAROpenArchiveDataEx open;
    struct RARHeaderDataEx header;
};

struct RarState {
    RarSession passes;
    LibArchiveCover stream;  // the stream, while the cover is read
};

RarState *StateOf(CoverSession *session)
{
    if (!session->state)
        session->state = calloc(1, sizeof(RarState));
    return static_cast<RarState *>(session->state);
}

RarSession *SessionOf(CoverSession *session)
{
    RarState *state = StateOf(session);
    return state ? &state->passes : NULL;
}

int RecogniseRar(const unsigned char *head, size_t length)
{
    return length >= 3 && head[0] == 'R' && head[1] == 'a' && head[2] == 'r';
}

RarHandle OpenArchive(RarSession *rar, const char *archivePath, unsigned int mode)
{
    memset(&rar->open, 0, sizeof rar->open);
    rar->open.ArcName = (char *)archivePath;
    rar->open.OpenMode = mode;
    rar->open.CmtBuf = rar->comment;
    rar->open.CmtBufSize = kCommentBufferSize;
    RarHandle archive = RAROpenArchiveEx(&rar->open);
    return rar->open.OpenResult == 0 ? archive : NULL;
}

void PrepareHeader(RarSession *rar)
{
    rar->header.CmtBuf = rar->comment;
    rar->header.CmtBufSize = kCommentBufferSize;
}

// Skips the entry just read; a failure is reported and ends the walk.
int SkipEntry(CoverSession *session, RarHandle archive)
{
    int result = RARProcessFile(archive, RAR_SKIP, NULL, NULL);
    if (result != 0) {
        CoverSessionReportError(session, "OutProcessFileError");
        CoverSessionLibraryText(session, result);
    }
    return result;
}

// Hands each block the library unpacks to the core, and cancels once the
// core takes no more.
int UNRAR_CALL HandOverBlock(unsigned int message, RarParam userData, RarParam p1, RarParam p2)
{
    if (message != UCM_PROCESSDATA)
        return -1;
    CoverSession *session = (CoverSession *)userData;
    return p2 > 0 && CoverSessionTake(session, (const void *)p1, (size_t)p2) ? 1 : -1;
}

// The entry just read, unpacked for the core (tested, not extracted) when it
// says it fits what the core takes; passed over otherwise. A failure is
// reported as a failed skip and ends the walk.
int HandOver(CoverSession *session, RarHandle archive, const struct RARHeaderDataEx *header)
{
    const uint64_t size = ((uint64_t)header->UnpSizeHigh << 32) | header->UnpSize;
    if (size > session->policy->budgets->comicInfoBytes)
        return SkipEntry(session, archive);
    RARSetCallback(archive, HandOverBlock, (RarParam)session);
    const int result = RARProcessFile(archive, RAR_TEST, NULL, NULL);
    RARSetCallback(archive, NULL, 0);
    if (result != 0) {
        CoverSessionReportError(session, "OutProcessFileError");
        CoverSessionLibraryText(session, result);
    }
    return result;
}

// The list pass. The entries it reaches before anything stops it are
// offered, the one whose skip failed included.
int ListRarEntries(CoverSession *session)
{
    RarSession *rar = SessionOf(session);
    if (!rar)
        return 0;
    RarHandle archive = OpenArchive(rar, session->archivePath, RAR_OM_LIST);
    if (!archive)
        return 0;
    PrepareHeader(rar);

    int32_t ordinal = -1;
    int headerResult;
    for (;;) {
        headerResult = RARReadHeaderEx(archive, &rar->header);
        if (headerResult != 0)
            break;
        ordinal++;
        const int wanted = CoverSessionOffer(session, ordinal, rar->header.FileName);
        if (rar->header.CmtState == 1)
            CoverSessionReportError(session, "HeaderData.CmtState=1");
        if ((wanted ? HandOver(session, archive, &rar->header) : SkipEntry(session, archive)) != 0)
            break;
    }
    if (headerResult == ERAR_BAD_DATA)
        CoverSessionReportError(session, "File header broken");
    RARCloseArchive(archive);
    return 1;
}

// The unpacked size the header declares. The library reports a size it does
// not know as a huge one, so an unknown size fails the ceiling too.
uint64_t DeclaredSize(const struct RARHeaderDataEx *header)
{
    return ((uint64_t)header->UnpSizeHigh << 32) | header->UnpSize;
}

CoverStatus StatusOfResult(int result)
{
    switch (result) {
    case ERAR_SUCCESS:
        return CoverComplete;
    case ERAR_EOPEN:
    case ERAR_EREAD:
        return CoverUnreadable;
    case ERAR_ECREATE:
    case ERAR_EWRITE:
    case ERAR_ECLOSE:
        return CoverNotWritten;
    case ERAR_MISSING_PASSWORD:
    case 24:  // ERAR_BAD_PASSWORD of later versions of the library
        return CoverLocked;
    default:
        return CoverDamaged;
    }
}

// What the extraction's callback saw.
struct Unpacking {
    uint64_t unpacked, ceiling;
    int cut;       // cancelled at the ceiling
    int password;  // the library asked for one
};

// Counts the cover's bytes as the library unpacks them and cancels the
// extraction at the block that would carry the file past the ceiling. Volumes
// and passwords that the library asks for are refused: there is nobody to
// ask, and a volume that is merely reported as opened lets the work go on.
int UNRAR_CALL CoverCallback(unsigned int message, RarParam userData, RarParam p1, RarParam p2)
{
    (void)p1;
    Unpacking *unpacking = (Unpacking *)userData;
    switch (message) {
    case UCM_PROCESSDATA: {
        uint64_t block = p2 > 0 ? (uint64_t)p2 : 0;
        if (block > unpacking->ceiling - unpacking->unpacked) {
            unpacking->cut = 1;
            return -1;
        }
        unpacking->unpacked += block;
        return 1;
    }
    case UCM_CHANGEVOLUME:
    case UCM_CHANGEVOLUMEW:
        return p2 == RAR_VOL_NOTIFY ? 1 : -1;
    case UCM_NEEDPASSWORD:
    case UCM_NEEDPASSWORDW:
        unpacking->password = 1;
        return -1;
    default:
        return -1;
    }
}

// The extract pass: walks again to the chosen ordinal and extracts it when
// the name still matches and its declared size is within the ceiling.
CoverStatus ExtractRarCover(CoverSession *session, const char *path)
{
    RarSession *rar = SessionOf(session);
    if (!rar)
        return CoverUnreadable;
    RarHandle archive = OpenArchive(rar, session->archivePath, RAR_OM_EXTRACT);
    if (!archive)
        return CoverUnreadable;
    int32_t ordinal = -1;
    PrepareHeader(rar);
    Unpacking unpacking = {0, session->policy->budgets->coverBytes, 0, 0};
    RARSetCallback(archive, CoverCallback, (RarParam)&unpacking);

    CoverStatus status = CoverMissing;
    while (RARReadHeaderEx(archive, &rar->header) == 0) {
        ordinal++;
        if (ordinal == session->choice.ordinal) {
            if (CompareEntryNames(session->choice.name, rar->header.FileName) != 0)
                break;
            if (DeclaredSize(&rar->header) > unpacking.ceiling) {
                status = CoverTooLarge;
                break;
            }
            const int result = RARProcessFile(archive, RAR_EXTRACT, NULL, (char *)path);
            status = unpacking.cut        ? CoverCut
                     : unpacking.password ? CoverLocked
                                          : StatusOfResult(result);
            break;
        }
        const int skipped = SkipEntry(session, archive);
        if (skipped != 0) {
            status = StatusOfResult(skipped);
            break;
        }
    }
    RARCloseArchive(archive);
    return status;
}

// The stream: the same walk to the chosen entry, through libarchive.
CoverStatus OpenRarCover(CoverSession *session)
{
    RarState *state = StateOf(session);
    return state ? OpenLibArchiveCover(session, &state->stream, kLibArchiveRar) : CoverUnreadable;
}

size_t ReadRarCover(CoverSession *session, void *buffer, size_t size, CoverStatus *failure)
{
    return ReadLibArchiveCover(&StateOf(session)->stream, buffer, size, failure);
}

// The passes close their own handles; only the stream keeps a reader open.
void CloseRarArchive(CoverSession *session)
{
    RarState *state = static_cast<RarState *>(session->state);
    if (!state)
        return;
    CloseLibArchiveCover(&state->stream);
    free(state);
    session->state = NULL;
}

}  // namespace

extern const ArchiveModule kRarModule = {
    ArchiveRar, RecogniseRar, ListRarEntries, ExtractRarCover, OpenRarCover, ReadRarCover,
    CloseRarArchive,
};
