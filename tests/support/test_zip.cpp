/*
 * Writes zip archives for tests through minizip. WriteTestZip creates the file, WriteEntry adds
 * each entry in order, and zipClose finishes the archive; BuildTestZip does this inside a TempDir
 * and returns the file's bytes. Plain entries are compressed by minizip itself. Entries with a
 * password are deflated and encrypted here, then written raw, with their true size and CRC given
 * when the entry is closed. ExtendedTimestampBlock makes bytes for an entry's localExtra or
 * centralExtra.
 */
#include "tests/support/test_zip.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <zip.h>
#include <zlib.h>

#include "tests/support/temp_dir.h"
#include "zip/zip_crypt.h"

namespace {

// minizip's own encrypting writer hands crypt.h zlib's CRC table with the
// wrong entry width on 64-bit Debian and writes archives nobody can read;
// encrypted entries are therefore written raw, encrypted here with the
// reader's table of the width crypt.h expects.

std::string Deflate(const std::string &data)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // -MAX_WBITS selects raw deflate with no zlib header or trailer, which is how a zip entry
    // stores its data; deflateBound makes the buffer big enough for one Z_FINISH call.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, (uLong)data.size()), '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    // Shrinks the buffer from the bound to the bytes deflate actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The 12-byte encryption header (its last byte the CRC's high byte) and the
// compressed data, encrypted with `password`.
std::string Encrypt(const std::string &compressed, const std::string &password, uint32_t crc)
{
    const ZipCrcEntry *table = ZipCryptTable();
    unsigned long keys[3] = {305419896UL, 591751049UL, 878082192UL};
    init_keys(password.c_str(), keys, table);
    std::string plain;
    for (int i = 0; i < 11; i++)
        plain += (char)(i * 37 + 11);
    // A reader decrypts the header and compares this byte with the CRC's high byte to check the
    // password.
    plain += (char)(crc >> 24);
    plain += compressed;
    std::string out(plain.size(), '\0');
    // zencode updates the keys with each plain byte, so the bytes must be encoded in order, header
    // first.
    for (size_t i = 0; i < plain.size(); i++) {
        int t;
        out[i] = (char)zencode(keys, table, (unsigned char)plain[i], t);
    }
    return out;
}

bool WriteEntry(zipFile zip, const TestZipEntry &entry)
{
    zip_fileinfo info;
    memset(&info, 0, sizeof info);
    info.dosDate = entry.dosDateTime;
    info.external_fa = entry.externalAttributes;
    const void *local = entry.localExtra.empty() ? NULL : entry.localExtra.data();
    const void *central = entry.centralExtra.empty() ? NULL : entry.centralExtra.data();
    bool encrypted = !entry.password.empty();
    int level = entry.method == 0 ? 0 : Z_DEFAULT_COMPRESSION;
    // raw=1 with a NULL password: minizip writes the bytes untouched and adds no encryption of its
    // own, while the last argument sets the entry's encrypted flag.
    if (zipOpenNewFileInZip4(zip, entry.name.c_str(), &info, local, (uInt)entry.localExtra.size(),
                             central, (uInt)entry.centralExtra.size(), NULL, entry.method, level,
                             encrypted ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                             NULL, 0, entry.versionMadeBy, encrypted ? 1 : 0) != ZIP_OK)
        return false;
    if (!encrypted) {
        if (!entry.data.empty() &&
            zipWriteInFileInZip(zip, entry.data.data(), (unsigned)entry.data.size()) != ZIP_OK)
            return false;
        return zipCloseFileInZip(zip) == ZIP_OK;
    }
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)entry.data.data(), (uInt)entry.data.size());
    std::string raw = Encrypt(entry.method == 0 ? entry.data : Deflate(entry.data), entry.password, crc);
    if (zipWriteInFileInZip(zip, raw.data(), (unsigned)raw.size()) != ZIP_OK)
        return false;
    // Given raw bytes, minizip cannot work out the uncompressed size or CRC, so both are passed
    // in.
    return zipCloseFileInZipRaw(zip, (uLong)entry.data.size(), crc) == ZIP_OK;
}

} // namespace

bool WriteTestZip(const std::string &path, const std::vector<TestZipEntry> &entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const TestZipEntry &entry : entries)
        ok = ok && WriteEntry(zip, entry);
    return zipClose(zip, NULL) == ZIP_OK && ok;
}

std::vector<unsigned char> BuildTestZip(const std::vector<TestZipEntry> &entries)
{
    TempDir dir;
    std::string path = dir.file("built.zip");
    if (!WriteTestZip(path, entries))
        return std::vector<unsigned char>();
    return ReadWholeFile(path);
}

std::string ExtendedTimestampBlock(uint8_t flags, const std::vector<int32_t> &times)
{
    std::string block = "UT";
    // The size counts the flags byte plus 4 bytes per time. For example, one time gives 5, so the
    // block is 9 bytes: "UT", the size in 2 bytes, then the 5.
    size_t size = 1 + 4 * times.size();
    block += (char)(size & 0xFF);
    block += (char)(size >> 8);
    block += (char)flags;
    for (int32_t t : times) {
        // Each time is written little-endian as its two's-complement bits, so times before 1970
        // keep their sign.
        uint32_t u = (uint32_t)t;
        for (int i = 0; i < 4; i++)
            block += (char)(u >> (8 * i));
    }
    return block;
}

