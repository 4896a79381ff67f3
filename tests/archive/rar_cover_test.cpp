// RAR archives through the cover core, against the scripted library: both
// passes, the ordinals and the name check, what is shown and printed, how
// often the archive is opened and closed, and what became of the cover.
#include "archive/cover.h"

#include "platform/budgets.h"
#include "platform/unrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/cover_run.h"
#include "tests/archive/fake_unrar.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<std::string> Calls;

const char kArchive[] = "/comics/some archive.cbr";

struct Outcome {
    CoverVerdict verdict;
    CoverStatus status;
    Calls calls;
    std::string shown;   // message boxes (standard error on Linux)
    std::string printed; // standard output
    std::vector<unsigned char> cover;
};

Outcome RunScript(const FakeRarScript &script, const CoverRules *rules = &kPluginCoverRules)
{
    FakeRarLoad(script);
    CoverRun run = RunExtraction(kArchive, rules, ArchiveRar);
    Outcome outcome;
    outcome.verdict = run.result.verdict;
    outcome.status = run.result.status;
    outcome.shown = run.shown;
    outcome.printed = run.printed;
    outcome.calls = FakeRarCalls();
    // The temporary file starts with kUntouched; an extraction replaces it.
    outcome.cover = run.cover == kUntouched ? std::vector<unsigned char>() : run.cover;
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

TEST(RarCover, JpegCoverTakesAListPassAndAnExtractPass)
{
    FakeRarScript script;
    script.entries = {Entry("Page2.jpg"), Entry("page10.jpg", "JPEG of page10"), Entry("info.txt")};
    Outcome out = RunScript(script);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.status, CoverComplete);
    EXPECT_EQ(out.calls, (Calls{"open list", "read Page2.jpg", "skip Page2.jpg", "read page10.jpg",
                                "skip page10.jpg", "read info.txt", "skip info.txt", "read -> 10",
                                "close", "open extract", "callback", "read Page2.jpg", "skip Page2.jpg",
                                "read page10.jpg", "extract page10.jpg", "close"}));
    EXPECT_EQ(out.cover, Bytes("JPEG of page10"));
    EXPECT_EQ(out.shown, "");
    EXPECT_EQ(out.printed, "");
}

// Without a JPEG cover the archive is opened once and nothing is written.
TEST(RarCover, NoExtractPassWithoutAJpegCover)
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
TEST(RarCover, RulesForEveryImageKindExtractThePngCover)
{
    FakeRarScript script;
    script.entries = {Entry("b.jpg"), Entry("a.png", "PNG of a")};
    Outcome out = RunScript(script, &kDesktopCoverRules);
    EXPECT_EQ(out.verdict, Extracted);
    EXPECT_EQ(out.printed, "");
    EXPECT_EQ(out.calls, (Calls{"open list", "read b.jpg", "skip b.jpg", "read a.png", "skip a.png",
                                "read -> 10", "close", "open extract", "callback", "read b.jpg",
                                "skip b.jpg", "read a.png", "extract a.png", "close"}));
    EXPECT_EQ(out.cover, Bytes("PNG of a"));
}

// Without a reporter nothing is shown or printed, whatever the library meets.
TEST(RarCover, NothingIsToldWithoutAReporter)
{
    FakeRarScript script;
    script.entries = {Entry("b.jpg"), Entry("a.jpg", "cover"), Entry("0.jpg")};
    script.entries[0].cmtState = 1;
    script.entries[1].skipResult[RAR_OM_LIST] = 12;
    script.endResult = 12;
    FakeRarLoad(script);
    TempDir dir;
    const std::string temp = dir.file("fsc5.tmp");
    ASSERT_TRUE(WriteWholeFile(temp, {}));
    const CoverPolicy quiet = {&kPluginCoverRules, &kBudgets, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const CoverResult found = ExtractCoverOfKind(&quiet, ArchiveRar, kArchive, temp.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(found.verdict, Extracted);
    EXPECT_EQ(found.status, CoverComplete);
    EXPECT_EQ(ReadWholeFile(temp), Bytes("cover"));
}

TEST(RarCover, BrokenHeaderIsShownOnceAndTheCoverComesFromTheHeadersRead)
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

TEST(RarCover, OtherHeaderFailuresEndTheListQuietly)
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
TEST(RarCover, ListPassSkipFailureIsReportedAndEndsTheList)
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

TEST(RarCover, CommentStateIsShownPerHeaderInTheListPassOnly)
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

// Every way out of the extract pass answers Extracted, and the status says
// whether the cover came; these leave the temporary file as it was.
TEST(RarCover, ExtractPassWithoutExtraction)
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
        CoverStatus status;
    } cases[] = {
        {"open fails", 15, "", -1, 0, {"open extract failed"}, "", "", CoverUnreadable},
        {"name differs", 0, "c.jpg", -1, 0,
         {"open extract", "callback", "read z.txt", "skip z.txt", "read c.jpg", "close"}, "", "", CoverMissing},
        {"name differs in case only", 0, "B.JPG", -1, 0,
         {"open extract", "callback", "read z.txt", "skip z.txt", "read B.JPG", "extract B.JPG", "close"}, "", "",
         CoverComplete},
        {"ordinal not reached", 0, "", 1, 0,
         {"open extract", "callback", "read z.txt", "skip z.txt", "read -> 10", "close"}, "", "", CoverMissing},
        {"skip fails", 0, "", -1, 12,
         {"open extract", "callback", "read z.txt", "skip z.txt -> 12", "close"}, Box("OutProcessFileError"),
         "CRC error", CoverDamaged},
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
        EXPECT_EQ(out.status, c.status);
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
TEST(RarCover, CoverStaysWithinTheCeiling)
{
    const std::string block(64u << 20, 'x');
    struct Case {
        const char *title;
        long long declaredSize;
        unsigned repeat;
        std::string lastCall;
        uint64_t coverSize;
        CoverStatus status;
    } cases[] = {
        {"declared at the ceiling", (long long)kCoverBytesCeiling, 1, "extract b.jpg", block.size(),
         CoverComplete},
        {"declared over the ceiling", (long long)kCoverBytesCeiling + 1, 1, "read b.jpg", 0, CoverTooLarge},
        {"size unknown", 0x7FFFFFFF7FFFFFFFll, 1, "read b.jpg", 0, CoverTooLarge},
        {"unpacks past what it declared", 1000, 5, "extract b.jpg -> cancelled", kCoverBytesCeiling, CoverCut},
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
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.shown, "");
    }
}

// Names of 1023 characters that differ only near their end: the choice and
// the name check of the extract pass both see them whole.
TEST(RarCover, LongNamesAreComparedWhole)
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

} // namespace
