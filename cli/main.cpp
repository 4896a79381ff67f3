// folioscope: the plugin's thumbnail of an archive, written to an image file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "archive/rar_cover.h"
#include "archive/zip_cover.h"
#include "cli/bitmap_file.h"
#include "image/jpeg_fitted.h"
#include "plugin/exports.h"
#include "plugin/pipeline.h"

enum ExitStatus { kExitOk = 0, kExitNoThumbnail = 1, kExitUsage = 2 };

static const char kUsage[] =
    "usage: folioscope thumbnail ARCHIVE OUTPUT [--size WxH] [--single]\n"
    "       folioscope --help | --version\n"
    "\n"
    "Writes the cover thumbnail of a CBZ or CBR archive to OUTPUT, a .bmp or\n"
    ".png file, as the file manager plugin would show it.\n"
    "\n"
    "  --size WxH  the box the thumbnail must fit (default 96x96)\n"
    "  --single    decode straight into the box, without the decode at twice\n"
    "              the size and the halftone halving\n"
    "\n"
    "Exit status: 0 thumbnail written, 1 no thumbnail (nothing written),\n"
    "2 wrong usage.\n";

struct Options {
    const char *archive = nullptr;
    const char *output = nullptr;
    int width = 96;
    int height = 96;
    int single = 0;
};

static int ParseSize(const char *text, int *width, int *height)
{
    char *end;
    long w = strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return 0;
    const char *rest = end + 1;
    long h = strtol(rest, &end, 10);
    if (end == rest || *end != '\0')
        return 0;
    if (w < 1 || h < 1 || w > 65535 || h > 65535)
        return 0;
    *width = (int)w;
    *height = (int)h;
    return 1;
}

static int HasExtension(const char *path, const char *extension)
{
    size_t length = strlen(path), extLength = strlen(extension);
    return length > extLength && strcasecmp(path + length - extLength, extension) == 0;
}

static int UsageError(const char *message)
{
    fprintf(stderr, "folioscope: %s\n%s", message, kUsage);
    return kExitUsage;
}

// Runs an extractor with standard output and error sent nowhere: the RAR
// path's own reports were shown when the plugin ran, and showing them again
// while we only ask for the verdict would look like a second failure.
static CoverVerdict ExtractQuietly(ArchiveKind kind, const char *archive, const char *tempPath)
{
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    CoverVerdict verdict = kind == ArchiveZip ? ExtractZipCover(archive, tempPath)
                                              : ExtractRarCover(archive, tempPath);
    fflush(stdout);
    fflush(stderr);
    if (savedOut >= 0) {
        dup2(savedOut, 1);
        close(savedOut);
    }
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    return verdict;
}

// Why no thumbnail came out, in one line: the same steps the plugin took,
// asked one by one.
static void ExplainFailure(const char *archive)
{
    FILE *file = fopen(archive, "rb");
    if (!file) {
        fprintf(stderr, "folioscope: %s: cannot be read\n", archive);
        return;
    }
    fclose(file);
    ArchiveKind kind = strlen(archive) < 3 ? ArchiveNone : SniffArchiveKind(archive);
    if (kind == ArchiveNone) {
        fprintf(stderr, "folioscope: %s: not an archive we know (neither zip nor RAR)\n", archive);
        return;
    }
    char tempPath[512];
    if (!MakeTempFileName(tempPath)) {
        fprintf(stderr, "folioscope: cannot create a temporary file (check TMPDIR)\n");
        return;
    }
    CoverVerdict verdict = ExtractQuietly(kind, archive, tempPath);
    // A cover that decodes can still give no bitmap: halved, a decode one
    // pixel wide or high comes to nothing.
    int decodes = 0;
    if (verdict == Extracted) {
        uint32_t width = 1, height = 1;
        int32_t doubleSize = 0;
        RgbImage image = DecodeJpegFitted(tempPath, &width, &height, &doubleSize);
        decodes = image != NULL;
        delete[] image;
    }
    DWORD attributes = GetFileAttributesA(tempPath);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(tempPath, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    DeleteFileA(tempPath);
    if (verdict == NoCover)
        fprintf(stderr, "folioscope: %s: no image inside\n", archive);
    else if (verdict == Unsupported)
        fprintf(stderr,
                "folioscope: %s: the cover is a PNG or GIF image and the error image could not "
                "be decoded\n",
                archive);
    else if (decodes)
        fprintf(stderr,
                "folioscope: %s: the cover is too thin to make a bitmap of at this size (try "
                "--single or a larger --size)\n",
                archive);
    else
        fprintf(stderr, "folioscope: %s: the cover could not be decoded\n", archive);
}

static int WriteThumbnail(const Options &options)
{
    if (options.single)
        PortSetNtFamily(0);
    // A file manager hands over full paths, and the plugin takes a name of
    // one or two characters for no file at all; "./" keeps such a name, which
    // is an ordinary relative path here, pointing at the user's file.
    std::string archive = options.archive;
    if (!archive.empty() && archive.size() < 3)
        archive = "./" + archive;
    HBITMAP bitmap = ListGetPreviewBitmap(&archive[0], options.width, options.height, NULL, 0);
    if (!bitmap) {
        ExplainFailure(archive.c_str());
        return kExitNoThumbnail;
    }
    BitmapPixels pixels;
    int read = ReadBitmapPixels(bitmap, &pixels);
    DeleteObject(bitmap);
    if (!read) {
        fprintf(stderr, "folioscope: the thumbnail's pixels could not be read\n");
        return kExitNoThumbnail;
    }
    int written = HasExtension(options.output, ".png") ? WritePngFile(options.output, &pixels)
                                                        : WriteBmpFile(options.output, &pixels);
    if (!written) {
        fprintf(stderr, "folioscope: %s: cannot be written\n", options.output);
        return kExitNoThumbnail;
    }
    return kExitOk;
}

int main(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("folioscope %s\n", FOLIOSCOPE_VERSION);
        return kExitOk;
    }
    if (argc < 2 || strcmp(argv[1], "thumbnail") != 0)
        return UsageError(argc < 2 ? "no command given" : "unknown command");

    Options options;
    const char *positional[2];
    int count = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--single") == 0) {
            options.single = 1;
        } else if (strcmp(argv[i], "--size") == 0) {
            if (i + 1 >= argc || !ParseSize(argv[i + 1], &options.width, &options.height))
                return UsageError("--size wants WxH, two whole numbers from 1 to 65535");
            i++;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return UsageError("unknown option");
        } else if (count < 2) {
            positional[count++] = argv[i];
        } else {
            return UsageError("too many arguments");
        }
    }
    if (count < 2)
        return UsageError("thumbnail wants an ARCHIVE and an OUTPUT");
    options.archive = positional[0];
    options.output = positional[1];
    if (!HasExtension(options.output, ".bmp") && !HasExtension(options.output, ".png"))
        return UsageError("OUTPUT must end in .bmp or .png");
    return WriteThumbnail(options);
}
