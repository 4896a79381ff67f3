/*
 * Builds JPEG test files in memory with libjpeg's own compressor from generated pixels, and
 * decodes JPEG bytes back at full resolution for comparison. EncodeTestJpeg picks a component
 * count from the colour option and fills a pixel buffer in the chosen pattern. Compress then sets
 * up the library from the options and writes the buffer one row at a time, and WriteTestJpeg saves
 * the result to a file. Compress and DecodeJpegFully share one error trap: a fatal libjpeg error
 * jumps back to a setjmp point that destroys the codec object and reports failure, and library
 * messages are discarded.
 */
#include "tests/support/test_jpeg.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

namespace {

// The error manager is the first member, so the err pointer the library hands back can be cast to
// the whole trap to reach the jump buffer.
struct TestErrorTrap {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// Takes the place of libjpeg's exit-on-error handler, which must not return to the library, so it
// jumps to the setjmp in Compress or DecodeJpegFully.
void TrapErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<TestErrorTrap *>(cinfo->err)->recovery, 1);
}

// Warnings about damaged data are expected in some tests; keep them quiet.
void DropMessage(j_common_ptr) {}

// Ycc, and any value not listed, gives three RGB input components; Ycck takes four because its
// input is CMYK.
int ComponentCount(TestJpegColor color)
{
    switch (color) {
    case TestJpegColor::Gray: return 1;
    case TestJpegColor::Two: return 2;
    case TestJpegColor::Cmyk:
    case TestJpegColor::Ycck: return 4;
    default: return 3;
    }
}

// Samples are interleaved, one byte per component, row by row. Noise advances a seeded state once
// per sample and keeps its top byte, so equal options give equal pixels. In Gradient on 16 x 16, x
// = 15 gives 15 * 255 / 16 = 239 in the first component, and x = y = 15 gives 30 * 127 / 32 = 119
// in the third.
std::vector<unsigned char> MakePixels(const TestJpegOptions &o, int components)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(o.width) * o.height * components);
    uint32_t state = o.seed * 2654435761u + 12345u;
    for (uint32_t y = 0; y < o.height; y++) {
        for (uint32_t x = 0; x < o.width; x++) {
            unsigned char *p = &pixels[(static_cast<size_t>(y) * o.width + x) * components];
            for (int c = 0; c < components; c++) {
                switch (o.pattern) {
                case TestJpegPattern::Noise:
                    state = state * 1664525u + 1013904223u;
                    p[c] = static_cast<unsigned char>(state >> 24);
                    break;
                case TestJpegPattern::Gradient:
                    p[c] = static_cast<unsigned char>(
                        c == 0 ? x * 255 / o.width : c == 1 ? y * 255 / o.height
                                                            : (x + y) * 127 / (o.width + o.height));
                    break;
                case TestJpegPattern::Solid:
                    p[c] = o.solid[c];
                    break;
                }
            }
        }
    }
    return pixels;
}

}  // namespace

namespace {

// Compresses width x height pixels of `components` bytes; false when the
// library rejects the options. *out is malloc'ed by the library.
bool Compress(const TestJpegOptions &o, const unsigned char *pixels, int components,
              unsigned char **out, unsigned long *outSize)
{
    jpeg_compress_struct cinfo;
    TestErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = TrapErrorExit;
    trap.pub.output_message = DropMessage;
    if (setjmp(trap.recovery)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = o.width;
    cinfo.image_height = o.height;
    cinfo.input_components = components;
    // Two components have no colour space the library knows, so they go in as unknown and are
    // stored unconverted.
    cinfo.in_color_space = components == 1   ? JCS_GRAYSCALE
                           : components == 2 ? JCS_UNKNOWN
                           : components == 4 ? JCS_CMYK
                                             : JCS_RGB;
    // The defaults derive the stored colour space from the input one (RGB becomes YCbCr) and reset
    // each component's sampling, so the colour space and sampling changes must come after this
    // call.
    jpeg_set_defaults(&cinfo);
    if (o.color == TestJpegColor::Cmyk)
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
    else if (o.color == TestJpegColor::Ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    // For three components with sampling {{2, 1}}, component 0 gets 2 x 1 and components 1 and 2
    // stay 1 x 1. With the list empty, hSamp and vSamp apply to component 0 only.
    for (int c = 0; c < cinfo.num_components; c++) {
        jpeg_component_info &component = cinfo.comp_info[c];
        if (!o.sampling.empty()) {
            const bool listed = c < static_cast<int>(o.sampling.size());
            component.h_samp_factor = listed ? o.sampling[c].h : 1;
            component.v_samp_factor = listed ? o.sampling[c].v : 1;
        } else {
            component.h_samp_factor = c == 0 ? o.hSamp : 1;
            component.v_samp_factor = c == 0 ? o.vSamp : 1;
        }
    }
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = o.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    // next_scanline rises by one with each write, so rows are fed top-down until the library has
    // all of them.
    const size_t rowBytes = static_cast<size_t>(o.width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(pixels) + cinfo.next_scanline * rowBytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<unsigned char> EncodeTestJpeg(const TestJpegOptions &o)
{
    const int components = ComponentCount(o.color);
    const std::vector<unsigned char> pixels = MakePixels(o, components);
    // The destination grows its buffer with malloc and may leave one behind
    // on failure too.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    std::vector<unsigned char> bytes;
    if (Compress(o, pixels.data(), components, &out, &outSize))
        bytes.assign(out, out + outSize);
    free(out);
    return bytes;
}

bool WriteTestJpeg(const std::string &path, const TestJpegOptions &options)
{
    std::vector<unsigned char> bytes = EncodeTestJpeg(options);
    if (bytes.empty())
        return false;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The fclose result is checked as well, because buffered bytes are only flushed there; true
    // needs both to succeed.
    return fclose(f) == 0 && written;
}

FullJpeg DecodeJpegFully(const std::vector<unsigned char> &bytes)
{
    FullJpeg image;
    jpeg_decompress_struct cinfo;
    TestErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = TrapErrorExit;
    trap.pub.output_message = DropMessage;
    // On any fatal error the caller gets a default FullJpeg whose ok is false and whose pixel
    // buffer is empty.
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return FullJpeg();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.components = cinfo.output_components;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * image.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &image.pixels[static_cast<size_t>(cinfo.output_scanline) * image.width *
                                     image.components];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // Silencing output_message does not stop the library from counting warnings, so this is the
    // number of recoverable problems it met in the data.
    image.warnings = trap.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    image.ok = true;
    return image;
}
