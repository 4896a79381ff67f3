// Filling the freedesktop.org thumbnail cache for whole libraries: every
// comic archive under the paths gets its entry (or a failure marker), so
// that a file manager shows a whole library's covers at once. Each archive
// is made into a thumbnail by a worker process of its own, so that an
// archive that crashes or hangs a library costs only itself; archives with a
// current entry (or a current failure marker) are passed over without one.
#ifndef FOLIOSCOPE_DESKTOP_CACHE_RUN_H
#define FOLIOSCOPE_DESKTOP_CACHE_RUN_H

#include <string>
#include <vector>

#include "desktop/thumbnail_cache.h"

typedef struct CacheOptions {
    const CacheFlavor *flavor;        // the cache's size
    long jobs;                        // workers at once
    std::vector<std::string> paths;   // folders walked, files taken whatever their name
} CacheOptions;

// Runs the whole library, with a progress bar on a terminal and a summary
// line on standard output. 1 when every archive found has a current entry or
// marker; 0 when a path or the cache could not be read or written (each said
// on a line of its own). Interrupted (SIGINT, SIGTERM, SIGHUP), it stops its
// workers, removes their temporary files and ends by that signal.
int RunCache(const CacheOptions *options);

#endif
