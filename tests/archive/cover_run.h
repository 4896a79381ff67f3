// One cover extraction as the archive tests look at it: the core's answer,
// the bytes that reached the temporary file, and what was shown (message
// boxes, on standard error off Windows) and printed on standard output.
#ifndef FOLIOSCOPE_TESTS_ARCHIVE_COVER_RUN_H
#define FOLIOSCOPE_TESTS_ARCHIVE_COVER_RUN_H

#include <string>
#include <vector>

#include "archive/cover.h"

struct CoverRun {
    CoverResult result;
    std::vector<unsigned char> cover;
    std::string shown, printed;
};

// What the temporary file holds before the call, to see that nothing wrote it.
extern const std::vector<unsigned char> kUntouched;

// The archive's cover under the rules (the plugin's by default), its kind
// sniffed, or taken as given; damage is reported as the plugin reports it.
CoverRun RunExtraction(const std::string &archive, const CoverRules *rules = &kPluginCoverRules,
                       ArchiveKind kind = ArchiveNone);

#endif
