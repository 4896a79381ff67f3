// Tar archives (CBT), through libarchive: POSIX ustar, GNU and pax, and the
// old tars before them. Every entry is passed over without unpacking, so
// the walk costs a seek per entry.
#include <string.h>

#include "archive/archive_module.h"
#include "archive/libarchive_cover.h"

namespace {

enum { kTarBlock = 512, kChecksumAt = 148, kChecksumLength = 8, kModeAt = 100, kModeLength = 8,
       kTypeAt = 156, kMagicAt = 257 };

int IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// A numeric field as tars write it: optional leading spaces, octal digits,
// then NULs or spaces to its end. -1 when it is not one, or holds no digit.
long OctalField(const unsigned char *field, size_t length)
{
    size_t at = 0;
    while (at < length && field[at] == ' ')
        at++;
    long value = 0;
    size_t digits = 0;
    for (; at < length && IsOctal(field[at]); at++, digits++)
        value = value * 8 + (field[at] - '0');
    for (; at < length; at++)
        if (field[at] != ' ' && field[at] != '\0')
            return -1;
    return digits > 0 ? value : -1;
}

// A header without the ustar magic, as the tars before POSIX wrote them:
// its checksum must hold, over all 512 bytes with the checksum field counted
// as spaces, summed unsigned or, as some old tars did, signed. Random bytes
// rarely make an octal field, let alone the right sum; a plausible name, mode
// and type are asked for as well.
int IsOldTarHeader(const unsigned char *head)
{
    const long stored = OctalField(head + kChecksumAt, kChecksumLength);
    if (stored < 0)
        return 0;
    long unsignedSum = 0, signedSum = 0;
    for (size_t i = 0; i < kTarBlock; i++) {
        const int inField = i >= kChecksumAt && i < kChecksumAt + kChecksumLength;
        const unsigned char c = inField ? ' ' : head[i];
        unsignedSum += c;
        signedSum += static_cast<signed char>(c);
    }
    if (stored != unsignedSum && stored != signedSum)
        return 0;
    // A name that starts at once and has no control characters.
    if (head[0] == '\0')
        return 0;
    for (size_t i = 0; i < 100 && head[i]; i++)
        if (head[i] < 0x20 || head[i] == 0x7F)
            return 0;
    if (OctalField(head + kModeAt, kModeLength) < 0)
        return 0;
    const unsigned char type = head[kTypeAt];
    return type == '\0' || IsOctal(type);
}

int RecogniseTar(const unsigned char *head, size_t length)
{
    if (length < kTarBlock)
        return 0;
    // "ustar\0" and the version, or GNU's "ustar  \0".
    if (memcmp(head + kMagicAt, "ustar", 6) == 0 || memcmp(head + kMagicAt, "ustar  ", 8) == 0)
        return 1;
    return IsOldTarHeader(head);
}

int WalkTar(CoverSession *session) { return WalkLibArchiveModule(session, kLibArchiveTar); }
CoverStatus OpenTar(CoverSession *session) { return OpenLibArchiveModule(session, kLibArchiveTar); }

}  // namespace

extern const ArchiveModule kTarModule = {
    ArchiveTar, RecogniseTar, WalkTar, NULL, OpenTar, ReadLibArchiveModule, CloseLibArchiveModule,
};
