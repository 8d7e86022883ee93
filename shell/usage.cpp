// The conventions of a Linux command line: --help, --version and unknown long options, answered
// before the window system starts, so none of them opens a window.
#include <stdio.h>
#include <string.h>

#include "shell/shell.h"

#ifndef VIMORA_VERSION
// Scans the arguments once from left to right, and the first long option found decides the
// outcome. Requested text goes to standard output and a complaint to standard error, and the
// result becomes the exit status in main unless it is -1. Nothing here changes the arguments or
// `viewer`, so when start-up goes on the later parsing sees the command line as it was given. The
// version below is used only when the build defines none; --version then prints "vimora 0".
#define VIMORA_VERSION "0"
#endif

namespace vimora {

namespace {

// The Help dialog keeps its own wording; this text is the command line's, and names every
// option, key and menu item.
const PCSZ usageText =
    "Usage: vimora [FILE] [/OPTION ...]\n"
    "       vimora --help | --version\n"
    "\n"
    "Shows an image file scaled to its window, or runs the slide show of a slide file (.SLD).\n"
    "A file name may carry codec options after a comma: photo.gif,index=2 shows the third frame.\n"
    "Options and the file may come in any order and any case; each option starts with a slash\n"
    "and is separated from the next by a blank. Only its second letter counts: /S, /S= and\n"
    "/SLIDES are the same.\n"
    "\n"
    "Options:\n"
    "  /S            FILE is a slide file: start its slide show\n"
    "  /Z            start maximized\n"
    "  /I            start minimized\n"
    "  /X:n /Y:n     place the frame's lower-left corner n pels from the screen's left and\n"
    "                bottom edges: /X:0 /Y:0 is the bottom-left corner of the screen\n"
    "  /W:n /H:n     the frame's width and height in pels\n"
    "                Values not given are the desktop's default placement. With /I or /Z,\n"
    "                /W and /H are ignored, and /X and /Y place the minimized or maximized\n"
    "                frame.\n"
    "  /E            errors sound the alarm only, no message box\n"
    "  /F            start without frame elements; both mouse buttons bring them back\n"
    "  /K            do not keep a scaled copy: stretch the full image at every paint\n"
    "  /O:options    codec read options for files that name none (default errok)\n"
    "  /P            palette management off\n"
    "  /R            do not keep the image's proportions\n"
    "  --help        print this text and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Menus and keys (F10 or Alt opens the menu bar):\n"
    "  File      Load a bitmap...                          Alt+l\n"
    "            Save a bitmap...                          Alt+s\n"
    "            Save a RLE bitmap...\n"
    "            Load a .SLD file for a slide show...      Alt+a\n"
    "            About Vimora...\n"
    "  Drawing   Keep scaled bitmap in memory              Alt+k\n"
    "            Clear bitmap                              Alt+c\n"
    "            Use palette management                    Alt+m\n"
    "            Maintain bitmap proportions               Alt+b\n"
    "            No frame elements                         Alt+f\n"
    "  Slide     Restart slide show                        Alt+r\n"
    "            Pause slide show                          Alt+p\n"
    "            Terminate slide show                      Space\n"
    "            Go forward     Right arrow, or double-click the right mouse button\n"
    "            Go backward    Left arrow, or double-click the left mouse button\n"
    "  View      Fit to window                             0\n"
    "            Actual size                               1\n"
    "            Zoom in                                   + or =\n"
    "            Zoom out                                  -\n"
    "            Shrink only (the fit never enlarges)      s\n"
    "            Full screen (Esc leaves)                  F11 or f\n"
    "            Animate (animated GIFs play)              a\n"
    "  Exit      Exit Program                              F3 or q\n"
    "            Resume Program\n"
    "  Help                                                F1\n"
    "Alt+F4 closes the window. A file dropped on the window loads as one chosen with Alt+l.\n"
    "\n"
    "Browsing: several file names make a list; one picture makes the list of its folder's\n"
    "pictures (natural order), and a folder given as the file shows its first picture.\n"
    "Right, Page Down or the wheel down show the next picture, Left, Page Up or the wheel up the\n"
    "previous one, Home and End the first and last. While a picture is larger than the window\n"
    "the arrows and a drag with the left button pan it; Ctrl with the wheel zooms about the\n"
    "pointer. During a slide show the arrows and double clicks are the show's.\n";

// The text goes out through fputs, not as a printf format, so a percent sign added to it would
// print as it stands.
VOID PrintUsage(FILE *stream) { fputs(usageText, stream); }

}  // namespace

// Returns 0 when the requested text was written, 1 when writing it failed, 2 for an unknown option
// and -1 to go on. For "vimora photo.gif --version --help", i = 1 is skipped and i = 2 prints the
// version and returns, so --help is not reached.
int AnswerConventionalOptions(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    PCSZ arg = argv[i];
    // A bare "--" is passed over, as are "/S", "-x" and file names. arg[2] is read only after two
    // dashes have matched, so it is at worst the terminator, even for an empty or one-character
    // argument.
    if (strncmp(arg, "--", 2) != 0 || arg[2] == '\0') continue;
    // The match is exact and case-sensitive, unlike the slash options: "--Help" and "--help=1" end
    // up as unknown options.
    if (strcmp(arg, "--help") == 0) {
      PrintUsage(stdout);
      // Standard output is usually buffered, so a full disk or closed pipe may show only at the
      // flush; a script then gets 1 instead of a false success.
      return fflush(stdout) == 0 ? 0 : 1;
    }
    if (strcmp(arg, "--version") == 0) {
      printf("vimora %s\n", VIMORA_VERSION);
      return fflush(stdout) == 0 ? 0 : 1;
    }
    // The offending argument is quoted ahead of the usage, and standard output stays empty for a
    // program reading it.
    fprintf(stderr, "vimora: unknown option '%s'\n\n", arg);
    PrintUsage(stderr);
    return 2;
  }
  // Also the result when there are no arguments, since the loop then does not run. It must stay
  // negative: main exits on a value of 0 or more.
  return -1;
}

}  // namespace vimora
