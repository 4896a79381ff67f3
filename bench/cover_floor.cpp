// The floor under any thumbnail of a CBZ cover, as a whole process: minizip
// reads the cover entry into memory (its own way, inflate and CRC), then
// libjpeg either entropy-decodes it (coef: jpeg_read_coefficients, the least
// a decode that keeps full-resolution samples can do) or decodes it at 1/8
// scale (eighth: the cheapest decode that gives pixels at all). The peer
// bench counts this program's instructions against the command's; `read`
// stops after reading the entry, the floor under extraction alone.
//
//   cover_floor coef|eighth|read ARCHIVE ENTRY
//
// Exit status 0 when the entry was read and decoded.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <jpeglib.h>
#include <unzip.h>

namespace {

struct ErrorTrap {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorTrap *>(cinfo->err)->recovery, 1); }

void DropMessage(j_common_ptr) {}

bool ReadEntry(const char *archivePath, const char *entry, std::vector<unsigned char> *bytes)
{
    unzFile archive = unzOpen64(archivePath);
    if (!archive)
        return false;
    unz_file_info64 info;
    bool ok = unzLocateFile(archive, entry, 1) == UNZ_OK &&
              unzGetCurrentFileInfo64(archive, &info, NULL, 0, NULL, 0, NULL, 0) == UNZ_OK &&
              unzOpenCurrentFile(archive) == UNZ_OK;
    if (ok) {
        bytes->resize(info.uncompressed_size);
        ok = unzReadCurrentFile(archive, bytes->data(), (unsigned)bytes->size()) == (int)bytes->size();
        ok = unzCloseCurrentFile(archive) == UNZ_OK && ok; // checks the CRC
    }
    unzClose(archive);
    return ok;
}

bool Decode(const std::vector<unsigned char> &bytes, bool eighth)
{
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = ErrorExit;
    trap.pub.output_message = DropMessage;
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (!eighth) {
        jpeg_read_coefficients(&cinfo);
    } else {
        cinfo.scale_num = 1;
        cinfo.scale_denom = 8;
        jpeg_start_decompress(&cinfo);
        std::vector<unsigned char> row((size_t)cinfo.output_width * cinfo.output_components);
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[1], "coef") != 0 && strcmp(argv[1], "eighth") != 0 &&
                      strcmp(argv[1], "read") != 0)) {
        fprintf(stderr, "usage: cover_floor coef|eighth|read ARCHIVE ENTRY\n");
        return 2;
    }
    std::vector<unsigned char> bytes;
    if (!ReadEntry(argv[2], argv[3], &bytes)) {
        fprintf(stderr, "cover_floor: cannot read %s from %s\n", argv[3], argv[2]);
        return 1;
    }
    if (strcmp(argv[1], "read") == 0)
        return 0;
    return Decode(bytes, strcmp(argv[1], "eighth") == 0) ? 0 : 1;
}
