#include "desktop/desktop_thumbnail.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "archive/rar_cover.h"
#include "archive/zip_cover.h"
#include "image/smooth_decode.h"
#include "plugin/pipeline.h"

const CoverRules kDesktopCoverRules = {1, 1};

DesktopOutcome MakeDesktopThumbnail(const char *archivePath, const char *tempPath,
                                    uint32_t boxWidth, uint32_t boxHeight, Picture *image)
{
    *image = Picture();
    CoverVerdict verdict = NoCover;
    switch (SniffArchiveKind(archivePath)) {
    case ArchiveZip:
        verdict = ExtractZipCoverWith(archivePath, tempPath, &kDesktopCoverRules);
        break;
    case ArchiveRar:
        verdict = ExtractRarCoverWith(archivePath, tempPath, &kDesktopCoverRules);
        break;
    case ArchiveNone:
        return DesktopNotArchive;
    }
    if (verdict != Extracted)
        return DesktopNoCover;
    FILE *file = fopen(tempPath, "rb");
    if (!file)
        return DesktopUndecodable;
    ImageSource source;
    ImageSourceFromFile(&source, file);
    int decoded = DecodeImageSmooth(&source, boxWidth, boxHeight, &kBudgets, image);
    fclose(file);
    return decoded ? DesktopMade : DesktopUndecodable;
}

const char *DescribeDesktopOutcome(DesktopOutcome outcome)
{
    switch (outcome) {
    case DesktopMade:
        return "thumbnail made";
    case DesktopNotArchive:
        return "not an archive we know (neither zip nor RAR)";
    case DesktopNoCover:
        return "no image inside";
    case DesktopUndecodable:
        return "the cover could not be decoded";
    }
    return "no thumbnail";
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
