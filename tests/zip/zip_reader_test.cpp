// Opening archives and reading their entry records.
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_zip.h"
#include "tests/zip/zip_test_util.h"
#include "zip/zip_private.h"

namespace {

// Builds count entries named page0.jpg, page1.jpg and so on, each holding "data " and its number,
// so that entry n of the archive is always named pageN.jpg.
std::vector<TestZipEntry> Numbered(int count)
{
    std::vector<TestZipEntry> entries;
    for (int i = 0; i < count; i++)
        entries.push_back(TestZipEntry("page" + std::to_string(i) + ".jpg", "data " + std::to_string(i)));
    return entries;
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
// value; on failure it still returns whatever name the failed call left in the record.
std::string NameOf(ZipReaderHandle handle, int32_t index)
{
    // Filled in by ZipReaderGetEntry, which other cases show clears the name even when the call
    // fails.
    ZipEntryInfo record;
    EXPECT_EQ(ZIP_OK, ZipReaderGetEntry(handle, index, &record)) << "entry " << index;
    return record.name;
}

TEST(ZipResultText, EveryCodeHasItsTextAndUnknownCodesShareOne)
{
    // Each known code is paired with its full text; the last two codes have no text of their own
    // and both give the shared fallback.
    const struct {
        ZipResult code;
        const char *text;
    } cases[] = {
        {0x0, "Success"},
        {0x200, "Couldn't create/open file"},
        {0x400, "Error writing to file"},
        {0x500, "File not found in the zipfile"},
        {0x600, "Still more data to unzip"},
        {0x700, "Zipfile is corrupt or not a zipfile"},
        {0x800, "Error reading file"},
        {0x1000, "Correct password required"},
        {0x10000, "Caller: faulty arguments"},
        {0x80000, "Caller: mixing creation and opening of zip"},
        {0x1000000, "Zip-bug: internal initialisation not completed"},
        {0x2000000, "Zip-bug: trying to seek the unseekable"},
        {0x5000000, "Zip-bug: an internal error during flation"},
        {0x300, "unknown zip result code"},
        {0xFFFFFFFF, "unknown zip result code"},
    };
    for (const auto &c : cases) {
        char buffer[80];
        // Filling the buffer with 'x' first means a missing terminator would make EXPECT_STREQ
        // read past the text and fail.
        memset(buffer, 'x', sizeof buffer);
        // The return value is the length of the whole text without its terminator, which here fits
        // in the 80 bytes.
        EXPECT_EQ(strlen(c.text), ZipReaderResultText(c.code, buffer, sizeof buffer)) << c.text;
        EXPECT_STREQ(c.text, buffer);
    }
}

TEST(ZipResultText, CutsToTheBufferAndReadsTheLastResultForCodeOne)
{
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // With a size of 5, the call writes four characters and a terminator ("Succ"), yet it still
    // returns 7, the full length of "Success".
    EXPECT_EQ(7u, ZipReaderResultText(0, buffer, 5));
    EXPECT_STREQ("Succ", buffer);
    EXPECT_EQ('x', buffer[5]); // nothing written past the size given

    memset(buffer, 'x', sizeof buffer);
    // A size of zero writes nothing, not even a terminator, but the full length is still returned.
    EXPECT_EQ(7u, ZipReaderResultText(0, buffer, 0));
    EXPECT_EQ('x', buffer[0]);
    // A null buffer also just reports the length; this is how a caller can size a buffer first.
    EXPECT_EQ(7u, ZipReaderResultText(0, nullptr, 100));

    ZipEntryInfo record;
    // A null handle sets the last result to the arguments error, which the code 1 lookup below
    // then turns into text.
    ZipReaderGetEntry(nullptr, 0, &record);
    ASSERT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderLastResult());
    char text[64];
    // Code 1 asks for the text of the last result rather than a code of that value.
    ZipReaderResultText(1, text, sizeof text);
    EXPECT_STREQ("Caller: faulty arguments", text);
}

TEST(ZipHandle, NullAndForeignHandlesAreRejectedBeforeAnyReader)
{
    ZipEntryInfo record;
    // The 0x5A fill and the marker value 77 show which fields the rejected call writes and which
    // it leaves alone.
    memset(&record, 0x5A, sizeof record);
    record.compressedSize = 77;
    EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderGetEntry(nullptr, 0, &record));
    // The record is cleared first, and only these three fields.
    EXPECT_EQ(0, record.index);
    EXPECT_STREQ("", record.name);
    EXPECT_EQ(0u, record.uncompressedSize);
    EXPECT_EQ(77u, record.compressedSize);

    // A handle made by a writer has another tag; its reader is never touched.
    ZipReaderHandleRecord foreign = {2, nullptr};
    // The reader pointer is null, so any call that got past the tag check and used it would crash
    // instead of returning an error.
    ZipReaderHandle handle = &foreign;
    char buffer[4];
    // Starts at 5 so the check at the end shows that FindEntry did not write the index for a
    // foreign handle.
    int32_t index = 5;
    EXPECT_FALSE(ZipReaderIsHandle(handle));
    EXPECT_FALSE(ZipReaderIsHandle(nullptr));
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderGetEntry(handle, 0, &record));
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderFindEntry(handle, "a", 0, &index, &record));
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderSetBaseDirectory(handle, "/tmp"));
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderExtractToPath(handle, 0, "/tmp/x"));
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderExtractToMemory(handle, 0, buffer, sizeof buffer));
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderClose(handle));
    // Every rejected call also stores its error as the last result.
    EXPECT_EQ(ZIP_ERR_MIXED_HANDLE, ZipReaderLastResult());
    // A null handle gives the arguments error, while a non-null handle with the wrong tag gives
    // the mixed-handle error.
    EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderClose(nullptr));
    EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderExtractToPath(nullptr, 0, "/tmp/x"));
    EXPECT_EQ(5, index);
}

TEST(ZipOpen, MissingUnreadableAndForeignFilesGiveNoHandle)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("notes.txt"), Bytes(5000, 'n')));
    // A missing file, a text file, a directory and a RAR archive all fail the same way: no handle,
    // and a file-open error.
    const std::string paths[] = {dir.file("missing.zip"), dir.file("notes.txt"), dir.path(),
                                 FixturePath("rar/testfile.rar5.cbr")};
    for (const std::string &path : paths) {
        EXPECT_EQ(nullptr, ZipReaderOpenPath(path.c_str(), nullptr)) << path;
        EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderLastResult()) << path;
    }
    Bytes garbage(300, 'g');
    // 300 bytes with no end record are refused when opened from memory, in the same way as a file.
    EXPECT_EQ(nullptr, ZipReaderOpenMemory(garbage.data(), (uint32_t)garbage.size(), nullptr));
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderLastResult());
    // A null buffer with size zero also gives no handle; the last result is not checked here.
    EXPECT_EQ(nullptr, ZipReaderOpenMemory(nullptr, 0, nullptr));
}

TEST(ZipOpen, AnUnseekableHandleIsRefused)
{
    TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A writer end kept open lets the read end open without blocking.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // The read end of the FIFO is opened as a handle so that ZipReaderOpenHandle meets a stream it
    // cannot seek in.
    HANDLE file = CreateFileA(fifo.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(nullptr, ZipReaderOpenHandle(file, nullptr));
    EXPECT_EQ(ZIP_ERR_UNSEEKABLE, ZipReaderLastResult());
    EXPECT_TRUE(CloseHandle(file)); // still the caller's, and still open
    close(writer);
}

TEST(ZipOpen, EmptyArchiveHasASummaryOfNoEntries)
{
    ZipReaderHandle handle = ZipReaderOpenPath(FixturePath("comics/empty.cbz").c_str(), nullptr);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(ZIP_OK, ZipReaderLastResult());
    EXPECT_TRUE(ZipReaderIsHandle(handle));
    ZipEntryInfo record;
    // Index -1 asks for the summary, whose index field holds the entry count, here 0.
    EXPECT_EQ(ZIP_OK, ZipReaderGetEntry(handle, -1, &record));
    EXPECT_EQ(0, record.index);
    // With no entries, index 0 is already out of range.
    EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderGetEntry(handle, 0, &record));
    EXPECT_EQ(ZIP_OK, ZipReaderClose(handle));
}

TEST(ZipEntries, SummaryAndIndexRange)
{
    MemoryZip zip(BuildTestZip(Numbered(3)));
    ASSERT_NE(nullptr, zip.handle());
    ZipEntryInfo record;
    // Reading entry 0 first puts it in the cache, which the summary request below must not return.
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 0, &record));
    EXPECT_STREQ("page0.jpg", record.name);

    // Filling the record with 0x5A shows that the summary writes every field it leaves zero.
    memset(&record, 0x5A, sizeof record);
    // -1 is the summary even with entry 0 in the cache.
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), -1, &record));
    EXPECT_EQ(3, record.index);
    EXPECT_STREQ("", record.name);
    EXPECT_EQ(0u, record.attributes);
    EXPECT_EQ(0u, Ticks(record.writeTime) | Ticks(record.accessTime) | Ticks(record.creationTime));
    EXPECT_EQ(0u, record.compressedSize | record.uncompressedSize);

    // Indices below -1, equal to the count (3), and the int32 extremes are all rejected, and each
    // one clears the name left over from before.
    for (int32_t bad : {-2, 3, INT32_MIN, INT32_MAX}) {
        strcpy(record.name, "stale");
        EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderGetEntry(zip.handle(), bad, &record)) << bad;
        EXPECT_STREQ("", record.name);
    }
    // The rejected reads did not disturb the reader, and entry 0 still comes back.
    EXPECT_EQ("page0.jpg", NameOf(zip.handle(), 0));
}

TEST(ZipEntries, RecordHoldsSizesAndIndex)
{
    std::string text(10000, 'a');
    MemoryZip zip(BuildTestZip({TestZipEntry("a.txt", "x"), TestZipEntry("big.txt", text),
                                TestZipEntry("raw.txt", "stored bytes").Stored()}));
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 1, &record));
    EXPECT_EQ(1, record.index);
    EXPECT_STREQ("big.txt", record.name);
    // The 10000 repeated bytes deflate to under 200 bytes, so the record reports two different
    // sizes for the same entry.
    EXPECT_EQ(10000u, record.uncompressedSize);
    EXPECT_LT(record.compressedSize, 200u);
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 2, &record));
    EXPECT_EQ(2, record.index);
    // A stored entry has equal sizes: "stored bytes" is 12 bytes both packed and unpacked.
    EXPECT_EQ(12u, record.compressedSize);
    EXPECT_EQ(12u, record.uncompressedSize);
}

TEST(ZipEntries, BackwardReadsRestartAndRepeatedReadsComeFromTheCache)
{
    MemoryZip zip(BuildTestZip(Numbered(8)));
    ASSERT_NE(nullptr, zip.handle());
    // Reading 5 and then 2 moves the reader backward, so it must start again from the first
    // record.
    EXPECT_EQ("page5.jpg", NameOf(zip.handle(), 5));
    EXPECT_EQ("page2.jpg", NameOf(zip.handle(), 2));

    // Rename entries 2 and 3 inside the archive's bytes: only a read that
    // goes to the archive can see it.
    for (int n : {2, 3}) {
        // Returns npos if the nth central record cannot be found, which the next line guards
        // against.
        size_t at = CentralRecordAt(zip.bytes(), n);
        ASSERT_NE(std::string::npos, at);
        // A central record's name starts 46 bytes in, after its fixed fields, so this turns the
        // leading 'p' into 'P'.
        zip.bytes()[at + 46] = 'P';
    }
    // Entry 2 was the last one read, so it is returned without going back to the changed bytes.
    EXPECT_EQ("page2.jpg", NameOf(zip.handle(), 2)); // the cache
    // Entry 3 is reached by reading forward through the archive, so the change shows.
    EXPECT_EQ("Page3.jpg", NameOf(zip.handle(), 3));
    EXPECT_EQ("page7.jpg", NameOf(zip.handle(), 7));
    // Going back from 7 to 2 restarts the walk, and the walk now reads the changed name.
    EXPECT_EQ("Page2.jpg", NameOf(zip.handle(), 2)); // back from entry 7
    EXPECT_EQ("page0.jpg", NameOf(zip.handle(), 0));
}

// Each stored name is paired with the name the reader reports. Drive letters and leading
// separators are dropped, a component followed by ".." is removed with it, and both slash and
// backslash count as separators. A leading ".." with nothing before it stays, and "..b" is no ".."
// component.
TEST(ZipEntries, StoredNamesAreRewrittenIntoRelativeNames)
{
    const struct {
        const char *stored;
        const char *name;
    } cases[] = {
        {"D:\\comics\\001.jpg", "comics\\001.jpg"},
        {"/a/../b.jpg", "b.jpg"},
        {"x/..\\..\\y.jpg", "y.jpg"},
        {"a\\..\\b/../c.jpg", "c.jpg"},
        {"../x.jpg", "../x.jpg"},
        {"\\\\server\\share\\p.jpg", "server\\share\\p.jpg"},
        {"//c:/x.jpg", "x.jpg"},
        {"pages/", "pages/"},
        {"a/..b/c.jpg", "a/..b/c.jpg"},
        {"a/../b\\..\\c.jpg", "c.jpg"},
        {"p/../q/../r.jpg", "r.jpg"},
    };
    std::vector<TestZipEntry> entries;
    for (const auto &c : cases)
        entries.push_back(TestZipEntry(c.stored, "x"));
    MemoryZip zip(BuildTestZip(entries));
    ASSERT_NE(nullptr, zip.handle());
    // The entries keep the table's order, so case i is entry i.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(cases[i].name, NameOf(zip.handle(), (int32_t)i)) << cases[i].stored;
}

TEST(ZipEntries, NamesOfTwoHundredAndSixtyBytesOrMoreAreCut)
{
    std::string longName(300, 'n');
    // The 300-byte name is over the limit; the 259-byte name is the longest that passes whole.
    MemoryZip zip(BuildTestZip({TestZipEntry(longName, "x"), TestZipEntry(std::string(259, 'm'), "y")}));
    ZipEntryInfo record;
    // The 0x5A fill shows that the terminator after byte 259 is written by the reader and is not
    // left over from the buffer.
    memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 0, &record));
    // The name is cut to 259 bytes, leaving room for the terminator in 260.
    EXPECT_EQ(std::string(259, 'n'), record.name);
    EXPECT_EQ(std::string(259, 'm'), NameOf(zip.handle(), 1));
}

// Shift_JIS: the second byte of 0x95 0x5C is a backslash byte but no separator.
TEST(ZipEntries, NameRewritingRespectsMultibyteCharacters)
{
    TempDir dir;
    // localedef warns about the charmap and says so in its exit status;
    // whether the locale loads is what counts.
    std::string command = "localedef -c -i ja_JP -f SHIFT_JIS " + dir.file("ja_JP.SJIS") + " >/dev/null 2>&1";
    (void)!system(command.c_str());
    const char *oldPath = getenv("LOCPATH");
    std::string savedPath = oldPath ? oldPath : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    // Copied into a string, because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    std::string savedLocale = setlocale(LC_CTYPE, nullptr);
    bool haveLocale = setlocale(LC_CTYPE, "ja_JP.SJIS") != nullptr;

    // In Shift_JIS each 0x95 0x5C pair is one character, so the backslash after 0x95 splits
    // nothing and the ".." after it is not a component of its own.
    const std::string stored[] = {"a\x95\\..\\b.jpg", "\x95\\..\\x\\..\\y.jpg"};
    MemoryZip zip(BuildTestZip({TestZipEntry(stored[0], "x"), TestZipEntry(stored[1], "x")}));
    std::string names[2];
    // Names are read only while the Shift_JIS locale is in force, because the rewrite depends on
    // the current LC_CTYPE.
    if (haveLocale) {
        names[0] = NameOf(zip.handle(), 0);
        names[1] = NameOf(zip.handle(), 1);
    }
    // The locale and LOCPATH are restored before any skip or assertion, so a failure here cannot
    // leave later tests in the Japanese locale.
    setlocale(LC_CTYPE, savedLocale.c_str());
    if (oldPath)
        setenv("LOCPATH", savedPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    if (!haveLocale)
        GTEST_SKIP() << "the Shift_JIS locale does not load";
    // The first name comes back unchanged, because under Shift_JIS it holds no ".." component to
    // remove.
    EXPECT_EQ(stored[0], names[0]);
    EXPECT_EQ("y.jpg", names[1]);

    // Byte by byte, as in the C locale, the same names lose their front.
    MemoryZip plain(BuildTestZip({TestZipEntry(stored[0], "x")}));
    // Read after the locale was restored, the 0x5C byte counts as a separator, so "a\x95" and ".."
    // drop out and leave b.jpg.
    EXPECT_EQ("b.jpg", NameOf(plain.handle(), 0));
}

TEST(ZipEntries, AttributesFromDosAndUnixHosts)
{
    // The host sits in the high byte of versionMadeBy. For Unix hosts (3, and 19 for OS X) the
    // mode is taken from the upper 16 bits of the external attributes. Other hosts pass their low
    // DOS bits through, masked to 0x3F.
    const struct {
        uint16_t versionMadeBy;
        uint32_t external;
        uint32_t attributes;
    } cases[] = {
        {0x0314, 0x81A40000, 0x20}, // regular file 644
        {0x0314, 0x81240000, 0x21}, // regular file 444
        {0x0314, 0x41ED0000, 0x30}, // directory 755
        {0x0314, 0x81A40037, 0x20}, // DOS bits are not read from a Unix host
        {0x0314, 0x01800000, 0x20}, // mode 600 without a type
        {0x0014, 0x21, 0x21},       // DOS
        {0x0014, 0x37, 0x37},       // every DOS bit
        {0x0014, 0xFFFFFFC0, 0x00}, // bits above the archive bit are dropped
        {0x0714, 0x12, 0x12},       // Macintosh
        {0x0B14, 0x06, 0x06},       // NTFS
        {0x0E14, 0x01, 0x01},       // VFAT
        {0x1314, 0x00000000, 0x21}, // OS X: Unix rules
    };
    std::vector<TestZipEntry> entries;
    for (const auto &c : cases) {
        // Names are e0, e1 and so on, so entry i matches case i.
        TestZipEntry entry("e" + std::to_string(entries.size()), "x");
        entry.versionMadeBy = c.versionMadeBy;
        entry.externalAttributes = c.external;
        entries.push_back(entry);
    }
    MemoryZip zip(BuildTestZip(entries));
    ASSERT_NE(nullptr, zip.handle());
    for (size_t i = 0; i < entries.size(); i++) {
        ZipEntryInfo record;
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), (int32_t)i, &record));
        // For Unix hosts, mode 644 has the owner write bit and gives 0x20; 444 lacks it and gives
        // 0x21, the read-only bit set. A directory mode adds 0x10, so 755 gives 0x30.
        EXPECT_EQ(cases[i].attributes, record.attributes)
            << std::hex << cases[i].versionMadeBy << " " << cases[i].external;
    }
}

const int64_t kDosTimeAsUtc = 1083846896; // 2004-05-06 12:34:56 UTC

TEST(ZipTimes, DosTimeIsLocalTimeConvertedToUtc)
{
    const struct {
        const char *zone;
        int64_t offsetSeconds; // UTC minus local time on that date
    } cases[] = {
        {"UTC0", 0},
        {"XST-2", -2 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -2 * 3600}, // summer time in May
        {"EST5EDT,M3.2.0,M11.1.0", 4 * 3600},
        {"IST-5:30", -(5 * 3600 + 1800)},
    };
    // The archive is built once; each zone opens its own MemoryZip so the times are converted
    // under that zone.
    Bytes archive = BuildTestZip({TestZipEntry("a.jpg", "x")});
    for (const auto &c : cases) {
        TimeZone zone(c.zone);
        MemoryZip zip(archive);
        ZipEntryInfo record;
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 0, &record));
        // The DOS time is taken as local time, so UTC is the local time plus the zone's offset.
        // For example, in May the EST5EDT zone is four hours behind UTC, so 12:34:56 local becomes
        // 16:34:56 UTC, which is kDosTimeAsUtc + 14400.
        uint64_t expected = TicksOfUnixSeconds(kDosTimeAsUtc + c.offsetSeconds);
        EXPECT_EQ(expected, Ticks(record.writeTime)) << c.zone;
        EXPECT_EQ(expected, Ticks(record.accessTime)) << c.zone;
        EXPECT_EQ(expected, Ticks(record.creationTime)) << c.zone;
    }
}

TEST(ZipTimes, ExtendedTimestampReplacesTheTimesItHolds)
{
    TimeZone zone("UTC0");
    const uint64_t dos = TicksOfUnixSeconds(kDosTimeAsUtc);
    const uint64_t billion = 126444736000000000ULL; // 1,000,000,000 s after 1970
    // An extra block with another id and four data bytes, which the reader must step over without
    // reading any times from it.
    std::string other = std::string("\x0a\x00\x04\x00", 4) + "abcd";
    // Flag 0x01 says only the modification time follows.
    std::string truncated = ExtendedTimestampBlock(0x01, {1000000000});
    // Byte 2 is the low byte of the block's size, so the block now claims 9 data bytes while
    // holding 5; such a block is ignored whole.
    truncated[2] = 9; // claims more than the field holds
    const struct {
        std::string extra;
        uint64_t write, access, creation;
    } cases[] = {
        {ExtendedTimestampBlock(0x01, {1000000000}), billion, dos, dos},
        {ExtendedTimestampBlock(0x07, {1000000000, 2000000000, -1}), billion,
         TicksOfUnixSeconds(2000000000), TicksOfUnixSeconds(-1)},
        {ExtendedTimestampBlock(0x06, {5, 6}), dos, TicksOfUnixSeconds(5), TicksOfUnixSeconds(6)},
        // after another block; a second "UT" block is not read
        {other + ExtendedTimestampBlock(0x01, {7}) + ExtendedTimestampBlock(0x07, {8, 9, 10}),
         TicksOfUnixSeconds(7), dos, dos},
        // flags for three times, room for one
        {ExtendedTimestampBlock(0x07, {11}), TicksOfUnixSeconds(11), dos, dos},
        {truncated, dos, dos, dos},
        {std::string("UT\x00\x00", 4), dos, dos, dos},
        {other, dos, dos, dos},
    };
    std::vector<TestZipEntry> entries;
    for (const auto &c : cases)
        entries.push_back(TestZipEntry("e" + std::to_string(entries.size()), "x").LocalExtra(c.extra));
    MemoryZip zip(BuildTestZip(entries));
    ASSERT_NE(nullptr, zip.handle());
    for (size_t i = 0; i < entries.size(); i++) {
        ZipEntryInfo record;
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), (int32_t)i, &record)) << i;
        EXPECT_EQ(cases[i].write, Ticks(record.writeTime)) << "case " << i;
        EXPECT_EQ(cases[i].access, Ticks(record.accessTime)) << "case " << i;
        EXPECT_EQ(cases[i].creation, Ticks(record.creationTime)) << "case " << i;
    }
}

TEST(ZipTimes, ADateThatIsNoCalendarDayGivesTimeZero)
{
    TestZipEntry entry("a.jpg", "x");
    entry.dosDateTime = 0x00210000; // day 1 of month 1, then damaged below
    Bytes archive = BuildTestZip({entry});
    // Offset 14 of a central record is its date, so only the central copy is damaged, while the
    // local header keeps a valid date.
    Put16(archive, CentralRecordAt(archive, 0) + 14, 0x0000); // the central date: month 0, day 0
    MemoryZip zip(archive);
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 0, &record));
    // A month and day of 0 make no calendar day, so the write time comes back as 0.
    EXPECT_EQ(0u, Ticks(record.writeTime));

    // Extracted, the file keeps the time it was made at.
    TempDir dir;
    // The time before extraction, so that the file's time can be compared with it below.
    time_t before = time(nullptr);
    ASSERT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, dir.file("a.jpg").c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("a.jpg").c_str(), &st));
    // One second of slack covers a clock tick between the time() call and the file's creation.
    EXPECT_GE(st.st_mtime, before - 1);
}

TEST(ZipFind, LooksUpStoredNames)
{
    MemoryZip zip(BuildTestZip({TestZipEntry("D:\\scans\\Cover.JPG", "c"), TestZipEntry("b.txt", "b"),
                                TestZipEntry(std::string(256, 'L'), "l"),
                                TestZipEntry(std::string(255, 'M'), "m")}));
    int32_t index = 99;
    ZipEntryInfo record;
    // The lookup compares the name as stored, drive letter included, while the record reports the
    // rewritten name.
    EXPECT_EQ(ZIP_OK, ZipReaderFindEntry(zip.handle(), "D:\\scans\\Cover.JPG", 0, &index, &record));
    EXPECT_EQ(0, index);
    EXPECT_STREQ("scans\\Cover.JPG", record.name);
    // With ignoreCase set to 1, a name that differs only in case finds the same entry; a null
    // record pointer is allowed.
    EXPECT_EQ(ZIP_OK, ZipReaderFindEntry(zip.handle(), "d:\\SCANS\\cover.jpg", 1, &index, nullptr));
    EXPECT_EQ(0, index);
    // A stored name of 255 bytes can be found by its full text, while one of 256 bytes
    // (missing[3]) cannot.
    EXPECT_EQ(ZIP_OK, ZipReaderFindEntry(zip.handle(), std::string(255, 'M').c_str(), 0, &index, nullptr));
    EXPECT_EQ(3, index);

    // missing[0] differs only in case, the rewritten name is not what is stored, and "b.tx" is a
    // prefix of "b.txt"; none of these is an exact match.
    const std::string missing[] = {"d:\\SCANS\\cover.jpg", "scans\\Cover.JPG", "b.tx",
                                   std::string(256, 'L')};
    for (int ignoreCase : {0, 1}) {
        for (const std::string &name : missing) {
            // With case ignored, missing[0] matches entry 0, so it is skipped there.
            if (ignoreCase && name == missing[0])
                continue;
            index = 99;
            memset(&record, 0x5A, sizeof record);
            EXPECT_EQ(ZIP_ERR_NOT_FOUND, ZipReaderFindEntry(zip.handle(), name.c_str(), ignoreCase,
                                                            &index, &record))
                << name;
            // A failed lookup sets the index to -1 and clears the record, whose index is also -1.
            EXPECT_EQ(-1, index);
            EXPECT_EQ(-1, record.index);
            EXPECT_STREQ("", record.name);
        }
    }
    // Reading goes on from where the failed lookups left the reader.
    EXPECT_EQ("b.txt", NameOf(zip.handle(), 1));
}

TEST(ZipDamage, FewerCentralRecordsThanTheCountClaims)
{
    Bytes archive = BuildTestZip(Numbered(3));
    // Offsets 8 and 10 of the end record hold the entry counts for this disk and in total.
    size_t end = EndRecordAt(archive);
    Put16(archive, end + 8, 5);
    Put16(archive, end + 10, 5);
    // 60 bytes that are no record at the directory's end leave room for one
    // record more than there are (3 of 55 bytes): the count is held to the
    // directory's size, and the walk stops where the records do.
    archive.insert(archive.begin() + (long)end, 60, 0xEE);
    end += 60;
    // Offset 12 of the end record holds the directory's size, which is widened to cover the 60
    // filler bytes.
    Put32(archive, end + 12, (uint32_t)(end - CentralRecordAt(archive, 0)));
    MemoryZip zip(archive);
    ASSERT_NE(nullptr, zip.handle());
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), -1, &record));
    // The reported count is 4, not the claimed 5, because the size check holds it down.
    EXPECT_EQ(4, record.index);
    // Index 3 is asked twice, to show that a failed read gives the same error again and leaves
    // nothing cached.
    for (int32_t index : {3, 3}) {
        strcpy(record.name, "stale");
        EXPECT_EQ(ZIP_ERR_CORRUPT, ZipReaderGetEntry(zip.handle(), index, &record)) << index;
        EXPECT_STREQ("", record.name);
    }
    // The three real records still read after the failures.
    EXPECT_EQ("page2.jpg", NameOf(zip.handle(), 2));
    char buffer[16];
    EXPECT_EQ(ZIP_ERR_CORRUPT, ZipReaderExtractToMemory(zip.handle(), 3, buffer, sizeof buffer));
}

// An otherwise default layout whose classic end record claims count entries.
RawZipLayout ClassicClaiming(int64_t count)
{
    RawZipLayout layout;
    layout.claimedEntries = count;
    return layout;
}

// End records as writers leave them and as forgers make them. The count the
// records claim drives no work beyond the directory that is there.
TEST(ZipDirectory, EndRecordsOfWritersAndForgers)
{
    const std::vector<RawZipEntry> pages = {StoredRawEntry("a.txt", "first"), StoredRawEntry("b.jpg", "second"),
                                            StoredRawEntry("c.txt", "third")};
    const struct {
        const char *title;
        std::vector<RawZipEntry> entries;
        RawZipLayout layout;
        bool opens;
        int32_t count;
    } cases[] = {
        {"classic end record", pages, RawZipLayout(), true, 3},
        {"zip -fz: ZIP64 sizes, the directory's offset only in the ZIP64 record", pages,
         Zip64Layout(false, 0, 0, true), true, 3},
        {"a ZIP64 record added though nothing needs it", pages, Zip64Layout(false), true, 3},
        {"classic record wholly saturated", pages, Zip64Layout(true), true, 3},
        {"ZIP64 record claims 2^31-1 entries", pages, Zip64Layout(true, INT32_MAX), true, 3},
        {"ZIP64 record claims 2^40 entries", pages, Zip64Layout(true, 1ULL << 40), true, 3},
        {"classic record claims 65,535 entries", pages, ClassicClaiming(0xFFFF), true, 3},
        {"classic record claims 3,000 entries", pages, ClassicClaiming(3000), true, 3},
        {"locator one byte short of the ZIP64 record", pages, Zip64Layout(true, 0, -1), false, 0},
        {"locator one byte past the ZIP64 record", pages, Zip64Layout(true, 0, 1), false, 0},
        {"end records alone, claiming 2^31-1 entries", {}, Zip64Layout(true, INT32_MAX), false, 0},
        {"empty archive", {}, RawZipLayout(), true, 0},
        {"empty archive with a ZIP64 record at offset 0", {}, Zip64Layout(true), true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        MemoryZip zip(BuildRawZip(c.entries, c.layout));
        // ASSERT stops the case at once, because the reads below need a handle.
        ASSERT_EQ(c.opens, zip.handle() != nullptr);
        if (!c.opens)
            continue;
        ZipEntryInfo record;
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), -1, &record));
        EXPECT_EQ(c.count, record.index);
        for (int32_t i = 0; i < c.count; i++)
            EXPECT_EQ(c.entries[i].name, NameOf(zip.handle(), i));
        // The index equal to the count is out of range, however many entries the end records
        // claimed.
        EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderGetEntry(zip.handle(), c.count, &record));
        if (c.count > 1) {
            char buffer[16] = {};
            // Reading entry 1 through the directory that was found shows that the data offsets are
            // right, not just the names.
            EXPECT_EQ(ZIP_OK, ZipReaderExtractToMemory(zip.handle(), 1, buffer, sizeof buffer));
            EXPECT_STREQ("second", buffer);
        }
    }
}

TEST(ZipDirectory, MoreThan65535EntriesThroughTheZip64Record)
{
    std::vector<RawZipEntry> entries;
    // 70000 entries is more than the 65535 that the classic record's 16-bit counts can hold, so
    // only the ZIP64 record can give the count.
    for (int i = 0; i < 70000; i++)
        entries.push_back(StoredRawEntry("p" + std::to_string(i), std::to_string(i)));
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("many.zip"), BuildRawZip(entries, Zip64Layout(true))));
    ZipReaderHandle handle = ZipReaderOpenPath(dir.file("many.zip").c_str(), nullptr);
    ASSERT_NE(nullptr, handle);
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, -1, &record));
    EXPECT_EQ(70000, record.index);
    // Every index is read in order, so the walk moves forward one record at a time.
    for (int32_t i = 0; i < 70000; i++) {
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, i, &record)) << i;
        ASSERT_EQ("p" + std::to_string(i), record.name);
    }
    char buffer[8] = {};
    // 65536 is the first index past the 16-bit range; its data is its own number as text.
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToMemory(handle, 65536, buffer, sizeof buffer));
    EXPECT_STREQ("65536", buffer);
    EXPECT_EQ(ZIP_OK, ZipReaderClose(handle));
}

TEST(ZipDamage, LocalHeaderThatDisagreesOrAnUnknownMethod)
{
    // Offsets into a local header: 8 method, 14 CRC-32, 18 and 22 sizes,
    // 26 name length; into a central record: 10 method.
    const struct {
        const char *what;
        size_t localOffset;
        uint32_t value;
        int width;
        bool central;
    } cases[] = {
        {"signature", 0, 0x04034b51, 4, false},
        {"method", 8, 0, 2, false},
        {"crc", 14, 0x12345678, 4, false},
        {"compressed size", 18, 3, 4, false},
        {"uncompressed size", 22, 999, 4, false},
        {"name length", 26, 4, 2, false},
        {"bzip2 in both headers", 8, 12, 2, true},
    };
    for (const auto &c : cases) {
        Bytes archive = BuildTestZip(Numbered(3));
        // Only entry 1's local header is damaged; the central directory keeps its original values
        // unless case.central is set.
        size_t local = LocalHeaderAt(archive, 1);
        if (c.width == 2)
            Put16(archive, local + c.localOffset, (uint16_t)c.value);
        else
            Put32(archive, local + c.localOffset, c.value);
        if (c.central)
            Put16(archive, CentralRecordAt(archive, 1) + 10, (uint16_t)c.value);
        MemoryZip zip(archive);
        ZipEntryInfo record;
        // Any field that disagrees with the central record, and bzip2 even when both headers
        // agree, makes the read a corrupt-archive error.
        EXPECT_EQ(ZIP_ERR_CORRUPT, ZipReaderGetEntry(zip.handle(), 1, &record)) << c.what;
        EXPECT_EQ(0, record.index);
        EXPECT_STREQ("", record.name) << c.what;
        // The damage touches only entry 1, so its neighbours before and after still read.
        EXPECT_EQ("page0.jpg", NameOf(zip.handle(), 0)) << c.what;
        EXPECT_EQ("page2.jpg", NameOf(zip.handle(), 2)) << c.what;
    }
}

TEST(ZipDamage, LocalExtraFieldPastTheEndOfTheArchive)
{
    Bytes archive = BuildTestZip(Numbered(2));
    // Offset 28 of a local header is the extra field's length; 0xFFFF reaches past the archive's
    // end.
    Put16(archive, LocalHeaderAt(archive, 1) + 28, 0xFFFF);
    MemoryZip zip(archive);
    ZipEntryInfo record;
    // Running out of bytes is a read error here, not a corrupt-archive error.
    EXPECT_EQ(ZIP_ERR_READ, ZipReaderGetEntry(zip.handle(), 1, &record));
    EXPECT_STREQ("", record.name);
}

TEST(ZipFixtures, ComicArchiveListsEveryEntry)
{
    ZipReaderHandle handle = ZipReaderOpenPath(FixturePath("comics/captain-science-001.cbz").c_str(), nullptr);
    ASSERT_NE(nullptr, handle);
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, -1, &record));
    ASSERT_EQ(8, record.index);
    std::vector<std::string> names;
    // A second pass over all eight entries, checking the index and attributes of each.
    for (int32_t i = 0; i < 8; i++) {
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, i, &record));
        EXPECT_EQ(i, record.index);
        EXPECT_EQ(0x20u, record.attributes); // Unix host, mode 600
        names.push_back(record.name);
    }
    EXPECT_EQ("Captain Science 001/CaptainScience#1_01.jpg", names[0]);
    EXPECT_EQ("comicinfo.xml", names[7]);
    // Going back to entry 0 restarts the walk, and its size matches the fixture.
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, 0, &record));
    EXPECT_EQ(4542u, record.uncompressedSize);
    EXPECT_EQ(ZIP_OK, ZipReaderClose(handle));
}

// Bytes in front of the archive, as a self-extracting program has them.
TEST(ZipOpen, ArchiveAfterOtherBytesThroughAPathAndAPositionedHandle)
{
    TempDir dir;
    // The extended timestamp shows that the local extra field is read from
    // its place, prefix included.
    Bytes archive = BuildTestZip({TestZipEntry("a.txt", "first"),
                                  TestZipEntry("b.txt", "second").LocalExtra(ExtendedTimestampBlock(0x01, {1000000000}))});
    // 1234 bytes of 0xE9 come before the archive, whose own offsets still count from its first
    // byte.
    Bytes file(1234 + archive.size(), 0xE9);
    std::copy(archive.begin(), archive.end(), file.begin() + 1234);
    ASSERT_TRUE(WriteWholeFile(dir.file("sfx.exe"), file));

    ZipReaderHandle handle = ZipReaderOpenPath(dir.file("sfx.exe").c_str(), nullptr);
    ASSERT_NE(nullptr, handle);
    char buffer[16] = {};
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, 1, &record));
    EXPECT_STREQ("b.txt", record.name);
    // 1,000,000,000 seconds after 1970 in these ticks, so the timestamp came from the local extra
    // field found past the prefix.
    EXPECT_EQ(126444736000000000u, Ticks(record.writeTime));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToMemory(handle, 1, buffer, sizeof buffer));
    EXPECT_STREQ("second", buffer);
    ZipReaderClose(handle);

    // A handle is read from its current position on: here the prefix and
    // the archive both lie after it.
    HANDLE file2 = CreateFileA(dir.file("sfx.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file2);
    // Position 1000 lies inside the prefix, so 234 filler bytes still come before the archive as
    // the reader sees it.
    ASSERT_EQ(1000u, SetFilePointer(file2, 1000, nullptr, FILE_BEGIN));
    handle = ZipReaderOpenHandle(file2, nullptr);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ("a.txt", NameOf(handle, 0));
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(handle, 1, &record));
    // The extended timestamp is still found when the reader starts partway into the file.
    EXPECT_EQ(126444736000000000u, Ticks(record.writeTime));
    memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToMemory(handle, 0, buffer, sizeof buffer));
    EXPECT_STREQ("first", buffer);
    EXPECT_EQ(ZIP_OK, ZipReaderClose(handle));
    EXPECT_TRUE(CloseHandle(file2)); // the reader left it open
}

} // namespace
