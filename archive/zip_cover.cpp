// Zip archives (CBZ), through our zip reader: the names in central-directory
// order, the chosen entry extracted by its index or read piece by piece.
#include <stdlib.h>

#include "archive/archive_module.h"
#include "zip/zip_reader.h"

namespace {

struct ZipState {
    ZipReaderHandle archive;
    CoverStatus pending;  // what the last read left to tell
    int ended;
};

ZipState *StateOf(CoverSession *session)
{
    return static_cast<ZipState *>(session->state);
}

int RecogniseZip(const unsigned char *head, size_t length)
{
    return length >= 2 && head[0] == 'P' && head[1] == 'K';
}

// The bytes of entry i, for as long as the core takes them; damaged or cut
// short, what came is all there is.
void HandOver(CoverSession *session, ZipReaderHandle archive, int32_t index)
{
    unsigned char block[16384];
    uint32_t got = 0;
    ZipResult result;
    do {
        result = ZipReaderReadEntryData(archive, index, block, sizeof block, &got);
    } while (got > 0 && CoverSessionTake(session, block, got) && result == ZIP_MORE_DATA);
    // An entry left open here is closed by the next record read.
}

// Every entry is offered once, in index order; one that cannot be read
// counts as an empty name, which is no page.
int ListZipEntries(CoverSession *session)
{
    ZipReaderHandle archive = ZipReaderOpenPath(session->archivePath, NULL);
    if (!archive)
        return 0;
    ZipState *state = static_cast<ZipState *>(calloc(1, sizeof *state));
    if (!state) {
        ZipReaderClose(archive);
        return 0;
    }
    state->archive = archive;
    session->state = state;
    ZipEntryInfo entry;
    ZipReaderGetEntry(archive, -1, &entry);
    const int32_t count = entry.index;
    for (int32_t i = 0; i < count; i++) {
        ZipReaderGetEntry(archive, i, &entry);
        if (CoverSessionOffer(session, i, entry.name))
            HandOver(session, archive, i);
    }
    return 1;
}

CoverStatus StatusOf(ZipResult result)
{
    switch (result) {
    case ZIP_OK:
        return CoverComplete;
    case ZIP_MORE_DATA:
        return CoverCut;
    case ZIP_ERR_FILE_OPEN:
    case ZIP_ERR_WRITE:
        return CoverNotWritten;
    case ZIP_ERR_PASSWORD:
        return CoverLocked;
    case ZIP_ERR_READ:
        return CoverUnreadable;
    default:
        return CoverDamaged;
    }
}

// An entry of no bytes is complete, not damaged: there is nothing to decode.
int IsEmptyEntry(ZipReaderHandle archive, int32_t index)
{
    ZipEntryInfo entry;
    return ZipReaderGetEntry(archive, index, &entry) == ZIP_OK && entry.uncompressedSize == 0;
}

// A cover past the ceiling is cut there: what was written stands, so a real
// page in front of a flood of bytes still shows.
CoverStatus ExtractZipCover(CoverSession *session, const char *path)
{
    ZipReaderHandle archive = StateOf(session)->archive;
    const int32_t index = session->choice.ordinal;
    ZipReaderSetExtractLimit(archive, session->policy->budgets->coverBytes);
    const ZipResult result = ZipReaderExtractToPath(archive, index, path);
    if (result == ZIP_ERR_FLATION && IsEmptyEntry(archive, index))
        return CoverComplete;
    return StatusOf(result);
}

CoverStatus OpenZipCover(CoverSession *session)
{
    ZipState *state = StateOf(session);
    state->pending = CoverComplete;
    state->ended = IsEmptyEntry(state->archive, session->choice.ordinal);
    return CoverComplete;
}

size_t ReadZipCover(CoverSession *session, void *buffer, size_t size, CoverStatus *failure)
{
    ZipState *state = StateOf(session);
    if (state->ended) {
        *failure = state->pending;
        return 0;
    }
    if (size > 0x7FFFFFFF)
        size = 0x7FFFFFFF;
    uint32_t delivered = 0;
    const ZipResult result = ZipReaderReadEntryData(state->archive, session->choice.ordinal,
                                                    buffer, (uint32_t)size, &delivered);
    if (result != ZIP_MORE_DATA) {
        // The end, intact or not; what came with it is handed out first.
        state->ended = 1;
        state->pending = StatusOf(result);
    }
    if (delivered == 0)
        *failure = state->pending;
    return delivered;
}

void CloseZipArchive(CoverSession *session)
{
    ZipState *state = StateOf(session);
    if (!state)
        return;
    ZipReaderClose(state->archive);
    free(state);
    session->state = NULL;
}

}  // namespace

extern const ArchiveModule kZipModule = {
    ArchiveZip, RecogniseZip, ListZipEntries, ExtractZipCover, OpenZipCover, ReadZipCover,
    CloseZipArchive,
};
