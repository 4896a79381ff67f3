/*
 * Recognises the desktop forms of the command line and writes one smoothly averaged PNG thumbnail,
 * passing the cache form whole to RunCacheCommand. Both thumbnail forms end in
 * WriteSmoothThumbnail. It checks the archive and the output, arranges for temporary files to be
 * removed on an interrupt, and decodes the cover through MakeDesktopThumbnail. It then writes the
 * PNG into the output file itself (the -s form) or by replacing that file whole (the --smooth
 * form).
 */
#include "desktop/desktop_command.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli/messages.h"
#include "cli/safe_output.h"
#include "desktop/cache_command.h"
#include "desktop/desktop_thumbnail.h"
#include "plugin/pipeline.h"

static const char kSmoothUsage[] =
    "usage: folioscope thumbnail --smooth ARCHIVE OUTPUT.png [--size WxH]\n"
    "       folioscope -s SIZE ARCHIVE OUTPUT\n"
    "\n"
    "Writes the cover thumbnail of a CBZ, CBR, CB7 or CBT archive as the desktop\n"
    "shows it: averaged smoothly into the box, PNG, GIF and WebP covers\n"
    "included. The -s form, which the desktop's thumbnailer entry runs, fits a\n"
    "SIZE x SIZE box and always writes PNG.\n";

enum { kExitOk = 0, kExitNoThumbnail = 1, kExitUsage = 2 };

static int UsageError(const char *message, const char *usage)
{
    fprintf(stderr, "folioscope: %s\n%s", message, usage);
    return kExitUsage;
}

// Reads one side from 1 to 65535, which must end exactly at the character *stop. For "256x128"
// with stop at the 'x', strtol stops on 'x', so the side is 256. With stop "" the number must run
// to the terminator, so "12px", "0", "70000" and an empty text are all refused.
static int ParseSide(const char *text, const char *stop, uint32_t *side)
{
    char *end;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || *end != *stop || errno || value < 1 || value > 65535)
        return 0;
    *side = static_cast<uint32_t>(value);
    return 1;
}

// The first x or X splits the box; "1x2x3" fails because the height text "2x3" does not end at the
// terminator.
static int ParseBox(const char *text, uint32_t *width, uint32_t *height)
{
    const char *x = strpbrk(text, "xX");
    return x && ParseSide(text, x, width) && ParseSide(x + 1, "", height);
}

// The callback given to WriteFileReplacing; its context is the decoded Picture.
static int WriteImage(FILE *file, void *context, char *why, size_t whySize)
{
    return WriteRgbPng(file, static_cast<const Picture *>(context), nullptr, 0, why, whySize);
}

// The thumbnailer's form writes into OUTPUT itself: tumbler hands over a
// temporary file it has made and reads back what its own descriptor sees, so
// a new file renamed over that name would be lost on it.
static int WriteInPlace(const char *path, const Picture *image, char *why, size_t whySize)
{
    FILE *file = fopen(path, "wb");
    if (!file) {
        snprintf(why, whySize, "%s", strerror(errno));
        return 0;
    }
    int ok = WriteRgbPng(file, image, nullptr, 0, why, whySize);
    // A failed close reports its own error only when the PNG itself was written; otherwise the
    // encoder's reason is kept.
    if (fclose(file) != 0 && ok) {
        snprintf(why, whySize, "%s", strerror(errno));
        ok = 0;
    }
    return ok;
}

static int WriteSmoothThumbnail(const char *archive, const char *output, uint32_t width,
                                uint32_t height, int inPlace)
{
    char why[512];
    // Refused before any work: a FIFO or device would hang the read, and an
    // output that is the archive would destroy it.
    if (!CheckInputFile(archive, why, sizeof why)) {
        ReportFileProblem(archive, (std::string("cannot be read (") + why + ")").c_str());
        return kExitNoThumbnail;
    }
    if (!CheckOutputFile(output, archive, why, sizeof why)) {
        ReportFileProblem(output, (std::string("cannot be written (") + why + ")").c_str());
        return kExitNoThumbnail;
    }
    // Installed only once both checks have passed, just before the work that may leave temporary
    // files.
    RemoveTempFilesOnInterrupt();
    const ThumbnailRequest request = DesktopRequest(width, height);
    Picture image;
    ThumbnailOutcome outcome = MakeDesktopThumbnail(&request, archive, &image);
    if (outcome != ThumbnailMade) {
        ReportFileProblem(archive, DescribeOutcome(outcome));
        return kExitNoThumbnail;
    }
    int written = inPlace ? WriteInPlace(output, &image, why, sizeof why)
                          : WriteFileReplacing(output, WriteImage, &image, why, sizeof why);
    // Freed before the write's result is checked, so neither the success path nor the failure path
    // keeps the pixels.
    delete[] image.pixels;
    if (!written) {
        ReportFileProblem(output, (std::string("cannot be written (") + why + ")").c_str());
        return kExitNoThumbnail;
    }
    return kExitOk;
}

static int HasPngExtension(const char *path)
{
    size_t length = strlen(path);
    // The match ignores case and needs more than four characters, so "cover.PNG" passes and ".png"
    // alone does not.
    return length > 4 && strcasecmp(path + length - 4, ".png") == 0;
}

int IsDesktopCommand(int argc, char **argv)
{
    if (argc < 2)
        return 0;
    // -s and cache are recognised from the first argument alone; thumbnail counts only when
    // --smooth appears somewhere after it.
    if (strcmp(argv[1], "cache") == 0 || strcmp(argv[1], "-s") == 0)
        return 1;
    if (strcmp(argv[1], "thumbnail") != 0)
        return 0;
    for (int i = 2; i < argc; i++)
        if (strcmp(argv[i], "--smooth") == 0)
            return 1;
    return 0;
}

int RunDesktopCommand(int argc, char **argv)
{
    // Expects at least two arguments, as IsDesktopCommand has checked; cache receives the
    // arguments starting from its own name.
    if (strcmp(argv[1], "cache") == 0)
        return RunCacheCommand(argc - 1, argv + 1);

    if (strcmp(argv[1], "-s") == 0) {
        uint32_t side;
        // Exactly five arguments: the program, -s, SIZE, ARCHIVE and OUTPUT. The box is square and
        // the output is written in place.
        if (argc != 5 || !ParseSide(argv[2], "", &side))
            return UsageError("-s wants SIZE (1 to 65535), ARCHIVE and OUTPUT", kSmoothUsage);
        return WriteSmoothThumbnail(argv[3], argv[4], side, side, 1);
    }

    uint32_t width = 96, height = 96;
    const char *positional[2];
    int count = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--smooth") == 0)
            continue;
        // --size consumes the next argument as its value. Any other argument starting with two
        // dashes is refused, while a lone dash or a plain name counts as positional.
        if (strcmp(argv[i], "--size") == 0) {
            if (i + 1 >= argc || !ParseBox(argv[i + 1], &width, &height))
                return UsageError("--size wants WxH, two whole numbers from 1 to 65535", kSmoothUsage);
            i++;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return UsageError("unknown option (--single has no meaning with --smooth)", kSmoothUsage);
        } else if (count < 2) {
            positional[count++] = argv[i];
        } else {
            return UsageError("too many arguments", kSmoothUsage);
        }
    }
    if (count < 2)
        return UsageError("thumbnail wants an ARCHIVE and an OUTPUT", kSmoothUsage);
    if (!HasPngExtension(positional[1]))
        return UsageError("with --smooth, OUTPUT must end in .png", kSmoothUsage);
    return WriteSmoothThumbnail(positional[0], positional[1], width, height, 0);
}
