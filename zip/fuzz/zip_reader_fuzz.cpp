// Arbitrary bytes as a zip archive in memory: open, list every entry, look
// one up by name and extract each to memory.
#include <stddef.h>
#include <stdint.h>

#include "zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // Odd sizes open with a password, so that decryption runs through.
    ZipReaderHandle handle = ZipReaderOpenMemory(data, (uint32_t)size, (size & 1) ? "pw" : nullptr);
    if (!handle)
        return 0;
    ZipEntryInfo record;
    ZipReaderGetEntry(handle, -1, &record);
    // Stepping is forward only, so listing is quadratic in the entries that
    // are read; a few hundred say all there is to say.
    int32_t count = record.index < 256 ? record.index : 256;
    for (int32_t i = -1; i <= count; i++)
        ZipReaderGetEntry(handle, i, &record);
    ZipReaderFindEntry(handle, "a", 1, nullptr, &record);
    static uint8_t buffer[4096];
    for (int32_t i = 0; i < count; i++) {
        // At most 64 KiB of each entry, so that a bomb does not stall a run.
        for (int pieces = 0; pieces < 16; pieces++) {
            if (ZipReaderExtractToMemory(handle, i, buffer, sizeof buffer) != 0x600)
                break;
        }
    }
    ZipReaderClose(handle);
    return 0;
}
