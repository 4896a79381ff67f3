#include "desktop/desktop_thumbnail.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "image/smooth_decode.h"

ThumbnailRequest DesktopRequest(uint32_t width, uint32_t height)
{
    ThumbnailRequest request;
    request.width = width;
    request.height = height;
    request.doubleSize = 0;
    request.errorImage = NULL;
    request.cover.rules = &kDesktopCoverRules;
    request.cover.budgets = &kBudgets;
    request.cover.reporter = NULL;
    return request;
}

namespace {

struct Decoding {
    const ThumbnailRequest *request;
    Picture *picture;
    int decoded;
};

size_t ReadFromCover(void *stream, void *buffer, size_t size)
{
    return ReadCoverStream(static_cast<CoverStream *>(stream), buffer, size);
}

void DecodeCover(void *context, CoverStream *stream)
{
    Decoding *decoding = static_cast<Decoding *>(context);
    ImageSource source;
    ImageSourceStart(&source, ReadFromCover, stream);
    decoding->decoded = DecodeImageSmooth(&source, decoding->request->width, decoding->request->height,
                                          decoding->request->cover.budgets, decoding->picture);
}

}  // namespace

ThumbnailOutcome MakeDesktopThumbnail(const ThumbnailRequest *request, const char *archivePath,
                                      Picture *picture)
{
    *picture = Picture();
    Decoding decoding = {request, picture, 0};
    const CoverResult found = ReadCover(&request->cover, archivePath, DecodeCover, &decoding);
    ThumbnailOutcome outcome = OutcomeOfCover(found);
    // A picture whose bytes did not all arrive intact is not shown.
    if (outcome == ThumbnailMade && (found.verdict != Extracted || !decoding.decoded))
        outcome = ThumbnailUndecodable;
    if (outcome != ThumbnailMade)
        FreePicture(picture);
    return outcome;
}

namespace {

struct PngWriteTrap {
    char *why;
    size_t whySize;
};

// libpng's message becomes the reason, without a line of its own.
void PngWriteFail(png_structp png, png_const_charp message)
{
    PngWriteTrap *trap = static_cast<PngWriteTrap *>(png_get_error_ptr(png));
    snprintf(trap->why, trap->whySize, "PNG encoding failed: %s", message);
    png_longjmp(png, 1);
}

void PngWriteQuiet(png_structp, png_const_charp) {}

}  // namespace

// libpng's fatal errors jump back to the setjmp here, so this frame holds
// nothing that a jump could leave half-changed.
static int WritePngRows(png_structp png, png_infop info, FILE *file, const Picture *image,
                        png_text *chunks, int textCount)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, file);
    png_set_IHDR(png, info, image->width, image->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (textCount > 0)
        png_set_text(png, info, chunks, textCount);
    // As the plugin's thumbnails are written (cli/bitmap_file.cpp): libpng's
    // defaults cost more than the decode at 256 x 256; one filter and
    // run-length matches a fifth of that, for files some 9% larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image->height; y++)
        png_write_row(png, image->pixels + static_cast<size_t>(y) * image->width * 3);
    png_write_end(png, nullptr);
    return 1;
}

int WriteRgbPng(FILE *file, const Picture *image, const PngText *texts, int textCount,
                char *why, size_t whySize)
{
    PngWriteTrap trap = {why, whySize};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trap, PngWriteFail, PngWriteQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(why, whySize, "out of memory");
        return 0;
    }
    std::vector<png_text> chunks(textCount > 0 ? textCount : 0);
    for (int i = 0; i < textCount; i++) {
        memset(&chunks[i], 0, sizeof chunks[i]);
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char *>(texts[i].key);
        chunks[i].text = const_cast<char *>(texts[i].value);
    }
    int ok = WritePngRows(png, info, file, image, chunks.data(), textCount);
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return 0;
    if (fflush(file) != 0 || ferror(file)) {
        snprintf(why, whySize, "%s", strerror(errno));
        return 0;
    }
    return 1;
}
