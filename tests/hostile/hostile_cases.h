// Hostile inputs for the whole command, one table shared by the tests, which
// run each under hard limits, and the bench, which measures what each costs.
// Every case is built in memory by the tests' builders: forged JPEG frames,
// zip and RAR 5 bombs, lying counts, ZIP64 records, AVIF and JPEG XL covers
// that claim too much.
#ifndef FOLIOSCOPE_TESTS_HOSTILE_HOSTILE_CASES_H
#define FOLIOSCOPE_TESTS_HOSTILE_HOSTILE_CASES_H

#include <string>
#include <vector>

struct HostileCase {
    std::string name;                     // also the archive's file name
    std::vector<unsigned char> archive;
    std::vector<std::string> options;     // extra command options, e.g. --size
    // The exit status wanted: 0 where a valid archive must give its
    // thumbnail, -1 where either 0 or 1 will do.
    int exitStatus = -1;
    // A cover only the desktop forms decode (AVIF, JPEG XL): run as
    // `thumbnail --smooth`, and left out of the plugins' checks, to which
    // its pages are no pages at all.
    bool desktopOnly = false;
};

std::vector<HostileCase> HostileCases();

#endif
