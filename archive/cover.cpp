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

ArchiveKind SniffArchiveKind(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return ArchiveNone;
    unsigned char head[kArchiveHeadBytes];
    const size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    for (const ArchiveModule *const *module = kArchiveModules; *module; module++)
        if ((*module)->recognise(head, length))
            return (*module)->kind;
    return ArchiveNone;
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

// The walk and the verdict. *module is the kind's module when it ran, and
// then the caller closes the session.
static CoverResult FindCover(CoverSession *session, const CoverPolicy *policy, ArchiveKind kind,
                             const char *archivePath, const ArchiveModule **module)
{
    CoverResult result = {kind, NoCover, CoverComplete};
    memset(session, 0, sizeof *session);
    session->archivePath = archivePath;
    session->policy = policy;
    CoverChoiceStartWith(&session->choice, policy->rules);
    *module = (policy->rules->archiveKinds & ARCHIVE_KIND_BIT(kind)) ? ModuleOfKind(kind) : NULL;
    if (!*module) {
        result.kind = ArchiveNone;
        return result;
    }
    if (!(*module)->walk(session)) {
        // Announced by its first bytes, then not readable as that kind.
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

CoverResult ExtractCoverOfKind(const CoverPolicy *policy, ArchiveKind kind,
                               const char *archivePath, const char *path)
{
    CoverSession session;
    const ArchiveModule *module;
    CoverResult result = FindCover(&session, policy, kind, archivePath, &module);
    if (result.verdict == Extracted)
        result.status = module->extract ? module->extract(&session, path)
                                        : CopyStream(&session, module, path);
    if (module)
        module->close(&session);
    return result;
}

CoverResult ExtractCover(const CoverPolicy *policy, const char *archivePath, const char *path)
{
    return ExtractCoverOfKind(policy, SniffArchiveKind(archivePath), archivePath, path);
}

CoverResult ReadCover(const CoverPolicy *policy, const char *archivePath, CoverReader reader,
                      void *context)
{
    CoverSession session;
    const ArchiveModule *module;
    CoverResult result =
        FindCover(&session, policy, SniffArchiveKind(archivePath), archivePath, &module);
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
