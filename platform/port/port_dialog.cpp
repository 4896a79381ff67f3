// Message boxes on Linux: there is no desktop to show one on and nobody to
// dismiss it, so the text goes to standard error and the call returns at once.
#include "platform/port/port_win32.h"

#include <stdio.h>

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    (void)owner;
    (void)caption;
    (void)type;
    fputs(text ? text : "", stderr);
    fputc('\n', stderr);
    fflush(stderr);
    return 1; // IDOK, the only button of the boxes folioscope shows
}
