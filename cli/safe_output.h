// The files a command run reads and writes, handled so that a run that fails
// or is interrupted leaves nothing half-done: an output file is written beside
// itself and put in place only when complete, every temporary file goes when
// the process is interrupted, and inputs that would hang or be destroyed are
// refused before any work.
#ifndef FOLIOSCOPE_CLI_SAFE_OUTPUT_H
#define FOLIOSCOPE_CLI_SAFE_OUTPUT_H

#include <stddef.h>
#include <stdio.h>

// Handlers for SIGINT, SIGTERM, SIGHUP, and SIGXCPU and SIGXFSZ (a CPU or
// file-size limit reached), that remove every listed temporary file (the pipeline's and the outputs still being written, see
// PortTrackTempFile), then end the process by the same signal.
void RemoveTempFilesOnInterrupt(void);

// 1 when path names a regular file (a link to one counts) that can be opened
// for reading. Otherwise 0 and why says what it is instead: a FIFO or a
// device would hang or never end a read, a folder is no archive.
int CheckInputFile(const char *path, char *why, size_t whySize);

// 1 when path may be replaced by an output made from input: it does not exist
// yet, or it is a regular file other than input itself (a hard or symbolic
// link to input counts as input). Otherwise 0 with the reason in why.
int CheckOutputFile(const char *path, const char *input, char *why, size_t whySize);

// Fills an open stream; 1 on success, otherwise 0 with the reason in why.
typedef int (*OutputWriter)(FILE *file, void *context, char *why, size_t whySize);

// Writes path as a whole or not at all: writer fills a new file in path's
// folder, which is flushed to disk and renamed over path only when complete.
// A file it replaces keeps its permission bits; a new one gets 0666 less the
// umask. On failure path is as it was, the new file is gone and why holds the
// reason; 1 on success.
int WriteFileReplacing(const char *path, OutputWriter writer, void *context, char *why,
                       size_t whySize);

#endif
