/*
 * Makes user-supplied names safe for one-line diagnostics and gives the user-facing reason for
 * each thumbnail outcome. PrintableName copies printable ASCII and well-formed UTF-8 unchanged.
 * Control bytes, backslashes, stray bytes and C1 controls go to AppendEscape one byte at a time.
 * Utf8Sequence decides how far a multibyte character reaches.
 */
#include "desktop/messages.h"

#include <stdio.h>

// Four bytes have named escapes; every other byte becomes \x and two lowercase hex digits, so ESC
// (0x1B) becomes \x1b.
static void AppendEscape(std::string *out, unsigned char byte)
{
    static const char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    case '\\': *out += "\\\\"; return;
    }
    *out += "\\x";
    *out += kHex[byte >> 4];
    *out += kHex[byte & 15];
}

// Length of the well-formed UTF-8 sequence at text, 0 if it is not one. Sets
// *code to its code point.
static size_t Utf8Sequence(const unsigned char *text, unsigned *code)
{
    static const struct {
        unsigned char first, last;  // range of the lead byte
        size_t length;
        unsigned mask, minimum;     // of the lead's bits; the least code point
    } kLeads[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80},
        {0xE0, 0xEF, 3, 0x0F, 0x800},
        {0xF0, 0xF4, 4, 0x07, 0x10000},
    };
    unsigned char lead = text[0];
    size_t length = 0;
    unsigned value = 0, minimum = 0;
    // The lead ranges do not overlap, so at most one row matches; C0, C1 and F5 to FF match none.
    for (const auto &kind : kLeads)
        if (lead >= kind.first && lead <= kind.last) {
            length = kind.length;
            value = lead & kind.mask;
            minimum = kind.minimum;
        }
    if (length == 0)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)  // also stops at the terminator
            return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates. E0 80 80 decodes to 0, which is
    // below 0x800, and ED A0 80 is U+D800; C3 A9 gives U+00E9 with length 2.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

std::string PrintableName(const char *name)
{
    std::string out;
    const unsigned char *at = (const unsigned char *)name;
    while (*at) {
        // The backslash itself is escaped, so every backslash in the output starts an escape.
        if (*at < 0x20 || *at == 0x7F || *at == '\\') {
            AppendEscape(&out, *at++);
        } else if (*at < 0x80) {
            out += (char)*at++;
        } else {
            unsigned code = 0;
            size_t length = Utf8Sequence(at, &code);
            // A bad sequence escapes only its first byte, and decoding resumes at the next byte.
            // C2 9B, the two-byte CSI, decodes to 0x9B and is written as \xc2\x9b.
            if (length == 0 || code <= 0x9F) {
                // C1 controls (a CSI among them) are escaped byte by byte.
                size_t bytes = length ? length : 1;
                for (size_t i = 0; i < bytes; i++)
                    AppendEscape(&out, *at++);
            } else {
                out.append((const char *)at, length);
                at += length;
            }
        }
    }
    return out;
}

void ReportFileProblem(const char *name, const char *text)
{
    // Only the name is escaped; text is printed as given.
    fprintf(stderr, "folioscope: %s: %s\n", PrintableName(name).c_str(), text);
}

const char *DescribeOutcome(ThumbnailOutcome outcome)
{
    switch (outcome) {
    case ThumbnailMade:
    case ThumbnailNoTempFile:
        return NULL;
    case ThumbnailNotArchive:
        return "not an archive we know";
    case ThumbnailArchiveUnreadable:
        return "its first bytes say archive, but it cannot be read as one (damaged or cut short)";
    case ThumbnailNoCover:
        return "no image inside";
    case ThumbnailCoverUnreadable:
        return "the cover could not be read from the archive (a read failed)";
    case ThumbnailCoverDamaged:
        return "the cover is damaged in the archive (its data or checksum is wrong)";
    case ThumbnailCoverLocked:
        return "the cover is encrypted (the archive needs a password)";
    case ThumbnailCoverNotWritten:
        return "the cover could not be written to the temporary folder (full or not writable? "
               "check TMPDIR)";
    case ThumbnailCoverTooLarge:
        return "the cover is larger than the 256 MiB a cover may take";
    case ThumbnailCoverMissing:
        return "the cover was not found again when the archive was read a second time";
    case ThumbnailErrorImageFailed:
        return "the cover is a PNG or GIF image and the error image could not be decoded";
    case ThumbnailUndecodable:
        return "the cover could not be decoded";
    case ThumbnailNoMemory:
        return "not enough memory for the thumbnail";
    case ThumbnailNoBitmap:
        return "the thumbnail's bitmap could not be made";
    case ThumbnailTooThin:
        // A decode one pixel wide or high halves to nothing.
        return "the cover is too thin to make a bitmap of at this size (try --single or a "
               "larger --size)";
    }
    // Reached only for a value outside the cases listed above.
    return "no thumbnail";
}
