/*
 * Wraps a pull function in a source with a small look-ahead buffer. Peek fills that buffer without
 * consuming it, and Read hands the buffered bytes out before calling the function again. Once the
 * function returns 0, the source is marked ended and the function is not called again.
 */
#include "image/image_source.h"

#include <string.h>

void ImageSourceStart(ImageSource *source, ImageReadFunction read, void *context)
{
    memset(source, 0, sizeof *source);
    source->read = read;
    source->context = context;
}

static size_t ReadFromFile(void *context, void *buffer, size_t size)
{
    return fread(buffer, 1, size, static_cast<FILE *>(context));
}

void ImageSourceFromFile(ImageSource *source, FILE *file)
{
    ImageSourceStart(source, ReadFromFile, file);
}

// Calls the function until `size` bytes arrived or it ends.
static size_t Fill(ImageSource *source, unsigned char *buffer, size_t size)
{
    size_t got = 0;
    while (got < size && !source->ended) {
        size_t n = source->read(source->context, buffer + got, size - got);
        if (n == 0)
            source->ended = 1;
        got += n;
    }
    return got;
}

size_t ImageSourceRead(ImageSource *source, void *buffer, size_t size)
{
    unsigned char *out = static_cast<unsigned char *>(buffer);
    // Peeked bytes not yet handed out. For example, after a peek of 8 and a read of 3, 5 remain.
    size_t ahead = source->aheadLength - source->aheadAt;
    if (ahead > size)
        ahead = size;
    memcpy(out, source->ahead + source->aheadAt, ahead);
    source->aheadAt += ahead;
    return ahead + Fill(source, out + ahead, size - ahead);
}

size_t ImageSourcePeek(ImageSource *source, const unsigned char **bytes, size_t want)
{
    if (want > kImageSourceLookAhead)
        want = kImageSourceLookAhead;
    // Bytes peeked earlier stay, so only the shortfall is fetched.
    if (source->aheadLength < want)
        source->aheadLength += Fill(source, source->ahead + source->aheadLength,
                                    want - source->aheadLength);
    *bytes = source->ahead;
    return source->aheadLength < want ? source->aheadLength : want;
}
