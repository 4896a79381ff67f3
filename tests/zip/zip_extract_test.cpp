// Extracting entries into files, handles and memory.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_zip.h"
#include "tests/zip/zip_test_util.h"

namespace {

std::string Text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A failed stat also gives false, so a missing path never counts as a directory.
bool IsDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failed stat gives -1, which no expected time in these tests equals.
int64_t ModificationSeconds(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_mtime : -1;
}

// Entries whose write time is exact whatever the time zone.
TestZipEntry Timed(const std::string &name, const std::string &data, int32_t seconds)
{
    // Flag 0x01 marks the modification time as present in the extended timestamp block, and that
    // time is the only one the checks below read.
    return TestZipEntry(name, data).LocalExtra(ExtendedTimestampBlock(0x01, {seconds}));
}

// Everything ExtractToMemory delivers for one entry, chunk by chunk, with
// the result of each call.
std::string ReadPiecewise(ZipReaderHandle handle, int32_t index, uint32_t chunk,
                          std::vector<ZipResult> *results)
{
    // A call that ends in an error adds nothing, so the caller reads the failure from
    // results->back().
    std::string all;
    std::vector<char> buffer(chunk);
    // The cap of 1000 calls ends the loop if the reader never stops answering ZIP_MORE_DATA.
    for (int calls = 0; calls < 1000; calls++) {
        // Zeroing before each call lets strnlen find where a final, partly filled chunk ends, so
        // entries read this way must hold no zero bytes; a last ZIP_OK chunk holding two bytes is
        // measured as 2.
        memset(buffer.data(), 0, chunk);
        ZipResult result = ZipReaderExtractToMemory(handle, index, buffer.data(), chunk);
        results->push_back(result);
        if (result != ZIP_OK && result != ZIP_MORE_DATA)
            break;
        // ZIP_MORE_DATA means the buffer was filled, so the whole chunk counts.
        all.append(buffer.data(), result == ZIP_MORE_DATA ? chunk : strnlen(buffer.data(), chunk));
        if (result == ZIP_OK)
            break;
    }
    return all;
}

TEST(ZipExtract, IntoNewNestedDirectoriesWithTheEntrysTimes)
{
    TempDir dir;
    std::string big;
    // Varied numbers keep the text from being mostly repeats.
    for (int i = 0; i < 5000; i++)
        big += "line " + std::to_string(i * 7919 % 10007) + "\n";
    // Entry 2 carries Unix mode 040755, a directory, which the directory check below relies on.
    MemoryZip zip(BuildTestZip({Timed("big.txt", big, 1000000000), Timed("s.txt", "stored", 1234567890).Stored(),
                                TestZipEntry("pages/").FromUnix(040755)}));
    ASSERT_NE(nullptr, zip.handle());

    // Neither "a" nor anything below it exists yet, so extraction must make every level of the
    // chain before it writes the file.
    std::string target = dir.file("a/b\\c/d/big.txt"); // "\" separates too
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, target.c_str()));
    EXPECT_EQ(big, Text(ReadWholeFile(target)));
    EXPECT_TRUE(IsDirectory(dir.file("a")));
    EXPECT_TRUE(IsDirectory(dir.file("a/b\\c")));
    // The time comes from the extended timestamp block.
    EXPECT_EQ(1000000000, ModificationSeconds(target));

    // The stored entry goes the same way and also receives its time.
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 1, dir.file("s.txt").c_str()));
    EXPECT_EQ("stored", Text(ReadWholeFile(dir.file("s.txt"))));
    EXPECT_EQ(1234567890, ModificationSeconds(dir.file("s.txt")));

    // A directory entry makes the directory, nothing else.
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 2, dir.file("x/y/pages").c_str()));
    // The missing parents x and y are made as well.
    EXPECT_TRUE(IsDirectory(dir.file("x/y/pages")));
}

TEST(ZipExtract, RelativePathsResolveAgainstTheBaseDirectory)
{
    TempDir dir;
    Bytes archive = BuildTestZip({TestZipEntry("a.txt", "alpha")});

    // At open the base is the current directory.
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    MemoryZip zip(archive);
    ASSERT_EQ(0, chdir(saved));
    ASSERT_NE(nullptr, zip.handle());
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, "out/x.jpg"));
    EXPECT_EQ("alpha", Text(ReadWholeFile(dir.file("out/x.jpg"))));

    // A base without a trailing separator gets one.
    ASSERT_EQ(ZIP_OK, ZipReaderSetBaseDirectory(zip.handle(), dir.file("base").c_str()));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, "deep/er/y.txt"));
    EXPECT_EQ("alpha", Text(ReadWholeFile(dir.file("base/deep/er/y.txt"))));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, "z.txt"));
    EXPECT_EQ("alpha", Text(ReadWholeFile(dir.file("base/z.txt"))));
    // A base that already ends in a separator gets none added.
    ASSERT_EQ(ZIP_OK, ZipReaderSetBaseDirectory(zip.handle(), (dir.path() + "/other/").c_str()));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, "w.txt"));
    EXPECT_EQ("alpha", Text(ReadWholeFile(dir.file("other/w.txt"))));
    // Only the part before the last separator can make a path absolute: a
    // drive letter with no separator after it stays under the base.
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, "C:v.txt"));
    EXPECT_EQ("alpha", Text(ReadWholeFile(dir.file("other/C:v.txt"))));

    // An empty base leaves them to the process's own directory, not the root.
    ASSERT_EQ(ZIP_OK, ZipReaderSetBaseDirectory(zip.handle(), ""));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    // The result is held and the directory restored before any check, so a failing check cannot
    // leave the process inside the temporary directory.
    ZipResult result = ZipReaderExtractToPath(zip.handle(), 0, "cwd.txt");
    ASSERT_EQ(0, chdir(saved));
    EXPECT_EQ(ZIP_OK, result);
    EXPECT_EQ("alpha", Text(ReadWholeFile(dir.file("cwd.txt"))));
    // Nothing lands at the filesystem root.
    EXPECT_FALSE(FileExists("/cwd.txt"));
}

TEST(ZipExtract, ReplacesFilesButNotReadOnlyOnes)
{
    TempDir dir;
    // Entry 1 has Unix mode 0100444, a read-only regular file; entry 2 has DOS attributes 0x21,
    // which include the read-only bit 0x01.
    MemoryZip zip(BuildTestZip({Timed("a.txt", "new", 1000000000), TestZipEntry("ro.txt", "locked").FromUnix(0100444),
                                TestZipEntry("dos.txt", "dos").FromDos(0x21)}));
    // The old file is 100 bytes, longer than "new", so reading back exactly "new" shows the file
    // is truncated and not written over in place.
    ASSERT_TRUE(WriteWholeFile(dir.file("old.txt"), Bytes(100, 'o')));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, dir.file("old.txt").c_str()));
    EXPECT_EQ("new", Text(ReadWholeFile(dir.file("old.txt"))));

    // An entry marked read-only makes a read-only file, written whole.
    for (int32_t index : {1, 2}) {
        std::string target = dir.file("ro" + std::to_string(index));
        EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), index, target.c_str()));
        EXPECT_EQ(index == 1 ? "locked" : "dos", Text(ReadWholeFile(target)));
        // The mark is checked through the Windows attribute, whichever of the two attribute forms
        // the entry used.
        EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);
        // and it cannot be replaced until the attribute is cleared
        EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToPath(zip.handle(), 0, target.c_str()));
        EXPECT_EQ(index == 1 ? "locked" : "dos", Text(ReadWholeFile(target)));
        // Clearing the attribute is what lets entry 0 replace the file on the next call.
        ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, target.c_str()));
        EXPECT_EQ("new", Text(ReadWholeFile(target)));
    }

    // A directory in the way, or a missing one that cannot be made.
    ASSERT_EQ(0, mkdir(dir.file("taken").c_str(), 0700));
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToPath(zip.handle(), 0, dir.file("taken").c_str()));
    // old.txt is a regular file, so the directory old.txt/sub cannot be made and the extraction
    // fails.
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToPath(zip.handle(), 0, dir.file("old.txt/sub/x").c_str()));
}

TEST(ZipExtract, PathsBeyondTheLimitFailBeforeAnythingIsMade)
{
    TempDir dir;
    MemoryZip zip(BuildTestZip({TestZipEntry("a.txt", "alpha"), TestZipEntry("d/").FromDos(0x10)}));
    // Sized to exactly 259 characters, the longest that succeeds: a 20-character directory gets
    // 238 x's, and 20 + 1 + 238 = 259.
    std::string longest = dir.path() + "/" + std::string(259 - dir.path().size() - 1, 'x');
    ASSERT_EQ(259u, longest.size());
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, longest.c_str()));

    // One character more, 260 in all with "/new/" counting 5, fails for a file entry and a
    // directory entry alike.
    std::string tooLong = dir.path() + "/new/" + std::string(260 - dir.path().size() - 5, 'y');
    ASSERT_EQ(260u, tooLong.size());
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToPath(zip.handle(), 0, tooLong.c_str()));
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToPath(zip.handle(), 1, tooLong.c_str()));
    // "new" is never made, so the length is checked before any directory is created.
    EXPECT_FALSE(FileExists(dir.file("new")));

    // base + relative path counts as a whole
    ASSERT_EQ(ZIP_OK, ZipReaderSetBaseDirectory(zip.handle(), dir.path().c_str()));
    // Sized so that the base, the separator added after it and the relative path total 260: size +
    // 1 + 4 + (260 - size - 5) = 260; dropping one character brings it to 259, which succeeds.
    std::string relative = "rel/" + std::string(260 - dir.path().size() - 1 - 4, 'z');
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToPath(zip.handle(), 0, relative.c_str()));
    // As with the absolute path, no directory is made before the length check fails.
    EXPECT_FALSE(FileExists(dir.file("rel")));
    relative.pop_back();
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 0, relative.c_str()));
}

TEST(ZipExtract, IndexesOutsideTheEntriesAreFaultyArguments)
{
    TempDir dir;
    MemoryZip zip(BuildTestZip({TestZipEntry("a.txt", "alpha"), TestZipEntry("b.txt", "beta")}));
    char buffer[8];
    HANDLE file = CreateFileA(dir.file("h").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // -1, -2 and INT32_MIN are negative, and 2 is one past the last of the two entries.
    for (int32_t index : {-1, -2, 2, INT32_MIN}) {
        EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderExtractToPath(zip.handle(), index, dir.file("x").c_str())) << index;
        EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderExtractToMemory(zip.handle(), index, buffer, sizeof buffer)) << index;
        // The handle is valid, so only the index can be at fault here.
        EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderExtractToHandle(zip.handle(), index, file)) << index;
        // the index is checked before the target, as for a path
        EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderExtractToHandle(zip.handle(), index, INVALID_HANDLE_VALUE)) << index;
    }
    // A rejected index creates no target file.
    EXPECT_FALSE(FileExists(dir.file("x")));
    CloseHandle(file);
}

TEST(ZipExtract, EmptyEntryLeavesAnEmptyFileAndReportsFlation)
{
    TempDir dir;
    // One deflated and one stored empty entry; both answer ZIP_ERR_FLATION.
    MemoryZip zip(BuildTestZip({Timed("empty.txt", "", 1000000000), Timed("empty0.txt", "", 1000000000).Stored()}));
    for (int32_t index : {0, 1}) {
        std::string target = dir.file("e" + std::to_string(index));
        // Ten bytes written first show that the failing extraction still truncates the target to
        // empty.
        ASSERT_TRUE(WriteWholeFile(target, Bytes(10, 'o')));
        EXPECT_EQ(ZIP_ERR_FLATION, ZipReaderExtractToPath(zip.handle(), index, target.c_str()));
        EXPECT_TRUE(ReadWholeFile(target).empty());
        EXPECT_NE(1000000000, ModificationSeconds(target)); // times are not set
    }
}

TEST(ZipExtract, DamagedDataAndDataThatFailsItsCrc)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += std::to_string(i * i) + ",";
    Bytes archive = BuildTestZip({Timed("d.txt", text, 1000000000), Timed("s.txt", "stored text", 1000000000).Stored(),
                                  Timed("c.txt", text, 1000000000)});
    // Entry 0: garbage inside the deflate stream. Entry 1: one byte of the
    // stored data changed. Entry 2: the CRC changed in both headers.
    Bytes damaged = archive;
    // The data starts after the 30-byte fixed local header, the 5-byte name "d.txt" and the 9-byte
    // timestamp field (4 bytes of field header, 1 flag byte, 4 bytes of seconds); bytes 20 to 59
    // of the deflate stream then become 0xFF.
    size_t data0 = LocalHeaderAt(damaged, 0) + 30 + 5 + 9;
    for (size_t i = 20; i < 60; i++)
        damaged[data0 + i] = 0xFF;
    // "s.txt" has the same header layout, so this flips bit 0x20 of the fourth stored byte, a
    // change that only the CRC check can notice.
    damaged[LocalHeaderAt(damaged, 1) + 30 + 5 + 9 + 3] ^= 0x20;
    // Offset 14 in the local header and 16 in the central record hold the CRC-32; changing both
    // keeps the headers consistent, so only the data check fails.
    Put32(damaged, LocalHeaderAt(damaged, 2) + 14, 0xDEADBEEF);
    Put32(damaged, CentralRecordAt(damaged, 2) + 16, 0xDEADBEEF);

    MemoryZip zip(damaged);
    ASSERT_NE(nullptr, zip.handle());
    // Broken deflate data fails in decompression with ZIP_ERR_FLATION; data that decodes but does
    // not match its CRC gives ZIP_ERR_CORRUPT.
    const ZipResult expected[] = {ZIP_ERR_FLATION, ZIP_ERR_CORRUPT, ZIP_ERR_CORRUPT};
    for (int32_t index = 0; index < 3; index++) {
        std::string target = dir.file("t" + std::to_string(index));
        EXPECT_EQ(expected[index], ZipReaderExtractToPath(zip.handle(), index, target.c_str())) << index;
        // The target stays on disk after a failure, without the entry's time.
        EXPECT_TRUE(FileExists(target));
        EXPECT_NE(1000000000, ModificationSeconds(target)) << index;
        std::vector<ZipResult> results;
        // Reading into memory ends with the same error as extracting to a path.
        ReadPiecewise(zip.handle(), index, 4096, &results);
        EXPECT_EQ(expected[index], results.back()) << index;
    }
    // The record of entry 2 still reads: its headers agree with each other.
    ZipEntryInfo record;
    EXPECT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 2, &record));

    // Data cut short: the archive ends inside entry 0's compressed bytes.
    Bytes cut = archive;
    ZipEntryInfo info;
    {
        // The intact archive supplies entry 0's real compressed size, and its reader closes at the
        // end of the block.
        MemoryZip whole(archive);
        ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(whole.handle(), 0, &info));
    }
    // Offset 18 in the local header and 20 in the central record hold the compressed size; halving
    // both makes the deflate stream end early, which decompression reports as ZIP_ERR_FLATION.
    Put32(cut, LocalHeaderAt(cut, 0) + 18, info.compressedSize / 2);
    Put32(cut, CentralRecordAt(cut, 0) + 20, info.compressedSize / 2);
    MemoryZip shortened(cut);
    EXPECT_EQ(ZIP_ERR_FLATION, ZipReaderExtractToPath(shortened.handle(), 0, dir.file("cut").c_str()));
}

TEST(ZipExtract, EncryptedEntries)
{
    TempDir dir;
    std::string text(3000, 'e');
    Bytes archive = BuildTestZip({TestZipEntry("d.txt", text).Encrypted("secret"),
                                  TestZipEntry("s.txt", "stored secret").Stored().Encrypted("secret"),
                                  TestZipEntry("open.txt", "no secret")});
    const struct {
        const char *password;
        ZipResult encrypted;
    } cases[] = {{nullptr, ZIP_ERR_PASSWORD}, {"wrong", ZIP_ERR_PASSWORD}, {"secret", ZIP_OK}};
    for (const auto &c : cases) {
        // The password is given at open, so each case gets its own reader.
        MemoryZip zip(archive, c.password);
        ASSERT_NE(nullptr, zip.handle());
        std::string target = dir.file("d.txt");
        EXPECT_EQ(c.encrypted, ZipReaderExtractToPath(zip.handle(), 0, target.c_str()));
        // On later passes entry 2 has already written "no secret" to this same target, so the
        // empty read also shows that a failed password leaves none of the earlier contents.
        EXPECT_EQ(c.encrypted == ZIP_OK ? text : "", Text(ReadWholeFile(target)));
        std::vector<ZipResult> results;
        // The 13-byte stored entry fits in a single 100-byte call.
        std::string stored = ReadPiecewise(zip.handle(), 1, 100, &results);
        EXPECT_EQ(c.encrypted, results.back());
        EXPECT_EQ(c.encrypted == ZIP_OK ? "stored secret" : "", stored);
        // an entry without encryption ignores the password
        EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(zip.handle(), 2, target.c_str()));
        EXPECT_EQ("no secret", Text(ReadWholeFile(target)));
    }
}

// Made by Info-ZIP's zip, with the sizes after the data (flag bit 3), so
// the check byte comes from the DOS time.
TEST(ZipExtract, EncryptedEntriesFromAnotherArchiver)
{
    TempDir dir;
    // ZIP_TEST_DATA_DIR names the directory holding encrypted.zip.
    std::string path = std::string(ZIP_TEST_DATA_DIR) + "/encrypted.zip";
    const char *passwords[] = {"secret", nullptr};
    for (const char *password : passwords) {
        // One reader per password; both entries must fail without one and succeed with it.
        ZipReaderHandle handle = ZipReaderOpenPath(path.c_str(), password);
        ASSERT_NE(nullptr, handle);
        ZipResult expected = password ? ZIP_OK : ZIP_ERR_PASSWORD;
        EXPECT_EQ(expected, ZipReaderExtractToPath(handle, 0, dir.file("plain.txt").c_str()));
        EXPECT_EQ(expected, ZipReaderExtractToPath(handle, 1, dir.file("packed.txt").c_str()));
        if (password) {
            EXPECT_EQ("A stored, encrypted entry.\n", Text(ReadWholeFile(dir.file("plain.txt"))));
            std::string packed;
            // The packed entry is this phrase 40 times.
            for (int i = 0; i < 40; i++)
                packed += "packed and encrypted ";
            EXPECT_EQ(packed, Text(ReadWholeFile(dir.file("packed.txt"))));
        }
        ZipReaderClose(handle);
    }
}

// A reader's limit cuts extraction into a file or a handle: the bytes in
// front of it arrive, nothing past it is written, and the file keeps its own
// times since the entry did not arrive whole.
TEST(ZipExtract, StopsAtTheReadersLimit)
{
    std::string data;
    for (int i = 0; i < 20000; i++)
        data += "page " + std::to_string(i * 7919 % 10007) + "\n";
    MemoryZip zip(BuildTestZip({Timed("deflated.txt", data, 1000000000), Timed("stored.txt", data, 1000000000).Stored()}));
    ASSERT_NE(nullptr, zip.handle());
    const uint64_t size = data.size();
    const struct {
        uint64_t limit;
        ZipResult result;
        uint64_t kept;
    } cases[] = {
        {1, ZIP_MORE_DATA, 1},
        {1000, ZIP_MORE_DATA, 1000},
        {70000, ZIP_MORE_DATA, 70000}, // past several transfers
        {size - 1, ZIP_MORE_DATA, size - 1},
        {size, ZIP_OK, size},
        {size + 1, ZIP_OK, size},
        {0, ZIP_OK, size}, // no limit
    };
    for (const auto &c : cases) {
        for (int32_t index : {0, 1}) {
            SCOPED_TRACE("limit " + std::to_string(c.limit) + ", entry " + std::to_string(index));
            TempDir dir;
            // The limit stays on the reader across calls, so every pass sets it again before
            // extracting.
            ASSERT_EQ(ZIP_OK, ZipReaderSetExtractLimit(zip.handle(), c.limit));
            EXPECT_EQ(c.result, ZipReaderExtractToPath(zip.handle(), index, dir.file("out.txt").c_str()));
            // Compared as a flag: a failure would print the whole text.
            EXPECT_TRUE(data.substr(0, c.kept) == Text(ReadWholeFile(dir.file("out.txt"))));
            // The entry's time is applied only when the whole entry arrived, that is, on ZIP_OK.
            EXPECT_EQ(c.result == ZIP_OK, ModificationSeconds(dir.file("out.txt")) == 1000000000);

            // Extracting to a handle reports the same result and writes the same number of bytes.
            HANDLE file = CreateFileA(dir.file("h.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, file);
            EXPECT_EQ(c.result, ZipReaderExtractToHandle(zip.handle(), index, file));
            CloseHandle(file);
            EXPECT_EQ(c.kept, ReadWholeFile(dir.file("h.txt")).size());
        }
    }
    // Setting a limit without a reader is refused.
    EXPECT_EQ(ZIP_ERR_ARGUMENTS, ZipReaderSetExtractLimit(nullptr, 1));
}

TEST(ZipExtract, ToACallersHandle)
{
    TempDir dir;
    MemoryZip zip(BuildTestZip({Timed("a.txt", "alpha", 1000000000), TestZipEntry("d/").FromDos(0x10)}));
    HANDLE file = CreateFileA(dir.file("h.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // Two bytes written first show that the entry is appended at the handle's current position,
    // not written from the start.
    ASSERT_TRUE(WriteFile(file, "> ", 2, nullptr, nullptr));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToHandle(zip.handle(), 0, file));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToHandle(zip.handle(), 1, file)); // a directory: nothing
    EXPECT_TRUE(CloseHandle(file)); // left open for its owner
    EXPECT_EQ("> alpha", Text(ReadWholeFile(dir.file("h.txt"))));
    // The entry's time reaches the caller's file through the handle.
    EXPECT_EQ(1000000000, ModificationSeconds(dir.file("h.txt")));

    // An invalid handle fails only when there are bytes to write.
    EXPECT_EQ(ZIP_ERR_FILE_OPEN, ZipReaderExtractToHandle(zip.handle(), 0, INVALID_HANDLE_VALUE));
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToHandle(zip.handle(), 1, INVALID_HANDLE_VALUE)); // needs no target

    // A full disk.
    HANDLE full = CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, full);
    EXPECT_EQ(ZIP_ERR_WRITE, ZipReaderExtractToHandle(zip.handle(), 0, full));
    CloseHandle(full);
}

TEST(ZipExtract, PiecewiseIntoMemory)
{
    std::string big;
    for (int i = 0; i < 4000; i++)
        big += std::to_string(i) + " ";
    // The text is 18890 bytes: 10 numbers of 2 characters, 90 of 3, 900 of 4 and 3000 of 5, each
    // counting its space.
    ASSERT_GT(big.size(), 2u * 8192);
    MemoryZip zip(BuildTestZip({TestZipEntry("big.txt", big), TestZipEntry("s.txt", "0123456789").Stored()}));

    std::vector<ZipResult> results;
    EXPECT_EQ(big, ReadPiecewise(zip.handle(), 0, 8192, &results));
    // One ZIP_MORE_DATA for each chunk but the last: (18890 + 8191) / 8192 = 3 chunks, so two
    // ZIP_MORE_DATA and then ZIP_OK.
    std::vector<ZipResult> expected((big.size() + 8191) / 8192 - 1, ZIP_MORE_DATA);
    expected.push_back(ZIP_OK);
    EXPECT_EQ(expected, results);

    // After the end, a call that delivers nothing fails and closes the entry;
    // the next call starts it again.
    char buffer[8];
    EXPECT_EQ(ZIP_ERR_FLATION, ZipReaderExtractToMemory(zip.handle(), 0, buffer, sizeof buffer));
    EXPECT_EQ(ZIP_MORE_DATA, ZipReaderExtractToMemory(zip.handle(), 0, buffer, sizeof buffer));
    // The repeated call started over, so it holds the first 8 bytes.
    EXPECT_EQ(big.substr(0, 8), std::string(buffer, 8));

    // Another index, or reading a record, closes the open entry.
    char small[4];
    // Entry 1 is delivered 4 bytes at a time from its start.
    EXPECT_EQ(ZIP_MORE_DATA, ZipReaderExtractToMemory(zip.handle(), 1, small, sizeof small));
    EXPECT_EQ("0123", std::string(small, 4));
    EXPECT_EQ(ZIP_MORE_DATA, ZipReaderExtractToMemory(zip.handle(), 1, small, sizeof small));
    EXPECT_EQ("4567", std::string(small, 4));
    ZipEntryInfo record;
    ASSERT_EQ(ZIP_OK, ZipReaderGetEntry(zip.handle(), 0, &record));
    // After the record is read, entry 1 starts again at its first byte.
    EXPECT_EQ(ZIP_MORE_DATA, ZipReaderExtractToMemory(zip.handle(), 1, small, sizeof small));
    EXPECT_EQ("0123", std::string(small, 4));
    // exactly the rest: the end is reached with the bytes
    char rest[6];
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToMemory(zip.handle(), 1, rest, sizeof rest));
    EXPECT_EQ("456789", std::string(rest, 6));
}

TEST(ZipExtract, FixturePageMatchesItsOwnCopy)
{
    TempDir dir;
    ZipReaderHandle handle = ZipReaderOpenPath(FixturePath("comics/captain-science-001.cbz").c_str(), nullptr);
    ASSERT_NE(nullptr, handle);
    // Entry 0 must equal the separate page file byte for byte.
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(handle, 0, dir.file("cover.jpg").c_str()));
    Bytes page = ReadWholeFile(FixturePath("comics/captain-science-001-page01.jpg"));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page, ReadWholeFile(dir.file("cover.jpg")));
    int32_t index = -1;
    EXPECT_EQ(ZIP_OK, ZipReaderFindEntry(handle, "COMICINFO.XML", 1, &index, nullptr));
    EXPECT_EQ(7, index);
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(handle, index, dir.file("info.xml").c_str()));
    EXPECT_EQ(1448u, ReadWholeFile(dir.file("info.xml")).size());
    EXPECT_EQ(ZIP_OK, ZipReaderClose(handle));

    // AppleDouble entries of a Mac archive: empty, stored.
    handle = ZipReaderOpenPath(FixturePath("comics/macos-resource-fork.cbz").c_str(), nullptr);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(ZIP_OK, ZipReaderExtractToPath(handle, 1, dir.file("p2.jpg").c_str()));
    EXPECT_EQ(4065u, ReadWholeFile(dir.file("p2.jpg")).size());
    // The empty resource-fork entry fails with ZIP_ERR_FLATION, as the empty entries above do.
    EXPECT_EQ(ZIP_ERR_FLATION, ZipReaderExtractToPath(handle, 3, dir.file("fork").c_str()));
    EXPECT_EQ(ZIP_OK, ZipReaderClose(handle));
}

} // namespace
