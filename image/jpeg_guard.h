// libjpeg under the decode budgets, for every decoder of ours: fatal library
// errors become a return to a recovery point, messages are silent, the
// memory manager is held to the memory budget, a file stops after the scan
// budget and after the data budget.
//
//   JpegErrorTrap trap;
//   cinfo.err = JpegTrapErrors(&trap);
//   if (setjmp(trap.recovery)) { ...destroy, release, return null... }
//   jpeg_create_decompress(&cinfo);
//   JpegTrapLimits(&trap, &cinfo, budgets);
//   ...install the data source (jpeg_stdio_src, say)...
//   JpegTrapInput(&cinfo);
//   ...jpeg_read_header...
//   if (!JpegCoefficientsFit(&cinfo, budgets)) JpegAbandon(...);
#ifndef FOLIOSCOPE_IMAGE_JPEG_GUARD_H
#define FOLIOSCOPE_IMAGE_JPEG_GUARD_H

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

#include "platform/budgets.h"

// The library's error manager comes first, so that the pointer the library
// keeps in the decompression object also leads to the recovery point.
struct JpegErrorTrap {
    jpeg_error_mgr pub;
    jmp_buf recovery;
    jpeg_progress_mgr progress;
    const Budgets *budgets;
    boolean (*fill)(j_decompress_ptr);  // the data source's own
    uint64_t handed;                    // bytes it has handed the library
};

// The error manager to put in cinfo.err, before jpeg_create_decompress.
jpeg_error_mgr *JpegTrapErrors(JpegErrorTrap *trap);

// The memory limit and the scan count, right after jpeg_create_decompress.
void JpegTrapLimits(JpegErrorTrap *trap, j_decompress_ptr cinfo, const Budgets *budgets);

// After the data source is installed: every byte it hands the library is
// counted, and the decode is abandoned past budgets->decodeJpegBytes. The
// library's work grows with the entropy-coded data, which neither the
// pixel nor the coefficient budget bounds; what follows the image (the rest
// of a padded cover) is never read, so never counted.
void JpegTrapInput(j_decompress_ptr cinfo);

// The library's error exit: the message is formed and dropped, and the
// decode returns to the recovery point.
void JpegErrorExit(j_common_ptr cinfo);

// Over a budget, or the library made no progress: the same way out as a
// fatal library error, so that everything is released in one place.
[[noreturn]] void JpegAbandon(j_common_ptr cinfo);

// After the header: 0 when a multi-scan image (progressive, or one scan per
// component) would keep more coefficients in memory than the budget allows.
int JpegCoefficientsFit(j_decompress_ptr cinfo, const Budgets *budgets);

#endif
