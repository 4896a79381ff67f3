// A piece of a test run in a forked child under hard limits, so that a hang
// or a runaway allocation ends that child and fails the test instead of
// stalling or sinking the whole run.
#ifndef FOLIOSCOPE_TESTS_IMAGE_BOUNDED_CHILD_H
#define FOLIOSCOPE_TESTS_IMAGE_BOUNDED_CHILD_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

struct ChildLimits {
    unsigned cpuSeconds = 0;        // RLIMIT_CPU; 0 for none
    uint64_t addressSpaceBytes = 0;  // RLIMIT_AS; 0 for none
};

struct ChildOutcome {
    bool exited = false;  // ended by returning (or calling exit), not by a signal
    int status = 0;       // its exit status, when it exited
    int signal = 0;       // the signal that ended it, otherwise
    long peakKiB = 0;     // its peak resident memory
    double cpuSeconds = 0;  // user and system time it took
    std::string report;   // everything it wrote to `report`
};

// Runs body in a forked child under the limits; the value body returns is
// the child's exit status. body may write what it finds to `report`.
ChildOutcome RunInChild(const ChildLimits &limits, const std::function<int(FILE *report)> &body);

// A one-line account of how the child ended, with the last line it reported.
std::string Describe(const ChildOutcome &outcome);

// True in a build with AddressSanitizer, whose shadow memory needs far more
// address space than any RLIMIT_AS a test would set.
bool UnderAddressSanitizer();

#endif
