/*
 * Builds 7z and tar archives in memory with libarchive's writer, for tests that read archives. The
 * TestArchiveEntry factories make directory and link entries from a name. BuildTest7z and
 * BuildTestTar each create a writer, set its format and block options, and pass it to
 * WriteEntries. WriteEntries opens the writer onto the Append callback, writes a header for each
 * entry and data for regular files with content, then closes and frees the writer.
 */
#include "tests/support/test_libarchive.h"

#include <archive.h>
#include <archive_entry.h>

TestArchiveEntry TestArchiveEntry::Directory(std::string entryName)
{
    TestArchiveEntry entry(std::move(entryName));
    entry.type = TestEntryType::Directory;
    return entry;
}

// The target is kept as given; Symlink stores it as the link text and Hardlink as the path the
// entry links to.
TestArchiveEntry TestArchiveEntry::Symlink(std::string entryName, std::string linkTarget)
{
    TestArchiveEntry entry(std::move(entryName));
    entry.type = TestEntryType::Symlink;
    entry.target = std::move(linkTarget);
    return entry;
}

TestArchiveEntry TestArchiveEntry::Hardlink(std::string entryName, std::string linkTarget)
{
    TestArchiveEntry entry(std::move(entryName));
    entry.type = TestEntryType::Hardlink;
    entry.target = std::move(linkTarget);
    return entry;
}

namespace {

// Write callback: appends each block libarchive emits to the vector passed as context, and returns
// the full length so the writer sees nothing lost.
la_ssize_t Append(struct archive *, void *context, const void *buffer, size_t length)
{
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    out->insert(out->end(), bytes, bytes + length);
    return static_cast<la_ssize_t>(length);
}

bool WriteEntries(struct archive *writer, const std::vector<TestArchiveEntry> &entries,
                  std::vector<unsigned char> *out)
{
    // The output vector becomes the callback context; no open or close callbacks are given, since
    // the vector needs no setup or flush.
    if (archive_write_open(writer, out, nullptr, Append, nullptr) != ARCHIVE_OK)
        return false;
    bool ok = true;
    for (const TestArchiveEntry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_mtime(entry, 1083846896, 0);  // 2004-05-06 12:34:56
        switch (e.type) {
        case TestEntryType::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
            break;
        case TestEntryType::Directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case TestEntryType::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.target.c_str());
            break;
        // A hard link is written as a regular file whose header names its target; no size is set,
        // and no data follows because only File entries write data.
        case TestEntryType::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink(entry, e.target.c_str());
            break;
        }
        // Each entry's result replaces ok. The loop stops at the first failure, after freeing that
        // entry.
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && e.type == TestEntryType::File && !e.data.empty())
            ok = archive_write_data(writer, e.data.data(), e.data.size()) ==
                 static_cast<la_ssize_t>(e.data.size());
        archive_entry_free(entry);
        if (!ok)
            break;
    }
    // The close call is evaluated before ok, so it runs even after a failed entry; it flushes what
    // the format still holds, and its failure also makes the result false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

}  // namespace

std::vector<unsigned char> BuildTest7z(const std::vector<TestArchiveEntry> &entries, Test7zPacking packing)
{
    struct archive *writer = archive_write_new();
    archive_write_set_format_7zip(writer);
    // Solid uses LZMA1 and SolidDeflate uses deflate; any other packing stores entries
    // uncompressed.
    const char *compression = packing == Test7zPacking::Solid          ? "lzma1"
                              : packing == Test7zPacking::SolidDeflate ? "deflate"
                                                                       : "store";
    // Unpadded: the archive ends where its header does, as 7-Zip writes it.
    archive_write_set_bytes_in_last_block(writer, 1);
    std::vector<unsigned char> out;
    // The compression option is set before WriteEntries opens the writer. When it is refused,
    // nothing is written and an empty vector comes back.
    if (archive_write_set_format_option(writer, "7zip", "compression", compression) != ARCHIVE_OK ||
        !WriteEntries(writer, entries, &out))
        return {};
    return out;
}

std::vector<unsigned char> BuildTestTar(const std::vector<TestArchiveEntry> &entries, TestTarFormat format)
{
    struct archive *writer = archive_write_new();
    switch (format) {
    case TestTarFormat::Ustar:
        archive_write_set_format_ustar(writer);
        break;
    case TestTarFormat::Gnu:
        archive_write_set_format_gnutar(writer);
        break;
    case TestTarFormat::Pax:
        archive_write_set_format_pax_restricted(writer);
        break;
    case TestTarFormat::V7:
        archive_write_set_format_v7tar(writer);
        break;
    }
    // Tar's usual 10 KiB records pad a small archive out; blocks of 512 keep
    // it small and its end where its last entry ends.
    archive_write_set_bytes_per_block(writer, 512);
    std::vector<unsigned char> out;
    // An empty vector means that opening, writing any entry or closing failed.
    if (!WriteEntries(writer, entries, &out))
        return {};
    return out;
}
