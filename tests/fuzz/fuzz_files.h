// For fuzz targets whose code under test takes a file name: each input is
// written to a file in a folder of the target's own, under TMPDIR. Any
// failure of these steps is the machine's, not the code's: the run aborts.
#ifndef FOLIOSCOPE_TESTS_FUZZ_FUZZ_FILES_H
#define FOLIOSCOPE_TESTS_FUZZ_FUZZ_FILES_H

#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

// A new folder TMPDIR/PREFIX-XXXXXX.
inline std::string FuzzFolder(const char *prefix)
{
    const char *base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(&folder[0]))
        abort();
    return folder;
}

// A new folder inside `folder`, made TMPDIR for the code under test, whose
// temporary files FuzzFolderIsEmpty then watches.
inline std::string FuzzTempFolder(const std::string &folder)
{
    const std::string temp = folder + "/temp";
    if (mkdir(temp.c_str(), 0700) != 0)
        abort();
    setenv("TMPDIR", temp.c_str(), 1);
    return temp;
}

// Writes past 64 MiB fail (EFBIG) instead of ending the run: a bomb the
// fuzzer finds must not fill the disk meanwhile.
inline void FuzzCapFileSize()
{
    struct rlimit limit = {64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
}

inline void FuzzWriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
}

// Whether the folder holds nothing; what it holds is named on stderr.
inline bool FuzzFolderIsEmpty(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            fprintf(stderr, "left in the temporary folder: %s\n", entry->d_name);
            empty = false;
        }
    closedir(dir);
    return empty;
}

#endif
