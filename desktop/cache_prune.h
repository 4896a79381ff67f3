// Keeping a library's cache in step: the entries and failure markers that
// folioscope wrote (by their Software text) whose file is gone or has
// changed since are removed; every other program's entries stay as they are.
#ifndef FOLIOSCOPE_DESKTOP_CACHE_PRUNE_H
#define FOLIOSCOPE_DESKTOP_CACHE_PRUNE_H

#include <string>
#include <vector>

// Prunes the whole cache, or only the entries of files within the paths
// (folders, or files). A summary line on standard output says how many were
// looked at and removed. 1 when the cache could be read and every stale
// entry removed; 0 otherwise, each failure said on a line of its own.
int PruneCache(const std::vector<std::string> &paths);

// The absolute path a "file://" URI names, its escapes undone; 0 for any
// other URI, or one that names no absolute path (an escaped NUL included).
int PathOfFileUri(const std::string &uri, std::string *path);

#endif
