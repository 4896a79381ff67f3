/*
 * Removes thumbnail cache entries and failure markers written by folioscope whose file is gone or
 * has changed. PruneCache makes the given paths absolute, then passes each size folder and each
 * folioscope-* folder under fail to PruneFolder. PruneFolder reads an entry's texts, turns its URI
 * into a path with PathOfFileUri, and unlinks the entry only when Within and Stale both hold.
 * Counts and a failure flag gather in one Pruning, which becomes the summary line and the result.
 */
#include "desktop/cache_prune.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/messages.h"
#include "desktop/thumbnail_cache.h"

int PathOfFileUri(const std::string &uri, std::string *path)
{
    static const char kScheme[] = "file://";
    if (uri.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return 0;
    path->clear();
    for (size_t i = sizeof kScheme - 1; i < uri.size(); i++) {
        char c = uri[i];
        if (c == '%') {
            if (i + 2 >= uri.size() || !isxdigit((unsigned char)uri[i + 1]) ||
                !isxdigit((unsigned char)uri[i + 2]))
                return 0;
            c = (char)strtol(uri.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        }
        // A NUL, literal or escaped, would cut the path short at the C calls, so the URI is
        // refused.
        if (c == '\0')
            return 0;
        *path += c;
    }
    // "file:///x" names /x; "file://host/x" names a file of another host.
    return !path->empty() && (*path)[0] == '/';
}

namespace {

struct Pruning {
    std::vector<std::string> within;  // absolute, normalised
    // ours counts entries of ours within the paths; markers counts the removed entries that were
    // failure markers.
    size_t ours = 0, removed = 0, markers = 0;
    bool failed = false;
};

bool Within(const Pruning &pruning, const std::string &path)
{
    // With no paths given, the whole cache is in scope.
    if (pruning.within.empty())
        return true;
    // A folder matches itself and anything below it at a '/' boundary, so /lib takes /lib/a.cbz
    // but not /library/a.cbz; "/" takes everything.
    for (const std::string &folder : pruning.within)
        if (path == folder || folder == "/" ||
            (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/'))
            return true;
    return false;
}

// Gone, or changed since the entry was made: not a regular file any more,
// or another modification time or size than the entry says.
bool Stale(const CacheEntryTexts &texts, const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISREG(info.st_mode))
        return true;
    CacheSubject subject;
    subject.mtime = info.st_mtim.tv_sec;
    subject.mtimeMicroseconds = static_cast<int32_t>(info.st_mtim.tv_nsec / 1000);
    char exact[48];
    snprintf(exact, sizeof exact, "%lld.%06d", static_cast<long long>(subject.mtime),
             static_cast<int>(subject.mtimeMicroseconds));
    // Either mtime form is accepted: the one FormatCacheMTime gives, or seconds with six digits of
    // microseconds. For example, 1234 s and 5000000 ns give "1234.005000".
    if (texts.mtime != FormatCacheMTime(subject) && texts.mtime != exact)
        return true;
    // An entry without a size text is judged by its mtime alone.
    return !texts.size.empty() && texts.size != std::to_string(static_cast<uint64_t>(info.st_size));
}

// Every entry of one folder of the cache; links and anything but regular
// files are passed over, never followed.
void PruneFolder(Pruning *pruning, const std::string &folder, bool markers)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        // A flavor folder that does not exist is not a failure.
        if (errno != ENOENT) {
            ReportFileProblem(folder.c_str(), (std::string("cannot be read (") + strerror(errno) + ")").c_str());
            pruning->failed = true;
        }
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        const size_t length = strlen(entry->d_name);
        if (length < 5 || strcmp(entry->d_name + length - 4, ".png") != 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        CacheEntryTexts texts;
        // One that cannot be read (damaged, or not a regular file) may be
        // anyone's: it stays.
        if (!ReadCacheEntryTexts(path, &texts) || texts.software.compare(0, 11, "folioscope ") != 0)
            continue;
        std::string file;
        if (!PathOfFileUri(texts.uri, &file) || !Within(*pruning, file))
            continue;
        // Counted once it is ours and in scope, whether stale or not.
        pruning->ours++;
        if (!Stale(texts, file))
            continue;
        if (unlink(path.c_str()) != 0) {
            ReportFileProblem(path.c_str(), (std::string("cannot be removed (") + strerror(errno) + ")").c_str());
            pruning->failed = true;
            continue;
        }
        pruning->removed++;
        pruning->markers += markers;
    }
    closedir(dir);
}

}  // namespace

int PruneCache(const std::vector<std::string> &paths)
{
    const std::string root = ThumbnailCacheRoot();
    if (root.empty()) {
        fprintf(stderr, "folioscope: neither XDG_CACHE_HOME nor HOME is set\n");
        return 0;
    }
    Pruning pruning;
    for (const std::string &given : paths) {
        const std::string path = AbsolutePath(given);
        if (path.empty()) {
            ReportFileProblem(given.c_str(), "cannot be made absolute");
            // A path that cannot be made absolute ends the run before anything is removed.
            return 0;
        }
        pruning.within.push_back(path);
    }
    for (const char *flavor : {"normal", "large", "x-large", "xx-large"})
        PruneFolder(&pruning, root + "/" + flavor, false);
    // Our failure markers, of every version of ours.
    const std::string fail = root + "/fail";
    if (DIR *dir = opendir(fail.c_str())) {
        while (struct dirent *entry = readdir(dir))
            if (strncmp(entry->d_name, "folioscope-", 11) == 0)
                PruneFolder(&pruning, fail + "/" + entry->d_name, true);
        closedir(dir);
    }
    printf("folioscope cache --prune: %zu entries of ours looked at, %zu removed (%zu of them failure "
           "markers)\n", pruning.ours, pruning.removed, pruning.markers);
    fflush(stdout);
    // 1 only when no folder read or removal failed.
    return !pruning.failed;
}
