// An AVIF picture through libavif and its AV1 decoder: the primary image
// (which an image sequence carries too, as its first frame; a sequence
// without one is read from its track), converted to RGB a band of rows at a
// time, composed over white and area-averaged into the box.
//
// libavif asks for the file by offset. It is pulled from the source as far
// as each request reaches and kept: the boxes that describe the image come
// before the coded picture, so the picture's size is checked against the
// budgets before the picture is read, and the file may then take what the
// decode leaves of the memory budget.
#include <avif/avif.h>
#include <stdint.h>
#include <string.h>

#include <new>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"
#include "platform/shared_library.h"

namespace {

// libavif's calls, through a table: the library and its AV1 decoders are
// loaded at the first AVIF cover, not at every start of the command.
#define AVIF_CALLS(X) X(avifDecoderCreate) X(avifDecoderDestroy) X(avifDecoderNextImage) X(avifDecoderParse) X(avifDecoderSetIO) X(avifDecoderSetSource) X(avifImageCreateEmpty) X(avifImageDestroy) X(avifImageSetViewRect) X(avifImageYUVToRGB) X(avifRGBImageSetDefaults)

struct AvifCalls {
    AVIF_CALLS(FOLIOSCOPE_SHARED_CALL_FIELD)
};

// The calls, or null when the library cannot be loaded.
const AvifCalls *Avif()
{
    static AvifCalls table;
    static const bool loaded = [] {
        void *library = OpenSharedLibrary(FOLIOSCOPE_AVIF_SONAME);
        AvifCalls *calls = &table;
        if (!library)
            return false;
        AVIF_CALLS(FOLIOSCOPE_SHARED_CALL_FIND)
        return true;
    }();
    return loaded ? &table : nullptr;
}

// Rows converted at a time, and rows converted past each end of a band: a
// subsampled chroma row is upsampled together with its neighbours, which a
// view cut at the band's edge would not see, so the edge rows come out of
// views that reach past them (kept even for 4:2:0).
const uint32_t kBandRows = 64;
const uint32_t kBandMargin = 2;

// Frames a sequence read from its track may list: libavif makes an entry of
// each before decoding any. Past this the file is refused.
const uint32_t kTrackFrameLimit = 1u << 16;
// What libavif holds per listed frame, with its arrays' growth (about 90
// bytes measured).
const uint64_t kBytesPerListedFrame = 128;

// The file as libavif reads it.
struct SourceFile {
    ImageSource *source = nullptr;
    unsigned char *data = nullptr;
    size_t size = 0, capacity = 0;
    size_t limit = 0;  // bytes the file may hold in memory
    bool ended = false;
    ~SourceFile() { delete[] data; }
};

// Reads on until the file holds `want` bytes, one byte past its limit (which
// tells a file that does not fit), or the data ends; 0 when memory runs out.
int Fill(SourceFile *file, uint64_t want)
{
    if (want > (uint64_t)file->limit + 1)
        want = (uint64_t)file->limit + 1;
    while (file->size < want && !file->ended) {
        if (file->size == file->capacity) {
            // Doubling, so that many small requests do not copy the file over
            // and over.
            uint64_t capacity = file->capacity < 32768 ? 65536 : (uint64_t)file->capacity * 2;
            if (capacity < want)
                capacity = want;
            if (capacity > (uint64_t)file->limit + 1)
                capacity = (uint64_t)file->limit + 1;
            unsigned char *grown = new (std::nothrow) unsigned char[capacity];
            if (!grown)
                return 0;
            if (file->size)
                memcpy(grown, file->data, file->size);
            delete[] file->data;
            file->data = grown;
            file->capacity = (size_t)capacity;
        }
        const size_t got = ImageSourceRead(file->source, file->data + file->size,
                                           file->capacity - file->size);
        file->size += got;
        file->ended = got == 0;
    }
    return 1;
}

avifResult ReadAt(avifIO *io, uint32_t readFlags, uint64_t offset, size_t size, avifROData *out)
{
    SourceFile *file = static_cast<SourceFile *>(io->data);
    if (readFlags != 0 || offset > UINT64_MAX - size || !Fill(file, offset + size) ||
        file->size > file->limit || offset > file->size)
        return AVIF_RESULT_IO_ERROR;
    out->data = file->data + offset;
    out->size = size < file->size - offset ? size : file->size - offset;
    return AVIF_RESULT_OK;
}

// Bytes of the picture's planes as the AV1 decoder holds them.
uint64_t PlaneBytes(const avifImage *image, bool alpha)
{
    // Samples per four pixels: the brightness, its chroma, the alpha.
    uint64_t quarters = 4;
    switch (image->yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444: quarters += 8; break;
    case AVIF_PIXEL_FORMAT_YUV422: quarters += 4; break;
    case AVIF_PIXEL_FORMAT_YUV420: quarters += 2; break;
    default: break;
    }
    if (alpha)
        quarters += 4;
    const uint64_t sampleBytes = image->depth > 8 ? 2 : 1;
    return ((uint64_t)image->width * image->height * quarters + 3) / 4 * sampleBytes;
}

// The decoded picture's rows, band by band, into the output.
int AddRows(const avifImage *image, SmoothOutput *output)
{
    const AvifCalls *lib = Avif();
    const uint32_t w = image->width, h = image->height;
    const bool alpha = image->alphaPlane != nullptr;
    const size_t pixelBytes = alpha ? 4 : 3;
    unsigned char *band = new (std::nothrow) unsigned char[(size_t)w * pixelBytes *
                                                           (kBandRows + 2 * kBandMargin)];
    avifImage *view = lib->avifImageCreateEmpty();
    int done = band && view;
    for (uint32_t y = 0; done && y < h; y += kBandRows) {
        const uint32_t end = h - y < kBandRows ? h : y + kBandRows;
        const uint32_t top = y < kBandMargin ? 0 : y - kBandMargin;
        const uint32_t bottom = h - end < kBandMargin ? h : end + kBandMargin;
        const avifCropRect rect = {0, top, w, bottom - top};
        avifRGBImage rgb;
        memset(&rgb, 0, sizeof rgb);
        done = lib->avifImageSetViewRect(view, image, &rect) == AVIF_RESULT_OK;
        if (done) {
            lib->avifRGBImageSetDefaults(&rgb, view);
            rgb.depth = 8;
            rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
            rgb.pixels = band;
            rgb.rowBytes = (uint32_t)(w * pixelBytes);
            done = lib->avifImageYUVToRGB(view, &rgb) == AVIF_RESULT_OK;
        }
        for (uint32_t row = y; done && row < end; row++) {
            const unsigned char *pixels = band + (size_t)(row - top) * rgb.rowBytes;
            if (alpha) {
                RgbaOverWhite(pixels, w, output->row);
                pixels = output->row;
            }
            AreaScalerAddRow(&output->scaler, pixels);
        }
    }
    if (view)
        lib->avifImageDestroy(view);
    delete[] band;
    return done;
}

}  // namespace

int DecodeAvifSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     const Budgets *budgets, Picture *picture)
{
    const AvifCalls *lib = Avif();
    if (!lib)
        return 0;
    // Until the picture's size is known, the file and libavif's copies of
    // what it reads share the memory budget.
    SourceFile file;
    file.source = source;
    file.limit = (size_t)(budgets->decodeMemory / 2 < SIZE_MAX - 1 ? budgets->decodeMemory / 2
                                                                  : SIZE_MAX - 1);
    avifIO io;
    memset(&io, 0, sizeof io);
    io.read = ReadAt;
    io.sizeHint = file.limit;
    io.persistent = AVIF_FALSE;  // the buffer moves as it grows
    io.data = &file;

    avifDecoder *decoder = lib->avifDecoderCreate();
    if (!decoder)
        return 0;
    // dav1d, whose own frame size limit takes imageSizeLimit; one thread, as
    // the desktop runs a worker per core.
    decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    decoder->maxThreads = 1;
    decoder->imageSizeLimit = (uint32_t)(budgets->decodePixels < UINT32_MAX ? budgets->decodePixels
                                                                            : UINT32_MAX);
    decoder->imageCountLimit = kTrackFrameLimit;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    lib->avifDecoderSetIO(decoder, &io);
    uint64_t listedFrames = 0;
    lib->avifDecoderSetSource(decoder, AVIF_DECODER_SOURCE_PRIMARY_ITEM);
    avifResult result = lib->avifDecoderParse(decoder);
    if (result != AVIF_RESULT_OK) {
        lib->avifDecoderSetSource(decoder, AVIF_DECODER_SOURCE_TRACKS);
        result = lib->avifDecoderParse(decoder);
        listedFrames = kTrackFrameLimit;
    }

    int done = 0;
    const avifImage *image = result == AVIF_RESULT_OK ? decoder->image : nullptr;
    const uint64_t pixels = image ? (uint64_t)image->width * image->height : 0;
    if (pixels != 0 && pixels <= budgets->decodePixels) {
        // The AV1 decoder's picture, and as much again: libavif's own copy
        // when the picture is coded as a grid of tiles, and the decoder's
        // state besides its planes. Then a band, and the file twice: ours
        // and libavif's copy of the coded picture.
        const uint64_t decodeBytes = 2 * PlaneBytes(image, decoder->alphaPresent) +
                                     (uint64_t)image->width * 4 * (kBandRows + 2 * kBandMargin) +
                                     listedFrames * kBytesPerListedFrame;
        const uint64_t fileLimit = decodeBytes < budgets->decodeMemory
                                       ? (budgets->decodeMemory - decodeBytes) / 2
                                       : 0;
        if (file.capacity <= fileLimit) {
            file.limit = (size_t)(fileLimit < file.limit ? fileLimit : file.limit);
            // A coded picture larger than the boxes said is refused by dav1d.
            decoder->imageSizeLimit = (uint32_t)pixels;
            result = lib->avifDecoderNextImage(decoder);
            image = result == AVIF_RESULT_OK ? decoder->image : nullptr;
            SmoothOutput output;
            done = image && image->yuvPlanes[0] &&
                   (uint64_t)image->width * image->height <= pixels &&
                   SmoothFit(&output, image->width, image->height, boxWidth, boxHeight, budgets) &&
                   SmoothStart(&output, PlainAxis(image->width, output.width),
                               PlainAxis(image->height, output.height));
            if (done && AddRows(image, &output)) {
                done = SmoothFinish(&output, picture);
            } else if (done) {
                SmoothDiscard(&output);
                done = 0;
            }
        }
    }
    lib->avifDecoderDestroy(decoder);
    return done;
}
