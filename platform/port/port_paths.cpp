// Where the port finds the files installed beside the program.
#include "platform/error_image.h"

#include <limits.h>
#include <unistd.h>

#include <string>

// The data folder as seen from the program's folder, as the build installs them.
#ifndef FOLIOSCOPE_DATA_FROM_BIN
#define FOLIOSCOPE_DATA_FROM_BIN "../share/folioscope"
#endif

const char *ErrorImagePath(void)
{
#ifdef FOLIOSCOPE_ERROR_IMAGE
    return FOLIOSCOPE_ERROR_IMAGE;
#else
    // The program's own file, links resolved: a link to an installed program
    // finds the data of its install.
    static const std::string path = [] {
        char program[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        if (length <= 0)
            return std::string();
        const std::string folder(program, (size_t)length);
        return folder.substr(0, folder.rfind('/')) + "/" FOLIOSCOPE_DATA_FROM_BIN "/folioscope_er.jpg";
    }();
    return path.empty() ? nullptr : path.c_str();
#endif
}
