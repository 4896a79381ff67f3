// Message boxes on Linux: there is no desktop to show one on and nobody to
// dismiss it, so the text goes to standard error and the call returns at once.
// Control characters other than the line ends of the text (an archive's name
// may hold any) are written as \xHH, so they never reach the terminal.
#include "platform/port/port_win32.h"

#include <stdio.h>

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    (void)owner;
    (void)caption;
    (void)type;
    for (const unsigned char *at = (const unsigned char *)(text ? text : ""); *at; at++) {
        if ((*at < 0x20 && *at != '\n') || *at == 0x7F)
            fprintf(stderr, "\\x%02x", *at);
        else
            fputc(*at, stderr);
    }
    fputc('\n', stderr);
    fflush(stderr);
    return 1; // IDOK, the only button of the boxes folioscope shows
}
