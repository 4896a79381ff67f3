// folioscope cache [--size FLAVOR] [--jobs N] PATH...
//
// Fills the freedesktop.org thumbnail cache for every CBZ and CBR under the
// paths, so that a file manager shows a whole library's covers at once. Each
// archive is made into a thumbnail by a worker process of its own, so that
// an archive that crashes or hangs a library costs only itself; archives with
// a current entry (or a current failure marker) are passed over without one.
#ifndef FOLIOSCOPE_DESKTOP_CACHE_COMMAND_H
#define FOLIOSCOPE_DESKTOP_CACHE_COMMAND_H

// argv[0] is "cache". Exit status: 0 every archive has a current entry or
// failure marker, 1 some could not be read or written, 2 wrong usage.
int RunCacheCommand(int argc, char **argv);

extern const char kCacheUsage[];

#endif
