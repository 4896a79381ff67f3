// A WebP picture, or the first frame of an animation on its canvas, through
// libwebp, composed over white and area-averaged into the box.
//
// libwebp decodes from memory only, so the file is read whole. Everything the
// decode will hold is counted against the memory budget before any of it is
// allocated: the file, the demuxer's records, libwebp's own buffers (a
// lossless picture is kept whole as ARGB with the tables of every group of
// codes it names, a lossy one's alpha plane too), the decoded picture and
// the output. Where the frame covers the canvas, libwebp
// scales it while decoding (area-averaging in fixed point) to at least twice
// the fitted size each way, as the JPEG path does with its DCT scaling, and
// the exact area average does the rest; a frame placed on a larger canvas is
// decoded at full size and composed row by row.
#include <stdint.h>
#include <string.h>

#include <new>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"
#include "image/webp_lossless_needs.h"

namespace {

// libwebp's buffers that grow with a frame's width, not its area: a lossy
// decoder's macroblock caches (about 125 bytes a column without threads),
// a lossless one's row caches and either one's rescaler work rows. 256 a
// column covers them with room.
const uint64_t kWebpBytesPerColumn = 256;
// The decoders' records and what they hold while reading a lossless
// stream's small images, whatever the size.
const uint64_t kWebpFixedBytes = 1u << 20;
// A record the demuxer keeps per chunk before the first frame, with the
// allocator's overhead.
const uint64_t kWebpBytesPerChunk = 64;

uint32_t Le24(const unsigned char *p) { return p[0] | p[1] << 8 | (uint32_t)p[2] << 16; }
uint32_t Le32(const unsigned char *p) { return Le24(p) | (uint32_t)p[3] << 24; }

// The file in memory, allocated once at the size its RIFF header declares.
struct WholeFile {
    unsigned char *data = nullptr;
    size_t size = 0, capacity = 0;
    ~WholeFile() { delete[] data; }
};

// Reads on until the file holds `want` bytes (at most its capacity) or the
// data ends.
void ReadUpTo(ImageSource *source, WholeFile *file, size_t want)
{
    if (want > file->capacity)
        want = file->capacity;
    while (file->size < want) {
        const size_t got = ImageSourceRead(source, file->data + file->size, want - file->size);
        file->size += got;
        if (got == 0)
            break;
    }
}

// Where the chunks of the first picture end (an animation's first frame, or a
// still picture's image chunk), so that the demuxer parses nothing after it,
// and how many chunks come before that end; 0 when there is no such chunk.
size_t FirstPictureEnd(const unsigned char *data, size_t size, uint64_t *chunks)
{
    *chunks = 0;
    for (size_t at = 12; size - at >= 8;) {
        const uint64_t payload = Le32(data + at + 4);
        const uint64_t end = at + 8 + payload + (payload & 1);
        ++*chunks;
        if (!memcmp(data + at, "ANMF", 4) || !memcmp(data + at, "VP8 ", 4) ||
            !memcmp(data + at, "VP8L", 4))
            return end <= size ? (size_t)end : size;
        if (end >= size)
            break;
        at = (size_t)end;
    }
    return 0;
}

// The payload of the frame's chunk with this tag, if it has one.
bool FindChunk(const WebPData &frame, const char *tag, const unsigned char **payload, size_t *size)
{
    for (size_t at = 0; frame.size - at >= 8;) {
        const uint64_t length = Le32(frame.bytes + at + 4);
        if (length > frame.size - at - 8)
            return false;
        if (!memcmp(frame.bytes + at, tag, 4)) {
            *payload = frame.bytes + at + 8;
            *size = (size_t)length;
            return true;
        }
        at += 8 + (size_t)length + (length & 1);
        if (at > frame.size)
            return false;
    }
    return false;
}

// What libwebp holds to decode a frame of these features, besides our copy
// of the picture; false when a lossless stream is damaged before its pixels.
// A lossless picture is kept whole as ARGB, with its transform and entropy
// images and the tables of every group of codes its entropy image names; a
// lossy one keeps its alpha plane whole, and alpha compressed losslessly is
// a lossless picture of its own (kept as ARGB, or as bytes where it may).
bool LibraryBytes(const WebPData &data, const WebPBitstreamFeatures &frame, uint64_t *bytes)
{
    const uint32_t width = (uint32_t)frame.width, height = (uint32_t)frame.height;
    const uint64_t pixels = (uint64_t)width * height;
    *bytes = (uint64_t)width * kWebpBytesPerColumn + kWebpFixedBytes;
    const unsigned char *payload;
    size_t size;
    WebpLosslessNeeds needs;
    if (frame.format == 2) {
        if (!FindChunk(data, "VP8L", &payload, &size) || size < 5 ||
            !ReadWebpLosslessNeeds(payload + 5, size - 5, width, height, &needs))
            return false;
        *bytes += pixels * 4 + WebpLosslessTableBytes(&needs);
    } else if (frame.has_alpha && FindChunk(data, "ALPH", &payload, &size) && size >= 1) {
        *bytes += pixels;
        if ((payload[0] & 3) == 1) {
            if (!ReadWebpLosslessNeeds(payload + 1, size - 1, width, height, &needs))
                return false;
            *bytes += pixels * 4 + WebpLosslessTableBytes(&needs);
        }
    }
    return true;
}

// Decodes the frame into rgba (ours, width x height, scaled by libwebp when
// that is smaller than the frame).
bool DecodeFrame(const WebPData &frame, const WebPBitstreamFeatures &features, uint32_t width,
                 uint32_t height, unsigned char *rgba, size_t bytes)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    config.options.use_threads = 0;
    if ((uint32_t)features.width != width || (uint32_t)features.height != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = (int)width;
        config.options.scaled_height = (int)height;
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba;
    config.output.u.RGBA.stride = (int)width * 4;
    config.output.u.RGBA.size = bytes;
    const bool done = WebPDecode(frame.bytes, frame.size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return done;
}

struct Canvas {
    uint32_t width, height;
    uint32_t left, top;  // the frame on it
    WebPData frame;
    WebPBitstreamFeatures features;
};

// The first frame and its place on the canvas; false when the demuxer finds
// none whole.
bool FindFirstFrame(const unsigned char *data, size_t size, Canvas *canvas)
{
    WebPData whole = {data, size};
    WebPDemuxState state;
    WebPDemuxer *demux = WebPDemuxPartial(&whole, &state);
    if (!demux)
        return false;
    WebPIterator frame;
    bool found = false;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        canvas->width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
        canvas->height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
        canvas->left = (uint32_t)frame.x_offset;
        canvas->top = (uint32_t)frame.y_offset;
        canvas->frame = frame.fragment;
        found = frame.complete && frame.fragment.size > 0 &&
                WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &canvas->features) ==
                    VP8_STATUS_OK &&
                canvas->features.width == frame.width && canvas->features.height == frame.height &&
                (uint64_t)canvas->left + (uint32_t)frame.width <= canvas->width &&
                (uint64_t)canvas->top + (uint32_t)frame.height <= canvas->height;
        WebPDemuxReleaseIterator(&frame);
    }
    // The fragment points into the file, not into the demuxer.
    WebPDemuxDelete(demux);
    return found;
}

}  // namespace

int DecodeWebpSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     const Budgets *budgets, Picture *picture)
{
    // The header first: the canvas it announces must fit the pixel budget,
    // and the file, as its RIFF header declares it, the memory budget, before
    // the rest is read.
    unsigned char head[30];
    const size_t headLength = ImageSourceRead(source, head, sizeof head);
    WebPBitstreamFeatures features;
    if (headLength < 12 || WebPGetFeatures(head, headLength, &features) != VP8_STATUS_OK ||
        features.width <= 0 || features.height <= 0)
        return 0;
    const uint64_t pixels = (uint64_t)features.width * (uint64_t)features.height;
    SmoothOutput output;
    if (pixels > budgets->decodePixels ||
        !SmoothFit(&output, (uint32_t)features.width, (uint32_t)features.height, boxWidth, boxHeight,
                   budgets))
        return 0;
    const uint64_t declared = (uint64_t)Le32(head + 4) + 8;
    if (declared < headLength || declared > budgets->decodeMemory || declared > SIZE_MAX)
        return 0;
    WholeFile file;
    file.data = new (std::nothrow) unsigned char[declared];
    if (!file.data)
        return 0;
    file.capacity = (size_t)declared;
    memcpy(file.data, head, headLength);
    file.size = headLength;
    ReadUpTo(source, &file, file.capacity);

    uint64_t chunks = 0;
    const size_t end = FirstPictureEnd(file.data, file.size, &chunks);
    Canvas canvas;
    if (end == 0 || !FindFirstFrame(file.data, end, &canvas) ||
        canvas.width != (uint32_t)features.width || canvas.height != (uint32_t)features.height)
        return 0;
    const WebPBitstreamFeatures &frame = canvas.features;
    const uint32_t frameWidth = (uint32_t)frame.width, frameHeight = (uint32_t)frame.height;

    // A frame that covers the canvas is decoded scaled, to twice the fitted
    // size each way where the frame is larger; one that does not, whole.
    const bool covers = frameWidth == canvas.width && frameHeight == canvas.height;
    uint32_t decodedWidth = frameWidth, decodedHeight = frameHeight;
    if (covers) {
        if (decodedWidth / 2 >= output.width)
            decodedWidth = output.width * 2;
        if (decodedHeight / 2 >= output.height)
            decodedHeight = output.height * 2;
    }
    const AreaAxis columns = PlainAxis(covers ? decodedWidth : canvas.width, output.width);
    const AreaAxis rows = PlainAxis(covers ? decodedHeight : canvas.height, output.height);
    const uint64_t decodedBytes = (uint64_t)decodedWidth * decodedHeight * 4;
    uint64_t libraryBytes = 0;
    if (!LibraryBytes(canvas.frame, frame, &libraryBytes) ||
        file.capacity + chunks * kWebpBytesPerChunk + libraryBytes + decodedBytes +
                SmoothBytes(columns, rows) > budgets->decodeMemory)
        return 0;

    unsigned char *rgba = new (std::nothrow) unsigned char[decodedBytes];
    if (!rgba)
        return 0;
    int done = 0;
    if (DecodeFrame(canvas.frame, frame, decodedWidth, decodedHeight, rgba, decodedBytes)) {
        delete[] file.data;
        file.data = nullptr;
        if (SmoothStart(&output, columns, rows)) {
            if (covers) {
                for (uint32_t y = 0; y < decodedHeight; y++) {
                    RgbaOverWhite(rgba + (size_t)y * decodedWidth * 4, decodedWidth, output.row);
                    AreaScalerAddRow(&output.scaler, output.row);
                }
            } else {
                // The canvas is transparent around the first frame, white
                // once composed.
                const size_t canvasRow = (size_t)canvas.width * 3;
                memset(output.row, 0xFF, canvasRow);
                for (uint32_t y = 0; y < canvas.height; y++) {
                    const bool inFrame = y >= canvas.top && y - canvas.top < frameHeight;
                    if (inFrame)
                        RgbaOverWhite(rgba + (size_t)(y - canvas.top) * frameWidth * 4, frameWidth,
                                      output.row + (size_t)canvas.left * 3);
                    AreaScalerAddRow(&output.scaler, output.row);
                    if (inFrame)
                        memset(output.row + (size_t)canvas.left * 3, 0xFF, (size_t)frameWidth * 3);
                }
            }
            done = SmoothFinish(&output, picture);
        }
    }
    SmoothDiscard(&output);
    delete[] rgba;
    return done;
}
