// A JPEG reduced with the library's DCT scaling, then area-averaged into the
// box. Scaling by M/8 inside the inverse DCT averages each block's samples
// (at 1/8 a block becomes its mean), so the decode is both cheaper and
// smoother than one at full size; the area average then lands it exactly on
// the fitted size.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include "image/jpeg_guard.h"
#include "image/smooth_decode.h"
#include "image/smooth_private.h"
#include "platform/budgets.h"

// Decode at least twice the fitted size each way, so that every output pixel
// averages whole DCT-scaled pixels of at most half its size; bench/README.md
// has what one and two give.
const uint32_t kJpegSmoothOversample = 2;

namespace {

// The smallest M of M/8 at which the decode is at least `oversample` times the
// fitted size each way; 8 (full size) when none is.
int ChooseScale(uint32_t width, uint32_t height, uint32_t fittedWidth, uint32_t fittedHeight,
                uint32_t oversample)
{
    for (int m = 1; m < 8; m++) {
        if (static_cast<uint64_t>(width) * m >= 8ull * oversample * fittedWidth &&
            static_cast<uint64_t>(height) * m >= 8ull * oversample * fittedHeight)
            return m;
    }
    return 8;
}

}  // namespace

RgbImage DecodeJpegSmooth(const char *path, uint32_t *width, uint32_t *height,
                          uint32_t oversample)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return nullptr;

    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    SmoothOutput output;
    memset(&output, 0, sizeof output);
    cinfo.err = JpegTrapErrors(&trap);
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        SmoothDiscard(&output);
        return nullptr;
    }

    jpeg_create_decompress(&cinfo);
    JpegTrapLimits(&trap, &cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    const uint32_t pictureWidth = cinfo.image_width, pictureHeight = cinfo.image_height;
    if (static_cast<uint64_t>(pictureWidth) * pictureHeight > kDecodeJpegPixelBudget ||
        !SmoothFit(&output, pictureWidth, pictureHeight, *width, *height))
        JpegAbandon(reinterpret_cast<j_common_ptr>(&cinfo));
    const int m = ChooseScale(pictureWidth, pictureHeight, output.width, output.height,
                              oversample ? oversample : 1);
    cinfo.scale_num = static_cast<unsigned>(m);
    cinfo.scale_denom = 8;
    int inverted = 0;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        inverted = cinfo.saw_Adobe_marker;
        break;
    default:
        cinfo.out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(&cinfo);

    AreaAxis columns, rows;
    columns.sourceCount = cinfo.output_width;
    columns.step = 8;
    columns.extent = static_cast<uint64_t>(pictureWidth) * m;
    columns.targetCount = output.width;
    rows.sourceCount = cinfo.output_height;
    rows.step = 8;
    rows.extent = static_cast<uint64_t>(pictureHeight) * m;
    rows.targetCount = output.height;
    if (!SmoothStart(&output, columns, rows))
        JpegAbandon(reinterpret_cast<j_common_ptr>(&cinfo));

    const int components = cinfo.output_components;
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
        cinfo.output_width * static_cast<JDIMENSION>(components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1)
            JpegAbandon(reinterpret_cast<j_common_ptr>(&cinfo));
        const unsigned char *row = buffer[0];
        if (components == 1) {
            GrayToRgb(row, cinfo.output_width, output.row);
            row = output.row;
        } else if (components == 4) {
            CmykToRgb(row, cinfo.output_width, inverted, output.row);
            row = output.row;
        }
        AreaScalerAddRow(&output.scaler, row);
    }

    // Every row is in; what follows the scan is not needed for the picture,
    // and a damaged trailer should not cost the thumbnail.
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return SmoothFinish(&output, width, height);
}
