#include "image/jpeg_guard.h"

#include <stdint.h>

void JpegErrorExit(j_common_ptr cinfo)
{
    // Decoding problems are silent: the message is formed and dropped.
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    JpegAbandon(cinfo);
}

void JpegAbandon(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErrorTrap *>(cinfo->err)->recovery, 1);
}

// Warnings (corrupt data, a file that ends early) show nothing either.
static void DropMessage(j_common_ptr) {}

// The library calls its progress monitor before it reads on in the input,
// and a multi-scan file is read whole while decompression starts. A file of
// thousands of tiny scans would cost CPU out of all proportion to its size.
static void LimitScans(j_common_ptr cinfo)
{
    const Budgets *budgets = reinterpret_cast<JpegErrorTrap *>(cinfo->err)->budgets;
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number >
            static_cast<int>(budgets->decodeScans))
        JpegAbandon(cinfo);
}

jpeg_error_mgr *JpegTrapErrors(JpegErrorTrap *trap)
{
    jpeg_error_mgr *errors = jpeg_std_error(&trap->pub);
    trap->pub.error_exit = JpegErrorExit;
    trap->pub.output_message = DropMessage;
    return errors;
}

void JpegTrapLimits(JpegErrorTrap *trap, j_decompress_ptr cinfo, const Budgets *budgets)
{
    trap->budgets = budgets;
    // With no backing store, the library fails cleanly when the arrays it
    // keeps for a whole image (coefficients of a multi-scan file) would take
    // it past this; its row buffers, which grow with the width only, are
    // not held to it.
    cinfo->mem->max_memory_to_use = static_cast<long>(budgets->decodeMemory);
    trap->progress.progress_monitor = LimitScans;
    cinfo->progress = &trap->progress;
}

static boolean FillCounted(j_decompress_ptr cinfo)
{
    JpegErrorTrap *trap = reinterpret_cast<JpegErrorTrap *>(cinfo->err);
    const boolean filled = trap->fill(cinfo);
    trap->handed += cinfo->src->bytes_in_buffer;
    if (trap->handed > trap->budgets->decodeJpegBytes)
        JpegAbandon(reinterpret_cast<j_common_ptr>(cinfo));
    return filled;
}

void JpegTrapInput(j_decompress_ptr cinfo)
{
    JpegErrorTrap *trap = reinterpret_cast<JpegErrorTrap *>(cinfo->err);
    trap->fill = cinfo->src->fill_input_buffer;
    trap->handed = 0;
    cinfo->src->fill_input_buffer = FillCounted;
}

// The library checks its whole-image arrays against max_memory_to_use, but
// sums their sizes in size_t: on a 32-bit build a forged frame can wrap that
// sum to a small number and have the library try to allocate gigabytes. The
// same sum in 64 bits, as the library lays out its arrays (whole MCUs of
// blocks per component).
int JpegCoefficientsFit(j_decompress_ptr cinfo, const Budgets *budgets)
{
    if (!jpeg_has_multiple_scans(cinfo))
        return 1;
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo->num_components; c++) {
        const jpeg_component_info &component = cinfo->comp_info[c];
        const uint64_t h = static_cast<uint64_t>(component.h_samp_factor);
        const uint64_t v = static_cast<uint64_t>(component.v_samp_factor);
        const uint64_t across = (component.width_in_blocks + h - 1) / h * h;
        const uint64_t down = (component.height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes <= budgets->decodeMemory;
}
