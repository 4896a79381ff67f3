// Arbitrary bytes as ComicInfo.xml: the front cover it names, if any.
//
// A file that names a cover and ends in '>' ends in the last markup's
// closing bracket (only markup and whitespace may follow the root element),
// so without that byte it is cut short and must name none.
//
// Debian's expat is not instrumented, so the fuzzer sees coverage of our
// code only; for coverage inside expat too, build it from Debian's source
// (apt-get source expat) with -fsanitize=fuzzer-no-link,address,undefined
// and let the fuzz build find that copy first (PKG_CONFIG_PATH).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "archive/comic_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int32_t cover = ComicInfoFrontCover(data, size);
    if (cover < -1)
        abort();
    if (cover >= 0 && data[size - 1] == '>' && ComicInfoFrontCover(data, size - 1) != -1)
        abort();
    return 0;
}
