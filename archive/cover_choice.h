// Cover selection: which entry of an archive is its cover. Pure functions
// over entry names; nothing here touches a file.
#ifndef FOLIOSCOPE_ARCHIVE_COVER_CHOICE_H
#define FOLIOSCOPE_ARCHIVE_COVER_CHOICE_H

#include <stdint.h>

// Webp, Avif and Jxl only where the rules count those pages (ClassifyPageName).
enum ImageKind { NotImage = 0, Jpeg = 1, Png = 2, Gif = 3, Webp = 4, Avif = 5, Jxl = 6 };

// The bit of an ImageKind in CoverRules.morePages.
#define IMAGE_KIND_BIT(kind) (1u << (kind))

// What a cover search answers: no page at all; the chosen page's bytes were
// asked for (whether they arrived is told apart, see archive/cover.h); or the
// chosen page is of a kind the rules do not hand out.
enum CoverVerdict { NoCover = 0, Extracted = 1, Unsupported = 2 };

// The kinds of archive, by their first bytes.
enum ArchiveKind { ArchiveNone = 0, ArchiveZip = 1, ArchiveRar = 2, Archive7z = 3, ArchiveTar = 4 };

// The bit of an ArchiveKind in CoverRules.archiveKinds.
#define ARCHIVE_KIND_BIT(kind) (1u << (kind))

// -1, 0 or +1: the entry-name collation ('/', '\', ' ', '.', '_', end of
// name, bytes 0x80-0xFF, then the rest with a-z folded to A-Z).
int CompareEntryNames(const char *first, const char *second);

// The kind that a name's last four characters announce.
ImageKind ClassifyImageName(const char *name);

// Which archives are read, which names count as pages and which covers are
// handed out. The plugin's rules: zip and RAR archives; JPEG, PNG and GIF
// names are pages, and only a JPEG cover is extracted (a PNG or GIF cover is
// Unsupported). The desktop thumbnailer also reads 7z and tar archives,
// decodes the other covers itself, counts WebP, AVIF and JPEG XL pages too,
// and takes the front cover a root ComicInfo.xml names.
typedef struct CoverRules {
    unsigned archiveKinds;  // ARCHIVE_KIND_BIT of each kind read
    int extractAnyImage;    // a cover of any kind is extracted, not Unsupported
    unsigned morePages;     // IMAGE_KIND_BIT of Webp (".webp"), Avif (".avif") and Jxl
                            // (".jxl") for those names to count as pages
    int comicInfo;          // a root ComicInfo.xml's front cover is the cover
} CoverRules;

extern const CoverRules kPluginCoverRules;
extern const CoverRules kDesktopCoverRules;

// ClassifyImageName, and Webp, Avif or Jxl for a name with that suffix when
// the rules count those pages.
ImageKind ClassifyPageName(const char *name, const CoverRules *rules);

// The running state of one selection: entries are offered in archive order.
typedef struct CoverChoice {
    int32_t ordinal;  // -1 while nothing is chosen
    char name[1024];  // the chosen name, whole (RAR names reach 1023 bytes)
    const CoverRules *rules;
} CoverChoice;

enum CoverDecision { CoverNone = 0, CoverUnsupported = 1, CoverExtract = 2 };

// Starts a selection under the plugin's rules, or under the rules given.
void CoverChoiceStart(CoverChoice *choice);
void CoverChoiceStartWith(CoverChoice *choice, const CoverRules *rules);
// Takes the entry when its name is an image that sorts before the choice so
// far; of equal names the first offered stays. Mac metadata entries (a
// "__MACOSX" path component, or a last component starting with "._") are
// passed over: they are not images whatever their suffix.
void CoverChoiceOffer(CoverChoice *choice, int32_t ordinal, const char *name);
// 1 when the rules count the name as a page (Mac metadata never is).
int IsPageName(const char *name, const CoverRules *rules);
// Makes the entry the choice, whatever the collation says.
void CoverChoiceTake(CoverChoice *choice, int32_t ordinal, const char *name);
CoverDecision CoverChoiceVerdict(const CoverChoice *choice);

#endif
