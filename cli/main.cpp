// folioscope: the plugin's thumbnail of an archive, written to an image file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cli/bitmap_file.h"
#include "cli/messages.h"
#include "cli/safe_output.h"
#include "desktop/desktop_command.h"
#include "plugin/exports.h"

enum ExitStatus { kExitOk = 0, kExitNoThumbnail = 1, kExitUsage = 2 };

static const char kUsage[] =
    "usage: folioscope thumbnail ARCHIVE OUTPUT [--size WxH] [--single]\n"
    "       folioscope thumbnail --smooth ARCHIVE OUTPUT.png [--size WxH]\n"
    "       folioscope -s SIZE ARCHIVE OUTPUT\n"
    "       folioscope cache [--size normal|large|x-large|xx-large] [--jobs N] PATH...\n"
    "       folioscope --help | --version\n"
    "\n"
    "Writes the cover thumbnail of a CBZ or CBR archive to OUTPUT, a .bmp or\n"
    ".png file, as the file manager plugin would show it.\n"
    "\n"
    "  --smooth    as the desktop shows it instead: averaged smoothly into the\n"
    "              box, and PNG, GIF and WebP covers decoded (PNG output only);\n"
    "              -s SIZE is the same in a SIZE x SIZE box, as the desktop's\n"
    "              thumbnailer entry calls it\n"
    "  cache       fills the desktop's thumbnail cache for whole folders\n"
    "              (folioscope cache --help)\n"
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

struct PixelsToWrite {
    const BitmapPixels *pixels;
    int png;
};

static int WritePixels(FILE *file, void *context, char *why, size_t whySize)
{
    const PixelsToWrite *what = (const PixelsToWrite *)context;
    return what->png ? WritePngStream(file, what->pixels, why, whySize)
                     : WriteBmpStream(file, what->pixels, why, whySize);
}

static int CannotWrite(const char *output, const char *why)
{
    std::string text = std::string("cannot be written (") + why + ")";
    ReportFileProblem(output, text.c_str());
    return kExitNoThumbnail;
}

static int WriteThumbnail(const Options &options)
{
    char why[256];
    // Refused before any work: a FIFO or device would hang the read, and an
    // output that is the archive would destroy it.
    if (!CheckInputFile(options.archive, why, sizeof why)) {
        std::string text = std::string("cannot be read (") + why + ")";
        ReportFileProblem(options.archive, text.c_str());
        return kExitNoThumbnail;
    }
    if (!CheckOutputFile(options.output, options.archive, why, sizeof why))
        return CannotWrite(options.output, why);

    // The plugin's request, halved unless --single says otherwise.
    ThumbnailRequest request = PluginRequest(options.width, options.height);
    request.doubleSize = !options.single;
    // A file manager hands over full paths, and the plugin takes a name of
    // one or two characters for no file at all; "./" keeps such a name, which
    // is an ordinary relative path here, pointing at the user's file.
    std::string archive = options.archive;
    if (archive.size() < 3)
        archive = "./" + archive;
    Preview preview = MakePreview(&request, archive.c_str());
    if (!preview.bitmap) {
        const char *reason = DescribeOutcome(preview.outcome);
        if (reason)
            ReportFileProblem(options.archive, reason);
        else
            fprintf(stderr, "folioscope: no temporary file could be made (check TMPDIR)\n");
        return kExitNoThumbnail;
    }
    BitmapPixels pixels;
    int read = ReadBitmapPixels(preview.bitmap, &pixels);
    DeleteObject(preview.bitmap);
    if (!read) {
        fprintf(stderr, "folioscope: the thumbnail's pixels could not be read\n");
        return kExitNoThumbnail;
    }
    PixelsToWrite what = {&pixels, HasExtension(options.output, ".png")};
    if (!WriteFileReplacing(options.output, WritePixels, &what, why, sizeof why))
        return CannotWrite(options.output, why);
    return kExitOk;
}

int main(int argc, char **argv)
{
    if (IsDesktopCommand(argc, argv))
        return RunDesktopCommand(argc, argv);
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
    RemoveTempFilesOnInterrupt();
    return WriteThumbnail(options);
}
