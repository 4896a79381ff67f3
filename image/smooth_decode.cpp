// The dispatcher: the first bytes choose the decoder.
#include "image/smooth_decode.h"

#include <string.h>

namespace {

int IsAvifBrand(const unsigned char *brand)
{
    return memcmp(brand, "avif", 4) == 0 || memcmp(brand, "avis", 4) == 0;
}

// An ISO media file whose first box, its file type, names an AVIF brand as
// the major one or among the compatible ones that fit in `length`.
int IsAvif(const unsigned char *head, size_t length)
{
    if (length < 12 || memcmp(head + 4, "ftyp", 4) != 0)
        return 0;
    if (IsAvifBrand(head + 8))
        return 1;
    const uint32_t boxSize = (uint32_t)head[0] << 24 | (uint32_t)head[1] << 16 |
                             (uint32_t)head[2] << 8 | head[3];
    // Size 0 runs to the end of the file; the minor version sits at 12.
    const size_t end = boxSize == 0 || boxSize > length ? length : boxSize;
    for (size_t at = 16; at + 4 <= end; at += 4) {
        if (IsAvifBrand(head + at))
            return 1;
    }
    return 0;
}

}  // namespace

SmoothImageFormat SniffImageFormat(const unsigned char *head, size_t length)
{
    if (length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return SmoothJpeg;
    if (length >= 8 && memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0)
        return SmoothPng;
    if (length >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0))
        return SmoothGif;
    if (length >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WEBP", 4) == 0)
        return SmoothWebp;
    if (IsAvif(head, length))
        return SmoothAvif;
    // A bare JPEG XL codestream, or one in its container.
    if ((length >= 2 && head[0] == 0xFF && head[1] == 0x0A) ||
        (length >= 12 && memcmp(head, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0))
        return SmoothJxl;
    return SmoothUnknown;
}

int DecodeImageSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                      const Budgets *budgets, Picture *picture)
{
    memset(picture, 0, sizeof *picture);
    const unsigned char *head;
    const size_t length = ImageSourcePeek(source, &head, kSniffBytes);
    switch (SniffImageFormat(head, length)) {
    case SmoothJpeg:
        return DecodeJpegSmooth(source, boxWidth, boxHeight, kJpegSmoothOversample, budgets,
                                picture);
    case SmoothPng:
        return DecodePngSmooth(source, boxWidth, boxHeight, budgets, picture);
    case SmoothGif:
        return DecodeGifSmooth(source, boxWidth, boxHeight, budgets, picture);
    case SmoothWebp:
        return DecodeWebpSmooth(source, boxWidth, boxHeight, budgets, picture);
    case SmoothAvif:
        return DecodeAvifSmooth(source, boxWidth, boxHeight, budgets, picture);
    case SmoothJxl:
        return DecodeJxlSmooth(source, boxWidth, boxHeight, budgets, picture);
    case SmoothUnknown:
        break;
    }
    return 0;
}
