// Hostile inputs for the whole command, one table shared by the tests, which
// run each under hard limits, and the bench, which measures what each costs.
// Every case is built in memory by the tests' builders: forged JPEG frames,
// zip, RAR 5 and 7z bombs, lying counts and sizes, ZIP64 records, AVIF and
// JPEG XL covers that claim too much.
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
    // An archive or a cover only the desktop forms read (7z, tar, AVIF,
    // JPEG XL): run as `thumbnail --smooth`, and left out of the Windows
    // plugins' replay, where it would only show that the plugin does not
    // read it.
    bool desktopOnly = false;
};

std::vector<HostileCase> HostileCases();

// The command line of a case: the command, `thumbnail` (with --smooth for a
// desktop case), the archive, the output and the case's options.
std::vector<std::string> HostileArguments(const std::string &command, const HostileCase &c,
                                          const std::string &archive, const std::string &output);

#endif
