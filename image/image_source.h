// Where a decoder reads its file from: a pull function over any stream (an
// archive entry as it is inflated, a file, memory), with a few bytes of look
// ahead so that the dispatcher can tell the format before a decoder starts.
#ifndef FOLIOSCOPE_IMAGE_IMAGE_SOURCE_H
#define FOLIOSCOPE_IMAGE_IMAGE_SOURCE_H

#include <stddef.h>
#include <stdio.h>

// Up to `size` bytes into buffer: their count, 0 at the end of the data or
// on failure (the stream's owner knows which; a decoder only sees the end).
typedef size_t (*ImageReadFunction)(void *context, void *buffer, size_t size);

enum { kImageSourceLookAhead = 64 };

typedef struct ImageSource {
    ImageReadFunction read;
    void *context;
    unsigned char ahead[kImageSourceLookAhead];  // read ahead, handed out first
    size_t aheadLength, aheadAt;
    int ended;                                   // the function returned 0
} ImageSource;

void ImageSourceStart(ImageSource *source, ImageReadFunction read, void *context);

// A source over an open stream, which stays the caller's.
void ImageSourceFromFile(ImageSource *source, FILE *file);

// Up to `size` bytes: fewer only at the end of the data.
size_t ImageSourceRead(ImageSource *source, void *buffer, size_t size);

// The first bytes without consuming them: up to `want` (at most
// kImageSourceLookAhead) of them, fewer when the data is shorter. Only
// before anything has been read.
size_t ImageSourcePeek(ImageSource *source, const unsigned char **bytes, size_t want);

#endif
