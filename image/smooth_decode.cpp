// The dispatcher: the first bytes choose the decoder.
#include "image/smooth_decode.h"

#include <string.h>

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
    return SmoothUnknown;
}

int DecodeImageSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                      const Budgets *budgets, Picture *picture)
{
    memset(picture, 0, sizeof *picture);
    const unsigned char *head;
    const size_t length = ImageSourcePeek(source, &head, 12);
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
    case SmoothUnknown:
        break;
    }
    return 0;
}
