// Every sampling a JPEG may declare, baseline and progressive: each decode
// ends, and every sampled pixel is the full decode's own. The library skips
// rows differently for each way of upsampling and each height of row group,
// and its skipping is not right for all of them; the decoder's rule for
// when to skip and when to read is what this holds.
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/image/fitted_check.h"
#include "tests/support/child_process.h"
#include "tests/support/forged_jpeg.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpeg.h"

namespace {

typedef std::vector<TestJpegSampling> Sampling;

// Generous even under the sanitizers: each image is at most 40 x 101.
const unsigned kSecondsPerDecode = 20;

// Every h and v from 1 to 4 on each component, within the library's limit
// of 10 blocks in an MCU when there is more than one component.
std::vector<Sampling> AllSamplings(int components)
{
    std::vector<Sampling> all;
    std::vector<int> factor(components, 0);  // 0..15: h = f / 4 + 1, v = f % 4 + 1
    for (;;) {
        Sampling sampling;
        int blocks = 0;
        for (int f : factor) {
            sampling.push_back({f / 4 + 1, f % 4 + 1});
            blocks += sampling.back().h * sampling.back().v;
        }
        if (components == 1 || blocks <= 10)
            all.push_back(sampling);
        int c = 0;
        while (c < components && ++factor[c] == 16)
            factor[c++] = 0;
        if (c == components)
            return all;
    }
}

// The library upsamples only by whole factors; any other sampling is refused.
bool WholeFactors(const Sampling &sampling)
{
    int maxH = 1, maxV = 1;
    for (const TestJpegSampling &s : sampling) {
        maxH = std::max(maxH, s.h);
        maxV = std::max(maxV, s.v);
    }
    for (const TestJpegSampling &s : sampling) {
        if (maxH % s.h != 0 || maxV % s.v != 0)
            return false;
    }
    return true;
}

// Runs body in a forked child, which reports on the stream it is handed: a
// line before each decode and a line starting "FAIL" for each that fails.
// "" when it passed, else how it ended, the last decode it began, what
// failed, and anything it wrote on standard error (a sanitizer's report).
std::string RunChecks(const TempDir &dir, const std::function<int(FILE *report)> &body)
{
    ChildOptions options;
    options.stdoutPath = dir.file("report.txt");
    options.stderrPath = dir.file("errors.txt");
    const ChildResult result = WaitChild(ForkChild([&] { return body(stdout); }, options));
    if (result.exited && result.exitStatus == 0)
        return "";
    const std::vector<unsigned char> reportBytes = ReadWholeFile(options.stdoutPath);
    const std::vector<unsigned char> errorBytes = ReadWholeFile(options.stderrPath);
    const std::string report(reportBytes.begin(), reportBytes.end());
    std::string account = result.exited ? "exited with status " + std::to_string(result.exitStatus)
                                        : "killed by signal " + std::to_string(result.signal);
    std::string last, failures;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        end = end == std::string::npos ? report.size() : end + 1;
        const std::string line = report.substr(start, end - start);
        if (line.compare(0, 5, "FAIL ") == 0)
            failures += line;
        else
            last = line;
        start = end;
    }
    return account + " after: " + last + failures +
           std::string(errorBytes.begin(), errorBytes.end());
}

std::string Name(const Sampling &sampling)
{
    std::string name;
    for (const TestJpegSampling &s : sampling)
        name += (name.empty() ? "" : ",") + std::to_string(s.h) + "x" + std::to_string(s.v);
    return name;
}

TestJpegColor ColorOf(int components)
{
    switch (components) {
    case 1: return TestJpegColor::Gray;
    case 2: return TestJpegColor::Two;
    case 3: return TestJpegColor::Ycc;
    default: return TestJpegColor::Cmyk;
    }
}

// Sizes and square boxes chosen together so that, for every height of row
// group, skips start at every row of an iMCU row. 2 columns turn the fancy
// horizontal upsampling off, and with it the need for context rows.
struct Case {
    uint32_t width, height;
    bool cut;         // cut inside the longest scan
    int restartRows;  // restart marker every this many MCU rows
};
const Case kCases[] = {
    {21, 75, false, 0}, {2, 64, false, 0}, {40, 101, false, 0}, {40, 101, true, 0},
    {21, 75, false, 1},
};
const uint32_t kBoxes[] = {1, 3, 5, 7, 9, 12, 17, 26, 40, 1000};

// Runs in the child: every case of one sampling, each decode under an alarm.
// Reports each case before decoding it, so that a decode that never ends is
// named by the last line; returns the number of cases that failed.
int CheckSampling(const Sampling &sampling, bool progressive, const std::string &path,
                  FILE *report)
{
    const int components = static_cast<int>(sampling.size());
    int failures = 0;
    for (const Case &c : kCases) {
        TestJpegOptions options;
        options.width = c.width;
        options.height = c.height;
        options.color = ColorOf(components);
        options.sampling = sampling;
        options.progressive = progressive;
        options.restartRows = c.restartRows;
        options.seed = c.width * 1000 + c.height;
        std::vector<unsigned char> bytes = EncodeTestJpeg(options);
        if (c.cut)
            bytes = CutInsideScan(bytes);
        const FullJpeg full = DecodeJpegFully(bytes);
        if (bytes.empty() || !full.ok || !WriteWholeFile(path, bytes)) {
            fprintf(report, "FAIL %s: no test file for %ux%u\n", Name(sampling).c_str(), c.width,
                    c.height);
            fflush(report);
            return 1;
        }
        for (uint32_t box : kBoxes) {
            const std::string where = Name(sampling) + (progressive ? " progressive " : " ") +
                                      std::to_string(c.width) + "x" + std::to_string(c.height) +
                                      (c.cut ? " cut" : "") +
                                      (c.restartRows ? " restarts" : "") + " in box " +
                                      std::to_string(box);
            fprintf(report, "decoding %s\n", where.c_str());
            fflush(report);
            Fitted image;
            alarm(kSecondsPerDecode);
            DecodeInto(image, path, box, box);
            alarm(0);
            std::string problem;
            if (!image.pixels) {
                problem = "null";
            } else if (full.components == 1 || full.components == 3) {
                problem = FirstMismatch(image, full);
            } else {
                // Neither gray nor colour: a white image of the fitted size.
                const size_t bytesOut = static_cast<size_t>(image.width) * image.height * 3;
                if (std::count(image.pixels, image.pixels + bytesOut, 0xFF) !=
                    static_cast<std::ptrdiff_t>(bytesOut))
                    problem = "not white";
            }
            if (!problem.empty()) {
                fprintf(report, "FAIL %s: %s\n", where.c_str(), problem.c_str());
                fflush(report);
                failures++;
            }
        }
    }
    return failures;
}

// Runs in the child: samplings the library refuses, written directly since
// no encoder makes them, give null at once.
int CheckRefused(const std::vector<Sampling> &samplings, const std::string &path, FILE *report)
{
    int failures = 0;
    for (const Sampling &sampling : samplings) {
        for (bool progressive : {false, true}) {
            ForgedJpeg jpeg = ForgedFrame(40, 101, static_cast<int>(sampling.size()), progressive);
            for (size_t c = 0; c < sampling.size(); c++)
                jpeg.components[c] = {sampling[c].h, sampling[c].v};
            jpeg.scans = ForgedUsualScans(jpeg, kForgedWholeScan);
            const std::string where = Name(sampling) + (progressive ? " progressive" : "");
            fprintf(report, "decoding %s\n", where.c_str());
            fflush(report);
            if (!WriteWholeFile(path, ForgeJpeg(jpeg)))
                return 1;
            Fitted image;
            alarm(kSecondsPerDecode);
            DecodeInto(image, path, 9, 9);
            alarm(0);
            if (image.pixels) {
                fprintf(report, "FAIL %s: an image\n", where.c_str());
                fflush(report);
                failures++;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

class EverySampling : public ::testing::TestWithParam<int> {};

TEST_P(EverySampling, DecodesToTheRowsOfAFullDecode)
{
    const int components = GetParam();
    std::vector<Sampling> accepted, refused;
    for (const Sampling &sampling : AllSamplings(components))
        (WholeFactors(sampling) ? accepted : refused).push_back(sampling);
    // Made here, so that a child killed by its alarm leaves no file behind.
    TempDir dir;
    const std::string path = dir.file("sampled.jpg");
    // A child for a few dozen samplings at a time: fewer forks, and a hang
    // still names its case.
    const size_t batch = 32;
    for (size_t first = 0; first < accepted.size(); first += batch) {
        const size_t end = std::min(first + batch, accepted.size());
        const std::string problems = RunChecks(dir, [&](FILE *report) {
            int failures = 0;
            for (size_t i = first; i < end; i++) {
                for (bool progressive : {false, true})
                    failures += CheckSampling(accepted[i], progressive, path, report);
            }
            return failures == 0 ? 0 : 1;
        });
        EXPECT_EQ(problems, "");
    }
    if (!refused.empty()) {
        const std::string problems =
            RunChecks(dir, [&](FILE *report) { return CheckRefused(refused, path, report); });
        EXPECT_EQ(problems, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Components, EverySampling, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param);
                         });

}  // namespace
