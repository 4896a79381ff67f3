// 7z and tar archives through the cover core under the desktop's rules: the
// choice, what reaches the cover, what damage and bombs end in, and that the
// plugin's rules never read them.
#include "archive/cover.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/budgets.h"
#include "tests/archive/cover_run.h"
#include "tests/support/raw_7z.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_libarchive.h"

namespace {

std::vector<unsigned char> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

struct Kind {
    const char *title;
    ArchiveKind kind;
    bool sevenZip;
    Test7zPacking packing;
    TestTarFormat format;
};

const Kind kKinds[] = {
    {"7z solid", Archive7z, true, Test7zPacking::Solid, TestTarFormat::Ustar},
    {"7z solid deflate", Archive7z, true, Test7zPacking::SolidDeflate, TestTarFormat::Ustar},
    {"7z stored", Archive7z, true, Test7zPacking::Stored, TestTarFormat::Ustar},
    {"tar ustar", ArchiveTar, false, Test7zPacking::Solid, TestTarFormat::Ustar},
    {"tar gnu", ArchiveTar, false, Test7zPacking::Solid, TestTarFormat::Gnu},
    {"tar pax", ArchiveTar, false, Test7zPacking::Solid, TestTarFormat::Pax},
    {"tar v7", ArchiveTar, false, Test7zPacking::Solid, TestTarFormat::V7},
};

std::vector<unsigned char> Build(const Kind &kind, const std::vector<TestArchiveEntry> &entries)
{
    return kind.sevenZip ? BuildTest7z(entries, kind.packing) : BuildTestTar(entries, kind.format);
}

// The cover under the given budgets, the desktop's rules.
CoverRun RunWithBudgets(const std::string &archive, const Budgets &budgets)
{
    TempDir dir;
    const std::string temp = dir.file("cover");
    const CoverPolicy policy = {&kDesktopCoverRules, &budgets, nullptr};
    CoverRun run;
    run.result = ExtractCover(&policy, archive.c_str(), temp.c_str());
    run.cover = ReadWholeFile(temp);
    return run;
}

// Sets the checksum of the tar header at `at`: six octal digits, NUL, space,
// of its bytes summed (unsigned or, as some old tars did, signed) with the
// checksum field counted as spaces, plus `offBy`.
std::vector<unsigned char> WithChecksum(std::vector<unsigned char> tar, size_t at = 0, bool signedSum = false,
                                        long offBy = 0)
{
    long sum = offBy;
    for (size_t i = 0; i < 512; i++) {
        const unsigned char c = i >= 148 && i < 156 ? ' ' : tar[at + i];
        sum += signedSum ? static_cast<signed char>(c) : c;
    }
    for (int digit = 5; digit >= 0; digit--, sum >>= 3)
        tar[at + 148 + digit] = static_cast<unsigned char>('0' + (sum & 7));
    tar[at + 154] = '\0';
    tar[at + 155] = ' ';
    return tar;
}

// Entries that are not files of their own never become the cover, however
// their names sort: a folder and a link named as pages (and in a tar a hard
// link, which 7z does not have), and a Mac metadata file. Their ordinals
// still count, so the page after them is found again when it is opened.
TEST(LibArchiveKinds, TheCoverIsThePageThatSortsFirst)
{
    std::vector<TestArchiveEntry> entries = {
        {"Comic/page02.jpg", "page 2"},
        TestArchiveEntry::Directory("Comic/0.jpg"),
        TestArchiveEntry::Symlink("Comic/00.jpg", "page02.jpg"),
        {"__MACOSX/Comic/._Page01.jpg", "metadata"},
        {"Comic/notes.txt", "notes"},
        {"Comic/Page01.JPG", "page 1"},
        {"Comic/page03.webp", "page 3"},
    };
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.title);
        TempDir dir;
        std::vector<TestArchiveEntry> all = entries;
        if (kind.kind == ArchiveTar)
            all.insert(all.begin() + 3, TestArchiveEntry::Hardlink("Comic/000.jpg", "Comic/page02.jpg"));
        const std::vector<unsigned char> archive = Build(kind, all);
        ASSERT_FALSE(archive.empty());
        const std::string path = dir.file("comic.bin");  // the name says nothing
        ASSERT_TRUE(WriteWholeFile(path, archive));
        EXPECT_EQ(SniffArchiveKind(path.c_str()), kind.kind);

        CoverRun desktop = RunExtraction(path, &kDesktopCoverRules);
        EXPECT_EQ(desktop.result.kind, kind.kind);
        EXPECT_EQ(desktop.result.verdict, Extracted);
        EXPECT_EQ(desktop.result.status, CoverComplete);
        EXPECT_EQ(desktop.cover, Bytes("page 1"));

        // The plugin (and the command without --smooth) reads zip and RAR only.
        CoverRun plugin = RunExtraction(path);
        EXPECT_EQ(plugin.result.kind, ArchiveNone);
        EXPECT_EQ(plugin.result.verdict, NoCover);
        EXPECT_EQ(plugin.cover, kUntouched);
    }
}

// Names past the 100 bytes of a tar header's name field: in ustar's prefix
// field, GNU's ././@LongLink entries and pax's extended headers. A name cut
// short would lose its ".jpg" and leave the decoy the cover.
TEST(LibArchiveKinds, LongNamesArriveWhole)
{
    const std::string folder = "Comic " + std::string(140, 'f');
    const std::string longFolder = folder + "/" + std::string(180, 'g');
    struct Case {
        const char *title;
        TestTarFormat format;
        std::string folder;
    } cases[] = {
        {"ustar, 147 bytes split at the slash", TestTarFormat::Ustar, folder},
        {"gnu, 328 bytes", TestTarFormat::Gnu, longFolder},
        {"pax, 328 bytes", TestTarFormat::Pax, longFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        const std::vector<TestArchiveEntry> entries = {
            {c.folder + "/02.jpg", "page 2"}, {c.folder + "/01.jpg", "page 1"}, {"zz.jpg", "decoy"}};
        ASSERT_TRUE(WriteWholeFile(dir.file("a.cbt"), BuildTestTar(entries, c.format)));
        CoverRun out = RunExtraction(dir.file("a.cbt"), &kDesktopCoverRules);
        EXPECT_EQ(out.result.kind, ArchiveTar);
        EXPECT_EQ(out.result.status, CoverComplete);
        EXPECT_EQ(out.cover, Bytes("page 1"));
    }
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("a.cb7"), BuildTest7z({{longFolder + "/02.jpg", "page 2"},
                                                               {longFolder + "/01.jpg", "page 1"},
                                                               {"zz.jpg", "decoy"}})));
    EXPECT_EQ(RunExtraction(dir.file("a.cb7"), &kDesktopCoverRules).cover, Bytes("page 1"));
}

// A tar is told by its content alone: the ustar magic, or for the tars before
// it a header whose checksum holds, summed unsigned or signed.
TEST(LibArchiveKinds, TarIsRecognisedByItsHeader)
{
    std::vector<unsigned char> v7 = BuildTestTar({{"p\xc3\xa9ge.jpg", "page"}}, TestTarFormat::V7);
    ASSERT_GE(v7.size(), 1024u);
    std::vector<unsigned char> cut(v7.begin(), v7.begin() + 511);
    std::vector<unsigned char> noName = v7;
    noName[0] = 0;
    noName = WithChecksum(noName);
    std::vector<unsigned char> noise(1024);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    struct Case {
        const char *title;
        std::vector<unsigned char> bytes;
        ArchiveKind kind;
    } cases[] = {
        {"ustar", BuildTestTar({{"a.jpg", "a"}}, TestTarFormat::Ustar), ArchiveTar},
        {"gnu", BuildTestTar({{"a.jpg", "a"}}, TestTarFormat::Gnu), ArchiveTar},
        {"pax", BuildTestTar({{"a.jpg", "a"}}, TestTarFormat::Pax), ArchiveTar},
        {"old tar", v7, ArchiveTar},
        {"old tar, signed sum", WithChecksum(v7, 0, true), ArchiveTar},
        {"old tar, checksum off by one", WithChecksum(v7, 0, false, 1), ArchiveNone},
        {"old tar cut to 511 bytes", cut, ArchiveNone},
        {"old tar without a name", noName, ArchiveNone},
        {"zeros", std::vector<unsigned char>(1024, 0), ArchiveNone},
        {"noise", noise, ArchiveNone},
        {"7z", BuildTest7z({{"a.jpg", "a"}}), Archive7z},
        {"7z signature cut", {'7', 'z', 0xBC, 0xAF, 0x27}, ArchiveNone},
    };
    // The signed sum differs only where a byte is 0x80 or above.
    ASSERT_NE(WithChecksum(v7, 0, true), WithChecksum(v7));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.file("a"), c.bytes));
        EXPECT_EQ(SniffArchiveKind(dir.file("a").c_str()), c.kind);
    }
    // A signed-sum tar reads through to its page.
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("a"), WithChecksum(v7, 0, true)));
    EXPECT_EQ(RunExtraction(dir.file("a"), &kDesktopCoverRules).cover, Bytes("page"));
}

std::vector<unsigned char> Flipped(std::vector<unsigned char> bytes, size_t from, size_t count)
{
    for (size_t i = from; i < from + count && i < bytes.size(); i++)
        bytes[i] ^= 0x5A;
    return bytes;
}

// A tar header's size, octal in 12 bytes at offset 124, set to 8 GiB.
std::vector<unsigned char> SizeLies(std::vector<unsigned char> tar, size_t header)
{
    memcpy(&tar[header + 124], "77777777777", 12);
    return WithChecksum(tar, header);
}

// The verdict names the entry asked for; the status tells whether its bytes
// came out whole.
// A tar whose first name begins as a zip or a RAR archive does: its first
// bytes say zip or RAR, the walk cannot read it so, and the tar behind is
// read. The plugin's rules, which read no tar, still find no archive.
TEST(LibArchiveKinds, ATarThatBeginsLikeAnotherKindIsStillATar)
{
    TempDir dir;
    for (const char *first : {"PK notes.txt", "Rare Comics/00.jpg"}) {
        SCOPED_TRACE(first);
        const std::string path = dir.file("book.cbt");
        ASSERT_TRUE(WriteWholeFile(path, BuildTestTar({{first, "first"}, {"Rare Comics/01.jpg", "page"}})));
        const CoverRun desktop = RunWithBudgets(path, kBudgets);
        EXPECT_EQ(desktop.result.kind, ArchiveTar);
        EXPECT_EQ(desktop.result.verdict, Extracted);
        EXPECT_EQ(desktop.result.status, CoverComplete);
        EXPECT_EQ(desktop.cover, Bytes(first[0] == 'P' ? "page" : "first"));
        const CoverPolicy plugin = {&kPluginCoverRules, &kBudgets, nullptr};
        const CoverResult found = ExtractCover(&plugin, path.c_str(), dir.file("cover").c_str());
        EXPECT_EQ(found.verdict, NoCover);
        EXPECT_EQ(found.status, CoverUnreadable);
    }
}

TEST(LibArchiveKinds, DamageIsToldApart)
{
    std::string page(6000, '\0');
    for (size_t i = 0; i < page.size(); i++)  // noise, which packs to as much
        page[i] = static_cast<char>(i * 2654435761u >> 11);
    const std::vector<unsigned char> tar = BuildTestTar({{"01.jpg", page}, {"02.bin", "more"}});
    const std::vector<unsigned char> solid = BuildTest7z({{"01.jpg", page}, {"02.jpg", page}});
    const std::vector<unsigned char> stored = BuildTest7z({{"01.jpg", page}}, Test7zPacking::Stored);
    struct Case {
        const char *title;
        std::vector<unsigned char> archive;
        CoverVerdict verdict;
        CoverStatus status;
        std::vector<unsigned char> cover;  // when whole
    } cases[] = {
        {"tar, the cover cut short", std::vector<unsigned char>(tar.begin(), tar.begin() + 512 + 3000),
         Extracted, CoverDamaged, {}},
        {"tar, the cover's size past the end", SizeLies(tar, 0), Extracted, CoverDamaged, {}},
        {"tar, a later entry's size past the end", SizeLies(tar, 512 + 6144), Extracted, CoverComplete,
         Bytes(page)},
        {"tar, a later header garbled", Flipped(tar, 512 + 6144, 512), Extracted, CoverComplete, Bytes(page)},
        {"tar, the first header garbled past its magic", Flipped(tar, 0, 100), NoCover, CoverUnreadable, {}},
        {"7z, the packed data damaged", Flipped(solid, 32 + 100, 16), Extracted, CoverDamaged, {}},
        {"7z stored, the cover's bytes damaged", Flipped(stored, 32 + 100, 16), Extracted, CoverDamaged, {}},
        {"7z, the header cut off", std::vector<unsigned char>(solid.begin(), solid.end() - 20), NoCover,
         CoverUnreadable, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.file("a"), c.archive));
        CoverRun out = RunExtraction(dir.file("a"), &kDesktopCoverRules);
        EXPECT_EQ(out.result.verdict, c.verdict);
        EXPECT_EQ(out.result.status, c.status);
        if (c.status == CoverComplete)
            EXPECT_EQ(out.cover, c.cover);
        else
            EXPECT_NE(out.cover, Bytes(page));
    }
}

// In a solid 7z, passing over an entry means unpacking it: once that work is
// past budgets->skipBytes the archive ends there, and the cover is chosen
// among the entries before.
TEST(LibArchiveKinds, PassingOverSolidEntriesStaysWithinTheSkipBudget)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("a.cb7"), Raw7zSolid({{"a/01.jpg", "page 1"},
                                                              {"a/02.bin", "", 64},
                                                              {"a/00.jpg", "page 0"}})));
    Budgets budgets = kBudgets;
    budgets.skipBytes = 128u << 20;
    CoverRun within = RunWithBudgets(dir.file("a.cb7"), budgets);
    EXPECT_EQ(within.result.status, CoverComplete);
    EXPECT_EQ(within.cover, Bytes("page 0"));

    budgets.skipBytes = 8u << 20;
    CoverRun spent = RunWithBudgets(dir.file("a.cb7"), budgets);
    EXPECT_EQ(spent.result.verdict, Extracted);
    EXPECT_EQ(spent.result.status, CoverComplete);
    EXPECT_EQ(spent.cover, Bytes("page 1"));
}

// libarchive builds every entry a 7z header holds before it lists the first,
// so a header larger than budgets->headerBytes unpacked is not read at all;
// one that merely claims entries it does not hold is damaged.
TEST(LibArchiveKinds, SevenZipHeadersBeyondTheBudgetAreNotRead)
{
    Budgets budgets = kBudgets;
    budgets.headerBytes = 64u << 10;
    struct Case {
        const char *title;
        std::vector<unsigned char> archive;
        CoverVerdict verdict;
        CoverStatus status;
    } cases[] = {
        {"a real archive's packed header", BuildTest7z({{"01.jpg", "page 1"}}), Extracted, CoverComplete},
        {"a plain header within", Raw7zEmptyEntries(400000, 400000, false), NoCover, CoverComplete},
        {"a plain header beyond", Raw7zEmptyEntries(600000, 600000, false), NoCover, CoverUnreadable},
        {"a packed header beyond", Raw7zEmptyEntries(600000, 600000, true), NoCover, CoverUnreadable},
        {"100 million entries claimed, none held", Raw7zEmptyEntries(100000000, 0, false), NoCover,
         CoverUnreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.file("a.cb7"), c.archive));
        CoverRun out = RunWithBudgets(dir.file("a.cb7"), budgets);
        EXPECT_EQ(out.result.kind, Archive7z);
        EXPECT_EQ(out.result.verdict, c.verdict);
        EXPECT_EQ(out.result.status, c.status);
    }
}

}  // namespace
