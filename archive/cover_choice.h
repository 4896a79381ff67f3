// Cover selection: which entry of an archive is its cover. Pure functions
// over entry names; nothing here touches a file.
#ifndef FOLIOSCOPE_ARCHIVE_COVER_CHOICE_H
#define FOLIOSCOPE_ARCHIVE_COVER_CHOICE_H

#include <stdint.h>

enum ImageKind { NotImage = 0, Jpeg = 1, Png = 2, Gif = 3 };

// What an extractor answers.
enum CoverVerdict { NoCover = 0, Extracted = 1, Unsupported = 2 };

// -1, 0 or +1: the entry-name collation ('/', '\', ' ', '.', '_', end of
// name, bytes 0x80-0xFF, then the rest with a-z folded to A-Z).
int CompareEntryNames(const char *first, const char *second);

// The kind that a name's last four characters announce.
ImageKind ClassifyImageName(const char *name);

// The running state of one selection: entries are offered in archive order.
typedef struct CoverChoice {
    int32_t ordinal;  // -1 while nothing is chosen
    char name[1024];  // the chosen name, whole (RAR names reach 1023 bytes)
} CoverChoice;

enum CoverDecision { CoverNone = 0, CoverUnsupported = 1, CoverExtract = 2 };

void CoverChoiceStart(CoverChoice *choice);
// Takes the entry when its name is an image that sorts before the choice so
// far; of equal names the first offered stays. Mac metadata entries (a
// "__MACOSX" path component, or a last component starting with "._") are
// passed over: they are not images whatever their suffix.
void CoverChoiceOffer(CoverChoice *choice, int32_t ordinal, const char *name);
CoverDecision CoverChoiceVerdict(const CoverChoice *choice);

#endif
