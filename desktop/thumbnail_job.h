// One thumbnail of an archive written to a file, in each of the command's
// forms:
//
//   the plugin's      folioscope thumbnail ARCHIVE OUTPUT.bmp|.png [--size WxH] [--single]
//   the desktop's     folioscope thumbnail --smooth ARCHIVE OUTPUT.png [--size WxH]
//   the thumbnailer   folioscope -s SIZE ARCHIVE OUTPUT
//
// Inputs that would hang the read (a FIFO, a device) or outputs that would
// destroy the archive are refused before any work; an output is written whole
// or not at all.
#ifndef FOLIOSCOPE_DESKTOP_THUMBNAIL_JOB_H
#define FOLIOSCOPE_DESKTOP_THUMBNAIL_JOB_H

#include <stdint.h>

enum ThumbnailForm {
    kPluginForm,       // the plugin's bitmap, as a BMP or a PNG, written beside OUTPUT and renamed
    kSmoothForm,       // the desktop's picture as a PNG, written beside OUTPUT and renamed
    kThumbnailerForm,  // the desktop's picture as a PNG, written into OUTPUT itself
};

typedef struct ThumbnailJob {
    ThumbnailForm form;
    const char *archive;
    const char *output;
    uint32_t width, height;  // the box
    int single;              // the plugin's form, decoded straight into the box
    int png;                 // the plugin's form as a PNG rather than a BMP
} ThumbnailJob;

// 1 when OUTPUT holds the thumbnail; 0 when there is none, after one line on
// standard error that says why (the plugin's form may have shown the RAR
// library's reports before it, as the plugin does).
int RunThumbnailJob(const ThumbnailJob *job);

#endif
