// A WebP picture through libwebp, the first frame of an animation through its
// demuxing decoder, composed over white and area-averaged into the box.
// libwebp decodes from memory, so the file and the canvas must fit the memory
// budget together before the file is read whole.
#include <stdint.h>
#include <string.h>

#include <new>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"

namespace {

// The file in memory, as libwebp decodes from memory only; its buffer doubles
// as the data comes.
struct WholeFile {
    unsigned char *data = nullptr;
    size_t size = 0, capacity = 0;
    ~WholeFile() { delete[] data; }
};

// Reads on until the file holds `want` bytes or the data ends; 0 when the
// buffer could not grow.
int ReadUpTo(ImageSource *source, WholeFile *file, size_t want)
{
    while (file->size < want) {
        if (file->size == file->capacity) {
            size_t capacity = file->capacity ? file->capacity * 2 : 65536;
            if (capacity > want)
                capacity = want;
            unsigned char *grown = new (std::nothrow) unsigned char[capacity];
            if (!grown)
                return 0;
            if (file->size)
                memcpy(grown, file->data, file->size);
            delete[] file->data;
            file->data = grown;
            file->capacity = capacity;
        }
        const size_t got = ImageSourceRead(source, file->data + file->size, file->capacity - file->size);
        file->size += got;
        if (got == 0)
            break;
    }
    return 1;
}

// The picture as RGBA, width x height; null when it cannot be decoded.
unsigned char *DecodeRgba(const unsigned char *data, size_t size,
                          const WebPBitstreamFeatures &features)
{
    const uint32_t width = (uint32_t)features.width, height = (uint32_t)features.height;
    const size_t bytes = (size_t)width * height * 4;
    if (!features.has_animation) {
        unsigned char *rgba = new (std::nothrow) unsigned char[bytes];
        if (rgba && !WebPDecodeRGBAInto(data, size, rgba, bytes, (int)width * 4)) {
            delete[] rgba;
            rgba = nullptr;
        }
        return rgba;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return nullptr;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData whole = {data, size};
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&whole, &options);
    if (!decoder)
        return nullptr;
    unsigned char *rgba = nullptr;
    WebPAnimInfo info;
    uint8_t *frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width == width &&
        info.canvas_height == height && WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        rgba = new (std::nothrow) unsigned char[bytes];
        if (rgba)
            memcpy(rgba, frame, bytes);
    }
    WebPAnimDecoderDelete(decoder);
    return rgba;
}

}  // namespace

int DecodeWebpSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     const Budgets *budgets, Picture *picture)
{
    // The header first: the canvas it announces and the file must fit the
    // memory budget together before the rest is read.
    WholeFile file;
    WebPBitstreamFeatures features;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    for (size_t want = 64; status == VP8_STATUS_NOT_ENOUGH_DATA && want <= 65536; want *= 4) {
        if (!ReadUpTo(source, &file, want))
            return 0;
        status = WebPGetFeatures(file.data, file.size, &features);
        if (file.size < want)
            break;  // the whole file is in
    }
    if (status != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
        return 0;
    const uint64_t pixels = (uint64_t)features.width * (uint64_t)features.height;
    // An animation's decoder holds a canvas of its own besides ours.
    const uint64_t canvases = (features.has_animation ? 2 : 1) * pixels * 4;
    if (pixels > budgets->decodePixels || canvases >= budgets->decodeMemory)
        return 0;
    const uint64_t room = budgets->decodeMemory - canvases;
    // One byte past the room tells a file that does not fit from one that
    // just fills it.
    if (room >= SIZE_MAX || !ReadUpTo(source, &file, (size_t)room + 1) || file.size > room)
        return 0;

    unsigned char *rgba = DecodeRgba(file.data, file.size, features);
    delete[] file.data;
    file.data = nullptr;
    const uint32_t w = (uint32_t)features.width, h = (uint32_t)features.height;
    SmoothOutput output;
    int done = 0;
    if (rgba && SmoothFit(&output, w, h, boxWidth, boxHeight, budgets) &&
        SmoothStart(&output, PlainAxis(w, output.width), PlainAxis(h, output.height))) {
        for (uint32_t y = 0; y < h; y++) {
            RgbaOverWhite(rgba + (size_t)y * w * 4, w, output.row);
            AreaScalerAddRow(&output.scaler, output.row);
        }
        done = SmoothFinish(&output, picture);
    }
    delete[] rgba;
    return done;
}
