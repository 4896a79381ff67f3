// thumb_psnr ORIGINAL THUMBNAIL...
//
// For each thumbnail (PNG or JPEG, any size), the PSNR in dB of its RGB
// samples against the exact area average of ORIGINAL's full default decode
// (a JPEG, or a PNG such as dwebp writes of a WebP)
// at the thumbnail's size: each reference pixel is the mean of the part of
// the picture it covers, in doubles. One line per thumbnail: "PSNR WxH PATH".
// The original is decoded once, whatever the number of thumbnails.
#include <math.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

struct JpegTrap {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegTrap *>(cinfo->err)->recovery, 1); }

bool ReadJpeg(const char *path, Picture *picture)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct cinfo;
    JpegTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = JpegFail;
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    picture->width = cinfo.output_width;
    picture->height = cinfo.output_height;
    picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &picture->rgb[static_cast<size_t>(cinfo.output_scanline) * picture->width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return true;
}

bool ReadPng(const char *path, Picture *picture)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_RGB;  // alpha, if any, composed over the background libpng uses
    picture->width = image.width;
    picture->height = image.height;
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    png_color white = {255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture->rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ReadAny(const char *path, Picture *picture)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    unsigned char head[2] = {0, 0};
    size_t got = fread(head, 1, 2, file);
    fclose(file);
    if (got == 2 && head[0] == 0xFF && head[1] == 0xD8)
        return ReadJpeg(path, picture);
    return ReadPng(path, picture);
}

// Exact area average of the picture at width x height, one axis at a time.
std::vector<double> Reference(const Picture &p, uint32_t width, uint32_t height)
{
    struct Tap {
        uint32_t source;
        double weight;
    };
    auto taps = [](uint32_t from, uint32_t to) {
        std::vector<std::vector<Tap>> all(to);
        const double scale = static_cast<double>(from) / to;
        for (uint32_t j = 0; j < to; j++) {
            const double low = j * scale, high = (j + 1) * scale;
            for (uint32_t i = static_cast<uint32_t>(low); i < from && i < high; i++) {
                const double a = i > low ? i : low, b = i + 1 < high ? i + 1 : high;
                if (b > a)
                    all[j].push_back({i, (b - a) / scale});
            }
        }
        return all;
    };
    const auto columns = taps(p.width, width), rows = taps(p.height, height);
    std::vector<double> across(static_cast<size_t>(width) * p.height * 3, 0.0);
    for (uint32_t y = 0; y < p.height; y++)
        for (uint32_t x = 0; x < width; x++)
            for (const Tap &t : columns[x])
                for (int c = 0; c < 3; c++)
                    across[(static_cast<size_t>(y) * width + x) * 3 + c] +=
                        t.weight * p.rgb[(static_cast<size_t>(y) * p.width + t.source) * 3 + c];
    std::vector<double> out(static_cast<size_t>(width) * height * 3, 0.0);
    for (uint32_t y = 0; y < height; y++)
        for (const Tap &t : rows[y])
            for (size_t k = 0; k < static_cast<size_t>(width) * 3; k++)
                out[static_cast<size_t>(y) * width * 3 + k] +=
                    t.weight * across[static_cast<size_t>(t.source) * width * 3 + k];
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: thumb_psnr ORIGINAL THUMBNAIL...\n");
        return 2;
    }
    Picture original;
    if (!ReadAny(argv[1], &original)) {
        fprintf(stderr, "thumb_psnr: %s: not a readable JPEG or PNG\n", argv[1]);
        return 1;
    }
    int status = 0;
    for (int i = 2; i < argc; i++) {
        Picture thumbnail;
        if (!ReadAny(argv[i], &thumbnail)) {
            printf("nan 0x0 %s\n", argv[i]);
            status = 1;
            continue;
        }
        const std::vector<double> reference = Reference(original, thumbnail.width, thumbnail.height);
        double squares = 0;
        for (size_t k = 0; k < reference.size(); k++) {
            const double d = thumbnail.rgb[k] - reference[k];
            squares += d * d;
        }
        const double mse = squares / reference.size();
        printf("%.3f %ux%u %s\n", mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99.0, thumbnail.width,
               thumbnail.height, argv[i]);
    }
    return status;
}
