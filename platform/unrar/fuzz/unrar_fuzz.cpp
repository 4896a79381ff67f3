// Arbitrary bytes as a RAR archive through our RAR library over libarchive,
// called as the cover extraction calls it: a list pass that reads and skips
// every header, then an extract pass that extracts the first few entries,
// under a callback that cancels each past 1 MiB, and tests the rest. The library takes only file names, so each input is written
// to a file first. Seeds: RAR 5 archives from the tests' builder (stored
// entries, a small compressed bomb, a solid archive).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/unrar.h"
#include "tests/fuzz/fuzz_files.h"

static std::string g_archive, g_output;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const std::string folder = FuzzFolder("unrar-fuzz");
    g_archive = folder + "/input.rar";
    g_output = folder + "/entry";
    // A bomb must not fill the disk while the fuzzer runs: writes past
    // 64 MiB fail (EFBIG) and show as a write error.
    FuzzCapFileSize();
    return 0;
}

// Counts the bytes the library hands over and cancels past 1 MiB, as the
// cover extraction does at its ceiling.
static int UNRAR_CALL CountBlock(unsigned int message, RarParam userData, RarParam p1, RarParam p2)
{
    (void)p1;
    if (message != UCM_PROCESSDATA)
        return -1;
    uint64_t *seen = (uint64_t *)userData;
    *seen += (uint64_t)p2;
    return *seen > (1u << 20) ? -1 : 1;
}

static RarHandle Open(unsigned mode, RAROpenArchiveDataEx *open)
{
    memset(open, 0, sizeof *open);
    open->ArcName = const_cast<char *>(g_archive.c_str());
    open->OpenMode = mode;
    return RAROpenArchiveEx(open);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzWriteFile(g_archive, data, size);

    static RARHeaderDataEx header;
    RAROpenArchiveDataEx open;
    RarHandle archive = Open(RAR_OM_LIST, &open);
    if (archive) {
        for (int i = 0; i < 4096 && RARReadHeaderEx(archive, &header) == 0; i++)
            if (RARProcessFile(archive, RAR_SKIP, nullptr, nullptr) != 0)
                break;
        RARCloseArchive(archive);
    }
    archive = Open(RAR_OM_EXTRACT, &open);
    if (archive) {
        uint64_t seen = 0;
        RARSetCallback(archive, CountBlock, (RarParam)&seen);
        for (int i = 0; i < 64 && RARReadHeaderEx(archive, &header) == 0; i++) {
            seen = 0;
            int result = i < 4 ? RARProcessFile(archive, RAR_EXTRACT, nullptr,
                                                const_cast<char *>(g_output.c_str()))
                               : RARProcessFile(archive, RAR_TEST, nullptr, nullptr);
            if (result != 0)
                break;
        }
        RARCloseArchive(archive);
    }
    unlink(g_output.c_str());
    return 0;
}
