// The conventions of a Linux command line: --help, --version and unknown long options, answered
// before the window system starts, so none of them opens a window.
#include <stdio.h>
#include <string.h>

#include "host.h"
#include "resources/resources.h"
#include "shell/shell.h"

#ifndef VIMORA_VERSION
#define VIMORA_VERSION "0"
#endif

namespace vimora {

namespace {

// The options the Help dialog does not list, and the two conventional ones.
const PCSZ moreOptions[] = {
    "Also:",
    "/E [errors sound the alarm only, no message box]",
    "/F [start without frame elements; both mouse buttons bring them back]",
    "/K [do not keep a scaled copy: stretch the full image at every paint]",
    "/O:options [codec read options for files that name none; default errok]",
    "/P [palette management off]",
    "/R [do not keep the image's proportions]",
    "A file name may carry codec options after a comma: photo.gif,index=2",
    "Several file names make the list the arrows step through; one picture lists its folder,",
    "and a folder as the file name shows the folder's first picture.",
    "--help [print this text and exit]",
    "--version [print the version and exit]",
};

const DLGTEMPLATE *HelpDialog(VOID) {
  for (ULONG i = 0; i < ProgramResources.count; ++i) {
    const RESOURCE &r = ProgramResources.resources[i];
    if (r.type == RT_DIALOG && r.id == IDD_HELP && r.cb >= sizeof(DLGTEMPLATE))
      return (const DLGTEMPLATE *)r.data;
  }
  return NULL;
}

// The Help dialog's text and the options it does not list.
VOID PrintUsage(FILE *stream) {
  fputs("Usage: vimora [FILE] [/OPTION ...]\n       vimora --help | --version\n\n", stream);
  // The Help dialog's own lines, so the two never state different facts.
  if (const DLGTEMPLATE *help = HelpDialog())
    for (ULONG i = 0; i < help->count; ++i) {
      const DLGITEMTEMPLATE &item = help->items[i];
      if (item.className && strcmp(item.className, WC_STATIC) == 0 && item.text) fprintf(stream, "%s\n", item.text);
    }
  fputc('\n', stream);
  for (PCSZ line : moreOptions) fprintf(stream, "%s\n", line);
}

}  // namespace

int AnswerConventionalOptions(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    PCSZ arg = argv[i];
    if (strncmp(arg, "--", 2) != 0 || arg[2] == '\0') continue;
    if (strcmp(arg, "--help") == 0) {
      PrintUsage(stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    }
    if (strcmp(arg, "--version") == 0) {
      printf("vimora %s\n", VIMORA_VERSION);
      return fflush(stdout) == 0 ? 0 : 1;
    }
    fprintf(stderr, "vimora: unknown option '%s'\n\n", arg);
    PrintUsage(stderr);
    return 2;
  }
  return -1;
}

}  // namespace vimora
