// What the command says on standard error: one line per problem, in the same
// words for every form, with names shown so that a hostile file name can
// neither break the line nor send the terminal control sequences.
#ifndef FOLIOSCOPE_DESKTOP_MESSAGES_H
#define FOLIOSCOPE_DESKTOP_MESSAGES_H

#include <string>

#include "plugin/pipeline.h"

// name with its control characters (C0, DEL, and C1 as UTF-8), bytes that are
// not UTF-8 and the backslash written as escapes: \n, \r, \t, \\, \xHH.
std::string PrintableName(const char *name);

// "folioscope: NAME: text" and a line end on standard error.
void ReportFileProblem(const char *name, const char *text);

// Why there is no thumbnail, in words for the user; null for ThumbnailMade
// and ThumbnailNoTempFile, which concerns no file of the user's.
const char *DescribeOutcome(ThumbnailOutcome outcome);

#endif
