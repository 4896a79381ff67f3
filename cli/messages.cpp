/*
 * Makes file names printable and words the messages of a run. PrintableName copies printable ASCII
 * and well-formed UTF-8 from U+00A0 upward unchanged and escapes every other byte, using
 * Utf8Sequence to judge bytes of 0x80 and above and AppendEscape to write escapes;
 * ReportFileProblem and DescribeOutcome build their messages on it.
 */
#include "cli/messages.h"

#include <stdio.h>

// Four bytes get a C-style escape; any other byte becomes \x and two lowercase hex digits, so 0x1B
// gives \x1b.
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
    // The lead ranges do not overlap, so at most one sets length; a lead of 0x80–0xC1 or 0xF5–0xFF
    // matches none and gives 0.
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
    // Overlong forms, values past U+10FFFF (reachable from lead 0xF4) and surrogates are refused.
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC, with length 3.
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
        if (*at < 0x20 || *at == 0x7F || *at == '\\') {
            AppendEscape(&out, *at++);
        } else if (*at < 0x80) {
            out += (char)*at++;
        } else {
            unsigned code = 0;
            size_t length = Utf8Sequence(at, &code);
            // A sequence whose code is at most 0x9F holds U+0080–U+009F. An ill-formed lead is
            // escaped alone and the next byte starts afresh, so C2 41 gives \xc2 then A.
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

const char *DescribeOutcome(PreviewOutcome outcome)
{
    switch (outcome) {
    // These two outcomes give NULL: callers get no text for them.
    case PreviewMade:
    case PreviewNoTempFile:
        return NULL;
    case PreviewNotArchive:
        return "not an archive we know (neither zip nor RAR)";
    case PreviewNoCover:
        return "no image inside";
    case PreviewErrorImageFailed:
        return "the cover is a PNG or GIF image and the error image could not be decoded";
    case PreviewUndecodable:
        return "the cover could not be decoded";
    case PreviewNoMemory:
        return "not enough memory for the thumbnail";
    case PreviewNoBitmap:
        return "the thumbnail's bitmap could not be made";
    case PreviewTooThin:
        // A decode one pixel wide or high halves to nothing.
        return "the cover is too thin to make a bitmap of at this size (try --single or a "
               "larger --size)";
    }
    // Reached only by a value outside the listed cases.
    return "no thumbnail";
}
