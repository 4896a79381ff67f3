// Directories along an extraction path.
#include "zip/zip_private.h"

#include <string.h>

static int IsSeparator(char c) { return c == '/' || c == '\\'; }

int ZipPathIsAbsolute(const char *path)
{
    return IsSeparator(path[0]) || (path[0] != '\0' && path[1] == ':');
}

static void CreateIfMissing(const char *directory)
{
    // A directory that cannot be made shows later, when the file cannot be.
    if (GetFileAttributesA(directory) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(directory, NULL);
}

// Appends at most what fits in a 260-byte path (259 bytes and the NUL).
static void AppendBounded(char joined[260], const char *text, size_t textLength)
{
    size_t used = strlen(joined);
    size_t room = ZIP_PATH_LIMIT - used;
    if (textLength > room)
        textLength = room;
    memcpy(joined + used, text, textLength);
    joined[used + textLength] = '\0';
}

// Creates the directories of the first `length` bytes of `path`.
static void CreateDirectoriesOf(const char *base, const char *path, size_t length)
{
    if (base) {
        char trimmed[260] = "";
        AppendBounded(trimmed, base, strlen(base));
        size_t baseLength = strlen(trimmed);
        if (baseLength > 0 && IsSeparator(trimmed[baseLength - 1]))
            trimmed[baseLength - 1] = '\0';
        if (trimmed[0] != '\0')
            CreateIfMissing(trimmed);
    }
    if (length == 0)
        return;
    size_t last = length;
    while (last > 0 && !IsSeparator(path[last - 1]))
        last--;
    // `last` is one past the last separator; a separator at 0 is the root.
    if (last > 1)
        CreateDirectoriesOf(base, path, last - 1);
    char joined[260] = "";
    if (base)
        AppendBounded(joined, base, strlen(base));
    AppendBounded(joined, path, length);
    CreateIfMissing(joined);
}

void ZipCreateDirectories(const char *base, const char *path)
{
    CreateDirectoriesOf(base, path, strlen(path));
}
