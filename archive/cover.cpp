// The cover core: sniffing, the walk, the verdict, and the chosen page's
// bytes into a file or a stream, the same for every kind of archive.
#include "archive/cover.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_module.h"
#include "archive/comic_info.h"

int CoverIsDecodable(CoverStatus status)
{
    return status == CoverComplete || status == CoverCut;
}

static const ArchiveModule *ModuleOfKind(ArchiveKind kind)
{
    for (const ArchiveModule *const *module = kArchiveModules; *module; module++)
        if ((*module)->kind == kind)
            return *module;
    return NULL;
}

enum { kMostKinds = 8 };

// The kinds whose first bytes the file has, in the table's order, among
// those the rules read (all of them without rules); how many.
static int RecognisedKinds(const char *path, const CoverRules *rules, ArchiveKind kinds[kMostKinds])
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    unsigned char head[kArchiveHeadBytes];
    const size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    int count = 0;
    for (const ArchiveModule *const *module = kArchiveModules; *module && count < kMostKinds; module++)
        if ((!rules || (rules->archiveKinds & ARCHIVE_KIND_BIT((*module)->kind))) &&
            (*module)->recognise(head, length))
            kinds[count++] = (*module)->kind;
    return count;
}

ArchiveKind SniffArchiveKind(const char *path)
{
    ArchiveKind kinds[kMostKinds];
    return RecognisedKinds(path, NULL, kinds) > 0 ? kinds[0] : ArchiveNone;
}

// What the walk keeps for ComicInfo.xml: every page's name, and the file's
// bytes when the archive holds one at its root.
struct CoverPages {
    struct Page {
        int32_t ordinal;
        std::string name;
    };
    std::vector<Page> pages;
    uint64_t nameBytes = 0;
    bool tooMany = false;  // the names passed their budget: ComicInfo.xml is not read
    bool found = false;    // the first root ComicInfo.xml was offered
    bool tooLarge = false;
    std::string info;
};

// ComicInfo.xml at the root, in whatever case the tagger wrote it.
static int IsComicInfoName(const char *name)
{
    return strcasecmp(name, "ComicInfo.xml") == 0;
}

int CoverSessionOffer(CoverSession *session, int32_t ordinal, const char *name)
{
    CoverChoiceOffer(&session->choice, ordinal, name);
    if (!session->policy->rules->comicInfo)
        return 0;
    if (!session->pages)
        session->pages = new CoverPages;
    CoverPages *pages = session->pages;
    if (IsPageName(name, session->policy->rules) && !pages->tooMany) {
        pages->nameBytes += strlen(name) + sizeof(CoverPages::Page);
        if (pages->nameBytes > session->policy->budgets->pageNameBytes) {
            pages->tooMany = true;
            pages->pages.clear();
            pages->pages.shrink_to_fit();
        } else {
            pages->pages.push_back({ordinal, name});
        }
    }
    if (pages->found || !IsComicInfoName(name))
        return 0;
    pages->found = true;
    return 1;
}

int CoverSessionTake(CoverSession *session, const void *bytes, size_t length)
{
    CoverPages *pages = session->pages;
    if (!pages || pages->tooLarge)
        return 0;
    if (pages->info.size() + length > session->policy->budgets->comicInfoBytes) {
        pages->tooLarge = true;
        pages->info.clear();
        return 0;
    }
    pages->info.append(static_cast<const char *>(bytes), length);
    return 1;
}

// The page ComicInfo.xml marks as the front cover becomes the cover: its
// Image is the page's place in our order of pages (the collation's, equal
// names in archive order). A file that marks none, or a place past the last
// page, leaves the choice as the collation made it.
static void TakeComicInfoCover(CoverSession *session)
{
    CoverPages *pages = session->pages;
    if (!pages || !pages->found || pages->tooLarge || pages->tooMany || pages->info.empty())
        return;
    const int32_t image = ComicInfoFrontCover(pages->info.data(), pages->info.size());
    if (image < 0 || (size_t)image >= pages->pages.size())
        return;
    std::stable_sort(pages->pages.begin(), pages->pages.end(),
                     [](const CoverPages::Page &a, const CoverPages::Page &b) {
                         return CompareEntryNames(a.name.c_str(), b.name.c_str()) < 0;
                     });
    const CoverPages::Page &cover = pages->pages[(size_t)image];
    CoverChoiceTake(&session->choice, cover.ordinal, cover.name.c_str());
}

static void EndSession(CoverSession *session, const ArchiveModule *module)
{
    if (module)
        module->close(session);
    delete session->pages;
    session->pages = NULL;
}

void CoverSessionReportError(CoverSession *session, const char *detail)
{
    const ArchiveReporter *reporter = session->policy->reporter;
    if (reporter && reporter->archiveError)
        reporter->archiveError(reporter->context, session->archivePath, detail);
}

void CoverSessionLibraryText(CoverSession *session, int code)
{
    const ArchiveReporter *reporter = session->policy->reporter;
    if (reporter && reporter->libraryText)
        reporter->libraryText(reporter->context, code);
}

// The walk and the verdict, under the first of the kinds whose walk reads
// the archive: a tar whose first name begins "PK" is read as tar when it
// cannot be read as zip. *module is that kind's module, and then the caller
// closes the session.
static CoverResult FindCover(CoverSession *session, const CoverPolicy *policy,
                             const ArchiveKind *kinds, int count, const char *archivePath,
                             const ArchiveModule **module)
{
    CoverResult result = {count > 0 ? kinds[0] : ArchiveNone, NoCover, CoverComplete};
    memset(session, 0, sizeof *session);
    *module = NULL;
    for (int i = 0; i < count && !*module; i++) {
        memset(session, 0, sizeof *session);
        session->archivePath = archivePath;
        session->policy = policy;
        CoverChoiceStartWith(&session->choice, policy->rules);
        const ArchiveModule *candidate = ModuleOfKind(kinds[i]);
        if (!candidate || !(policy->rules->archiveKinds & ARCHIVE_KIND_BIT(kinds[i])))
            continue;
        if (candidate->walk(session)) {
            *module = candidate;
            result.kind = kinds[i];
        } else {
            EndSession(session, candidate);
        }
    }
    if (!*module) {
        // Announced by its first bytes, then not readable as any such kind.
        if (result.kind != ArchiveNone &&
            !(policy->rules->archiveKinds & ARCHIVE_KIND_BIT(result.kind)))
            result.kind = ArchiveNone;
        if (result.kind != ArchiveNone)
            result.status = CoverUnreadable;
        return result;
    }
    TakeComicInfoCover(session);
    switch (CoverChoiceVerdict(&session->choice)) {
    case CoverNone:
        break;
    case CoverUnsupported:
        result.verdict = Unsupported;
        break;
    case CoverExtract:
        result.verdict = Extracted;
        break;
    }
    return result;
}

struct CoverStream {
    CoverSession *session;
    const ArchiveModule *module;
    uint64_t delivered, ceiling;
    CoverStatus status;
    int ended;
};

size_t ReadCoverStream(CoverStream *stream, void *buffer, size_t size)
{
    if (stream->ended)
        return 0;
    CoverStatus failure = CoverComplete;
    const uint64_t left = stream->ceiling - stream->delivered;
    if (left == 0) {
        // One byte more tells a cover cut at the ceiling from one that ends there.
        unsigned char probe;
        stream->ended = 1;
        if (stream->module->read(stream->session, &probe, 1, &failure) > 0)
            stream->status = CoverCut;
        else
            stream->status = failure;
        return 0;
    }
    if (size > left)
        size = (size_t)left;
    const size_t got = stream->module->read(stream->session, buffer, size, &failure);
    if (got == 0) {
        stream->ended = 1;
        stream->status = failure;
    }
    stream->delivered += got;
    return got;
}

// Reads the rest, so that the status covers the whole cover.
static void ReadThrough(CoverStream *stream)
{
    unsigned char block[16384];
    while (ReadCoverStream(stream, block, sizeof block) > 0) {
    }
}

// A module without an extraction of its own: its stream, into the file.
static CoverStatus CopyStream(CoverSession *session, const ArchiveModule *module, const char *path)
{
    CoverStatus status = module->open(session);
    if (status != CoverComplete)
        return status;
    FILE *file = fopen(path, "wb");
    if (!file)
        return CoverNotWritten;
    CoverStream stream = {session, module, 0, session->policy->budgets->coverBytes, CoverComplete, 0};
    unsigned char block[16384];
    int written = 1;
    for (size_t got; written && (got = ReadCoverStream(&stream, block, sizeof block)) > 0;)
        written = fwrite(block, 1, got, file) == got;
    if (fclose(file) != 0)
        written = 0;
    return written ? stream.status : CoverNotWritten;
}

static CoverResult ExtractFrom(const CoverPolicy *policy, const ArchiveKind *kinds, int count,
                               const char *archivePath, const char *path)
{
    CoverSession session;
    const ArchiveModule *module;
    CoverResult result = FindCover(&session, policy, kinds, count, archivePath, &module);
    if (result.verdict == Extracted)
        result.status = module->extract ? module->extract(&session, path)
                                        : CopyStream(&session, module, path);
    EndSession(&session, module);
    return result;
}

CoverResult ExtractCoverOfKind(const CoverPolicy *policy, ArchiveKind kind,
                               const char *archivePath, const char *path)
{
    return ExtractFrom(policy, &kind, kind == ArchiveNone ? 0 : 1, archivePath, path);
}

CoverResult ExtractCover(const CoverPolicy *policy, const char *archivePath, const char *path)
{
    ArchiveKind kinds[kMostKinds];
    const int count = RecognisedKinds(archivePath, policy->rules, kinds);
    return ExtractFrom(policy, kinds, count, archivePath, path);
}

CoverResult ReadCover(const CoverPolicy *policy, const char *archivePath, CoverReader reader,
                      void *context)
{
    CoverSession session;
    const ArchiveModule *module;
    ArchiveKind kinds[kMostKinds];
    const int count = RecognisedKinds(archivePath, policy->rules, kinds);
    CoverResult result = FindCover(&session, policy, kinds, count, archivePath, &module);
    if (result.verdict == Extracted) {
        result.status = module->open(&session);
        if (result.status == CoverComplete) {
            CoverStream stream = {&session, module, 0, policy->budgets->coverBytes, CoverComplete, 0};
            reader(context, &stream);
            ReadThrough(&stream);
            result.status = stream.status;
        }
    }
    EndSession(&session, module);
    return result;
}
