// Where the image lies that is shown in place of a cover the plugin does not
// decode (a PNG or GIF one).
#ifndef FOLIOSCOPE_PLATFORM_ERROR_IMAGE_H
#define FOLIOSCOPE_PLATFORM_ERROR_IMAGE_H

#ifdef _WIN32
// The fixed path from which every edition of the plugin has read it.
static inline const char *ErrorImagePath(void)
{
    return "c:\\folioscope_er.jpg";
}
#else
// Beside the running program as it is installed: share/folioscope/ of the
// prefix whose bin/ holds it, so that an install copied, staged or moved
// elsewhere keeps finding it (the build tree is laid out the same way). A
// build may fix another path instead (FOLIOSCOPE_ERROR_IMAGE). Null when the
// program's own location cannot be read.
const char *ErrorImagePath(void);
#endif

#endif
