// An entry's data. minizip checks the local header against the central
// record and tells where the data starts; the raw bytes are then read from
// the source here, in large blocks and straight into the buffer that needs
// them, decrypted with minizip's traditional PKWARE code when the entry is
// encrypted and inflated with zlib when deflated. The CRC-32 is taken once,
// of the bytes delivered.
#include "zip/zip_private.h"

#include <stdlib.h>
#include <string.h>

#include "zip/zip_crypt.h"

namespace {
struct CryptTableHolder {
    ZipCrcEntry entries[256];
    CryptTableHolder()
    {
        const z_crc_t *zlibTable = get_crc_table();
        for (int i = 0; i < 256; i++)
            entries[i] = (ZipCrcEntry)zlibTable[i];
    }
};
} // namespace

const ZipCrcEntry *ZipCryptTable(void)
{
    static const CryptTableHolder table;
    return table.entries;
}

static void Decrypt(ZipEntryData *data, uint8_t *bytes, size_t count)
{
    const ZipCrcEntry *table = ZipCryptTable();
    for (size_t i = 0; i < count; i++) {
        int c = bytes[i];
        zdecode(data->keys, table, c);
        bytes[i] = (uint8_t)c;
    }
}

// Up to `want` raw bytes (never past the entry's compressed size), decrypted;
// the count that arrived.
static uint32_t ReadRaw(ZipEntryData *data, ZipSource *source, uint8_t *out, uint32_t want)
{
    if (want > data->rawLeft)
        want = data->rawLeft;
    if (want == 0)
        return 0;
    uint32_t got = ZipSourceRead(source, data->rawAt, out, want);
    data->rawAt += got;
    data->rawLeft -= got;
    if (data->encrypted)
        Decrypt(data, out, got);
    return got;
}

void ZipEntryDataOpen(ZipEntryData *data, unzFile archive, ZipSource *source, const char *password)
{
    memset(data, 0, sizeof *data);
    data->open = 1;
    unz_file_info64 info;
    int method = 0, level = 0;
    if (unzGetCurrentFileInfo64(archive, &info, NULL, 0, NULL, 0, NULL, 0) != UNZ_OK ||
        info.compressed_size > UINT32_MAX || info.uncompressed_size > UINT32_MAX ||
        (info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
        unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) {
        data->failed = 1;
        return;
    }
    // Raw mode reads nothing of the data; only where it starts is wanted.
    data->rawAt = unzGetCurrentFileZStreamPos64(archive);
    unzCloseCurrentFile(archive);
    data->rawLeft = (uint32_t)info.compressed_size;
    data->method = (int)info.compression_method;
    data->remaining = (uint32_t)info.uncompressed_size;
    data->expectedCrc = (uint32_t)info.crc;
    if (info.flag & 1) {
        // The 12-byte encryption header ends in a check byte: the CRC's
        // high byte, or the DOS time's when the sizes follow the data.
        data->encrypted = 1;
        data->keys[0] = 305419896UL;
        data->keys[1] = 591751049UL;
        data->keys[2] = 878082192UL;
        init_keys(password ? password : "", data->keys, ZipCryptTable());
        uint8_t header[12];
        if (ReadRaw(data, source, header, sizeof header) != sizeof header) {
            data->failed = 1;
            return;
        }
        uint8_t expected = (info.flag & 8) ? (uint8_t)(info.dosDate >> 8) : (uint8_t)(info.crc >> 24);
        if (header[11] != expected)
            data->wrongPassword = 1;
    }
    if (data->method == Z_DEFLATED) {
        data->input = (uint8_t *)malloc(ZIP_INPUT_SIZE);
        if (!data->input || inflateInit2(&data->inflater, -MAX_WBITS) != Z_OK) {
            data->failed = 1;
            return;
        }
        data->inflating = 1;
    }
}

static int ReadDeflated(ZipEntryData *data, ZipSource *source, uint8_t *out, uint32_t want)
{
    z_stream *z = &data->inflater;
    z->next_out = out;
    z->avail_out = want;
    while (z->avail_out > 0 && !data->streamEnded) {
        if (z->avail_in == 0) {
            z->next_in = data->input;
            z->avail_in = ReadRaw(data, source, data->input, ZIP_INPUT_SIZE);
        }
        int status = inflate(z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            data->streamEnded = 1;
        else if (status != Z_OK)
            return ZIP_DATA_ERROR; // damaged, or the compressed data ran out
    }
    return (int)(want - z->avail_out);
}

int ZipEntryDataRead(ZipEntryData *data, ZipSource *source, void *buffer, uint32_t length, int *endOfEntry)
{
    *endOfEntry = 0;
    if (!data->open || data->failed)
        return ZIP_DATA_ERROR;
    if (data->wrongPassword)
        return ZIP_DATA_WRONG_PASSWORD;
    uint32_t want = length < data->remaining ? length : data->remaining;
    if (want == 0)
        return 0;
    int got = data->method == Z_DEFLATED ? ReadDeflated(data, source, (uint8_t *)buffer, want)
                                         : (int)ReadRaw(data, source, (uint8_t *)buffer, want);
    if (got < 0)
        return got;
    data->crc = (uint32_t)crc32(data->crc, (const Bytef *)buffer, (uInt)got);
    data->remaining -= (uint32_t)got;
    *endOfEntry = data->remaining == 0 || data->streamEnded;
    return got;
}

int ZipEntryDataCrcMatches(const ZipEntryData *data)
{
    return data->crc == data->expectedCrc;
}

void ZipEntryDataClose(ZipEntryData *data)
{
    if (!data->open)
        return;
    if (data->inflating)
        inflateEnd(&data->inflater);
    free(data->input);
    memset(data, 0, sizeof *data);
}
