// Filling the freedesktop.org thumbnail cache for whole libraries: every
// comic archive under the paths, or every archive of a list, gets its entry
// (or a failure marker), so that a file manager shows a whole library's
// covers at once. Each archive is made into a thumbnail by a worker process
// of its own, under CPU and wall-clock limits, so that an archive that
// crashes, hangs or stalls costs only itself; archives with a current entry
// (or a current failure marker) are passed over without one.
#ifndef FOLIOSCOPE_DESKTOP_CACHE_RUN_H
#define FOLIOSCOPE_DESKTOP_CACHE_RUN_H

#include <string>
#include <vector>

#include "desktop/thumbnail_cache.h"
#include "platform/budgets.h"

typedef struct CacheOptions {
    const CacheFlavor *flavor;        // the cache's size
    long jobs;                        // workers at once
    std::vector<std::string> paths;   // folders walked, files taken whatever their name
    // A list of archives instead of paths: a file's path, or "-" for
    // standard input; one path a line, or NUL-separated. Nothing is walked.
    const char *filesFrom;
    int nulSeparated;
    const Budgets *budgets;
} CacheOptions;

// The whole run, with a progress bar on a terminal and a summary line on
// standard output. 1 when every archive found has a current entry or marker;
// 0 when a path, a folder, a listed archive or the cache could not be read or
// written (each said on a line of its own; the first failure to write the
// cache ends the run at once). Interrupted (SIGINT, SIGTERM, SIGHUP), it
// stops its workers, removes their temporary files and ends by that signal.
// Runs over the same cache at once never make the same entry twice: each
// archive is taken by one run, and the others pass it over.
int RunCache(const CacheOptions *options);

#endif
