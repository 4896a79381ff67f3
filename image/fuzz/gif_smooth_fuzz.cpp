// Arbitrary bytes through the desktop's GIF decoder with the real budgets,
// into several boxes (image/fuzz/smooth_fuzz.h).
#include "image/fuzz/smooth_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSmoothDecoder(DecodeGifSmooth, data, size);
    return 0;
}
