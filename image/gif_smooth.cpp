// The first frame of a GIF, its records read through giflib and its pixels
// decoded here, drawn on a white canvas of the logical screen, then
// area-averaged into the box. Only the records up to the first frame are
// read; the rest of an animation is never decoded.
#include <gif_lib.h>
#include <string.h>

#include <new>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"

namespace {

// The frame's LZW codes decoded here rather than by giflib's DGifGetLine,
// which wipes its whole 4096-entry table at every clear code: a file of
// nothing but clear codes, two bits each, costs microseconds a code and no
// pixel, so that a megabyte takes seconds whatever the pixel budget. Here a
// clear code costs what any code does, every other code gives at least one
// pixel, and clear codes may not outnumber the frame's pixels (an encoder
// that clears most often clears every other code), so the work is bounded by
// the frame's size. Valid data decodes as giflib decodes it; giflib's raw
// reading of the sub-blocks is kept.
struct LzwReader {
    GifFileType *gif;
    GifByteType *block;       // giflib's current sub-block: length, then data
    uint32_t blockAt;
    uint32_t bits, bitCount;  // bits read ahead, low first
    uint32_t clear, width, startWidth, next;
    int previous;             // the last code, -1 after a clear
    uint64_t clears, clearBudget;
    uint16_t prefix[4096];
    GifPixelType suffix[4096];
    GifPixelType stack[4096];  // a code's pixels, last first
    uint32_t pending;          // pixels of the last code not yet taken
};

int StartLzw(LzwReader *lzw, GifFileType *gif, uint64_t framePixels)
{
    int codeSize = 0;
    lzw->gif = gif;
    lzw->block = nullptr;
    if (DGifGetCode(gif, &codeSize, &lzw->block) != GIF_OK || codeSize < 1 || codeSize > 8)
        return 0;
    lzw->blockAt = 1;
    lzw->bits = lzw->bitCount = 0;
    lzw->clear = 1u << codeSize;
    lzw->width = lzw->startWidth = (uint32_t)codeSize + 1;
    lzw->next = lzw->clear + 2;
    lzw->previous = -1;
    lzw->clears = 0;
    lzw->clearBudget = framePixels;
    lzw->pending = 0;
    return 1;
}

// The next code; -1 when the data ends or cannot be read.
int ReadCode(LzwReader *lzw)
{
    while (lzw->bitCount < lzw->width) {
        while (lzw->block && lzw->blockAt > lzw->block[0]) {
            if (DGifGetCodeNext(lzw->gif, &lzw->block) != GIF_OK)
                return -1;
            lzw->blockAt = 1;
        }
        if (!lzw->block)
            return -1;
        lzw->bits |= (uint32_t)lzw->block[lzw->blockAt++] << lzw->bitCount;
        lzw->bitCount += 8;
    }
    const int code = (int)(lzw->bits & ((1u << lzw->width) - 1));
    lzw->bits >>= lzw->width;
    lzw->bitCount -= lzw->width;
    return code;
}

// Decodes codes until `count` pixels are in line; 0 on damaged or missing data.
int ReadLzwLine(LzwReader *lzw, GifPixelType *line, uint32_t count)
{
    uint32_t at = 0;
    while (at < count) {
        while (lzw->pending > 0 && at < count)
            line[at++] = lzw->stack[--lzw->pending];
        if (at == count)
            break;
        const int code = ReadCode(lzw);
        if (code < 0 || (uint32_t)code == lzw->clear + 1)
            return 0;  // the data or the frame ends before its last pixel
        if ((uint32_t)code == lzw->clear) {
            if (++lzw->clears > lzw->clearBudget)
                return 0;
            lzw->width = lzw->startWidth;
            lzw->next = lzw->clear + 2;
            lzw->previous = -1;
            continue;
        }
        // The code's string, last pixel first; a code one past the table is
        // the previous string and its own first pixel.
        uint32_t walk = (uint32_t)code;
        if (lzw->previous < 0 ? walk >= lzw->clear : walk > lzw->next || walk == 4096)
            return 0;
        const bool beyond = walk == lzw->next;
        if (beyond) {
            lzw->pending = 1;  // its last pixel is set below, once the first is known
            walk = (uint32_t)lzw->previous;
        }
        while (walk > lzw->clear) {
            lzw->stack[lzw->pending++] = lzw->suffix[walk];
            walk = lzw->prefix[walk];
        }
        lzw->stack[lzw->pending++] = (GifPixelType)walk;
        if (beyond)
            lzw->stack[0] = (GifPixelType)walk;
        if (lzw->previous >= 0 && lzw->next < 4096) {
            lzw->prefix[lzw->next] = (uint16_t)lzw->previous;
            lzw->suffix[lzw->next] = (GifPixelType)walk;
            lzw->next++;
        }
        if (lzw->next >= (1u << lzw->width) && lzw->width < 12)
            lzw->width++;
        lzw->previous = code;
    }
    return 1;
}

// The sub-blocks after the last pixel, read to their end as giflib reads
// them: a frame cut short there is as damaged as one cut earlier.
int FinishLzw(LzwReader *lzw)
{
    while (lzw->block) {
        if (DGifGetCodeNext(lzw->gif, &lzw->block) != GIF_OK)
            return 0;
    }
    return 1;
}

// Reads one frame's lines into the canvas, in interlaced order when the frame
// says so; pixels off the canvas and transparent ones are dropped.
int DrawFrame(GifFileType *gif, const ColorMapObject *colors, int transparent,
              unsigned char *canvas, uint32_t canvasWidth, uint32_t canvasHeight)
{
    const GifImageDesc &frame = gif->Image;
    const uint32_t width = (uint32_t)frame.Width, height = (uint32_t)frame.Height;
    GifPixelType *line = new (std::nothrow) GifPixelType[width];
    LzwReader *lzw = new (std::nothrow) LzwReader;
    int ok = line && lzw && StartLzw(lzw, gif, (uint64_t)width * height);
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStride[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; ok && pass < passes; pass++) {
        const uint32_t start = frame.Interlace ? kStart[pass] : 0;
        const uint32_t stride = frame.Interlace ? kStride[pass] : 1;
        for (uint32_t y = start; y < height; y += stride) {
            if (!ReadLzwLine(lzw, line, width)) {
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
    ok = ok && FinishLzw(lzw);
    delete lzw;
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

// The source, with the count of giflib's reads: a record, a sub-block's
// length and its data each take one, and each costs about the same however
// little it reads, so a file of tiny records is bounded by their number.
struct CountedSource {
    ImageSource *source;
    uint64_t reads, budget;
};

// giflib's reader over the source: the count of bytes that arrived, none
// past the budget.
int ReadFromSource(GifFileType *gif, GifByteType *buffer, int length)
{
    CountedSource *counted = static_cast<CountedSource *>(gif->UserData);
    if (length <= 0 || ++counted->reads > counted->budget)
        return 0;
    return (int)ImageSourceRead(counted->source, buffer, (size_t)length);
}

}  // namespace

int DecodeGifSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture)
{
    int error = 0;
    CountedSource counted = {source, 0, budgets->decodeReads};
    GifFileType *gif = DGifOpen(&counted, ReadFromSource, &error);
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
