// Arbitrary bytes as an archive through the cover core under the desktop's
// rules, as the desktop reads it: sniffed, walked, and the chosen cover
// streamed (ReadCover). Aimed at the kinds read through libarchive, 7z and
// tar, and at the check of a 7z header's size that comes before libarchive.
// libarchive takes only file names, so each input is written to a file
// first. Seeds: small 7z (solid, stored, a forged deflated block) and tar
// (ustar, GNU, pax, old) archives from the tests' builders.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "archive/cover.h"
#include "tests/fuzz/fuzz_files.h"

static std::string g_archive;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    g_archive = FuzzFolder("libarchive-walk-fuzz") + "/input";
    return 0;
}

// Reads the stream through in small pieces, as a decoder pulls it.
static void Drain(void *context, CoverStream *stream)
{
    unsigned char block[4096];
    size_t total = 0;
    for (size_t got; (got = ReadCoverStream(stream, block, sizeof block)) > 0;)
        total += got;
    *static_cast<size_t *>(context) = total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzWriteFile(g_archive, data, size);

    // Smaller than a request's, so that each input costs little: the bounds
    // are exercised all the same.
    Budgets budgets = kBudgets;
    budgets.coverBytes = 1u << 20;
    budgets.skipBytes = 4u << 20;
    budgets.headerBytes = 64u << 10;
    const CoverPolicy policy = {&kDesktopCoverRules, &budgets, nullptr};
    size_t total = 0;
    const CoverResult found = ReadCover(&policy, g_archive.c_str(), Drain, &total);
    if (total > budgets.coverBytes)
        abort();  // the stream handed out more than the ceiling
    if (found.verdict != Extracted && total != 0)
        abort();
    return 0;
}
