// Arbitrary bytes through the desktop's PNG decoder with the real budgets,
// into several boxes (image/fuzz/smooth_fuzz.h).
#include "image/fuzz/smooth_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSmoothDecoder(DecodePngSmooth, data, size);
    return 0;
}
