// Every hostile input through both surfaces of the folioscope command as a
// program: the plugin's pipeline (`thumbnail`) and the freedesktop
// thumbnailer's call (`-s`), as tumbler or a file manager makes it on every
// file of a folder. Each run is killed if it holds more than 1 GiB of
// memory, under a CPU limit far above what a request may take and a
// file-size limit at the cover ceiling, with its temporary folder watched:
// it must end by itself with the outcome wanted (exit 0 or 1), leave the
// folder empty and never hold more than the ceiling in it. What the runs
// cost is measured by the bench (bench/hostile_bench), not asserted here.
#include <ctype.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/budgets.h"
#include "tests/hostile/hostile_cases.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

const std::vector<HostileCase> &Cases()
{
    static const std::vector<HostileCase> cases = HostileCases();
    return cases;
}

int OwnLines(const std::string &text)
{
    int n = 0;
    for (size_t at = 0; (at = text.find("folioscope: ", at)) != std::string::npos; at++)
        n += at == 0 || text[at - 1] == '\n';
    return n;
}

struct Run {
    size_t index;
    HostileSurface surface;
};

std::vector<Run> Runs()
{
    std::vector<Run> runs;
    for (size_t i = 0; i < Cases().size(); i++)
        for (HostileSurface surface : {HostileSurface::Plugin, HostileSurface::Desktop})
            runs.push_back({i, surface});
    return runs;
}

void PrintTo(const Run &run, std::ostream *out)
{
    *out << Cases()[run.index].name << " through the " << HostileSurfaceName(run.surface) << "'s call";
}

class Hostile : public ::testing::TestWithParam<Run> {};

TEST_P(Hostile, EndsWithinItsLimitsAndLeavesNothingBehind)
{
    const HostileCase &c = Cases()[GetParam().index];
    const HostileSurface surface = GetParam().surface;
    const int wanted = surface == HostileSurface::Plugin ? c.pluginStatus : c.desktopStatus;
    TempDir work;
    std::string archive = work.file(c.name), output = work.file("out.png"), temp = work.file("tmp");
    ASSERT_TRUE(WriteWholeFile(archive, c.archive));
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);

    ChildOptions options;
    options.tmpdir = temp;
    options.stderrPath = work.file("stderr");
    options.limits.fileSizeBytes = kCoverBytesCeiling;  // a write past it ends the run by SIGXFSZ
    // Memory is bounded by what the command really holds, sampled while it
    // runs: an address-space limit would turn a decoder's 8 GiB request into
    // a clean failure and hide it.
    uint64_t residentLimit = 1ull << 30;
    if (BuiltWithAddressSanitizer()) {
        // Its shadow memory and quarantine come on top.
        options.environment.push_back(
            "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:hard_rss_limit_mb=2048");
        residentLimit = 2ull << 30;
        options.limits.cpuSeconds = 30;
    } else {
        // More than three times what a request may take (about 3 s).
        options.limits.cpuSeconds = 10;
    }
    ChildResult result =
        WaitChild(StartChild(HostileArguments(FOLIOSCOPE_COMMAND, surface, c.options, archive, output), options), temp, 600,
                  residentLimit);

    std::vector<unsigned char> errBytes = ReadWholeFile(options.stderrPath);
    std::string err(errBytes.begin(), errBytes.end());
    ASSERT_FALSE(result.residentLimitHit) << "held more than " << (residentLimit >> 20) << " MiB";
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal << " (" << strsignal(result.signal)
                               << ") after " << result.cpuSeconds << " s of CPU\n" << err;
    if (wanted != kEitherOutcome) {
        EXPECT_EQ(result.exitStatus, wanted) << err;
    } else {
        EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus << "\n" << err;
    }
    EXPECT_EQ(result.exitStatus == 0, FileExists(output));
    if (result.exitStatus == 1) {
        EXPECT_EQ(OwnLines(err), 1) << err;
        // The desktop's call says nothing else: not the RAR library's
        // reports, nor what an image library prints of a damaged picture.
        if (surface == HostileSurface::Desktop) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    std::vector<std::string> left = FolderEntries(temp);
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << left[0];
    EXPECT_LE(result.peakWatchedBytes, kCoverBytesCeiling);
}

std::string RunName(const ::testing::TestParamInfo<Run> &info)
{
    std::string name = std::string(HostileSurfaceName(info.param.surface)) + "_" + Cases()[info.param.index].name;
    for (char &ch : name)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Command, Hostile, ::testing::ValuesIn(Runs()), RunName);

}  // namespace
