// The libarchive-based RAR library over the real RAR fixtures: what it lists,
// what it extracts, and which result codes its failures give.
#include "platform/unrar.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_rar5.h"
#include "tests/support/test_rar5.h"

namespace {

struct Walk {
    unsigned openResult = 0;
    std::vector<std::string> names;
    std::vector<int> processResults;
    int endResult = 0;
    int closeResult = -1;
};

// Opens `path` in `mode` and reads every header; each entry is extracted into
// `dest` when it is named `extractName`, skipped otherwise.
Walk WalkArchive(const std::string &path, unsigned mode, const std::string &extractName = "",
                 const std::string &dest = "")
{
    Walk walk;
    RAROpenArchiveDataEx open;
    memset(&open, 0, sizeof open);
    open.ArcName = const_cast<char *>(path.c_str());
    open.OpenMode = mode;
    RarHandle archive = RAROpenArchiveEx(&open);
    walk.openResult = open.OpenResult;
    EXPECT_EQ(archive == nullptr, open.OpenResult != 0);
    if (!archive)
        return walk;
    static RARHeaderDataEx header;
    memset(&header, 0, sizeof header);
    header.CmtState = 99;
    while ((walk.endResult = RARReadHeaderEx(archive, &header)) == 0) {
        walk.names.push_back(header.FileName);
        EXPECT_EQ(header.CmtState, 0u) << header.FileName;
        bool wanted = !extractName.empty() && extractName == header.FileName;
        walk.processResults.push_back(
            wanted ? RARProcessFile(archive, RAR_EXTRACT, nullptr, const_cast<char *>(dest.c_str()))
                   : RARProcessFile(archive, RAR_SKIP, nullptr, nullptr));
    }
    walk.closeResult = RARCloseArchive(archive);
    return walk;
}

const std::vector<std::string> kTestfileNames = {"testfile.jpg", "testfile.png"};

// Every fixture that libarchive reads, in both modes: the whole listing, the
// normal end, and the cover's exact bytes.
TEST(UnrarLibrary, ListsAndExtractsEveryReadableFixture)
{
    const std::string page01 = "Captain Science 001/CaptainScience#1_01.jpg";
    struct Case {
        const char *archive;
        std::string cover;
        const char *coverBytes;
        size_t entries;
    } cases[] = {
        {"rar/testfile.rar3.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar3.locked.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar3.rr.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar3.av.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar5.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar5.solid.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar5.locked.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"rar/testfile.rar5.rr.cbr", "testfile.jpg", "rar/testfile.jpg", 2},
        {"comics/captain-science-001-comment.cbr", page01, "comics/captain-science-001-page01.jpg", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        Walk list = WalkArchive(FixturePath(c.archive), RAR_OM_LIST);
        EXPECT_EQ(list.openResult, 0u);
        ASSERT_EQ(list.names.size(), c.entries);
        EXPECT_EQ(list.names[0], c.cover);
        if (c.entries == 2) {
            EXPECT_EQ(list.names, kTestfileNames);
        }
        EXPECT_EQ(list.processResults, std::vector<int>(c.entries, 0));
        EXPECT_EQ(list.endResult, ERAR_END_ARCHIVE);
        EXPECT_EQ(list.closeResult, 0);

        TempDir dir;
        Walk extract = WalkArchive(FixturePath(c.archive), RAR_OM_EXTRACT, c.cover, dir.file("cover"));
        EXPECT_EQ(extract.names, list.names);
        EXPECT_EQ(extract.processResults, std::vector<int>(c.entries, 0));
        EXPECT_EQ(extract.endResult, ERAR_END_ARCHIVE);
        std::vector<unsigned char> expected = ReadWholeFile(FixturePath(c.coverBytes));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadWholeFile(dir.file("cover")), expected);
    }
}

// libarchive refuses solid RAR 4 beyond its first entry; the refusal reads as
// a broken header.
TEST(UnrarLibrary, SolidRar4StopsAfterFirstEntryWithBrokenHeader)
{
    Walk walk = WalkArchive(FixturePath("rar/testfile.rar3.solid.cbr"), RAR_OM_LIST);
    EXPECT_EQ(walk.openResult, 0u);
    EXPECT_EQ(walk.names, std::vector<std::string>{"testfile.png"});
    EXPECT_EQ(walk.endResult, ERAR_BAD_DATA);
}

TEST(UnrarLibrary, OpenFailuresGiveTheirResult)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("empty.cbr"), {}));
    struct Case {
        std::string path;
        unsigned expected;
    } cases[] = {
        {dir.file("missing.cbr"), ERAR_EOPEN},
        {FixturePath("rar/testfile.txt"), ERAR_UNKNOWN_FORMAT},
        {FixturePath("comics/captain-science-001.cbz"), ERAR_UNKNOWN_FORMAT},
        {dir.file("empty.cbr"), ERAR_UNKNOWN_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WalkArchive(c.path, RAR_OM_LIST).openResult, c.expected);
        EXPECT_EQ(WalkArchive(c.path, RAR_OM_EXTRACT).openResult, c.expected);
    }
}

// The destination is replaced whole, not overwritten in place.
TEST(UnrarLibrary, ExtractionReplacesALongerFile)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("cover"), std::vector<unsigned char>(5000, 'x')));
    Walk walk = WalkArchive(FixturePath("rar/testfile.rar5.cbr"), RAR_OM_EXTRACT, "testfile.png",
                            dir.file("cover"));
    EXPECT_EQ(walk.processResults, (std::vector<int>{0, 0}));
    EXPECT_EQ(ReadWholeFile(dir.file("cover")), ReadWholeFile(FixturePath("rar/testfile.png")));
}

TEST(UnrarLibrary, UncreatableDestinationIsCreateError)
{
    TempDir dir;
    Walk walk = WalkArchive(FixturePath("rar/testfile.rar3.cbr"), RAR_OM_EXTRACT, "testfile.jpg",
                            dir.file("no/such/folder/cover"));
    // The failed entry is passed over and the walk goes on.
    EXPECT_EQ(walk.processResults, (std::vector<int>{ERAR_ECREATE, 0}));
    EXPECT_EQ(walk.endResult, ERAR_END_ARCHIVE);
}

// Damage made by hand in copies of the fixtures: each archive is the fixture
// with one byte flipped or its tail cut off.
TEST(UnrarLibrary, DamagedArchivesGiveBadData)
{
    struct Case {
        const char *name;
        const char *fixture;
        long flip;     // byte to flip, or -1
        size_t length; // bytes kept, or 0 for all
        std::vector<std::string> names;
        std::vector<int> extractResults; // jpg extracted, png skipped
        int endResult;
    } cases[] = {
        // Compressed data of testfile.jpg: its checksum no longer matches.
        {"rar4 data", "rar/testfile.rar3.cbr", 100, 0, kTestfileNames, {ERAR_BAD_DATA, 0}, ERAR_END_ARCHIVE},
        {"rar5 data", "rar/testfile.rar5.cbr", 84, 0, kTestfileNames, {ERAR_BAD_DATA, 0}, ERAR_END_ARCHIVE},
        // The main header's checksum.
        {"rar4 main header", "rar/testfile.rar3.cbr", 10, 0, {}, {}, ERAR_BAD_DATA},
        {"rar5 main header", "rar/testfile.rar5.cbr", 10, 0, {}, {}, ERAR_BAD_DATA},
        // Cut inside testfile.jpg's data: libarchive ends a RAR 5 entry
        // quietly there, which must still not read as a whole entry.
        {"rar5 cut data", "rar/testfile.rar5.cbr", -1, 100, {"testfile.jpg"}, {ERAR_BAD_DATA}, ERAR_BAD_DATA},
        {"rar4 cut data", "rar/testfile.rar3.cbr", -1, 100, {"testfile.jpg"}, {ERAR_BAD_DATA}, ERAR_BAD_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<unsigned char> bytes = ReadWholeFile(FixturePath(c.fixture));
        ASSERT_FALSE(bytes.empty());
        if (c.flip >= 0)
            bytes[c.flip] ^= 0x55;
        if (c.length)
            bytes.resize(c.length);
        ASSERT_TRUE(WriteWholeFile(dir.file("damaged.cbr"), bytes));
        Walk walk = WalkArchive(dir.file("damaged.cbr"), RAR_OM_EXTRACT, "testfile.jpg", dir.file("cover"));
        EXPECT_EQ(walk.openResult, 0u);
        EXPECT_EQ(walk.names, c.names);
        EXPECT_EQ(walk.processResults, c.extractResults);
        EXPECT_EQ(walk.endResult, c.endResult);
    }
}

TEST(UnrarLibrary, TestOperationChecksDataWithoutWriting)
{
    TempDir dir;
    std::vector<unsigned char> bytes = ReadWholeFile(FixturePath("rar/testfile.rar3.cbr"));
    bytes[100] ^= 0x55;
    ASSERT_TRUE(WriteWholeFile(dir.file("damaged.cbr"), bytes));
    std::string paths[] = {FixturePath("rar/testfile.rar3.cbr"), dir.file("damaged.cbr")};
    int expected[] = {0, ERAR_BAD_DATA};
    for (int i = 0; i < 2; i++) {
        RAROpenArchiveDataEx open;
        memset(&open, 0, sizeof open);
        open.ArcName = const_cast<char *>(paths[i].c_str());
        open.OpenMode = RAR_OM_EXTRACT;
        RarHandle archive = RAROpenArchiveEx(&open);
        ASSERT_NE(archive, nullptr);
        static RARHeaderDataEx header;
        ASSERT_EQ(RARReadHeaderEx(archive, &header), 0);
        EXPECT_EQ(RARProcessFile(archive, RAR_TEST, nullptr, nullptr), expected[i]) << paths[i];
        EXPECT_EQ(RARCloseArchive(archive), 0);
    }
}

// The callback sees each block before it is written: the blocks add up to
// the cover, and -1 cancels the extraction with nothing of that block on disk.
struct SeenBlocks {
    std::string bytes;
    int calls = 0;
    int answer = 1;
};

int UNRAR_CALL RecordBlock(unsigned int message, RarParam userData, RarParam p1, RarParam p2)
{
    SeenBlocks *seen = (SeenBlocks *)userData;
    EXPECT_EQ(message, (unsigned)UCM_PROCESSDATA);
    seen->bytes.append((const char *)p1, (size_t)p2);
    seen->calls++;
    return seen->answer;
}

TEST(UnrarLibrary, CallbackSeesEachBlockAndCanCancel)
{
    TempDir dir;
    std::vector<unsigned char> page = ReadWholeFile(FixturePath("comics/captain-science-001-page01.jpg"));
    for (int answer : {1, -1}) {
        SCOPED_TRACE(answer);
        std::string dest = dir.file("cover.jpg");
        RAROpenArchiveDataEx open;
        memset(&open, 0, sizeof open);
        std::string path = FixturePath("comics/captain-science-001-comment.cbr");
        open.ArcName = const_cast<char *>(path.c_str());
        open.OpenMode = RAR_OM_EXTRACT;
        RarHandle archive = RAROpenArchiveEx(&open);
        ASSERT_NE(archive, nullptr);
        SeenBlocks seen;
        seen.answer = answer;
        RARSetCallback(archive, RecordBlock, (RarParam)&seen);
        static RARHeaderDataEx header;
        int result;
        while ((result = RARReadHeaderEx(archive, &header)) == 0 &&
               strcmp(header.FileName, "Captain Science 001/CaptainScience#1_01.jpg") != 0)
            ASSERT_EQ(RARProcessFile(archive, RAR_SKIP, nullptr, nullptr), 0);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(((uint64_t)header.UnpSizeHigh << 32 | header.UnpSize), page.size());
        int extracted = RARProcessFile(archive, RAR_EXTRACT, nullptr, const_cast<char *>(dest.c_str()));
        EXPECT_EQ(RARCloseArchive(archive), 0);
        if (answer == 1) {
            EXPECT_EQ(extracted, 0);
            EXPECT_EQ(seen.bytes, std::string(page.begin(), page.end()));
            EXPECT_EQ(ReadWholeFile(dest), page);
        } else {
            EXPECT_NE(extracted, 0);
            EXPECT_EQ(seen.calls, 1);
            EXPECT_TRUE(ReadWholeFile(dest).empty());
        }
    }
}

// The tests' RAR 5 builder, read back through libarchive: stored bytes come
// out as they went in, and the bomb unpacks to exactly what it claims, also
// in a solid archive, where passing over an entry means unpacking it.
TEST(UnrarLibrary, BuiltRar5ArchivesReadBackExactly)
{
    TempDir dir;
    std::string head = "\xff\xd8 a page";
    const uint64_t runs = 300;
    for (bool solid : {false, true}) {
        Rar5Layout layout;
        layout.solid = solid;
        std::string path = dir.file(solid ? "solid.rar" : "plain.rar");
        ASSERT_TRUE(WriteWholeFile(path, BuildRar5({StoredRar5Entry("notes.txt", "hello"),
                                                    ZeroBombRar5Entry("bomb.jpg", head, runs),
                                                    StoredRar5Entry("z.jpg", "last")},
                                                   layout)));
        for (const char *wanted : {"notes.txt", "bomb.jpg", "z.jpg"}) {
            std::string out = dir.file("out");
            Walk walk = WalkArchive(path, RAR_OM_EXTRACT, wanted, out);
            EXPECT_EQ(walk.names, (std::vector<std::string>{"notes.txt", "bomb.jpg", "z.jpg"})) << path;
            EXPECT_EQ(walk.processResults, (std::vector<int>{0, 0, 0})) << path << " " << wanted;
            EXPECT_EQ(walk.endResult, ERAR_END_ARCHIVE) << path;
            std::vector<unsigned char> bytes = ReadWholeFile(out);
            std::string text(bytes.begin(), bytes.end());
            if (std::string(wanted) == "bomb.jpg") {
                ASSERT_EQ(text.size(), head.size() + 1 + runs * 4097) << path;
                EXPECT_EQ(text.substr(0, head.size()), head);
                EXPECT_EQ(text.find_first_not_of('\0', head.size()), std::string::npos);
            } else {
                EXPECT_EQ(text, std::string(wanted) == "z.jpg" ? "last" : "hello") << path;
            }
        }
    }
}

// Passing over an entry of a solid archive means unpacking it. Past
// kRarSkipBudget bytes of such work the archive ends quietly, as if it held
// nothing more; a plain archive passes over the same entry without unpacking.
TEST(UnrarLibrary, SolidArchiveEndsWhereSkippingWouldCostTooMuch)
{
    TempDir dir;
    const uint64_t runs = 70000; // 4,097 bytes each: past the budget
    std::vector<Rar5Entry> entries = {ZeroBombRar5Entry("a.txt", "x", runs),
                                      StoredRar5Entry("b.jpg", "cover")};
    for (bool solid : {true, false}) {
        SCOPED_TRACE(solid ? "solid" : "plain");
        Rar5Layout layout;
        layout.solid = solid;
        std::string path = dir.file(solid ? "solid.cbr" : "plain.cbr");
        ASSERT_TRUE(WriteWholeFile(path, BuildRar5(entries, layout)));
        Walk walk = WalkArchive(path, RAR_OM_LIST);
        const std::vector<std::string> listed =
            solid ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{"a.txt", "b.jpg"};
        EXPECT_EQ(walk.names, listed);
        EXPECT_EQ(walk.processResults, std::vector<int>(walk.names.size(), 0));
        EXPECT_EQ(walk.endResult, ERAR_END_ARCHIVE);
    }
}

} // namespace
