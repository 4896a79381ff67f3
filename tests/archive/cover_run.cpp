/*
 * Runs one cover extraction in a fresh temporary folder and gathers its result, the temporary
 * file's bytes and the captured output. The file is seeded with kUntouched so that a test can tell
 * a file nothing wrote from one that was written.
 */
#include "tests/archive/cover_run.h"

#include <gtest/gtest.h>

#include "plugin/archive_reports.h"
#include "tests/support/temp_dir.h"

const std::vector<unsigned char> kUntouched = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'};

CoverRun RunExtraction(const std::string &archive, const CoverRules *rules, ArchiveKind kind)
{
    TempDir dir;
    std::string temp = dir.file("fsc3.tmp");
    EXPECT_TRUE(WriteWholeFile(temp, kUntouched));
    const CoverPolicy policy = {rules, &kBudgets, &kPluginReporter};
    CoverRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // ArchiveNone asks the core to sniff the kind; any other kind goes straight to that reader.
    run.result = kind == ArchiveNone ? ExtractCover(&policy, archive.c_str(), temp.c_str())
                                     : ExtractCoverOfKind(&policy, kind, archive.c_str(), temp.c_str());
    run.shown = testing::internal::GetCapturedStderr();
    run.printed = testing::internal::GetCapturedStdout();
    run.cover = ReadWholeFile(temp);
    return run;
}
