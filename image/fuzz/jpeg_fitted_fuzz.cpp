// Arbitrary bytes as a JPEG file, decoded into several boxes: the default
// thumbnail's doubled box, a single pixel, an odd small box, and the largest
// box a caller can ask for, where every row is read.
//
// Debian's libjpeg is not instrumented, so the fuzzer sees coverage of our
// code only. For coverage inside the library too, build libjpeg-turbo from
// Debian's source (apt-get source libjpeg-turbo) outside the tree:
//   cmake -S libjpeg-turbo-2.1.5 -B LJT -DCMAKE_C_COMPILER=clang
//     -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
//     -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build LJT --target jpeg-static
// put LJT/jconfig.h beside the source's jpeglib.h, jmorecfg.h and jerror.h in
// one folder, and configure the fuzz build with
//   -DJPEG_INCLUDE_DIR=THAT_FOLDER -DJPEG_LIBRARY_RELEASE=LJT/libjpeg.a
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "image/jpeg_fitted.h"
#include "platform/budgets.h"

namespace {

// The decoder reads a path, so each input goes into one file of this
// process, removed when it ends.
class InputFile {
public:
    InputFile()
    {
        const char *dir = getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/jpeg_fitted_fuzz.XXXXXX";
        const int fd = mkstemp(&path_[0]);
        if (fd < 0)
            abort();
        close(fd);
    }
    ~InputFile() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static InputFile input;
    FILE *file = fopen(input.path(), "wb");
    if (!file)
        abort();
    const bool written = fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !written)
        abort();

    const struct {
        uint32_t width, height;
        int32_t doubleSize;
    } boxes[] = {{192, 192, 1}, {1, 1, 0}, {37, 5, 0}, {65535, 65535, 1}};
    for (const auto &box : boxes) {
        uint32_t width = box.width, height = box.height;
        int32_t doubleSize = box.doubleSize;
        RgbImage image = DecodeJpegFitted(input.path(), &width, &height, &doubleSize, &kBudgets);
        // An image fits the box it was decoded for and the output budget.
        const uint32_t boxWidth = doubleSize == box.doubleSize ? box.width : box.width >> 1;
        const uint32_t boxHeight = doubleSize == box.doubleSize ? box.height : box.height >> 1;
        if (image && (width == 0 || height == 0 || width > boxWidth || height > boxHeight ||
                      RgbImageBytes(width, height) > kDecodeOutputBudget))
            abort();
        delete[] image;
    }
    return 0;
}
