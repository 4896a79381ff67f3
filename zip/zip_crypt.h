// minizip's traditional PKWARE encryption (crypt.h), with the CRC table it
// needs. crypt.h wants zlib's CRC table as an array of its own entry type,
// which is unsigned long in some minizip releases and z_crc_t in others (and
// minizip's own writer hands it the wrong width on 64-bit Debian), so a table
// of that type is built once from zlib's.
#ifndef FOLIOSCOPE_ZIP_ZIP_CRYPT_H
#define FOLIOSCOPE_ZIP_ZIP_CRYPT_H

#include <zlib.h>

// crypt.h is a C header of static functions: quiet what C++ says about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wregister"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <crypt.h>
#pragma GCC diagnostic pop

template <typename T>
struct ZipCrcEntryOf;
template <typename Entry>
struct ZipCrcEntryOf<int (*)(unsigned long *, const Entry *)> {
    typedef Entry Type;
};
typedef ZipCrcEntryOf<decltype(&decrypt_byte)>::Type ZipCrcEntry;

// zlib's CRC-32 table in crypt.h's entry type; built once, safely across threads.
const ZipCrcEntry *ZipCryptTable(void);

#endif
