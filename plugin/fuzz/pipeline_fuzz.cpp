// Arbitrary bytes as the file a file manager asks a thumbnail of, through the
// whole pipeline: sniffing, zip or RAR cover extraction, decoding, rows and
// bitmap. The box and the platform family come from the input's length, so
// that a seed is an ordinary archive. Whatever the input, the request must
// leave its temporary folder empty; a file left there stops the run. Seeds:
// small CBZ and CBR archives made with the tests' builders.
#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plugin/exports.h"

static std::string g_archive, g_temp;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const char *base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/pipeline-fuzz-XXXXXX";
    if (!mkdtemp(&folder[0]))
        abort();
    g_archive = folder + "/input.cbz";
    g_temp = folder + "/temp";
    if (mkdir(g_temp.c_str(), 0700) != 0)
        abort();
    setenv("TMPDIR", g_temp.c_str(), 1);
    // Bombs are bounded by the extractors' own ceiling; this keeps a run that
    // finds one from writing gigabytes meanwhile.
    struct rlimit limit = {64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    return 0;
}

static bool TempFolderIsEmpty()
{
    DIR *dir = opendir(g_temp.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            fprintf(stderr, "left in the temporary folder: %s\n", entry->d_name);
            empty = false;
        }
    closedir(dir);
    return empty;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *file = fopen(g_archive.c_str(), "wb");
    if (!file)
        abort();
    if (fwrite(data, 1, size, file) != size)
        abort();
    fclose(file);

    int width = 1 + (int)(size % 199), height = 1 + (int)((size / 199) % 199);
    ThumbnailRequest request = PluginRequest(width, height);
    request.doubleSize = (size & 1) == 0;
    Preview preview = MakePreview(&request, g_archive.c_str());
    if ((preview.bitmap != nullptr) != (preview.outcome == ThumbnailMade))
        abort();
    if (preview.bitmap)
        DeleteObject(preview.bitmap);
    if (!TempFolderIsEmpty())
        abort();
    return 0;
}
