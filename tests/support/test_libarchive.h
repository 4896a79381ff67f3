// 7z and tar archives made inside a test, through libarchive's writer.
//
//   std::vector<unsigned char> cb7 = BuildTest7z({{"pages/001.jpg", jpeg}}, Test7zPacking::Solid);
//   std::vector<unsigned char> cbt = BuildTestTar({{"001.jpg", jpeg}}, TestTarFormat::Gnu);
#ifndef FOLIOSCOPE_TESTS_SUPPORT_TEST_LIBARCHIVE_H
#define FOLIOSCOPE_TESTS_SUPPORT_TEST_LIBARCHIVE_H

#include <string>
#include <vector>

enum class TestEntryType { File, Directory, Symlink, Hardlink };

struct TestArchiveEntry {
    std::string name;
    std::string data;          // a file's bytes
    TestEntryType type = TestEntryType::File;
    std::string target;        // a link's

    TestArchiveEntry(std::string entryName, std::string bytes = std::string())
        : name(std::move(entryName)), data(std::move(bytes)) {}
    TestArchiveEntry(std::string entryName, const std::vector<unsigned char> &bytes)
        : name(std::move(entryName)), data(bytes.begin(), bytes.end()) {}
    static TestArchiveEntry Directory(std::string entryName);
    static TestArchiveEntry Symlink(std::string entryName, std::string linkTarget);
    static TestArchiveEntry Hardlink(std::string entryName, std::string linkTarget);
};

// libarchive's writer puts every entry of a compressed 7z into one block
// (solid: LZMA, or deflate), and each stored entry into a block of its own.
enum class Test7zPacking { Solid, SolidDeflate, Stored };

// POSIX ustar (names to 255 bytes split at a '/'), GNU (longer names in
// ././@LongLink entries), pax (in extended headers), and the tars before
// POSIX (no magic, names to 99 bytes).
enum class TestTarFormat { Ustar, Gnu, Pax, V7 };

// The archive's bytes; empty when libarchive could not write it.
std::vector<unsigned char> BuildTest7z(const std::vector<TestArchiveEntry> &entries,
                                       Test7zPacking packing = Test7zPacking::Solid);
std::vector<unsigned char> BuildTestTar(const std::vector<TestArchiveEntry> &entries,
                                        TestTarFormat format = TestTarFormat::Ustar);

#endif
