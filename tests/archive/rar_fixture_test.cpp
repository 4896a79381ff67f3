// The whole RAR path over the libarchive-based library and real archives.
#include "archive/cover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/cover_run.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Box(const std::string &path, const std::string &detail)
{
    return "Error From Folioscope for file : \n" + path + "\n\n" + detail +
           "\n\nPlease report to author (including the problematic file if possible).\n";
}

TEST(RarCoverFixtures, EveryReadableArchiveYieldsItsCover)
{
    struct Case {
        const char *archive, *cover;
    } cases[] = {
        {"rar/testfile.rar3.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar3.locked.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar3.rr.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar3.av.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar5.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar5.solid.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar5.locked.cbr", "rar/testfile.jpg"},
        {"rar/testfile.rar5.rr.cbr", "rar/testfile.jpg"},
        {"comics/captain-science-001-comment.cbr", "comics/captain-science-001-page01.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        CoverRun out = RunExtraction(FixturePath(c.archive), &kPluginCoverRules, ArchiveRar);
        EXPECT_EQ(out.result.verdict, Extracted);
        EXPECT_EQ(out.result.status, CoverComplete);
        std::vector<unsigned char> expected = ReadWholeFile(FixturePath(c.cover));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(out.cover, expected);
        EXPECT_EQ(out.shown, "");
        EXPECT_EQ(out.printed, "");
    }
}

// What the user gets from archives that libarchive cannot read whole.
TEST(RarCoverFixtures, UnreadableArchives)
{
    TempDir dir;
    auto damaged = [&](const char *fixture, const char *name, long flip, size_t keep) {
        std::vector<unsigned char> bytes = ReadWholeFile(FixturePath(fixture));
        if (flip >= 0)
            bytes[flip] ^= 0x55;
        if (keep)
            bytes.resize(keep);
        std::string path = dir.file(name);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    };
    struct Case {
        const char *title;
        std::string archive;
        CoverVerdict verdict;
        CoverStatus status;
        const char *detail; // of the one box shown, or null
        const char *printed;
    } cases[] = {
        // libarchive has no solid RAR 4 support: it lists testfile.png (the
        // archiver put it first) and fails on the next header.
        {"solid rar4", FixturePath("rar/testfile.rar3.solid.cbr"), Unsupported, CoverComplete,
         "File header broken", ""},
        {"main header damaged", damaged("rar/testfile.rar5.cbr", "header.cbr", 10, 0), NoCover, CoverComplete,
         "File header broken", ""},
        // Cut inside testfile.jpg's data: its skip fails, it is still the
        // cover, and its extraction fails.
        {"cut short", damaged("rar/testfile.rar5.cbr", "cut.cbr", -1, 100), Extracted, CoverDamaged,
         "OutProcessFileError", "Unknown error"},
        {"not a rar archive", FixturePath("rar/testfile.txt"), NoCover, CoverUnreadable, nullptr, ""},
        {"missing", dir.file("missing.cbr"), NoCover, CoverUnreadable, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        CoverRun out = RunExtraction(c.archive, &kPluginCoverRules, ArchiveRar);
        EXPECT_EQ(out.result.verdict, c.verdict);
        EXPECT_EQ(out.result.status, c.status);
        EXPECT_EQ(out.shown, c.detail ? Box(c.archive, c.detail) : "");
        EXPECT_EQ(out.printed, c.printed);
        // No cover bytes reach the temporary file.
        EXPECT_TRUE(out.cover.empty() || out.cover == kUntouched);
    }
}

} // namespace
