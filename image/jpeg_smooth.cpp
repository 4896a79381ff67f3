// A JPEG reduced with the library's DCT scaling, then area-averaged into the
// box. Scaling by M/8 inside the inverse DCT averages each block's samples
// (at 1/8 a block becomes its mean), so the decode is both cheaper and
// smoother than one at full size; the area average then lands it exactly on
// the fitted size.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "image/jpeg_guard.h"
#include "image/smooth_decode.h"
#include "image/smooth_output.h"

// Decode at least twice the fitted size each way, so that every output pixel
// averages whole DCT-scaled pixels of at most half its size; bench/README.md
// has what one and two give.
const uint32_t kJpegSmoothOversample = 2;

namespace {

// The library's data source over an ImageSource, as its stdio source works
// over a FILE: a buffer refilled on demand, and at an early end of the data
// a warning and an end-of-image marker, so that a cut file still gives the
// rows it has.
struct StreamSource {
    jpeg_source_mgr pub;
    ImageSource *source;
    bool started;
    JOCTET buffer[65536];
};

void InitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<StreamSource *>(cinfo->src)->started = false;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    StreamSource *src = reinterpret_cast<StreamSource *>(cinfo->src);
    size_t got = ImageSourceRead(src->source, src->buffer, sizeof src->buffer);
    if (got == 0) {
        if (!src->started)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->started = true;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr *src = cinfo->src;
    if (count <= 0)
        return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        src->fill_input_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void UseStreamSource(j_decompress_ptr cinfo, StreamSource *src, ImageSource *source)
{
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->source = source;
    cinfo->src = &src->pub;
}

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

int DecodeJpegSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                     uint32_t oversample, const Budgets *budgets, Picture *picture)
{
    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    SmoothOutput output;
    memset(&output, 0, sizeof output);
    StreamSource *src = new (std::nothrow) StreamSource;
    if (!src)
        return 0;
    cinfo.err = JpegTrapErrors(&trap);
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        delete src;
        SmoothDiscard(&output);
        return 0;
    }

    jpeg_create_decompress(&cinfo);
    JpegTrapLimits(&trap, &cinfo, budgets);
    UseStreamSource(&cinfo, src, source);
    JpegTrapInput(&cinfo);
    jpeg_read_header(&cinfo, TRUE);

    const uint32_t pictureWidth = cinfo.image_width, pictureHeight = cinfo.image_height;
    if (static_cast<uint64_t>(pictureWidth) * pictureHeight > budgets->decodeJpegPixels ||
        !SmoothFit(&output, pictureWidth, pictureHeight, boxWidth, boxHeight, budgets))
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
    jpeg_calc_output_dimensions(&cinfo);

    AreaAxis columns, rows;
    columns.sourceCount = cinfo.output_width;
    columns.step = 8;
    columns.extent = static_cast<uint64_t>(pictureWidth) * m;
    columns.targetCount = output.width;
    rows.sourceCount = cinfo.output_height;
    rows.step = 8;
    rows.extent = static_cast<uint64_t>(pictureHeight) * m;
    rows.targetCount = output.height;
    // The library holds its whole-image arrays to what the budget leaves
    // after our own share: the source buffer, the image and the scaler.
    const uint64_t ours = sizeof(StreamSource) + SmoothBytes(columns, rows);
    if (ours >= static_cast<uint64_t>(cinfo.mem->max_memory_to_use))
        JpegAbandon(reinterpret_cast<j_common_ptr>(&cinfo));
    cinfo.mem->max_memory_to_use -= static_cast<long>(ours);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != columns.sourceCount || cinfo.output_height != rows.sourceCount ||
        !SmoothStart(&output, columns, rows))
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
    delete src;
    return SmoothFinish(&output, picture);
}
