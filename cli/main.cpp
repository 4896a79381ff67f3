// folioscope, the command: every form's arguments, its usage and its exit
// statuses are read and written here, in one place; the work is the desktop
// library's (desktop/).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "desktop/cache_prune.h"
#include "desktop/cache_run.h"
#include "desktop/messages.h"
#include "desktop/thumbnail_job.h"

namespace {

// Only these three statuses leave the command; a form either returns one of them directly or maps
// its job's success through Done or a ternary.
enum ExitStatus { kExitOk = 0, kExitNoThumbnail = 1, kExitUsage = 2 };

// Printed whole to standard output for help, and to standard error after each usage error.
const char kUsage[] =
    "usage: folioscope thumbnail ARCHIVE OUTPUT [--size WxH] [--single]\n"
    "       folioscope thumbnail --smooth ARCHIVE OUTPUT.png [--size WxH]\n"
    "       folioscope -s SIZE ARCHIVE OUTPUT\n"
    "       folioscope cache [--size normal|large|x-large|xx-large] [--jobs N] PATH...\n"
    "       folioscope cache [--size ...] [--jobs N] --files-from FILE [-0]\n"
    "       folioscope cache --prune [PATH...]\n"
    "       folioscope --help | --version\n"
    "\n"
    "thumbnail   writes the cover thumbnail of a CBZ or CBR archive to OUTPUT, a\n"
    "            .bmp or .png file, as the file manager plugin would show it\n"
    "  --smooth  as the desktop shows it instead: averaged smoothly into the\n"
    "            box, CB7 and CBT archives read too, and PNG, GIF and WebP\n"
    "            covers decoded (PNG output only)\n"
    "  --size WxH  the box the thumbnail must fit (default 96x96)\n"
    "  --single    decode straight into the box, without the decode at twice\n"
    "              the size and the halftone halving\n"
    "-s SIZE     the desktop's thumbnail in a SIZE x SIZE box, written into\n"
    "            OUTPUT itself, as the desktop's thumbnailer entry calls it\n"
    "cache       writes the desktop's cached thumbnails (in\n"
    "            $XDG_CACHE_HOME/thumbnails) for every comic archive under\n"
    "            each PATH that has no current one yet\n"
    "  --size FLAVOR  the size the file manager uses: normal (128), large\n"
    "                 (256, the default), x-large (512), xx-large (1024)\n"
    "  --jobs N       archives made at once (default: one per processor)\n"
    "  --files-from FILE  exactly the archives FILE lists (- for standard\n"
    "                 input), one path a line, or NUL-separated with -0;\n"
    "                 nothing is walked\n"
    "  --prune        removes the entries and failure markers folioscope wrote\n"
    "                 for files that are gone or have changed since (within the\n"
    "                 PATHs, or all); other programs' entries stay\n"
    "\n"
    "Exit status: 0 done, 1 no thumbnail or a file that could not be read or\n"
    "written (one line on standard error says why), 2 wrong usage.\n";

// The message comes first on its own line, then the full usage text; the status is always 2.
int UsageError(const std::string &message)
{
    fprintf(stderr, "folioscope: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// A side of a box: a whole number from 1 to 65535, all of text.
int ParseSide(const std::string &text, uint32_t *side)
{
    // The digit-only check keeps signs, spaces and hex out of strtoul, and the five-character
    // limit bounds the value at 99999, so it cannot overflow; "00096" passes as 96, while "+96"
    // and "" fail.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long value = strtoul(text.c_str(), nullptr, 10);
    // This catches "0" and anything from "65536" to "99999".
    if (value < 1 || value > 65535)
        return 0;
    *side = (uint32_t)value;
    return 1;
}

// WxH, each side as ParseSide takes it.
int ParseBox(const char *text, uint32_t *width, uint32_t *height)
{
    const std::string box = text;
    // The first x or X splits the text, so "96x96" gives 96 and 96, "96x" fails on an empty
    // height, and "9x6x6" fails because "6x6" is not all digits; width may already be written when
    // height fails.
    const size_t x = box.find_first_of("xX");
    return x != std::string::npos && ParseSide(box.substr(0, x), width) &&
           ParseSide(box.substr(x + 1), height);
}

int HasExtension(const char *path, const char *extension)
{
    size_t length = strlen(path), extLength = strlen(extension);
    // The path must be longer than the extension, so ".png" alone is refused; the comparison
    // ignores case, so "out.PNG" counts.
    return length > extLength && strcasecmp(path + length - extLength, extension) == 0;
}

int Done(int written)
{
    return written ? kExitOk : kExitNoThumbnail;
}

// folioscope thumbnail [--smooth] ARCHIVE OUTPUT [--size WxH] [--single]
int Thumbnail(int argc, char **argv)
{
    // The box defaults to 96 x 96 and both trailing flags start at 0.
    ThumbnailJob job = {kPluginForm, nullptr, nullptr, 96, 96, 0, 0};
    const char *positional[2];
    int count = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--single") == 0) {
            job.single = 1;
        } else if (strcmp(argv[i], "--smooth") == 0) {
            job.form = kSmoothForm;
        } else if (strcmp(argv[i], "--size") == 0) {
            if (i + 1 >= argc || !ParseBox(argv[i + 1], &job.width, &job.height))
                return UsageError("--size wants WxH, two whole numbers from 1 to 65535");
            i++;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return UsageError("unknown option " + PrintableName(argv[i]));
        } else if (count < 2) {
            positional[count++] = argv[i];
        } else {
            return UsageError("too many arguments");
        }
    }
    if (count < 2)
        return UsageError("thumbnail wants an ARCHIVE and an OUTPUT");
    job.archive = positional[0];
    job.output = positional[1];
    // The smooth form only writes PNG and never decodes at twice the size; the plugin form picks
    // BMP or PNG from OUTPUT's extension alone.
    if (job.form == kSmoothForm) {
        if (job.single)
            return UsageError("--single has no meaning with --smooth");
        if (!HasExtension(job.output, ".png"))
            return UsageError("with --smooth, OUTPUT must end in .png");
    } else {
        job.png = HasExtension(job.output, ".png");
        if (!job.png && !HasExtension(job.output, ".bmp"))
            return UsageError("OUTPUT must end in .bmp or .png");
    }
    return Done(RunThumbnailJob(&job));
}

// folioscope -s SIZE ARCHIVE OUTPUT, the freedesktop thumbnailer's call.
int Thumbnailer(int argc, char **argv)
{
    // Its entry in kForms accepts any count, so the exact count of five (program, -s, SIZE,
    // ARCHIVE, OUTPUT) is enforced here.
    ThumbnailJob job = {kThumbnailerForm, nullptr, nullptr, 0, 0, 0, 1};
    if (argc != 5 || !ParseSide(argv[2], &job.width))
        return UsageError("-s wants SIZE (1 to 65535), ARCHIVE and OUTPUT");
    // The thumbnailer's box is always square.
    job.height = job.width;
    job.archive = argv[3];
    job.output = argv[4];
    return Done(RunThumbnailJob(&job));
}

// folioscope cache [--size FLAVOR] [--jobs N] PATH... | --files-from FILE [-0]
int Cache(int argc, char **argv)
{
    CacheOptions options;
    options.flavor = FindCacheFlavor("large");
    // By default one job per online processor; --jobs replaces it.
    options.jobs = sysconf(_SC_NPROCESSORS_ONLN);
    options.filesFrom = nullptr;
    options.nulSeparated = 0;
    options.budgets = &kBudgets;
    int prune = 0;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        // Help anywhere among cache's arguments wins over later errors, though an earlier bad
        // argument has already returned 2.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(kUsage, stdout);
            return kExitOk;
        }
        if (strcmp(arg, "-0") == 0) {
            options.nulSeparated = 1;
        } else if (strcmp(arg, "--prune") == 0) {
            prune = 1;
        } else if (strcmp(arg, "--size") == 0 || strcmp(arg, "--jobs") == 0 ||
                   strcmp(arg, "--files-from") == 0) {
            if (i + 1 >= argc)
                return UsageError(std::string(arg) + " wants a value");
            const char *value = argv[++i];
            // The third character tells the three valued options apart: 'f' for --files-from, 's'
            // for --size, anything else (only --jobs reaches here) for the job count.
            if (arg[2] == 'f') {
                options.filesFrom = value;
            } else if (arg[2] == 's') {
                options.flavor = FindCacheFlavor(value);
                if (!options.flavor)
                    return UsageError("--size is normal, large, x-large or xx-large");
            } else {
                char *end;
                // Cleared so a stale errno cannot fail a good number; then end == value catches
                // "", *end catches "8x", errno catches overflow, and the range check catches "0"
                // and "2000".
                errno = 0;
                options.jobs = strtol(value, &end, 10);
                if (end == value || *end || errno || options.jobs < 1 || options.jobs > 1024)
                    return UsageError("--jobs wants a whole number from 1 to 1024");
            }
        } else if (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0') {
            // A bare "--" has arg[2] == '\0' and so falls through to become a PATH, as does "-" or
            // any single-dash word other than "-0".
            return UsageError("unknown option " + PrintableName(arg));
        } else {
            options.paths.push_back(arg);
        }
    }
    // Pruning is decided before the cache rules below, and --size and --jobs are accepted but
    // unused by it; with no PATHs, PruneCache gets an empty list.
    if (prune) {
        if (options.filesFrom || options.nulSeparated)
            return UsageError("--prune takes PATHs, not a list");
        return PruneCache(options.paths) ? kExitOk : kExitNoThumbnail;
    }
    // The list and PATHs are exclusive, -0 needs a list, and one of the two sources must be given.
    if (options.filesFrom && !options.paths.empty())
        return UsageError("--files-from takes the archives from its list, not as PATHs");
    if (options.nulSeparated && !options.filesFrom)
        return UsageError("-0 goes with --files-from");
    if (!options.filesFrom && options.paths.empty())
        return UsageError("cache wants at least one PATH, or --files-from");
    return RunCache(&options) ? kExitOk : kExitNoThumbnail;
}

int Help(int, char **)
{
    fputs(kUsage, stdout);
    return kExitOk;
}

int Version(int, char **)
{
    printf("folioscope %s\n", FOLIOSCOPE_VERSION);
    return kExitOk;
}

// An entry matches when name equals argv[1] and, if exactArguments is nonzero, argc equals it
// exactly.
struct Form {
    const char *name;
    int (*run)(int argc, char **argv);
    int exactArguments;  // 0: any number
};

// Help and version need argc 2, so "folioscope --help extra" finds no form and is reported as an
// unknown command.
const Form kForms[] = {
    {"thumbnail", Thumbnail, 0}, {"-s", Thumbnailer, 0}, {"cache", Cache, 0},
    {"--help", Help, 2},         {"-h", Help, 2},        {"--version", Version, 2},
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return UsageError("no command given");
    // Forms are tried in table order and the first match runs with the full argv, so each form
    // reads its own arguments from index 2.
    for (const Form &form : kForms)
        if (strcmp(argv[1], form.name) == 0 && (!form.exactArguments || argc == form.exactArguments))
            return form.run(argc, argv);
    return UsageError("unknown command " + PrintableName(argv[1]));
}
