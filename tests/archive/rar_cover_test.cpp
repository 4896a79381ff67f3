// The RAR cover extraction against the scripted library: both passes, the
// ordinals and the name check, what is shown and printed, and how often the
// archive is opened and closed.
#include "archive/rar_cover.h"

#include "platform/budgets.h"
#include "platform/unrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/fake_unrar.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<std::string> Calls;

const char kArchive[] = "/comics/some archive.cbr";

struct Outcome {
    CoverVerdict verdict;
    Calls calls;
    std::string shown;   // message boxes (standard error on Linux)
    std::string printed; // standard output
    std::vector<unsigned char> cover;
};

Outcome RunScript(const FakeRarScript &script)
{
    TempDir dir;
    std::string temp = dir.file("fsc1.tmp");
    EXPECT_TRUE(WriteWholeFile(temp, {}));
    FakeRarLoad(script);
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.verdict = ExtractRarCover(kArchive, temp.c_str());
    outcome.shown = testing::internal::GetCapturedStderr();
    outcome.printed = testing::internal::GetCapturedStdout();
    outcome.calls = FakeRarCalls();
    outcome.cover = ReadWholeFile(temp);
    return outcome;
}

std::string Box(const std::string &detail, const std::string &path = kArchive)
{
    return "Error From Folioscope for file : \n" + path + "\n\n" + detail +
           "\n\nPlease report to author (including the problematic file if possible).\n";
}

FakeRarEntry Entry(const std::string &name, const std::string &data = "")
{
    FakeRarEntry entry;
    entry.name = name;
    entry.data = data.empty() ? "bytes of " + name : data;
    return entry;
}

std::vector<unsigned char> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

TEST(ExtractRarCover, JpegCoverTakesAListPassAndAnExtractPass)
{
    FakeRarScript script;
    script.entries = {Entry("Page2.jpg"), Entry("page10.jpg", "JPEG of page10"), Entry("info.txt")};
    Outcome out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.calls, (Calls{"open list", "read Page2.jpg", "skip Page2.jpg", "read page10.jpg",
                                "skip page10.jpg", "read info.txt", "skip info.txt", "read -> 10",
                                "close", "open extract", "callback", "read Page2.jpg", "skip Page2.jpg",
                                "read page10.jpg", "extract page10.jpg", "close"}));
    EXPECT_EQ(out.cover, Bytes("JPEG of page10"));
    EXPECT_EQ(out.shown, "");
    EXPECT_EQ(out.printed, "");
}

// Without a JPEG cover the archive is opened once and nothing is written.
TEST(ExtractRarCover, NoExtractPassWithoutAJpegCover)
{
    struct Case {
        const char *title;
        std::vector<FakeRarEntry> entries;
        unsigned listOpenResult;
        CoverVerdict verdict;
        Calls calls;
    } cases[] = {
        {"png first", {Entry("b.jpg"), Entry("a.png")}, 0, Unsupported,
         {"open list", "read b.jpg", "skip b.jpg", "read a.png", "skip a.png", "read -> 10", "close"}},
        {"no image", {Entry("info.txt"), Entry("cover.jpe")}, 0, NoCover,
         {"open list", "read info.txt", "skip info.txt", "read cover.jpe", "skip cover.jpe",
          "read -> 10", "close"}},
        {"empty archive", {}, 0, NoCover, {"open list", "read -> 10", "close"}},
        {"cannot open", {Entry("a.jpg")}, 14, NoCover, {"open list failed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        FakeRarScript script;
        script.entries = c.entries;
        script.openResult[RAR_OM_LIST] = c.listOpenResult;
        Outcome out = RunScript(script);
        EXPECT_EQ(out.verdict, c.verdict);
        EXPECT_EQ(out.calls, c.calls);
        EXPECT_TRUE(out.cover.empty());
        EXPECT_EQ(out.shown, "");
        EXPECT_EQ(out.printed, "");
    }
}

// Under rules that hand out every image kind, a PNG cover takes the extract
// pass like a JPEG one.
TEST(ExtractRarCover, RulesForEveryImageKindExtractThePngCover)
{
    const CoverRules desktop = {1, 1};
    TempDir dir;
    std::string temp = dir.file("fsc2.tmp");
    ASSERT_TRUE(WriteWholeFile(temp, {}));
    FakeRarScript script;
    script.entries = {Entry("b.jpg"), Entry("a.png", "PNG of a")};
    FakeRarLoad(script);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExtractRarCoverWith(kArchive, temp.c_str(), &desktop), Extracted);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(FakeRarCalls(), (Calls{"open list", "read b.jpg", "skip b.jpg", "read a.png", "skip a.png",
                                     "read -> 10", "close", "open extract", "callback", "read b.jpg",
                                     "skip b.jpg", "read a.png", "extract a.png", "close"}));
    EXPECT_EQ(ReadWholeFile(temp), Bytes("PNG of a"));
}

TEST(ExtractRarCover, BrokenHeaderIsShownOnceAndTheCoverComesFromTheHeadersRead)
{
    FakeRarScript script;
    script.entries = {Entry("c.jpg"), Entry("a.jpg", "cover"), Entry("b.txt")};
    script.endResult = 12;
    Outcome out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.calls, (Calls{"open list", "read c.jpg", "skip c.jpg", "read a.jpg", "skip a.jpg",
                                "read b.txt", "skip b.txt", "read -> 12", "close", "open extract", "callback",
                                "read c.jpg", "skip c.jpg", "read a.jpg", "extract a.jpg", "close"}));
    EXPECT_EQ(out.shown, "Error From Folioscope for file : \n"
                         "/comics/some archive.cbr\n"
                         "\n"
                         "File header broken\n"
                         "\n"
                         "Please report to author (including the problematic file if possible).\n");
    EXPECT_EQ(out.printed, "");
    EXPECT_EQ(out.cover, Bytes("cover"));
}

TEST(ExtractRarCover, OtherHeaderFailuresEndTheListQuietly)
{
    FakeRarScript script;
    script.entries = {Entry("a.jpg")};
    script.endResult = 13;
    Outcome out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.shown, "");
    EXPECT_EQ(out.printed, "");
    EXPECT_EQ(out.cover, Bytes("bytes of a.jpg"));
}

// A skip that fails in the list pass ends it; the entries read so far, the
// failing one included, still choose the cover.
TEST(ExtractRarCover, ListPassSkipFailureIsReportedAndEndsTheList)
{
    struct Case {
        int result;
        const char *text;
    } cases[] = {{20, ""}, {12, "CRC error"}, {18, "Read error"}, {21, "Unknown error"}, {22, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        FakeRarScript script;
        script.entries = {Entry("b.jpg"), Entry("a.jpg", "cover"), Entry("0.jpg")};
        script.entries[1].skipResult[RAR_OM_LIST] = c.result;
        Outcome out = RunScript(script);
        EXPECT_EQ(out.verdict, Extracted);
        EXPECT_EQ(out.calls, (Calls{"open list", "read b.jpg", "skip b.jpg", "read a.jpg",
                                    "skip a.jpg -> " + std::to_string(c.result), "close",
                                    "open extract", "callback", "read b.jpg", "skip b.jpg", "read a.jpg",
                                    "extract a.jpg", "close"}));
        EXPECT_EQ(out.shown, Box("OutProcessFileError"));
        EXPECT_EQ(out.printed, c.text);
        EXPECT_EQ(out.cover, Bytes("cover"));
    }
}

TEST(ExtractRarCover, CommentStateIsShownPerHeaderInTheListPassOnly)
{
    FakeRarScript script;
    // The cover comes last, so that the extract pass reads both headers again.
    script.entries = {Entry("y.jpg"), Entry("z.txt"), Entry("w.txt"), Entry("x.jpg")};
    script.entries[0].cmtState = 1;
    script.entries[1].cmtState = 1;
    script.entries[2].cmtState = 2;
    Outcome out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.shown, Box("HeaderData.CmtState=1") + Box("HeaderData.CmtState=1"));
    ASSERT_GE(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[out.calls.size() - 2], "extract x.jpg");
    EXPECT_EQ(out.cover, Bytes("bytes of x.jpg"));
}

// Every way out of the extract pass answers Extracted; these leave the
// temporary file as it was.
TEST(ExtractRarCover, ExtractPassWithoutExtraction)
{
    const Calls listPass = {"open list", "read z.txt", "skip z.txt", "read b.jpg", "skip b.jpg",
                            "read -> 10", "close"};
    struct Case {
        const char *title;
        unsigned extractOpenResult;
        std::string extractPassName; // of b.jpg
        int extractPassHeaders;
        int skipResult;              // of z.txt in the extract pass
        Calls extractPass;
        std::string shown, printed;
    } cases[] = {
        {"open fails", 15, "", -1, 0, {"open extract failed"}, "", ""},
        {"name differs", 0, "c.jpg", -1, 0,
         {"open extract", "callback", "read z.txt", "skip z.txt", "read c.jpg", "close"}, "", ""},
        {"name differs in case only", 0, "B.JPG", -1, 0,
         {"open extract", "callback", "read z.txt", "skip z.txt", "read B.JPG", "extract B.JPG", "close"}, "", ""},
        {"ordinal not reached", 0, "", 1, 0,
         {"open extract", "callback", "read z.txt", "skip z.txt", "read -> 10", "close"}, "", ""},
        {"skip fails", 0, "", -1, 12,
         {"open extract", "callback", "read z.txt", "skip z.txt -> 12", "close"}, Box("OutProcessFileError"), "CRC error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        FakeRarScript script;
        script.entries = {Entry("z.txt"), Entry("b.jpg")};
        script.entries[1].extractPassName = c.extractPassName;
        script.entries[0].skipResult[RAR_OM_EXTRACT] = c.skipResult;
        script.openResult[RAR_OM_EXTRACT] = c.extractOpenResult;
        script.extractPassHeaders = c.extractPassHeaders;
        Outcome out = RunScript(script);
        Calls expected = listPass;
        expected.insert(expected.end(), c.extractPass.begin(), c.extractPass.end());
        EXPECT_EQ(out.verdict, Extracted);
        EXPECT_EQ(out.calls, expected);
        EXPECT_EQ(out.shown, c.shown);
        EXPECT_EQ(out.printed, c.printed);
        // A name equal under the collation is extracted.
        EXPECT_EQ(out.cover.empty(), c.extractPassName != "B.JPG");
    }
}

// The cover never takes more than the ceiling on disk: a declared size over
// it (or unknown, which the library reports as huge) is not extracted, and an
// entry that unpacks to more than it declared is stopped by the callback
// before the block that would pass the ceiling is written.
TEST(ExtractRarCover, CoverStaysWithinTheCeiling)
{
    const std::string block(64u << 20, 'x');
    struct Case {
        const char *title;
        long long declaredSize;
        unsigned repeat;
        std::string lastCall;
        uint64_t coverSize;
    } cases[] = {
        {"declared at the ceiling", (long long)kCoverBytesCeiling, 1, "extract b.jpg", block.size()},
        {"declared over the ceiling", (long long)kCoverBytesCeiling + 1, 1, "read b.jpg", 0},
        {"size unknown", 0x7FFFFFFF7FFFFFFFll, 1, "read b.jpg", 0},
        {"unpacks past what it declared", 1000, 5, "extract b.jpg -> cancelled", kCoverBytesCeiling},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        FakeRarScript script;
        script.entries = {Entry("a.txt"), Entry("b.jpg", block)};
        script.entries[1].declaredSize = c.declaredSize;
        script.entries[1].repeat = c.repeat;
        Outcome out = RunScript(script);
        EXPECT_EQ(out.verdict, Extracted);
        ASSERT_GE(out.calls.size(), 2u);
        EXPECT_EQ(out.calls[out.calls.size() - 2], c.lastCall);
        EXPECT_EQ(out.cover.size(), c.coverSize);
        EXPECT_EQ(out.shown, "");
    }
}

// Names of 1023 characters that differ only near their end: the choice and
// the name check of the extract pass both see them whole.
TEST(ExtractRarCover, LongNamesAreComparedWhole)
{
    std::string stem(1018, 'p');
    FakeRarScript script;
    script.entries = {Entry(stem + "b.jpg"), Entry(stem + "a.jpg", "cover")};
    Outcome out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.cover, Bytes("cover"));
    ASSERT_GE(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[out.calls.size() - 2], "extract " + stem + "a.jpg");

    script.entries[1].extractPassName = stem + "c.jpg";
    out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_TRUE(out.cover.empty());
}

TEST(ReportArchiveError, TextIsBoundedWhateverThePath)
{
    for (size_t length : {0u, 1900u, 2100u, 5000u}) {
        SCOPED_TRACE(length);
        std::string path(length, 'd');
        testing::internal::CaptureStderr();
        ReportArchiveError(path.c_str(), "OutProcessFileError");
        std::string shown = testing::internal::GetCapturedStderr();
        if (length <= 1900) {
            EXPECT_EQ(shown, Box("OutProcessFileError", path));
        } else {
            // Cut to the 2047 characters the buffer holds, then the port's line end.
            ASSERT_EQ(shown.size(), 2048u);
            EXPECT_EQ(shown.substr(0, 35), "Error From Folioscope for file : \n" + path.substr(0, 1));
            EXPECT_EQ(shown.back(), '\n');
        }
    }
}

TEST(PrintRarErrorText, TextsByCode)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {12, "CRC error"},        {13, "Bad volume"},  {14, "Unknown archive format"},
        {15, "Volume open error"}, {16, "File create error"}, {17, "File close error"},
        {18, "Read error"},       {19, "Write error"}, {20, ""},
        {21, "Unknown error"},    {0, ""},   {10, ""}, {11, ""}, {22, ""}, {-1, ""}, {268, ""},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        PrintRarErrorText(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.code;
    }
}

} // namespace
