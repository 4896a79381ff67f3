/*
 * Makes pictures for image tests and turns them into files of each format through that format's
 * library. NoisePicture gives seeded RGBA pixels, which the encoders write as PNG in several pixel
 * layouts, as GIF, WebP, JPEG, AVIF or JPEG XL. The PNG, WebP, AVIF and JPEG XL encoders return an
 * empty vector when their library fails. AreaAverage builds a reference for a scaled picture, and
 * LargestDifference gives the worst channel error against it. The ISO box helpers patch an encoded
 * AVIF in place so that it claims other extents or frame counts. The two decoders read AVIF and
 * JPEG XL back as 8-bit RGBA.
 */
#include "tests/support/test_images.h"

#include <gif_lib.h>
#include <math.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include <avif/avif.h>
#include <jpeglib.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <webp/encode.h>
#include <webp/mux.h>

TestPicture NoisePicture(uint32_t width, uint32_t height, uint32_t seed)
{
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    // The size is computed in size_t so that width × height × 4 cannot overflow 32 bits.
    picture.rgba.resize(static_cast<size_t>(width) * height * 4);
    // This is a linear congruential generator started from seed. Each colour byte is the top 8
    // bits of the next state and alpha is always 255, so the same seed always gives the same
    // picture.
    uint32_t state = seed * 2654435761u + 7u;
    for (size_t i = 0; i < picture.rgba.size(); i++) {
        state = state * 1664525u + 1013904223u;
        picture.rgba[i] = i % 4 == 3 ? 255 : static_cast<unsigned char>(state >> 24);
    }
    return picture;
}

std::vector<unsigned char> OverWhite(const TestPicture &picture)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0, n = rgb.size() / 3; i < n; i++) {
        // Blends each pixel over white. With alpha 128, a channel of 0 becomes round(255 ×
        // 127/255) = 127, and a channel of 255 stays 255.
        const double alpha = picture.rgba[i * 4 + 3] / 255.0;
        for (int c = 0; c < 3; c++)
            rgb[i * 3 + c] = static_cast<unsigned char>(
                lround(picture.rgba[i * 4 + c] * alpha + 255 * (1 - alpha)));
    }
    return rgb;
}

namespace {

void CollectPng(png_structp png, png_bytep data, png_size_t length)
{
    // This is libpng's write callback. The io pointer is the vector passed to png_set_write_fn,
    // and each chunk of encoded bytes is appended to it.
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered outside the vector, so a flush has nothing to do.
void FlushNothing(png_structp) {}

}  // namespace

std::vector<unsigned char> EncodeTestPng(const TestPicture &picture, TestPngShape shape)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors, including the palette overflow below, by jumping back here. The
    // partial output is then dropped and an empty vector is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, CollectPng, FlushNothing);
    const uint32_t w = picture.width, h = picture.height;
    int colorType = PNG_COLOR_TYPE_RGB, depth = 8, channels = 3;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::map<uint32_t, int> entries;
    switch (shape) {
    case TestPngShape::Rgb8: break;
    case TestPngShape::Rgba16: colorType = PNG_COLOR_TYPE_RGBA; depth = 16; channels = 4; break;
    case TestPngShape::GrayAlpha8: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
    case TestPngShape::Gray1: colorType = PNG_COLOR_TYPE_GRAY; depth = 1; channels = 1; break;
    case TestPngShape::Rgba8Interlaced: colorType = PNG_COLOR_TYPE_RGBA; channels = 4; break;
    case TestPngShape::Palette:
        colorType = PNG_COLOR_TYPE_PALETTE;
        channels = 1;
        // Palette indices follow the first appearance of each distinct RGBA value, with the four
        // bytes read as one key. The alphas go into tRNS so that translucent colours keep their
        // alpha.
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            uint32_t key;
            memcpy(&key, &picture.rgba[i], 4);
            if (entries.count(key))
                continue;
            const int index = static_cast<int>(entries.size());
            entries[key] = index;
            palette.push_back({picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]});
            alphas.push_back(picture.rgba[i + 3]);
        }
        // The check runs only after every pixel has been seen, so a picture with 257 colours fails
        // as a whole.
        if (palette.size() > 256)
            png_error(png, "too many colours for a palette");
        break;
    }
    // Rgba8Interlaced is the only shape written with Adam7 interlacing.
    png_set_IHDR(png, info, w, h, depth, colorType,
                 shape == TestPngShape::Rgba8Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    // For Gray1 the rows below hold one byte, 0 or 1, per pixel; packing makes libpng put eight of
    // them into each output byte.
    if (depth == 1)
        png_set_packing(png);
    if (depth == 16)
        png_set_swap(png);  // rows below are built little-endian

    // For example, a width of 10 in Rgba16 gives 10 × 4 × 2 = 80 bytes per row.
    const size_t rowBytes = static_cast<size_t>(w) * channels * (depth == 16 ? 2 : 1);
    std::vector<unsigned char> rows(rowBytes * h);
    for (uint32_t y = 0; y < h; y++) {
        unsigned char *row = &rows[rowBytes * y];
        for (uint32_t x = 0; x < w; x++) {
            const unsigned char *p = &picture.rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Rgb8 drops alpha, GrayAlpha8 takes red as the gray value, and Gray1 is white
            // wherever red is at least 128.
            switch (shape) {
            case TestPngShape::Rgb8: memcpy(row + x * 3, p, 3); break;
            case TestPngShape::Rgba8Interlaced: memcpy(row + x * 4, p, 4); break;
            case TestPngShape::Rgba16:
                for (int c = 0; c < 4; c++) {
                    // Multiplying by 257 maps 0..255 onto 0..65535 exactly: 255 gives 65535 and
                    // 128 gives 32896.
                    const unsigned v = p[c] * 257u;
                    row[x * 8 + c * 2] = static_cast<unsigned char>(v & 0xFF);
                    row[x * 8 + c * 2 + 1] = static_cast<unsigned char>(v >> 8);
                }
                break;
            case TestPngShape::GrayAlpha8: row[x * 2] = p[0]; row[x * 2 + 1] = p[3]; break;
            case TestPngShape::Gray1: row[x] = p[0] >= 128 ? 1 : 0; break;
            case TestPngShape::Palette: {
                uint32_t key;
                memcpy(&key, p, 4);
                // entries already holds every key from the first pass, so this lookup only reads
                // existing indices and never adds new ones.
                row[x] = static_cast<unsigned char>(entries[key]);
                break;
            }
            }
        }
    }
    std::vector<png_bytep> pointers(h);
    for (uint32_t y = 0; y < h; y++)
        pointers[y] = &rows[rowBytes * y];
    // When IHDR asks for interlacing, png_write_image runs the Adam7 passes itself over these full
    // rows.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool WriteTestGif(const std::string &path, const TestGif &gif)
{
    int error = 0;
    GifFileType *file = EGifOpenFileName(path.c_str(), false, &error);
    if (!file)
        return false;
    // The palette must hold 3 bytes for each of the 2^colorBits colours; the screen's global
    // colour map is built from it.
    const int colors = 1 << gif.colorBits;
    ColorMapObject *map = GifMakeMapObject(colors, nullptr);
    for (int i = 0; i < colors; i++) {
        map->Colors[i].Red = gif.palette[i * 3];
        map->Colors[i].Green = gif.palette[i * 3 + 1];
        map->Colors[i].Blue = gif.palette[i * 3 + 2];
    }
    // GIF89 is needed for the graphics control extension written before each frame.
    EGifSetGifVersion(file, true);
    bool ok = EGifPutScreenDesc(file, static_cast<int>(gif.screenWidth),
                                static_cast<int>(gif.screenHeight), gif.colorBits, 0, map) == GIF_OK;
    for (const TestGifFrame &frame : gif.frames) {
        if (!ok)
            break;
        // No disposal, no user input, a delay of 10 hundredths of a second, and the frame's
        // transparent index.
        GraphicsControlBlock control = {0, false, 10, frame.transparent};
        GifByteType block[4];
        size_t length = EGifGCBToExtension(&control, block);
        ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block) == GIF_OK &&
             EGifPutImageDesc(file, static_cast<int>(frame.left), static_cast<int>(frame.top),
                              static_cast<int>(frame.width), static_cast<int>(frame.height),
                              frame.interlaced, nullptr) == GIF_OK;
        // An interlaced frame's lines go out pass by pass.
        std::vector<uint32_t> order;
        // For a height of 10 the lines go out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, the four interlace
        // passes in turn, while the indices themselves stay stored top to bottom.
        if (frame.interlaced) {
            const uint32_t start[4] = {0, 4, 2, 1}, stride[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (uint32_t y = start[pass]; y < frame.height; y += stride[pass])
                    order.push_back(y);
        } else {
            for (uint32_t y = 0; y < frame.height; y++)
                order.push_back(y);
        }
        for (uint32_t y : order) {
            // Once a call fails, no more lines or frames are written, but the file is still closed
            // below.
            if (!ok)
                break;
            GifPixelType *line = const_cast<GifPixelType *>(&frame.indices[static_cast<size_t>(y) * frame.width]);
            ok = EGifPutLine(file, line, static_cast<int>(frame.width)) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // Closing writes the trailer, and a failure there also makes the result false.
    return EGifCloseFile(file, &error) == GIF_OK && ok;
}

std::vector<unsigned char> EncodeTestWebp(const TestPicture &picture, const TestPicture *secondFrame)
{
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    // Without a second frame the picture is encoded as a plain lossless WebP.
    if (!secondFrame) {
        uint8_t *out = nullptr;
        size_t size = WebPEncodeLosslessRGBA(picture.rgba.data(), w, h, w * 4, &out);
        std::vector<unsigned char> bytes(out, out + size);
        WebPFree(out);
        return bytes;
    }
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    std::vector<unsigned char> bytes;
    int timestamp = 0;
    bool ok = true;
    // Both frames use the first picture's size and are imported for lossless coding. After the
    // first failure, later frames are not added.
    for (const TestPicture *frame : {&picture, secondFrame}) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        ok = ok && WebPPictureImportRGBA(&pic, frame->rgba.data(), w * 4) &&
             WebPAnimEncoderAdd(encoder, &pic, timestamp, &config);
        WebPPictureFree(&pic);
        timestamp += 100;
    }
    WebPData data;
    WebPDataInit(&data);
    // The closing Add, with no picture, gives the end time of 200, which fixes the second frame's
    // 100 ms duration.
    if (ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) &&
        WebPAnimEncoderAssemble(encoder, &data))
        bytes.assign(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

std::vector<unsigned char> EncodeTestWebpLossy(const TestPicture &picture, int quality)
{
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    uint8_t *out = nullptr;
    // quality is passed to the lossy encoder as a float on its 0 to 100 scale.
    const size_t size = WebPEncodeRGBA(picture.rgba.data(), w, h, w * 4, static_cast<float>(quality), &out);
    std::vector<unsigned char> bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

std::vector<unsigned char> EncodePictureJpeg(const TestPicture &picture, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);  // the pictures here are always valid
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // The compressed bytes collect in a buffer that libjpeg allocates. Its pointer and size are
    // final after jpeg_finish_compress, and the buffer is released with free below.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(picture.width) * 3);
    // Works one scanline at a time, copying RGB from each RGBA pixel into the row and dropping
    // alpha.
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned char *p = &picture.rgba[static_cast<size_t>(cinfo.next_scanline) * picture.width * 4];
        for (uint32_t x = 0; x < picture.width; x++)
            memcpy(&row[x * 3], p + x * 4, 3);
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&cinfo, &rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(out, out + size);
    free(out);
    return bytes;
}

std::vector<double> AreaAverage(const std::vector<unsigned char> &rgb, uint32_t width,
                                uint32_t height, uint32_t targetWidth, uint32_t targetHeight)
{
    // The overlap of [a, b) and [c, d).
    auto overlap = [](double a, double b, double c, double d) {
        const double low = a > c ? a : c, high = b < d ? b : d;
        return high > low ? high - low : 0.0;
    };
    // Each target pixel covers [tx·sx, (tx+1)·sx) in source pixels, and each source pixel is
    // weighted by its overlap with that span. From width 3 to width 2, sx is 1.5: target 0 takes
    // source 0 with weight 1 and source 1 with 0.5, and target 1 takes source 1 with 0.5 and
    // source 2 with 1.
    const double sx = static_cast<double>(width) / targetWidth;
    const double sy = static_cast<double>(height) / targetHeight;
    std::vector<double> out(static_cast<size_t>(targetWidth) * targetHeight * 3, 0.0);
    for (uint32_t ty = 0; ty < targetHeight; ty++) {
        for (uint32_t tx = 0; tx < targetWidth; tx++) {
            double sum[3] = {0, 0, 0}, area = 0;
            // Starts at the source line that holds the area's top edge and stops at its bottom
            // edge or at the picture's last line.
            for (uint32_t y = static_cast<uint32_t>(ty * sy); y < height && y < (ty + 1) * sy; y++) {
                const double wy = overlap(y, y + 1, ty * sy, (ty + 1) * sy);
                for (uint32_t x = static_cast<uint32_t>(tx * sx); x < width && x < (tx + 1) * sx; x++) {
                    const double weight = wy * overlap(x, x + 1, tx * sx, (tx + 1) * sx);
                    const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                    for (int c = 0; c < 3; c++)
                        sum[c] += weight * p[c];
                    area += weight;
                }
            }
            // Dividing by the covered area gives the mean. It is kept as a double so that
            // comparisons see no rounding.
            for (int c = 0; c < 3; c++)
                out[(static_cast<size_t>(ty) * targetWidth + tx) * 3 + c] = sum[c] / area;
        }
    }
    return out;
}

double LargestDifference(const unsigned char *rgb, const std::vector<double> &reference)
{
    double largest = 0;
    // rgb must hold at least reference.size() bytes. The result is the largest absolute difference
    // in any single channel.
    for (size_t i = 0; i < reference.size(); i++) {
        const double d = fabs(rgb[i] - reference[i]);
        if (d > largest)
            largest = d;
    }
    return largest;
}

std::vector<unsigned char> EncodeTestAvif(const std::vector<TestPicture> &frames, TestAvifShape shape,
                                          bool alpha)
{
    if (frames.empty())
        return {};
    const uint32_t w = frames[0].width, h = frames[0].height;
    // Lossless uses 4:4:4 with the identity matrix and full range, so no chroma is subsampled or
    // mixed. Gray uses 4:0:0, and the other shapes use 4:2:0.
    const avifPixelFormat format = shape == TestAvifShape::Lossless ? AVIF_PIXEL_FORMAT_YUV444
                                   : shape == TestAvifShape::Gray   ? AVIF_PIXEL_FORMAT_YUV400
                                                                    : AVIF_PIXEL_FORMAT_YUV420;
    avifEncoder *encoder = avifEncoderCreate();
    encoder->maxThreads = 1;
    encoder->speed = AVIF_SPEED_FASTEST;
    // A timescale of 10 with a duration of 1 for each added image gives each frame 0.1 s.
    encoder->timescale = 10;
    // Only Lossy420 is quantized, at 24; alpha is always lossless.
    const int quantizer = shape == TestAvifShape::Lossy420 ? 24 : AVIF_QUANTIZER_LOSSLESS;
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    bool ok = true;
    for (const TestPicture &frame : frames) {
        // Every frame is created at the first frame's size.
        avifImage *image = avifImageCreate(w, h, 8, format);
        image->yuvRange = AVIF_RANGE_FULL;
        if (shape == TestAvifShape::Lossless)
            image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        avifRGBImageAllocatePixels(&rgb);
        for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; i++) {
            unsigned char *p = rgb.pixels + i * (alpha ? 4 : 3);
            memcpy(p, &frame.rgba[i * 4], alpha ? 4 : 3);
            // Gray copies red into green and blue so that the conversion to 4:0:0 sees gray
            // pixels.
            if (shape == TestAvifShape::Gray)
                p[1] = p[2] = p[0];
        }
        ok = ok && avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK &&
             avifEncoderAddImage(encoder, image, 1,
                                 frames.size() == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE) ==
                 AVIF_RESULT_OK;
        avifRGBImageFreePixels(&rgb);
        avifImageDestroy(image);
    }
    avifRWData out = AVIF_DATA_EMPTY;
    std::vector<unsigned char> bytes;
    if (ok && avifEncoderFinish(encoder, &out) == AVIF_RESULT_OK)
        bytes.assign(out.data, out.data + out.size);
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    return bytes;
}

namespace {

uint32_t BigEndian32(const std::vector<unsigned char> &bytes, size_t at)
{
    // ISO box fields are big-endian.
    return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

void PutBigEndian32(std::vector<unsigned char> *bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        (*bytes)[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The offset of the first box of that type between begin and end, looked
// for inside the boxes that hold others too; 0 when there is none.
size_t FindIsoBox(const std::vector<unsigned char> &file, const char *type, size_t begin, size_t end)
{
    static const char *const kHolders[] = {"meta", "moov", "trak", "mdia", "minf", "stbl", "iprp", "ipco"};
    // Walks boxes stored as a 32-bit size followed by a four-letter type. A size below 8, or one
    // that runs past end, stops the search with 0. A box of the wanted type is returned before any
    // box inside it is searched.
    for (size_t at = begin; at + 8 <= end;) {
        const size_t size = BigEndian32(file, at);
        if (size < 8 || size > end - at)
            return 0;
        if (memcmp(&file[at + 4], type, 4) == 0)
            return at;
        // The search goes depth first into holder boxes, so the first match in file order wins.
        for (const char *holder : kHolders) {
            if (memcmp(&file[at + 4], holder, 4) != 0)
                continue;
            // A meta box has a version and flags before its boxes.
            const size_t found = FindIsoBox(file, type, at + (strcmp(holder, "meta") == 0 ? 12 : 8), at + size);
            if (found)
                return found;
        }
        at += size;
    }
    return 0;
}

}  // namespace

std::vector<unsigned char> WithAvifExtents(std::vector<unsigned char> avif, uint32_t width,
                                           uint32_t height)
{
    // ispe is a full box: its size, type, version and flags take 12 bytes before the two 32-bit
    // extents.
    const size_t ispe = FindIsoBox(avif, "ispe", 0, avif.size());
    if (!ispe)
        return {};
    // Version and flags, then the width and the height.
    PutBigEndian32(&avif, ispe + 12, width);
    PutBigEndian32(&avif, ispe + 16, height);
    return avif;
}

std::vector<unsigned char> AvifTrackClaimingFrames(std::vector<unsigned char> sequence, uint32_t frames)
{
    const size_t pitm = FindIsoBox(sequence, "pitm", 0, sequence.size());
    const size_t stsz = FindIsoBox(sequence, "stsz", 0, sequence.size());
    const size_t stsc = FindIsoBox(sequence, "stsc", 0, sequence.size());
    const size_t stts = FindIsoBox(sequence, "stts", 0, sequence.size());
    // The boxes can be rewritten in place only when stsc and stts each have exactly one entry,
    // since the entry count at +12 must be 1.
    if (!pitm || !stsz || !stsc || !stts || BigEndian32(sequence, stsc + 12) != 1 ||
        BigEndian32(sequence, stts + 12) != 1)
        return {};
    // The first frame stays as it is, and decodable: every sample is said to
    // be of its size, all in the first chunk.
    const uint32_t firstSize = BigEndian32(sequence, stsz + 12) ? BigEndian32(sequence, stsz + 12)
                                                                  : BigEndian32(sequence, stsz + 20);
    // stsz holds sample_size at +12, which is 0 when sizes are listed per sample, and the first
    // listed size at +20; firstSize takes whichever applies. Renaming pitm to free keeps the
    // file's length while removing the primary item.
    memcpy(&sequence[pitm + 4], "free", 4);  // no primary item
    // With a nonzero sample_size every sample has that size, so the per-sample table no longer
    // decides sizes.
    PutBigEndian32(&sequence, stsz + 12, firstSize);
    PutBigEndian32(&sequence, stsz + 16, frames);
    // stsc's single entry has its samples-per-chunk at +20, which puts every claimed frame in the
    // first chunk. stts's sample count at +16 gives all of them the same duration.
    PutBigEndian32(&sequence, stsc + 20, frames);
    PutBigEndian32(&sequence, stts + 16, frames);
    return sequence;
}

TestPicture DecodeTestAvif(const std::vector<unsigned char> &bytes)
{
    TestPicture picture;
    avifDecoder *decoder = avifDecoderCreate();
    avifImage *image = avifImageCreateEmpty();
    // If reading or conversion fails, the default picture, with no pixels, is returned.
    if (avifDecoderReadMemory(decoder, image, bytes.data(), bytes.size()) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.depth = 8;
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        avifRGBImageAllocatePixels(&rgb);
        if (avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK) {
            picture.width = image->width;
            picture.height = image->height;
            // A row's stride may be larger than width × 4, so rows are copied one at a time.
            for (uint32_t y = 0; y < image->height; y++)
                picture.rgba.insert(picture.rgba.end(), rgb.pixels + static_cast<size_t>(y) * rgb.rowBytes,
                                    rgb.pixels + static_cast<size_t>(y) * rgb.rowBytes + image->width * 4);
        }
        avifRGBImageFreePixels(&rgb);
    }
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
    return picture;
}

std::vector<unsigned char> EncodeTestJxl(const std::vector<TestPicture> &frames,
                                         const TestJxlOptions &options)
{
    if (frames.empty())
        return {};
    // Gray shapes keep red as their one colour channel, and alpha shapes add a channel. GrayAlpha
    // therefore has 2 samples per pixel and Rgba has 4.
    const bool gray = options.shape == TestJxlShape::Gray || options.shape == TestJxlShape::GrayAlpha;
    const bool alpha = options.shape == TestJxlShape::Rgba || options.shape == TestJxlShape::GrayAlpha;
    const uint32_t channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    JxlEncoder *encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = frames[0].width;
    info.ysize = frames[0].height;
    info.bits_per_sample = 8;
    info.num_color_channels = gray ? 1 : 3;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    // Lossy frames use distance 1 without the original profile; lossless frames keep the profile
    // and use distance 0.
    info.uses_original_profile = options.lossy ? JXL_FALSE : JXL_TRUE;
    info.orientation = static_cast<JxlOrientation>(options.orientation);
    if (frames.size() > 1) {
        info.have_animation = JXL_TRUE;
        // 10 ticks per second with a duration of 1 tick per frame gives each frame 0.1 s.
        info.animation.tps_numerator = 10;
        info.animation.tps_denominator = 1;
    }
    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, gray ? JXL_TRUE : JXL_FALSE);
    JxlEncoderFrameSettings *settings = nullptr;
    // The steps run in order and stop at the first failure; settings is assigned only when every
    // earlier call succeeded.
    bool ok = JxlEncoderUseContainer(encoder, options.container ? JXL_TRUE : JXL_FALSE) == JXL_ENC_SUCCESS &&
              JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
              JxlEncoderSetColorEncoding(encoder, &color) == JXL_ENC_SUCCESS &&
              (settings = JxlEncoderFrameSettingsCreate(encoder, nullptr)) != nullptr &&
              JxlEncoderSetFrameLossless(settings, options.lossy ? JXL_FALSE : JXL_TRUE) == JXL_ENC_SUCCESS &&
              JxlEncoderSetFrameDistance(settings, options.lossy ? 1.0f : 0.0f) == JXL_ENC_SUCCESS &&
              JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3) == JXL_ENC_SUCCESS;
    const JxlPixelFormat format = {channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (const TestPicture &frame : frames) {
        if (!ok)
            break;
        if (frames.size() > 1) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = 1;
            ok = JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS;
        }
        std::vector<unsigned char> samples;
        for (size_t i = 0; i < frame.rgba.size(); i += 4) {
            // Samples are interleaved in the order the format expects: colour channels first, then
            // alpha.
            samples.insert(samples.end(), &frame.rgba[i], &frame.rgba[i] + (gray ? 1 : 3));
            if (alpha)
                samples.push_back(frame.rgba[i + 3]);
        }
        ok = ok && JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
    }
    // Input is closed before the output is drained so that the encoder can finish the stream.
    JxlEncoderCloseInput(encoder);
    std::vector<unsigned char> bytes(4096);
    size_t used = 0;
    // The buffer doubles whenever it fills, from 4096 to 8192 and so on. used is recomputed from
    // where the encoder left next, since a resize may move the data.
    for (JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT; ok && status == JXL_ENC_NEED_MORE_OUTPUT;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        uint8_t *next = bytes.data() + used;
        size_t room = bytes.size() - used;
        status = JxlEncoderProcessOutput(encoder, &next, &room);
        used = next - bytes.data();
        ok = status != JXL_ENC_ERROR;
    }
    JxlEncoderDestroy(encoder);
    // Any error leaves an empty vector.
    bytes.resize(ok ? used : 0);
    return bytes;
}

std::vector<unsigned char> JxlClaimingSide(uint32_t side)
{
    JxlEncoder *encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    // The basic info claims side × side, while the only frame is a 64 × 64 crop of gray 128 at the
    // origin, so the file stays small whatever side is.
    info.xsize = info.ysize = side;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
    JxlEncoderFrameSettings *settings = nullptr;
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.layer_info.have_crop = JXL_TRUE;
    header.layer_info.xsize = header.layer_info.ysize = 64;
    const std::vector<unsigned char> samples(64 * 64 * 3, 128);
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<unsigned char> bytes(4096);
    uint8_t *next = bytes.data();
    size_t room = bytes.size();
    // CloseInput runs just before the single ProcessOutput call through the comma operator. That
    // call has to finish within 4096 bytes, since any other status leaves the result empty.
    const bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
                    JxlEncoderSetColorEncoding(encoder, &color) == JXL_ENC_SUCCESS &&
                    (settings = JxlEncoderFrameSettingsCreate(encoder, nullptr)) != nullptr &&
                    JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
                    JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
                    JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS &&
                    (JxlEncoderCloseInput(encoder), JxlEncoderProcessOutput(encoder, &next, &room)) == JXL_ENC_SUCCESS;
    JxlEncoderDestroy(encoder);
    bytes.resize(ok ? next - bytes.data() : 0);
    return bytes;
}

TestPicture DecodeTestJxl(const std::vector<unsigned char> &bytes)
{
    TestPicture picture;
    JxlDecoder *decoder = JxlDecoderCreate(nullptr);
    const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info;
    bool ok = JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS &&
              JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) == JXL_DEC_SUCCESS &&
              JxlDecoderSetInput(decoder, bytes.data(), bytes.size()) == JXL_DEC_SUCCESS;
    // All the input is given at once, so the input is closed before decoding starts.
    JxlDecoderCloseInput(decoder);
    while (ok) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            ok = JxlDecoderGetBasicInfo(decoder, &info) == JXL_DEC_SUCCESS;
            picture.width = info.xsize;  // as shown, turned
            picture.height = info.ysize;
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // The output buffer is sized from the basic info, with four 8-bit channels per pixel.
            picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
            ok = JxlDecoderSetImageOutBuffer(decoder, &format, picture.rgba.data(), picture.rgba.size()) ==
                 JXL_DEC_SUCCESS;
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // Decoding stops at the first full image, so an animation yields only its first frame.
            break;
        } else {
            // Any other status, whether an error or an unexpected event, empties the picture.
            ok = false;
        }
    }
    JxlDecoderDestroy(decoder);
    if (!ok)
        picture = TestPicture();
    return picture;
}
