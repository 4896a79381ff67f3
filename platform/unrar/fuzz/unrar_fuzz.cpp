// Arbitrary bytes as a RAR archive through our RAR library over libarchive,
// called as the cover extraction calls it: a list pass that reads and skips
// every header, then an extract pass that extracts the first few entries and
// tests the rest. The library takes only file names, so each input is written
// to a file first. Seeds: RAR 5 archives from the tests' builder (stored
// entries, a small compressed bomb, a solid archive).
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/unrar.h"

static std::string g_archive, g_output;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const char *base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/unrar-fuzz-XXXXXX";
    if (!mkdtemp(&folder[0]))
        abort();
    g_archive = folder + "/input.rar";
    g_output = folder + "/entry";
    // A bomb must not fill the disk while the fuzzer runs: writes past
    // 64 MiB fail (EFBIG) and show as a write error.
    struct rlimit limit = {64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    return 0;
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
    FILE *file = fopen(g_archive.c_str(), "wb");
    if (!file)
        abort();
    if (fwrite(data, 1, size, file) != size)
        abort();
    fclose(file);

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
        for (int i = 0; i < 64 && RARReadHeaderEx(archive, &header) == 0; i++) {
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
