// The command's desktop forms, which the Linux front end hands over whole:
//
//   folioscope -s SIZE INPUT OUTPUT          the freedesktop thumbnailer's call
//   folioscope thumbnail --smooth ARCHIVE OUTPUT.png [--size WxH]
//   folioscope cache [--size FLAVOR] [--jobs N] PATH...
#ifndef FOLIOSCOPE_DESKTOP_DESKTOP_COMMAND_H
#define FOLIOSCOPE_DESKTOP_DESKTOP_COMMAND_H

// 1 when the arguments are one of the forms above.
int IsDesktopCommand(int argc, char **argv);

// Runs it; the exit status (0 written, 1 no thumbnail, 2 wrong usage).
int RunDesktopCommand(int argc, char **argv);

#endif
