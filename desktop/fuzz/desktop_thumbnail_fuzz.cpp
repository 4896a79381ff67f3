// Arbitrary bytes as the file the desktop asks a thumbnail of, through the
// whole desktop pipeline: the archive read, the cover chosen and streamed
// into the smooth decoders (JPEG, PNG, GIF, WebP) with the real budgets. The
// box comes from the input's length, so that a seed is an ordinary archive.
// A picture must come exactly with ThumbnailMade and fit the box, and
// nothing may be left in the temporary folder. Seeds: small CBZ and CBR
// archives with a cover of each kind.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "desktop/desktop_thumbnail.h"
#include "tests/fuzz/fuzz_files.h"

static std::string g_archive, g_temp;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const std::string folder = FuzzFolder("desktop-fuzz");
    g_archive = folder + "/input.cbz";
    g_temp = FuzzTempFolder(folder);
    // The desktop writes no temporary file; this keeps one that appeared
    // from growing meanwhile.
    FuzzCapFileSize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzWriteFile(g_archive, data, size);

    const uint32_t width = 1 + (uint32_t)(size % 257), height = 1 + (uint32_t)((size / 257) % 257);
    const ThumbnailRequest request = DesktopRequest(width, height);
    Picture picture;
    const ThumbnailOutcome outcome = MakeDesktopThumbnail(&request, g_archive.c_str(), &picture);
    if ((picture.pixels != nullptr) != (outcome == ThumbnailMade))
        abort();
    if (picture.pixels && (picture.width == 0 || picture.height == 0 || picture.width > width ||
                           picture.height > height))
        abort();
    FreePicture(&picture);
    if (!FuzzFolderIsEmpty(g_temp))
        abort();
    return 0;
}
