/*
 * Helpers shared by the plugin tests. ScopedTempDirectory points TMPDIR at its own TempDir for its
 * lifetime, then restores the old value or unsets it, and Leftovers lists what requests left
 * behind. Capture reads any bitmap handle back through GetDIBits as padded 24-bit rows, bottom row
 * first, so bitmaps compare by value. TakeBitmap captures the bitmap and then deletes the handle,
 * which is how tests consume the bitmaps they receive. JpegOfSize and SolidJpeg fill options for
 * the shared test encoder.
 */
#include "tests/plugin/plugin_test_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include "tests/support/test_jpeg.h"

ScopedTempDirectory::ScopedTempDirectory()
{
    const char *old = getenv("TMPDIR");
    // hadOld_ tells an unset TMPDIR from an empty one, so the destructor unsets it only when it
    // was unset before.
    hadOld_ = old != nullptr;
    if (old)
        old_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
}

ScopedTempDirectory::~ScopedTempDirectory()
{
    if (hadOld_)
        setenv("TMPDIR", old_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

std::vector<std::string> ScopedTempDirectory::Leftovers() const
{
    std::vector<std::string> names;
    DIR *d = opendir(dir_.path().c_str());
    // A missing directory gives a one-name list, so emptiness checks fail with a readable reason.
    if (!d)
        return {"(temporary directory is gone)"};
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

BitmapShot Capture(HBITMAP bitmap)
{
    BitmapShot shot;
    BITMAP shape;
    // Null or anything that does not fill a whole BITMAP returns an invalid, empty shot.
    if (!bitmap || GetObjectA(bitmap, sizeof shape, &shape) != (int)sizeof shape)
        return shot;
    shot.width = shape.bmWidth;
    shot.height = shape.bmHeight;
    // bmBits is non-null only for a DIB section, not for a screen bitmap.
    shot.deviceIndependent = shape.bmBits != nullptr;
    // Rows are padded to four bytes. For example, width 95 needs 285 bytes and gets a stride of
    // 288.
    shot.stride = ((uint32_t)shape.bmWidth * 3u + 3u) & ~3u;
    shot.rows.assign((size_t)shot.stride * (size_t)shape.bmHeight, 0);

    HDC screen = GetDC(GetDesktopWindow());
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shape.bmWidth;
    info.bmiHeader.biHeight = shape.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // A positive biHeight asks for rows bottom first. The shot is valid only if every row was
    // copied.
    shot.valid = GetDIBits(screen, bitmap, 0, (UINT)shape.bmHeight, shot.rows.data(), &info,
                           DIB_RGB_COLORS) == shape.bmHeight;
    ReleaseDC(GetDesktopWindow(), screen);
    return shot;
}

BitmapShot TakeBitmap(HBITMAP bitmap)
{
    BitmapShot shot = Capture(bitmap);
    if (bitmap)
        DeleteObject(bitmap);
    return shot;
}

std::vector<unsigned char> JpegOfSize(uint32_t width, uint32_t height, uint32_t seed)
{
    TestJpegOptions options;
    options.width = width;
    options.height = height;
    options.pattern = TestJpegPattern::Noise;
    options.seed = seed;
    return EncodeTestJpeg(options);
}

std::vector<unsigned char> SolidJpeg(uint32_t width, uint32_t height, unsigned char red,
                                     unsigned char green, unsigned char blue)
{
    TestJpegOptions options;
    options.width = width;
    options.height = height;
    options.pattern = TestJpegPattern::Solid;
    options.solid[0] = red;
    options.solid[1] = green;
    options.solid[2] = blue;
    return EncodeTestJpeg(options);
}
