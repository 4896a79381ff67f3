// Arbitrary bytes as the file the desktop asks a thumbnail of, through the
// whole desktop pipeline: the archive read, the cover chosen and streamed
// into the smooth decoders (JPEG, PNG, GIF, WebP) with the real budgets. The
// box comes from the input's length, so that a seed is an ordinary archive.
// A picture must come exactly with ThumbnailMade and fit the box, and
// nothing may be left in the temporary folder. Seeds: small CBZ and CBR
// archives with a cover of each kind.
#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "desktop/desktop_thumbnail.h"

static std::string g_archive, g_temp;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const char *base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/desktop-fuzz-XXXXXX";
    if (!mkdtemp(&folder[0]))
        abort();
    g_archive = folder + "/input.cbz";
    g_temp = folder + "/temp";
    if (mkdir(g_temp.c_str(), 0700) != 0)
        abort();
    setenv("TMPDIR", g_temp.c_str(), 1);
    // The desktop writes no temporary file; this keeps one that appeared
    // from growing meanwhile.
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
    if (!TempFolderIsEmpty())
        abort();
    return 0;
}
