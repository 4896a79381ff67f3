// A program run as a child process under hard resource limits, with the
// folder it writes its temporary files to watched while it runs.
#ifndef FOLIOSCOPE_TESTS_SUPPORT_CHILD_PROCESS_H
#define FOLIOSCOPE_TESTS_SUPPORT_CHILD_PROCESS_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildLimits {
    uint64_t addressSpaceBytes = 0;  // RLIMIT_AS; 0 leaves it as it is
    uint64_t cpuSeconds = 0;         // RLIMIT_CPU; 0 leaves it as it is
    uint64_t fileSizeBytes = 0;      // RLIMIT_FSIZE; 0 leaves it as it is
    bool ignoreFileSizeSignal = false;  // a write past the size limit fails with EFBIG instead
};

struct ChildOptions {
    ChildLimits limits;
    std::string tmpdir;      // TMPDIR of the child; empty keeps the parent's
    std::vector<std::string> environment;  // NAME=VALUE entries set in the child
    std::string stdoutPath;  // where its standard output and error go; empty: /dev/null
    std::string stderrPath;
};

struct ChildResult {
    bool exited = false;
    int exitStatus = -1;     // when exited
    int signal = 0;          // the signal that ended it, when not exited
    double cpuSeconds = 0;   // user + system
    long peakRssKiB = 0;
    uint64_t peakWatchedBytes = 0;  // largest total size seen in the watched folder
    bool residentLimitHit = false;  // killed for holding more memory than allowed
};

// Starts argv[0] (a path) with the arguments; -1 when it cannot be started.
pid_t StartChild(const std::vector<std::string> &argv, const ChildOptions &options);

// Runs body in a forked copy of this program, set up as StartChild sets up
// its child; body's result is the exit status. For code of the test program
// itself that may hang or run away. -1 when the fork fails.
pid_t ForkChild(const std::function<int()> &body, const ChildOptions &options);

// Waits for the child to end. With a folder to watch, the total size of the
// files in it is sampled every millisecond or so until then. A child still
// running after wallSeconds, or seen holding more than residentBytes of
// memory (when above 0), is killed (SIGKILL), which shows as that signal.
// Unlike an address-space limit, which turns a huge allocation into a clean
// failure, the resident limit catches a process that really uses the memory.
ChildResult WaitChild(pid_t pid, const std::string &watchFolder = std::string(),
                      double wallSeconds = 0, uint64_t residentBytes = 0);

// Total size of the regular files in folder and its subfolders.
uint64_t FolderBytes(const std::string &folder);

// Names of the entries in folder.
std::vector<std::string> FolderEntries(const std::string &folder);

// True when this program was built with AddressSanitizer, under which an
// address-space limit cannot work (its shadow memory alone exceeds any).
bool BuiltWithAddressSanitizer();

#endif
