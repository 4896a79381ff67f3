/*
 * Builds, checks and writes thumbnail cache entries. A path becomes an absolute file URI, whose
 * MD5 names the entry under a flavor folder or under the fail folder. Reading an entry's PNG text
 * chunks tells whether it is current. A new entry is encoded and handed to ReplaceFile under a
 * named temporary file. The lock functions share one CacheLocks descriptor: OpenCacheLocks sets it
 * before any take or release, and a descriptor of -1 lets every take succeed.
 */
#include "desktop/thumbnail_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <md5.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "desktop/image_files.h"
#include "desktop/output_files.h"

#ifndef FOLIOSCOPE_VERSION
// Without a build-time version, the fail folder and the Software text both carry "0".
#define FOLIOSCOPE_VERSION "0"
#endif

static const CacheFlavor kFlavors[] = {
    {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

const CacheFlavor *FindCacheFlavor(const char *name)
{
    for (const CacheFlavor &flavor : kFlavors)
        if (strcmp(flavor.name, name) == 0)
            return &flavor;
    return nullptr;
}

std::string FileUri(const std::string &absolutePath)
{
    static const char kKept[] = "!$&'()*+,-./:=@_~";
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolutePath) {
        // The c != 0 test matters: strchr finds the array's terminator for a zero byte, which
        // would otherwise be kept unescaped.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && strchr(kKept, c))) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // High nibble, then low: a space (0x20) becomes "%20", and byte 0xE9 becomes "%E9".
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string AbsolutePath(const std::string &path)
{
    std::string joined = path;
    if (joined.empty() || joined[0] != '/') {
        std::vector<char> cwd(4096);
        // The buffer doubles only on ERANGE; any other getcwd failure yields an empty string.
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                return std::string();
            cwd.resize(cwd.size() * 2);
        }
        joined = std::string(cwd.data()) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= bound also handles the text after the last slash. Example: "/a/./b/../c" splits into
    // "", "a", ".", "b", "..", "c", which leaves a, c and gives "/a/c". A ".." at the root is
    // dropped, so "/../x" gives "/x".
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += "/" + part;
    // When every component cancels out, the result is the root.
    return out.empty() ? "/" : out;
}

std::string ThumbnailCacheRoot()
{
    const char *cache = getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, and HOME is used instead.
    if (cache && cache[0] == '/')
        return std::string(cache) + "/thumbnails";
    const char *home = getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.cache/thumbnails";
    return std::string();
}

std::string Md5Hex(const std::string &text)
{
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const uint8_t *>(text.data()), text.size(), hex);
    return hex;
}

std::string CacheEntryPath(const std::string &root, const CacheFlavor *flavor, const CacheSubject &subject)
{
    return root + "/" + flavor->name + "/" + Md5Hex(subject.uri) + ".png";
}

std::string FailMarkerPath(const std::string &root, const CacheSubject &subject)
{
    // The literals join at compile time, so every fail marker of this build shares one folder.
    return root + "/fail/folioscope-" FOLIOSCOPE_VERSION "/" + Md5Hex(subject.uri) + ".png";
}

std::string CacheTempPath(const std::string &path, unsigned long id)
{
    // Example: entry "/r/normal/abc.png" with id 42 gives "/r/normal/abc.png.42.tmp".
    return path + "." + std::to_string(id) + ".tmp";
}

std::string FormatCacheMTime(const CacheSubject &subject)
{
    char text[48];
    // Only the whole seconds are written; mtimeMicroseconds is left out.
    snprintf(text, sizeof text, "%lld", static_cast<long long>(subject.mtime));
    return text;
}

namespace {

// Errors jump back to the setjmp in ReadTexts, and warnings are dropped.
void PngReadFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngReadQuiet(png_structp, png_const_charp) {}

}  // namespace

// The texts ahead of the pixels, where the cache's readers look. The
// setjmp frame holds nothing a jump could leave half-changed.
static int ReadTexts(png_structp png, png_infop info, FILE *file, CacheEntryTexts *texts)
{
    // A libpng error lands here via PngReadFail, and the read counts as failed.
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, file);
    // The texts are small; a cache file that says otherwise is not ours to trust.
    png_set_chunk_malloc_max(png, 1u << 16);
    png_set_chunk_cache_max(png, 64);
    png_read_info(png, info);
    png_textp chunks = nullptr;
    // These are the text chunks met before the image data, since png_read_info stops there.
    const int count = png_get_text(png, info, &chunks, nullptr);
    for (int i = 0; i < count; i++) {
        // A chunk with no text reads as "", the same as a missing chunk.
        const char *value = chunks[i].text ? chunks[i].text : "";
        if (strcmp(chunks[i].key, "Thumb::URI") == 0)
            texts->uri = value;
        else if (strcmp(chunks[i].key, "Thumb::MTime") == 0)
            texts->mtime = value;
        else if (strcmp(chunks[i].key, "Thumb::Size") == 0)
            texts->size = value;
        else if (strcmp(chunks[i].key, "Software") == 0)
            texts->software = value;
    }
    return 1;
}

int ReadCacheEntryTexts(const std::string &path, CacheEntryTexts *texts)
{
    *texts = CacheEntryTexts();
    // Only a regular file, never waited on and never through a link.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0)
        return 0;
    // After fdopen succeeds, the FILE owns fd and fclose closes it; otherwise fd is closed by
    // hand.
    FILE *file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        close(fd);
        return 0;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngReadFail, PngReadQuiet);
    png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
    int read = 0;
    if (pngInfo)
        read = ReadTexts(png, pngInfo, file, texts);
    png_destroy_read_struct(&png, pngInfo ? &pngInfo : nullptr, nullptr);
    fclose(file);
    return read;
}

int CacheEntryIsCurrent(const std::string &path, const CacheSubject &subject)
{
    CacheEntryTexts texts;
    if (!ReadCacheEntryTexts(path, &texts))
        return 0;
    char exact[48];
    // Example: mtime 1000 with 5 microseconds gives "1000.000005", the form compared besides the
    // whole seconds.
    snprintf(exact, sizeof exact, "%lld.%06d", static_cast<long long>(subject.mtime),
             static_cast<int>(subject.mtimeMicroseconds));
    const bool mtimeMatches = texts.mtime == FormatCacheMTime(subject) || texts.mtime == exact;
    // Thumb::Size is compared only when the entry carries one.
    const bool sizeDiffers = !texts.size.empty() && texts.size != std::to_string(subject.size);
    return texts.uri == subject.uri && mtimeMatches && !sizeDiffers;
}

int MakeCacheFolders(const std::string &path)
{
    // Starting at index 1 skips the root's slash. The part after the last slash is the file and is
    // not made. Example: "/r/normal/x.png" makes "/r", then "/r/normal".
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return 0;
    }
    return 1;
}

void OpenCacheLocks(const std::string &root, CacheLocks *locks)
{
    // Only the folder of the marker path is used, so the subject's values do not matter.
    CacheSubject any;
    const std::string marker = FailMarkerPath(root, any);
    // The result is ROOT/fail/folioscope-VERSION/.lock.
    const std::string lockFile = marker.substr(0, marker.rfind('/')) + "/.lock";
    locks->fd = MakeCacheFolders(lockFile)
                    ? open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                    : -1;
}

// The subject's byte: 60 bits of its name's MD5, far past any file's end.
static struct flock LockOf(const CacheSubject &subject, short type)
{
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // Fifteen hex digits are at most 2^60 - 1, which stays positive in a 64-bit off_t. Subjects
    // whose hashes share those digits share one lock.
    lock.l_start = (off_t)(strtoull(Md5Hex(subject.uri).substr(0, 15).c_str(), nullptr, 16));
    lock.l_len = 1;
    return lock;
}

int TakeCacheLock(CacheLocks *locks, const CacheSubject &subject)
{
    if (locks->fd < 0)
        return 1;
    // F_SETLK does not wait, so a held lock fails at once with EACCES or EAGAIN.
    struct flock lock = LockOf(subject, F_WRLCK);
    // Only another run holding it says no; a lock file that cannot be
    // locked leaves the work to the atomic renames.
    return fcntl(locks->fd, F_SETLK, &lock) == 0 || (errno != EACCES && errno != EAGAIN);
}

void ReleaseCacheLock(CacheLocks *locks, const CacheSubject &subject)
{
    if (locks->fd < 0)
        return;
    struct flock lock = LockOf(subject, F_UNLCK);
    // A failed unlock is ignored.
    fcntl(locks->fd, F_SETLK, &lock);
}

void CloseCacheLocks(CacheLocks *locks)
{
    if (locks->fd >= 0)
        close(locks->fd);
    // Resetting to -1 makes later takes succeed at once and a second close do nothing.
    locks->fd = -1;
}

int WriteCacheEntry(const std::string &path, const CacheSubject &subject, const Picture *image,
                    unsigned long id, char *why, size_t whySize)
{
    if (!MakeCacheFolders(path)) {
        // errno here is the one MakeCacheFolders left from the failed mkdir.
        snprintf(why, whySize, "cannot make the folders of %s: %s", path.c_str(), strerror(errno));
        return 0;
    }
    const std::string mtime = FormatCacheMTime(subject), size = std::to_string(subject.size);
    const PngText texts[] = {
        {"Thumb::URI", subject.uri.c_str()},
        {"Thumb::MTime", mtime.c_str()},
        {"Thumb::Size", size.c_str()},
        {"Software", "folioscope " FOLIOSCOPE_VERSION},
    };
    unsigned char white[3] = {255, 255, 255};
    // A null image gives one white pixel, the marker written for a file that gave no thumbnail.
    const Picture marker = {1, 1, white};
    const PngRows rows = PngRowsOfPicture(image ? image : &marker);
    FileBytes png;
    if (!EncodePng(&rows, texts, 4, &png, why, whySize))
        return 0;
    const std::string temp = CacheTempPath(path, id);
    // Mode 0600 and the caller's id-based temporary name are used, without a flush to disk.
    const Replacement how = {0600, temp.c_str(), 0};
    char reason[256];
    // The reason goes in its own buffer so that why can carry the path in front of it.
    if (!ReplaceFile(path.c_str(), png.data(), png.size(), &how, reason, sizeof reason)) {
        snprintf(why, whySize, "cannot write %s: %s", path.c_str(), reason);
        return 0;
    }
    return 1;
}
