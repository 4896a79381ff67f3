/*
 * Picks an archive's cover from entry names alone. Each name offered in archive order is
 * classified by its suffix under a CoverRules, Mac metadata is dropped, and the page name that
 * sorts first under CompareEntryNames is kept in a CoverChoice. CoverChoiceStartWith must run
 * before any offer, because it sets the empty ordinal and the rules that later steps read.
 * CoverChoiceVerdict then turns the kept name into none, extract or unsupported.
 */
#include "archive/cover_choice.h"

#include <string.h>

// The five separators, in the order in which they sort before everything else.
static const char kSeparators[] = "/\\ ._";

// Signed so that bytes 0x80-0xFF come out negative and sort before every ASCII character in
// CompareEntryNames.
static signed char FoldCharacter(char c)
{
    if (c >= 'a' && c <= 'z')
        c = (char)(c - ('a' - 'A'));
    return (signed char)c;
}

int CompareEntryNames(const char *first, const char *second)
{
    for (;;) {
        signed char a = FoldCharacter(*first++);
        signed char b = FoldCharacter(*second++);
        // Names share long prefixes ("Comic/page00"): equal characters
        // decide nothing, separators or not.
        if (a == b) {
            if (a == 0)
                return 0;
            continue;
        }
        // A separator beats any other character, and of two separators the one earlier in
        // kSeparators wins: "a/b" sorts before "a.b", and "page.jpg" before "page1.jpg".
        for (const char *separator = kSeparators; *separator; separator++) {
            int aIs = a == *separator, bIs = b == *separator;
            if (aIs != bIs)
                return aIs ? -1 : 1;
        }
        // End of name comes after the separators but before everything else, so "page" sorts
        // before "page1".
        if (a == 0)
            return b == 0 ? 0 : -1;
        if (b == 0)
            return 1;
        if (a != b)
            return a < b ? -1 : 1;
    }
}

ImageKind ClassifyImageName(const char *name)
{
    size_t length = strlen(name);
    if (length < 4)
        return NotImage;
    const char *suffix = name + length - 4;
    // The collation folds case, so "COVER.JPG" matches ".jpg"; the four-character "jpeg" suffix
    // lets "cover.jpeg" through.
    if (CompareEntryNames(suffix, ".jpg") == 0 || CompareEntryNames(suffix, "jpeg") == 0)
        return Jpeg;
    if (CompareEntryNames(suffix, ".png") == 0)
        return Png;
    if (CompareEntryNames(suffix, ".gif") == 0)
        return Gif;
    return NotImage;
}

const CoverRules kPluginCoverRules = {ARCHIVE_KIND_BIT(ArchiveZip) | ARCHIVE_KIND_BIT(ArchiveRar), 0, 0,
                                      0};
const CoverRules kDesktopCoverRules = {ARCHIVE_KIND_BIT(ArchiveZip) | ARCHIVE_KIND_BIT(ArchiveRar) |
                                           ARCHIVE_KIND_BIT(Archive7z) | ARCHIVE_KIND_BIT(ArchiveTar),
                                       1, IMAGE_KIND_BIT(Webp) | IMAGE_KIND_BIT(Avif) | IMAGE_KIND_BIT(Jxl),
                                       1};

ImageKind ClassifyPageName(const char *name, const CoverRules *rules)
{
    ImageKind kind = ClassifyImageName(name);
    // The longer suffixes are tried only when a rule bit asks for them, so under the plugin's
    // rules "a.webp" is NotImage.
    if (kind != NotImage || !rules->morePages)
        return kind;
    static const struct {
        const char *suffix;
        ImageKind kind;
    } kRuledSuffixes[] = {{".webp", Webp}, {".avif", Avif}, {".jxl", Jxl}};
    const size_t length = strlen(name);
    for (const auto &ruled : kRuledSuffixes) {
        const size_t suffixLength = strlen(ruled.suffix);
        if ((rules->morePages & IMAGE_KIND_BIT(ruled.kind)) && length >= suffixLength &&
            CompareEntryNames(name + length - suffixLength, ruled.suffix) == 0)
            return ruled.kind;
    }
    return NotImage;
}

// AppleDouble metadata that a Mac adds when it zips a folder: "__MACOSX/..."
// folders and "._name" companions. They carry image suffixes but hold no
// image, and '_' sorts before letters and digits, so they would win the choice.
static int IsMacMetadataName(const char *name)
{
    const char *component = name;
    for (const char *p = name;; p++) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            size_t length = (size_t)(p - component);
            // The folder name is matched byte for byte, case included, in any component; the "._"
            // prefix is checked only in the last component.
            if (length == 8 && memcmp(component, "__MACOSX", 8) == 0)
                return 1;
            if (*p == '\0')
                return component[0] == '.' && component[1] == '_';
            component = p + 1;
        }
    }
}

void CoverChoiceStart(CoverChoice *choice)
{
    CoverChoiceStartWith(choice, &kPluginCoverRules);
}

void CoverChoiceStartWith(CoverChoice *choice, const CoverRules *rules)
{
    choice->ordinal = -1;
    choice->name[0] = '\0';
    choice->rules = rules;
}

int IsPageName(const char *name, const CoverRules *rules)
{
    return ClassifyPageName(name, rules) != NotImage && !IsMacMetadataName(name);
}

void CoverChoiceOffer(CoverChoice *choice, int32_t ordinal, const char *name)
{
    if (!IsPageName(name, choice->rules))
        return;
    // A result of 1 means the new name sorts strictly first; an equal name returns 0, so the
    // earlier entry stays.
    if (choice->ordinal != -1 && CompareEntryNames(choice->name, name) != 1)
        return;
    CoverChoiceTake(choice, ordinal, name);
}

void CoverChoiceTake(CoverChoice *choice, int32_t ordinal, const char *name)
{
    choice->ordinal = ordinal;
    // Library names reach 1023 bytes and fit whole; anything longer is cut.
    size_t length = strlen(name);
    // A 1500-byte name keeps its first 1023 bytes, leaving room for the terminator.
    if (length >= sizeof choice->name)
        length = sizeof choice->name - 1;
    memcpy(choice->name, name, length);
    choice->name[length] = '\0';
}

CoverDecision CoverChoiceVerdict(const CoverChoice *choice)
{
    if (choice->ordinal == -1)
        return CoverNone;
    ImageKind kind = ClassifyPageName(choice->name, choice->rules);
    // The name is classified again under the same rules, so a kept "cover.png" is Unsupported
    // under the plugin's rules and extracted under the desktop's.
    if (kind != Jpeg && !choice->rules->extractAnyImage)
        return CoverUnsupported;
    return CoverExtract;
}
