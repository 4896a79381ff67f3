// The platform seam. Code above it calls the Win32 subset below by its own
// names: on Windows that is the system itself, on Linux our port layer.
#ifndef FOLIOSCOPE_PLATFORM_WIN32_H
#define FOLIOSCOPE_PLATFORM_WIN32_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/port/port_win32.h"
#endif

#endif
