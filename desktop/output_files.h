// The files a command run reads and writes, handled so that a run that fails
// or is interrupted leaves nothing half-done: an output file is written beside
// itself and put in place only when complete, every temporary file goes when
// the process is interrupted, and inputs that would hang or be destroyed are
// refused before any work.
#ifndef FOLIOSCOPE_DESKTOP_OUTPUT_FILES_H
#define FOLIOSCOPE_DESKTOP_OUTPUT_FILES_H

#include <stddef.h>
#include <sys/stat.h>

#include <string>

// Handlers for SIGINT, SIGTERM, SIGHUP, and SIGXCPU and SIGXFSZ (a CPU or
// file-size limit reached), that remove every listed temporary file (the pipeline's and the outputs still being written, see
// PortTrackTempFile), then end the process by the same signal.
void RemoveTempFilesOnInterrupt(void);

// An input opened for reading without waiting on it: a FIFO, a device or a
// folder is refused, never read. readPath names that same open file however
// its name changes meanwhile ("/proc/self/fd/N" while fd is open; the path
// itself where /proc is missing), so that a file swapped for a FIFO after the
// check cannot hang whoever opens it again by name.
typedef struct InputFile {
    int fd;
    std::string readPath;
    struct stat info;
} InputFile;

// 1 with the file open; otherwise 0 with the reason in why.
int OpenInputFile(const char *path, InputFile *input, char *why, size_t whySize);
void CloseInputFile(InputFile *input);

// 1 when path may be replaced by an output made from input: it does not exist
// yet, or it is a regular file other than input itself (a hard or symbolic
// link to input counts as input). Otherwise 0 with the reason in why.
int CheckOutputFile(const char *path, const char *input, char *why, size_t whySize);

// How ReplaceFile writes: the new file's mode (-1 keeps the bits of the file
// it replaces, and gives a new one 0666 less the umask), its temporary name
// (null: a fresh ".folioscope-XXXXXX" in path's folder, which an interrupt
// removes; else this name, which whoever started the writer can remove if
// the writer dies), and whether it is flushed to disk before it takes
// path's place.
typedef struct Replacement {
    int mode;
    const char *tempPath;
    int durable;
} Replacement;

// Writes path as a whole or not at all: the bytes go into a new file in
// path's folder, which is renamed over path only when complete. On failure
// path is as it was, the new file is gone and why holds the reason; 1 on
// success.
int ReplaceFile(const char *path, const void *bytes, size_t size, const Replacement *how, char *why,
                size_t whySize);

// Writes the bytes into the file at path itself, replacing what it holds,
// for a caller that handed over a file it made and reads it back through its
// own descriptor. One write of the whole; a write that fails leaves the file
// empty rather than partial.
int WriteInPlace(const char *path, const void *bytes, size_t size, char *why, size_t whySize);

#endif
