// The port's file calls: Windows behaviour over POSIX files.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/temp_dir.h"

namespace {

// Shares nothing and passes no security attributes or template, so each test chooses only the
// access, disposition and attributes. A failed open comes back as INVALID_HANDLE_VALUE.
HANDLE Open(const std::string &path, DWORD access, DWORD disposition, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileA(path.c_str(), access, 0, nullptr, disposition, attributes, nullptr);
}

mode_t ModeOf(const std::string &path)
{
    struct stat st;
    // Keeps the permission, setuid, setgid and sticky bits (07777), and gives 0 when stat fails.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Once the file is read-only, every write, replace and delete is refused, but reading still works.
// Only SetFileAttributesA brings write access back.
TEST(PortFiles, ReadOnlyFilesRefuseWritersReplacementAndDeletionWhoeverAsks)
{
    TempDir dir;
    std::string path = dir.file("ro.txt");
    // Created read-only, the new file still takes writes through its handle.
    HANDLE file = Open(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(3u, written);
    EXPECT_TRUE(CloseHandle(file));
    // After the handle closes, read-only shows in the POSIX mode as all three write bits cleared.
    EXPECT_EQ(0u, ModeOf(path) & 0222);
    // The ARCHIVE flag passed at creation is not reported back: the result is exactly READONLY.
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(path.c_str()));

    // The same for root, which POSIX would let through.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_WRITE, CREATE_ALWAYS));
    // CREATE_ALWAYS is refused even for read access only, because it would truncate the file.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_READ, CREATE_ALWAYS));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_WRITE, OPEN_EXISTING));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_WRITE, CREATE_NEW));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    // The refused calls left the file whole: still the three bytes written above.
    EXPECT_EQ(3u, ReadWholeFile(path).size());
    HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    CloseHandle(reader);

    // Clearing the attribute gives the owner write access back.
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    // Only the owner's write bit is checked here. Group and other bits are not asserted.
    EXPECT_EQ(0200u, ModeOf(path) & 0200);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(path.c_str()));
    // With HIDDEN alongside READONLY, the write bits are still all cleared.
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(0u, ModeOf(path) & 0222);
    // Zero is accepted as an attribute value and clears read-only. This lets the delete on the
    // next line succeed.
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), 0));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(FileExists(path));
    // Once the path is gone, SetFileAttributesA fails.
    EXPECT_FALSE(SetFileAttributesA(path.c_str(), 0));
}

TEST(PortFiles, CreateAlwaysReplacesAndOpenExistingNeedsTheFile)
{
    TempDir dir;
    std::string path = dir.file("f.txt");
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_READ, OPEN_EXISTING));
    ASSERT_TRUE(WriteWholeFile(path, std::vector<unsigned char>(100, 'x')));
    // CREATE_NEW refuses a path that already exists, whatever its contents.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_WRITE, CREATE_NEW));
    // CREATE_ALWAYS truncates the 100-byte file, and the three bytes written leave it at size 3.
    // The READONLY attribute applies to the replacing file once it is closed.
    HANDLE file = Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // A null count pointer is accepted.
    EXPECT_TRUE(WriteFile(file, "new", 3, nullptr, nullptr));
    CloseHandle(file);
    EXPECT_EQ(3u, ReadWholeFile(path).size());
    EXPECT_EQ(0u, ModeOf(path) & 0222); // the replaced file took the attribute
}

TEST(PortFiles, PositionsReadsAndUnseekableHandles)
{
    TempDir dir;
    std::string path = dir.file("n.bin");
    ASSERT_TRUE(WriteWholeFile(path, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // Each call returns the new low position: 3, then 3 + 2 = 5, then 10 - 1 = 9.
    EXPECT_EQ(3u, SetFilePointer(file, 3, nullptr, FILE_BEGIN));
    EXPECT_EQ(5u, SetFilePointer(file, 2, nullptr, FILE_CURRENT));
    EXPECT_EQ(9u, SetFilePointer(file, -1, nullptr, FILE_END));
    char buffer[8] = {};
    DWORD got = 99;
    // A 5-byte read at position 9 of a 10-byte file succeeds with only 1 byte.
    EXPECT_TRUE(ReadFile(file, buffer, 5, &got, nullptr));
    EXPECT_EQ(1u, got);
    EXPECT_EQ('9', buffer[0]);
    EXPECT_TRUE(ReadFile(file, buffer, 5, &got, nullptr)); // at the end: success, nothing
    EXPECT_EQ(0u, got);
    // 10 - 20 would be -10, so the move fails with INVALID_SET_FILE_POINTER.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -20, nullptr, FILE_CURRENT));
    EXPECT_EQ(10u, SetFilePointer(file, 0, nullptr, FILE_CURRENT)); // left where it was
    // Without a high part, positions stay below 4 GiB - 1.
    EXPECT_EQ(0x7FFFFFFFu, SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_BEGIN));
    // 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE. One more would be 0xFFFFFFFF, which is the
    // INVALID_SET_FILE_POINTER value itself, so that move is refused.
    EXPECT_EQ(0xFFFFFFFEu, SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_CURRENT));
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, 1, nullptr, FILE_CURRENT));
    LONG high = 0;
    // Given a high part, the same position is reported split: low 0xFFFFFFFE, high 0.
    EXPECT_EQ(0xFFFFFFFEu, SetFilePointer(file, 0, &high, FILE_CURRENT));
    EXPECT_EQ(0, high);
    high = 1;
    // High 1 with low 4 is offset 2^32 + 4. The low part is returned and the high part comes back
    // as 1.
    EXPECT_EQ(4u, SetFilePointer(file, 4, &high, FILE_BEGIN));
    EXPECT_EQ(1, high);
    EXPECT_TRUE(CloseHandle(file));
    // Both null and INVALID_HANDLE_VALUE count as no handle, so each is refused by the calls
    // below.
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &got, nullptr));
    EXPECT_FALSE(WriteFile(nullptr, buffer, 1, &got, nullptr));

    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // O_RDWR keeps this open from blocking. Because a writer exists, the port's read-only open
    // below does not block either.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    HANDLE pipe = Open(fifo, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
    // A FIFO cannot seek, so even asking for the current position fails.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(pipe, 0, nullptr, FILE_CURRENT));
    ASSERT_EQ(4, write(writer, "pipe", 4));
    EXPECT_TRUE(ReadFile(pipe, buffer, 4, &got, nullptr));
    EXPECT_EQ("pipe", std::string(buffer, got));
    CloseHandle(pipe);
    close(writer);
}

TEST(PortFiles, FileTimesBecomeAccessAndModificationTimes)
{
    TempDir dir;
    std::string path = dir.file("t.txt");
    HANDLE file = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // 1,000,000,000.5 s and 2,000,000,000 s after 1970; creation is dropped.
    uint64_t writeTicks = 126444736000000000ULL + 5000000, accessTicks = 136444736000000000ULL;
    // FILETIME splits the 64-bit count of 100 ns ticks since 1601 into low and high DWORDs.
    // 126444736000000000 minus the 1970 offset 116444736000000000 is 10^16 ticks, which is 10^9 s,
    // and 5,000,000 ticks add 0.5 s.
    FILETIME write = {(DWORD)writeTicks, (DWORD)(writeTicks >> 32)};
    FILETIME access = {(DWORD)accessTicks, (DWORD)(accessTicks >> 32)};
    FILETIME creation = {0, 0};
    EXPECT_TRUE(SetFileTime(file, &creation, &access, &write));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec);
    // 5,000,000 ticks of 100 ns each make 500,000,000 ns.
    EXPECT_EQ(500000000, st.st_mtim.tv_nsec);
    EXPECT_EQ(2000000000, st.st_atim.tv_sec);

    // A null time leaves that time alone.
    uint64_t laterTicks = 116444736000000000ULL + 1500000000ULL * 10000000;
    FILETIME later = {(DWORD)laterTicks, (DWORD)(laterTicks >> 32)};
    // 1,500,000,000 s after 1970, given for the write time only.
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(1500000000, st.st_mtim.tv_sec);
    EXPECT_EQ(2000000000, st.st_atim.tv_sec);

    // So does a zero time, as on Windows.
    EXPECT_TRUE(SetFileTime(file, &creation, &creation, &creation));
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(1500000000, st.st_mtim.tv_sec);
    EXPECT_EQ(2000000000, st.st_atim.tv_sec);
    CloseHandle(file);
    // SetFileTime fails when given INVALID_HANDLE_VALUE.
    EXPECT_FALSE(SetFileTime(INVALID_HANDLE_VALUE, nullptr, &access, &write));
}

TEST(PortFiles, DirectoriesAndTheCurrentDirectory)
{
    TempDir dir;
    std::string sub = dir.file("sub");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(sub.c_str()));
    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    // A second create of an existing directory fails. So does a create under a parent that does
    // not exist, because no parents are made.
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(dir.file("no/such").c_str(), nullptr));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(sub.c_str()));
    // A directory cannot be opened as a file by CreateFileA, nor removed by DeleteFileA.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(sub, GENERIC_READ, OPEN_EXISTING));
    EXPECT_FALSE(DeleteFileA(sub.c_str()));

    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    // Both queries run, and the old directory is restored, before any assertion. A failing ASSERT
    // returns early, so this order keeps it from leaving the process in sub.
    ASSERT_EQ(0, chdir(sub.c_str()));
    char buffer[4096];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    char small[4] = {'x', 'x', 'x', 'x'};
    // A 4-byte buffer is too small, so the call returns the size it needs.
    DWORD needed = GetCurrentDirectoryA(sizeof small, small);
    ASSERT_EQ(0, chdir(saved));
    // On success the return is the length without the NUL.
    ASSERT_EQ(sub.size(), length);
    EXPECT_EQ(sub, buffer);
    EXPECT_EQ(sub.size() + 1, needed); // the size to ask for, NUL included
}

} // namespace
