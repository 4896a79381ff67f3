// Hostile inputs for the whole command, one table shared by the tests, which
// run each under hard limits, and the bench, which measures what each costs.
// Every case is built in memory by the tests' builders: forged JPEG frames,
// zip, RAR 5 and 7z bombs, lying counts and sizes, ZIP64 records, covers of
// every kind the desktop decodes that claim or make the libraries do too
// much. Each case runs through both surfaces of the command: the plugin's
// pipeline (`thumbnail`, what the Windows plugins run) and the freedesktop
// thumbnailer's call (`-s`), each with the outcome it must give.
#ifndef FOLIOSCOPE_TESTS_HOSTILE_HOSTILE_CASES_H
#define FOLIOSCOPE_TESTS_HOSTILE_HOSTILE_CASES_H

#include <string>
#include <vector>

// An outcome wanted: 0 where a valid archive must give its thumbnail, 1
// where it must give none, kEitherOutcome where either will do.
enum { kEitherOutcome = -1 };

struct HostileCase {
    std::string name;                     // also the archive's file name
    std::vector<unsigned char> archive;
    std::vector<std::string> options;     // the plugin form's options, e.g. --size
    int pluginStatus = kEitherOutcome;
    int desktopStatus = kEitherOutcome;
};

std::vector<HostileCase> HostileCases();

enum class HostileSurface { Plugin, Desktop };

const char *HostileSurfaceName(HostileSurface surface);  // "plugin", "desktop"

// The command line of a case on a surface: `thumbnail ARCHIVE OUTPUT` and
// the case's options, or `-s SIZE ARCHIVE OUTPUT`, SIZE the larger side of
// the case's --size (256, the large flavour, without one).
std::vector<std::string> HostileArguments(const std::string &command, HostileSurface surface,
                                          const std::vector<std::string> &options,
                                          const std::string &archive, const std::string &output);

#endif
