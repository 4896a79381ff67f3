// A PNG through libpng, rows expanded to 8-bit RGBA, composed over white and
// area-averaged into the box as they come. Only an interlaced PNG needs the
// whole picture in memory first.
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"

namespace {

void PngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

// The source, with the count of the library's reads: each costs about the
// same however little it asks for, so a file of empty chunks is bounded by
// their number, not by its size.
struct CountedSource {
    ImageSource *source;
    uint64_t reads, budget;
};

// libpng asks for exactly `length` bytes; data that ends first is an error.
void ReadFromSource(png_structp png, png_bytep data, size_t length)
{
    CountedSource *counted = static_cast<CountedSource *>(png_get_io_ptr(png));
    if (++counted->reads > counted->budget)
        png_error(png, "too many reads");
    if (ImageSourceRead(counted->source, data, length) != length)
        png_error(png, "the data ends early");
}

// Chunks the picture does not need: texts and profiles could ask for large
// allocations and inflate bombs of their own, so they are never read.
const png_byte kIgnoredChunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0";

// zlib's inflate state and window, and libpng's own read buffer, with room.
const uint64_t kPngInflateBytes = 64u << 10;

}  // namespace

int DecodePngSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 0;
    }
    SmoothOutput output;
    memset(&output, 0, sizeof output);
    unsigned char *volatile whole = nullptr;
    png_bytep *volatile rowPointers = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] whole;
        delete[] rowPointers;
        SmoothDiscard(&output);
        return 0;
    }

    CountedSource counted = {source, 0, budgets->decodeReads};
    png_set_read_fn(png, &counted, ReadFromSource);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                (int)(sizeof kIgnoredChunks - 1) / 5);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);

    const uint32_t pictureWidth = png_get_image_width(png, info);
    const uint32_t pictureHeight = png_get_image_height(png, info);
    const uint64_t pixels = static_cast<uint64_t>(pictureWidth) * pictureHeight;
    // What the library inflates and unfilters, whatever the file's size: the
    // rows as stored, before any transformation.
    const uint64_t storedRowBytes = png_get_rowbytes(png, info);
    if (pixels == 0 || pixels > budgets->decodePixels ||
        storedRowBytes * pictureHeight > budgets->decodePngRowBytes ||
        !SmoothFit(&output, pictureWidth, pictureHeight, boxWidth, boxHeight, budgets))
        png_longjmp(png, 1);

    // Every colour type and depth becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(pictureWidth) * 4)
        png_longjmp(png, 1);

    const AreaAxis columns = PlainAxis(pictureWidth, output.width);
    const AreaAxis rows = PlainAxis(pictureHeight, output.height);
    const size_t rowBytes = static_cast<size_t>(pictureWidth) * 4;
    // Everything the decode holds: the library's current and previous rows
    // (as stored or as transformed, the larger) and its inflate state, our
    // row or, interlaced, the whole picture (each pass adds pixels all over
    // it), and the output.
    const uint64_t libraryRow = storedRowBytes > rowBytes ? storedRowBytes : rowBytes;
    const uint64_t libraryBytes = 2 * (libraryRow + 64) + kPngInflateBytes;
    const uint64_t ourBytes = (passes > 1 ? pixels * 4 + pictureHeight * sizeof(png_bytep) : rowBytes) +
                              SmoothBytes(columns, rows);
    if (libraryBytes + ourBytes > budgets->decodeMemory || !SmoothStart(&output, columns, rows))
        png_longjmp(png, 1);
    if (passes > 1) {
        whole = new (std::nothrow) unsigned char[pixels * 4];
        rowPointers = new (std::nothrow) png_bytep[pictureHeight];
        if (!whole || !rowPointers)
            png_longjmp(png, 1);
        for (uint32_t y = 0; y < pictureHeight; y++)
            rowPointers[y] = whole + rowBytes * y;
        png_read_image(png, rowPointers);
        for (uint32_t y = 0; y < pictureHeight; y++) {
            RgbaOverWhite(rowPointers[y], pictureWidth, output.row);
            AreaScalerAddRow(&output.scaler, output.row);
        }
    } else {
        whole = new (std::nothrow) unsigned char[rowBytes];
        if (!whole)
            png_longjmp(png, 1);
        for (uint32_t y = 0; y < pictureHeight; y++) {
            png_read_row(png, whole, nullptr);
            RgbaOverWhite(whole, pictureWidth, output.row);
            AreaScalerAddRow(&output.scaler, output.row);
        }
    }

    // The chunks after the picture are not read.
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] whole;
    delete[] rowPointers;
    return SmoothFinish(&output, picture);
}
