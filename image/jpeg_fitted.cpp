#include "image/jpeg_fitted.h"

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include <jpeglib.h>

#include "image/jpeg_guard.h"

namespace {

// One row with full processing into the source-row buffer. A read that
// delivers no row would have the row loop spin: it ends the decode instead.
void ReadRow(j_decompress_ptr cinfo, JSAMPARRAY row)
{
    if (jpeg_read_scanlines(cinfo, row, 1) != 1)
        JpegAbandon(reinterpret_cast<j_common_ptr>(cinfo));
}

// Passes over `count` rows, none of them the last. libjpeg-turbo 2.1.5's
// jpeg_skip_scanlines reckons as if the last row group of an iMCU row were
// at most 2 rows high. When upsampling needs context rows, that group is
// processed only once the next iMCU row is decoded; a skip that starts 2 or
// more rows before the end of a taller group loses count of that decoded
// iMCU row, and later rows come out wrong or the library never returns
// (a component sampled 2 high in a frame sampled 4 high does this). Rows
// there are read instead, whatever the sampling, until 1 row is left, where
// the library's reckoning holds: at most 2 rows read for a skip.
void PassOverRows(j_decompress_ptr cinfo, uint32_t count, JSAMPARRAY row)
{
    const uint32_t groupRows = static_cast<uint32_t>(cinfo->max_v_samp_factor);
    const uint32_t iMcuRows = static_cast<uint32_t>(cinfo->min_DCT_scaled_size) * groupRows;
    while (count > 0) {
        const uint32_t left = (iMcuRows - cinfo->output_scanline % iMcuRows) % iMcuRows;
        if (left >= 2 && left < groupRows) {
            ReadRow(cinfo, row);
            count--;
            continue;
        }
        const JDIMENSION before = cinfo->output_scanline;
        jpeg_skip_scanlines(cinfo, count);
        // A skip that does not land where asked is taken as an error.
        if (cinfo->output_scanline != before + count)
            JpegAbandon(reinterpret_cast<j_common_ptr>(cinfo));
        count = 0;
    }
}

// Colour samples are centred in their steps, like the rows.
void ResampleRgbRow(const JSAMPLE *source, uint32_t sourceWidth, uint32_t fittedWidth,
                    unsigned char *out)
{
    const uint32_t step = sourceWidth / fittedWidth;
    const uint32_t remainder = sourceWidth % fittedWidth;
    const JSAMPLE *pixel = source + (3 * step / 6) * 3;
    uint32_t error = 0;
    for (uint32_t j = 0; j < fittedWidth; j++) {
        out[0] = pixel[0];
        out[1] = pixel[1];
        out[2] = pixel[2];
        out += 3;
        pixel += static_cast<size_t>(step) * 3;
        error += remainder;
        if (error >= fittedWidth) {
            pixel += 3;
            error -= fittedWidth;
        }
    }
}

// Gray samples start at the left edge; each fills a whole pixel.
void ResampleGrayRow(const JSAMPLE *source, uint32_t sourceWidth, uint32_t fittedWidth,
                     unsigned char *out)
{
    const uint32_t step = sourceWidth / fittedWidth;
    const uint32_t remainder = sourceWidth % fittedWidth;
    const JSAMPLE *sample = source;
    uint32_t error = 0;
    for (uint32_t j = 0; j < fittedWidth; j++) {
        out[0] = out[1] = out[2] = *sample;
        out += 3;
        sample += step;
        error += remainder;
        if (error >= fittedWidth) {
            sample += 1;
            error -= fittedWidth;
        }
    }
}

}  // namespace

RgbImage DecodeJpegFitted(const char *path, uint32_t *width, uint32_t *height,
                          int32_t *doubleSize, const Budgets *budgets)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return nullptr;

    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    unsigned char *volatile image = nullptr;
    cinfo.err = JpegTrapErrors(&trap);
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        delete[] image;
        return nullptr;
    }

    jpeg_create_decompress(&cinfo);
    JpegTrapLimits(&trap, &cinfo, budgets);
    jpeg_stdio_src(&cinfo, file);
    JpegTrapInput(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    if (!JpegCoefficientsFit(&cinfo, budgets))
        JpegAbandon(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_start_decompress(&cinfo);

    const uint32_t sourceWidth = cinfo.output_width;
    const uint32_t sourceHeight = cinfo.output_height;
    uint32_t boxWidth = *width;
    uint32_t boxHeight = *height;
    if (*doubleSize && sourceWidth <= boxWidth && sourceHeight <= boxHeight) {
        // Small enough for the doubled box: decode for the caller's own box
        // and tell it not to halve.
        *doubleSize = 0;
        boxWidth >>= 1;
        boxHeight >>= 1;
    }
    uint32_t fittedWidth, fittedHeight;
    FitImageToBox(sourceWidth, sourceHeight, boxWidth, boxHeight, &fittedWidth, &fittedHeight);
    *width = fittedWidth;
    *height = fittedHeight;

    // The box is the caller's; an image past its own budget is refused as
    // if the cover could not be decoded.
    const size_t imageBytes = RgbImageBytes(fittedWidth, fittedHeight);
    if (imageBytes > 0 && imageBytes <= budgets->decodeOutput)
        image = new (std::nothrow) unsigned char[imageBytes];
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        return nullptr;
    }
    memset(image, 0xFF, imageBytes);

    JSAMPARRAY sourceRow = (*cinfo.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
        sourceWidth * static_cast<JDIMENSION>(cinfo.output_components), 1);

    // Output row k is source row sv/2 + k*sv + k*rv/fittedHeight: the countdown
    // reaches 0 on each such row, and the error term spreads the remainder.
    const uint32_t stepRows = sourceHeight / fittedHeight;
    const uint32_t remainderRows = sourceHeight % fittedHeight;
    const uint32_t rowGroup = static_cast<uint32_t>(cinfo.max_v_samp_factor);
    uint32_t countdown = stepRows / 2 + 1;
    uint32_t error = 0;
    uint32_t written = 0;
    unsigned char *outRow = image;

    while (cinfo.output_scanline < sourceHeight) {
        countdown--;
        // The library upsamples a whole row group at once, and skipping never
        // fills its buffer, so the group that holds the next selected row is
        // entered by reading. Skip only up to that group's first row.
        const uint32_t limit = (cinfo.output_scanline + countdown) / rowGroup * rowGroup;
        if (countdown > 0 && cinfo.output_scanline < limit) {
            // Never skip the last row: a skip that reaches the end marks the
            // input finished without reading the markers that follow, so an
            // error there would pass unseen at some box sizes only.
            uint32_t skip = limit - cinfo.output_scanline;
            if (skip > sourceHeight - 1 - cinfo.output_scanline)
                skip = sourceHeight - 1 - cinfo.output_scanline;
            if (skip > 0) {
                PassOverRows(&cinfo, skip, sourceRow);
                countdown -= skip;
            }
        }
        ReadRow(&cinfo, sourceRow);
        if (written >= fittedHeight || countdown != 0)
            continue;

        countdown = stepRows;
        error += remainderRows;
        if (error >= fittedHeight) {
            countdown++;
            error -= fittedHeight;
        }
        // Neither RGB nor gray (CMYK, YCCK): the row stays white.
        if (cinfo.out_color_components == 3)
            ResampleRgbRow(sourceRow[0], sourceWidth, fittedWidth, outRow);
        else if (cinfo.out_color_components == 1)
            ResampleGrayRow(sourceRow[0], sourceWidth, fittedWidth, outRow);
        outRow += static_cast<size_t>(fittedWidth) * 3;
        written++;
    }

    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return image;
}
