#include "desktop/thumbnail_job.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "desktop/desktop_thumbnail.h"
#include "desktop/image_files.h"
#include "desktop/messages.h"
#include "desktop/output_files.h"
#include "plugin/exports.h"

static int NoThumbnail(const char *name, const std::string &why)
{
    ReportFileProblem(name, why.c_str());
    return 0;
}

// The plugin's bitmap as the file's bytes, or 0 with the reason said.
static int PluginThumbnail(const ThumbnailJob *job, FileBytes *file)
{
    // The plugin's request, halved unless the job says otherwise.
    ThumbnailRequest request = PluginRequest((int)job->width, (int)job->height);
    request.doubleSize = request.doubleSize && !job->single;
    // A file manager hands over full paths, and the plugin takes a name of
    // one or two characters for no file at all; "./" keeps such a name, which
    // is an ordinary relative path here, pointing at the user's file.
    std::string archive = job->archive;
    if (archive.size() < 3)
        archive = "./" + archive;
    Preview preview = MakePreview(&request, archive.c_str());
    if (!preview.bitmap) {
        const char *reason = DescribeOutcome(preview.outcome);
        if (!reason)
            return NoThumbnail(job->archive, "no temporary file could be made (check TMPDIR)");
        return NoThumbnail(job->archive, reason);
    }
    BitmapPixels pixels;
    const int read = ReadBitmapPixels(preview.bitmap, &pixels);
    DeleteObject(preview.bitmap);
    if (!read)
        return NoThumbnail(job->archive, "the thumbnail's pixels could not be read");
    if (!job->png) {
        *file = EncodeBmp(&pixels);
        return 1;
    }
    const PngRows rows = PngRowsOfBitmap(&pixels);
    char why[256];
    if (!EncodePng(&rows, nullptr, 0, file, why, sizeof why))
        return NoThumbnail(job->output, why);
    return 1;
}

// Standard error closed to what the image libraries print of a damaged
// picture (the AV1 and JPEG XL decoders have no quiet setting): the command
// says why in one line of its own.
class QuietLibraries {
public:
    QuietLibraries() : saved_(dup(2))
    {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, 2);
        if (null >= 0)
            close(null);
    }
    ~QuietLibraries()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }

private:
    int saved_;
};

// The desktop's picture as a PNG file's bytes, or 0 with the reason said.
static int DesktopThumbnail(const ThumbnailJob *job, const InputFile *input, FileBytes *file)
{
    const ThumbnailRequest request = DesktopRequest(job->width, job->height);
    Picture picture;
    ThumbnailOutcome outcome;
    {
        QuietLibraries quiet;
        outcome = MakeDesktopThumbnail(&request, input->readPath.c_str(), &picture);
    }
    if (outcome != ThumbnailMade)
        return NoThumbnail(job->archive, DescribeOutcome(outcome));
    const PngRows rows = PngRowsOfPicture(&picture);
    char why[256];
    const int encoded = EncodePng(&rows, nullptr, 0, file, why, sizeof why);
    FreePicture(&picture);
    return encoded ? 1 : NoThumbnail(job->output, why);
}

int RunThumbnailJob(const ThumbnailJob *job)
{
    char why[512];
    // Refused before any work: a FIFO or device would hang the read, and an
    // output that is the archive would destroy it. The desktop's forms read
    // the file they checked, whatever its name leads to afterwards; the
    // plugin's reads it by name, as the plugin does, which its reports show.
    InputFile input;
    if (!OpenInputFile(job->archive, &input, why, sizeof why))
        return NoThumbnail(job->archive, std::string("cannot be read (") + why + ")");
    if (!CheckOutputFile(job->output, job->archive, why, sizeof why)) {
        CloseInputFile(&input);
        return NoThumbnail(job->output, std::string("cannot be written (") + why + ")");
    }
    RemoveTempFilesOnInterrupt();

    FileBytes file;
    const int made = job->form == kPluginForm ? PluginThumbnail(job, &file)
                                              : DesktopThumbnail(job, &input, &file);
    CloseInputFile(&input);
    if (!made)
        return 0;
    // The thumbnailer's form writes into OUTPUT itself: tumbler hands over a
    // temporary file it has made and reads back what its own descriptor sees,
    // so a new file renamed over that name would be lost on it.
    const Replacement beside = {-1, nullptr, 1};
    const int written = job->form == kThumbnailerForm
                            ? WriteInPlace(job->output, file.data(), file.size(), why, sizeof why)
                            : ReplaceFile(job->output, file.data(), file.size(), &beside, why, sizeof why);
    if (!written)
        return NoThumbnail(job->output, std::string("cannot be written (") + why + ")");
    return 1;
}
