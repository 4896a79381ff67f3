// The freedesktop.org thumbnail cache: $XDG_CACHE_HOME/thumbnails/SIZE/ holds
// one PNG per file, named by the MD5 of the file's URI and carrying the URI
// and the file's modification time, by which every reader of the cache
// (file managers, tumbler) knows whether it is current. A file that gave no
// thumbnail gets a marker under fail/APPLICATION/ instead.
#ifndef FOLIOSCOPE_DESKTOP_THUMBNAIL_CACHE_H
#define FOLIOSCOPE_DESKTOP_THUMBNAIL_CACHE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "image/picture.h"

typedef struct CacheFlavor {
    const char *name;  // the folder: "normal", "large", "x-large", "xx-large"
    uint32_t pixels;   // the box: 128, 256, 512, 1024
} CacheFlavor;

// The flavor of that name, or null.
const CacheFlavor *FindCacheFlavor(const char *name);

// "file://" and the absolute path, every byte escaped as %XX except letters,
// digits and !$&'()*+,-./:=@_~, as GLib, and so every desktop, writes it.
std::string FileUri(const std::string &absolutePath);

// The absolute form of a path, without "." and ".." components or repeated
// slashes; symbolic links are kept, as a file manager shows them.
std::string AbsolutePath(const std::string &path);

// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails; empty when neither is set.
std::string ThumbnailCacheRoot();

// 32 lowercase hexadecimal digits.
std::string Md5Hex(const std::string &text);

// What the cache records of a file.
typedef struct CacheSubject {
    std::string uri;
    int64_t mtime;           // seconds
    int32_t mtimeMicroseconds;
    uint64_t size;
} CacheSubject;

// The entry's path under root: FLAVOR/MD5.png, or fail/folioscope-VERSION/MD5.png.
std::string CacheEntryPath(const std::string &root, const CacheFlavor *flavor, const CacheSubject &subject);
std::string FailMarkerPath(const std::string &root, const CacheSubject &subject);

// Thumb::MTime as written: the whole seconds of the modification time, as the
// thumbnail standard has it and GLib checks it (digit for digit: GNOME Files
// and every desktop on GIO take an entry with anything more as stale).
// tumbler compares the microseconds too, so it takes our entry as current
// only for a file whose time has none; for the others it makes its own.
std::string FormatCacheMTime(const CacheSubject &subject);

// What a cache entry says of itself, "" for a text it lacks.
typedef struct CacheEntryTexts {
    std::string uri, mtime, size, software;
} CacheEntryTexts;

// 1 with the entry's texts when path is a regular file (not a link, never
// waited on) holding a PNG whose chunks ahead of the pixels could be read;
// each chunk is held to a small size.
int ReadCacheEntryTexts(const std::string &path, CacheEntryTexts *texts);

// 1 when the PNG at path is a current entry for the subject: its Thumb::URI
// matches, its Thumb::MTime is the subject's whole seconds, or those and the
// same microseconds (as tumbler writes it), and its Thumb::Size, if any,
// matches too.
int CacheEntryIsCurrent(const std::string &path, const CacheSubject &subject);

// Makes each missing folder of the entry's path, 0700; 0 with errno set when
// one cannot be made.
int MakeCacheFolders(const std::string &entryPath);

// Locks that keep runs over the same cache from making the same entry at
// once: one byte of a lock file in our failure-marker folder per entry, held
// by the run (the process) that makes it. The kernel lets them go when the
// run ends, however it ends.
typedef struct CacheLocks {
    int fd;  // -1: no lock file, every lock is taken at once
} CacheLocks;

void OpenCacheLocks(const std::string &root, CacheLocks *locks);
// 1 when this run may make the subject's entry; 0 when another holds it.
int TakeCacheLock(CacheLocks *locks, const CacheSubject &subject);
void ReleaseCacheLock(CacheLocks *locks, const CacheSubject &subject);
void CloseCacheLocks(CacheLocks *locks);

// Writes the entry (the image, or a 1 x 1 marker when image is null) with its
// Thumb:: texts and Software: under a temporary name in the entry's folder
// (made 0700 as needed), mode 0600, renamed into place once complete. 1 on
// success, otherwise 0 with the reason in why. The temporary file is
// "ENTRY.ID.tmp", so that whoever started the writer can remove it if the
// writer dies.
int WriteCacheEntry(const std::string &path, const CacheSubject &subject, const Picture *image,
                    unsigned long id, char *why, size_t whySize);
std::string CacheTempPath(const std::string &path, unsigned long id);

#endif
