#include "archive/zip_cover.h"

#include "platform/budgets.h"
#include "zip/zip_reader.h"

CoverVerdict ExtractZipCover(const char *archivePath, const char *tempPath)
{
    return ExtractZipCoverWith(archivePath, tempPath, &kPluginCoverRules);
}

CoverVerdict ExtractZipCoverWith(const char *archivePath, const char *tempPath,
                                 const CoverRules *rules)
{
    ZipReaderHandle archive = ZipReaderOpenPath(archivePath, NULL);

    // The reader clears the summary before it looks at the handle, so a
    // failed open reads as an empty archive.
    ZipEntryInfo entry;
    ZipReaderGetEntry(archive, -1, &entry);
    int32_t count = entry.index;
    if (count == 0) {
        if (archive)
            ZipReaderClose(archive);
        return NoCover;
    }

    CoverChoice choice;
    CoverChoiceStartWith(&choice, rules);
    for (int32_t i = 0; i < count; i++) {
        ZipReaderGetEntry(archive, i, &entry);
        CoverChoiceOffer(&choice, i, entry.name);
    }

    CoverVerdict verdict = NoCover;
    switch (CoverChoiceVerdict(&choice)) {
    case CoverNone:
        verdict = NoCover;
        break;
    case CoverUnsupported:
        verdict = Unsupported;
        break;
    case CoverExtract:
        // A cover past the ceiling is cut there: what was written is decoded
        // as it is, so a real page in front of a flood of bytes still shows.
        ZipReaderSetExtractLimit(archive, kCoverBytesCeiling);
        ZipReaderExtractToPath(archive, choice.ordinal, tempPath);
        verdict = Extracted;
        break;
    }
    ZipReaderClose(archive);
    return verdict;
}
