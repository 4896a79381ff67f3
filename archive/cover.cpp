// The cover core: sniffing, the walk, the verdict, and the chosen page's
// bytes into a file or a stream, the same for every kind of archive.
#include "archive/cover.h"

#include <stdio.h>
#include <string.h>

#include "archive/archive_module.h"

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

void CoverSessionOffer(CoverSession *session, int32_t ordinal, const char *name)
{
    CoverChoiceOffer(&session->choice, ordinal, name);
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
            candidate->close(session);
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
    if (module)
        module->close(&session);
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
    if (module)
        module->close(&session);
    return result;
}
