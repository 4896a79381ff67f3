// Arbitrary bytes as the file a file manager asks a thumbnail of, through the
// whole pipeline: sniffing, zip or RAR cover extraction, decoding, rows and
// bitmap. The box and the platform family come from the input's length, so
// that a seed is an ordinary archive. Whatever the input, the request must
// leave its temporary folder empty; a file left there stops the run. Seeds:
// small CBZ and CBR archives made with the tests' builders.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "plugin/exports.h"
#include "tests/fuzz/fuzz_files.h"

static std::string g_archive, g_temp;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const std::string folder = FuzzFolder("pipeline-fuzz");
    g_archive = folder + "/input.cbz";
    g_temp = FuzzTempFolder(folder);
    // Bombs are bounded by the extractors' own ceiling; this keeps a run that
    // finds one from writing gigabytes meanwhile.
    FuzzCapFileSize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzWriteFile(g_archive, data, size);

    int width = 1 + (int)(size % 199), height = 1 + (int)((size / 199) % 199);
    ThumbnailRequest request = PluginRequest(width, height);
    request.doubleSize = (size & 1) == 0;
    Preview preview = MakePreview(&request, g_archive.c_str());
    if ((preview.bitmap != nullptr) != (preview.outcome == ThumbnailMade))
        abort();
    if (preview.bitmap)
        DeleteObject(preview.bitmap);
    if (!FuzzFolderIsEmpty(g_temp))
        abort();
    return 0;
}
