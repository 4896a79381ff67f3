// Arbitrary bytes through the AVIF decoder (see smooth_fuzz.h).
//
// Debian's libavif and dav1d are not instrumented, so the fuzzer follows the
// coverage of our code only; the seeds hold each way into the library that
// we take (a still picture, alpha, gray, a sequence with and without its
// primary image).
#include "image/fuzz/smooth_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSmoothDecoder(DecodeAvifSmooth, data, size);
    return 0;
}
