// What the plugin's tests share: a private temporary directory that must be
// empty again after every request, a bitmap's pixels as plain values, and
// cover JPEGs made on the spot.
#ifndef FOLIOSCOPE_TESTS_PLUGIN_PLUGIN_TEST_SUPPORT_H
#define FOLIOSCOPE_TESTS_PLUGIN_PLUGIN_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_dir.h"

// TMPDIR points at a fresh directory for the object's lifetime.
class ScopedTempDirectory {
public:
    ScopedTempDirectory();
    ~ScopedTempDirectory();
    const TempDir &dir() const { return dir_; }
    // Names left in the directory.
    std::vector<std::string> Leftovers() const;

private:
    TempDir dir_;
    bool hadOld_;
    std::string old_;
};

// A bitmap handle's size, kind and pixels (bottom row first, rows padded).
struct BitmapShot {
    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    bool deviceIndependent = false;  // a DIB section rather than a screen bitmap
    uint32_t stride = 0;
    std::vector<unsigned char> rows;

    // Blue, green, red of pixel (x, y) counted from the top left.
    const unsigned char *Pixel(int32_t x, int32_t y) const
    {
        return rows.data() + (size_t)(height - 1 - y) * stride + (size_t)x * 3;
    }
    bool operator==(const BitmapShot &other) const
    {
        return valid == other.valid && width == other.width && height == other.height &&
               deviceIndependent == other.deviceIndependent && rows == other.rows;
    }
};

BitmapShot Capture(HBITMAP bitmap);
// Capture, then DeleteObject.
BitmapShot TakeBitmap(HBITMAP bitmap);

// A JPEG of the given size; seed varies the pixels.
std::vector<unsigned char> JpegOfSize(uint32_t width, uint32_t height, uint32_t seed = 1);
// A JPEG whose every pixel is the colour red, green, blue.
std::vector<unsigned char> SolidJpeg(uint32_t width, uint32_t height, unsigned char red,
                                     unsigned char green, unsigned char blue);

#endif
