// Arbitrary bytes through the JPEG XL decoder (see smooth_fuzz.h).
//
// Debian's libjxl is not instrumented, so the fuzzer follows the coverage of
// our code only; the seeds hold each kind of file we read (a bare codestream
// and one in its container, alpha, gray, lossy, an animation, a turned
// picture, a small layer in a large image).
#include "image/fuzz/smooth_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSmoothDecoder(DecodeJxlSmooth, data, size);
    return 0;
}
