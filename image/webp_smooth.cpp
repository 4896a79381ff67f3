// A WebP picture through libwebp, the first frame of an animation through its
// demuxing decoder, composed over white and area-averaged into the box.
// libwebp decodes from memory, so the file and the canvas must fit the memory
// budget together before either is read.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <new>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/smooth_decode.h"
#include "image/smooth_private.h"
#include "platform/budgets.h"

namespace {

unsigned char *ReadFileBounded(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return nullptr;
    struct stat info;
    unsigned char *data = nullptr;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        (uint64_t)info.st_size <= kDecodeMemoryBudget) {
        *size = (size_t)info.st_size;
        data = new (std::nothrow) unsigned char[*size];
        if (data && fread(data, 1, *size, file) != *size) {
            delete[] data;
            data = nullptr;
        }
    }
    fclose(file);
    return data;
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

RgbImage DecodeWebpSmooth(const char *path, uint32_t *width, uint32_t *height)
{
    size_t size = 0;
    unsigned char *data = ReadFileBounded(path, &size);
    if (!data)
        return nullptr;
    WebPBitstreamFeatures features;
    RgbImage image = nullptr;
    if (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK && features.width > 0 &&
        features.height > 0) {
        const uint64_t pixels = (uint64_t)features.width * (uint64_t)features.height;
        // An animation's decoder holds a canvas of its own besides ours.
        const uint64_t canvases = features.has_animation ? 2 : 1;
        if (pixels <= kDecodePixelBudget && size + canvases * pixels * 4 <= kDecodeMemoryBudget) {
            unsigned char *rgba = DecodeRgba(data, size, features);
            delete[] data;
            data = nullptr;
            const uint32_t w = (uint32_t)features.width, h = (uint32_t)features.height;
            SmoothOutput output;
            if (rgba && SmoothFit(&output, w, h, *width, *height) &&
                SmoothStart(&output, PlainAxis(w, output.width), PlainAxis(h, output.height))) {
                for (uint32_t y = 0; y < h; y++) {
                    RgbaOverWhite(rgba + (size_t)y * w * 4, w, output.row);
                    AreaScalerAddRow(&output.scaler, output.row);
                }
                image = SmoothFinish(&output, width, height);
            }
            delete[] rgba;
        }
    }
    delete[] data;
    return image;
}
