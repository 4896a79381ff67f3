/*
 * Builds the desktop's request and makes its thumbnail by letting ReadCover hand the cover stream
 * to DecodeCover, which decodes it straight into the caller's Picture. The Decoding record carries
 * the request, the destination and the success flag through ReadCover's context pointer.
 */
#include "desktop/desktop_thumbnail.h"

#include "image/smooth_decode.h"

ThumbnailRequest DesktopRequest(uint32_t width, uint32_t height)
{
    ThumbnailRequest request;
    request.width = width;
    request.height = height;
    request.doubleSize = 0;
    request.errorImage = NULL;
    request.cover.rules = &kDesktopCoverRules;
    request.cover.budgets = &kBudgets;
    request.cover.reporter = NULL;
    return request;
}

namespace {

struct Decoding {
    const ThumbnailRequest *request;
    Picture *picture;
    int decoded;
};

// Adapts ReadCoverStream to the reader signature that ImageSourceStart takes.
size_t ReadFromCover(void *stream, void *buffer, size_t size)
{
    return ReadCoverStream(static_cast<CoverStream *>(stream), buffer, size);
}

void DecodeCover(void *context, CoverStream *stream)
{
    Decoding *decoding = static_cast<Decoding *>(context);
    ImageSource source;
    ImageSourceStart(&source, ReadFromCover, stream);
    decoding->decoded = DecodeImageSmooth(&source, decoding->request->width, decoding->request->height,
                                          decoding->request->cover.budgets, decoding->picture);
}

}  // namespace

ThumbnailOutcome MakeDesktopThumbnail(const ThumbnailRequest *request, const char *archivePath,
                                      Picture *picture)
{
    *picture = Picture();
    // decoded starts at 0, so a cover that never reaches DecodeCover counts as undecodable.
    Decoding decoding = {request, picture, 0};
    const CoverResult found = ReadCover(&request->cover, archivePath, DecodeCover, &decoding);
    ThumbnailOutcome outcome = OutcomeOfCover(found);
    // A picture whose bytes did not all arrive intact is not shown.
    if (outcome == ThumbnailMade && (found.verdict != Extracted || !decoding.decoded))
        outcome = ThumbnailUndecodable;
    if (outcome != ThumbnailMade)
        FreePicture(picture);
    return outcome;
}
