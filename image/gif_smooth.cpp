// The first frame of a GIF through giflib, drawn on a white canvas of the
// logical screen, then area-averaged into the box. Only the records up to the
// first frame are read; the rest of an animation is never decoded.
#include <gif_lib.h>
#include <string.h>

#include <new>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"

namespace {

// Reads one frame's lines into the canvas, in interlaced order when the frame
// says so; pixels off the canvas and transparent ones are dropped.
int DrawFrame(GifFileType *gif, const ColorMapObject *colors, int transparent,
              unsigned char *canvas, uint32_t canvasWidth, uint32_t canvasHeight)
{
    const GifImageDesc &frame = gif->Image;
    const uint32_t width = (uint32_t)frame.Width, height = (uint32_t)frame.Height;
    GifPixelType *line = new (std::nothrow) GifPixelType[width];
    if (!line)
        return 0;
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStride[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    int ok = 1;
    for (int pass = 0; ok && pass < passes; pass++) {
        const uint32_t start = frame.Interlace ? kStart[pass] : 0;
        const uint32_t stride = frame.Interlace ? kStride[pass] : 1;
        for (uint32_t y = start; y < height; y += stride) {
            if (DGifGetLine(gif, line, (int)width) != GIF_OK) {
                ok = 0;
                break;
            }
            const uint64_t canvasY = (uint64_t)(uint32_t)frame.Top + y;
            if (canvasY >= canvasHeight)
                continue;
            unsigned char *out = canvas + ((size_t)canvasY * canvasWidth) * 3;
            for (uint32_t x = 0; x < width; x++) {
                const uint64_t canvasX = (uint64_t)(uint32_t)frame.Left + x;
                if (canvasX >= canvasWidth || line[x] == transparent)
                    continue;
                // An index past the colour table shows black.
                unsigned char *pixel = out + canvasX * 3;
                if (line[x] < colors->ColorCount) {
                    const GifColorType &c = colors->Colors[line[x]];
                    pixel[0] = c.Red;
                    pixel[1] = c.Green;
                    pixel[2] = c.Blue;
                } else {
                    pixel[0] = pixel[1] = pixel[2] = 0;
                }
            }
        }
    }
    delete[] line;
    return ok;
}

// The first frame on its canvas, white where it leaves the canvas uncovered;
// null when there is no frame or a budget would be passed.
unsigned char *FirstFrame(GifFileType *gif, const Budgets *budgets, uint32_t *canvasWidth,
                          uint32_t *canvasHeight)
{
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return nullptr;
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *block;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return nullptr;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return nullptr;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return nullptr;  // the end, with no frame
        if (DGifGetImageDesc(gif) != GIF_OK)
            return nullptr;
        break;
    }

    const GifImageDesc &frame = gif->Image;
    const ColorMapObject *colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colors || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        return nullptr;
    // A screen of 0 in either way is taken to be the frame's own size.
    uint32_t width = (uint32_t)gif->SWidth, height = (uint32_t)gif->SHeight;
    if (width == 0 || height == 0) {
        width = (uint32_t)frame.Left + (uint32_t)frame.Width;
        height = (uint32_t)frame.Top + (uint32_t)frame.Height;
    }
    const uint64_t framePixels = (uint64_t)frame.Width * (uint64_t)frame.Height;
    const uint64_t canvasPixels = (uint64_t)width * height;
    if (framePixels > budgets->decodePixels || canvasPixels > budgets->decodePixels ||
        canvasPixels * 3 > budgets->decodeMemory)
        return nullptr;
    unsigned char *canvas = new (std::nothrow) unsigned char[canvasPixels * 3];
    if (!canvas)
        return nullptr;
    memset(canvas, 0xFF, canvasPixels * 3);
    if (!DrawFrame(gif, colors, transparent, canvas, width, height)) {
        delete[] canvas;
        return nullptr;
    }
    *canvasWidth = width;
    *canvasHeight = height;
    return canvas;
}

// giflib's reader over the source: the count of bytes that arrived.
int ReadFromSource(GifFileType *gif, GifByteType *buffer, int length)
{
    ImageSource *source = static_cast<ImageSource *>(gif->UserData);
    return length > 0 ? (int)ImageSourceRead(source, buffer, (size_t)length) : 0;
}

}  // namespace

int DecodeGifSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture)
{
    int error = 0;
    GifFileType *gif = DGifOpen(source, ReadFromSource, &error);
    if (!gif)
        return 0;
    uint32_t canvasWidth = 0, canvasHeight = 0;
    unsigned char *canvas = FirstFrame(gif, budgets, &canvasWidth, &canvasHeight);
    DGifCloseFile(gif, &error);
    if (!canvas)
        return 0;

    SmoothOutput output;
    int done = 0;
    if (SmoothFit(&output, canvasWidth, canvasHeight, boxWidth, boxHeight, budgets) &&
        SmoothStart(&output, PlainAxis(canvasWidth, output.width),
                    PlainAxis(canvasHeight, output.height))) {
        for (uint32_t y = 0; y < canvasHeight; y++)
            AreaScalerAddRow(&output.scaler, canvas + (size_t)y * canvasWidth * 3);
        done = SmoothFinish(&output, picture);
    }
    delete[] canvas;
    return done;
}
