// The command line: the start file, the frame's first place and state, and six settings.
#include <cstdlib>
#include <cstring>

#include "host_runtime.h"
#include "shell/shell.h"

namespace vimora {

namespace {

// The read-options copy that /O made last; replacing it releases it.
char *ownedReadOptions = nullptr;

// The value of /X, /Y, /W, /H and /O starts at the fourth character; a shorter option has an
// empty value.
const char *OptionValue(const char *argument) {
  return std::strlen(argument) >= 3 ? argument + 3 : "";
}

void SetReadOptions(const char *text) {
  char *copy = strdup(text);
  if (!copy) return;
  std::free(ownedReadOptions);
  ownedReadOptions = copy;
  viewer.readOptions = copy;
}

}  // namespace

ULONG ParseCommandLine(int argc, char **argv, PSZ *startFile, StartOptions *start) {
  *startFile = nullptr;
  ULONG flags = 0;
  // Last to first: the leftmost file name and value win; toggles flip once per occurrence.
  for (int i = argc - 1; i >= 1; --i) {
    char *argument = strupr(argv[i]);
    if (!argument) continue;
    if (argument[0] != '/') {
      *startFile = argument;
      continue;
    }
    switch (argument[1]) {
      case 'E': viewer.quietErrors = !viewer.quietErrors; break;
      case 'F': viewer.frameHidden = !viewer.frameHidden; break;
      case 'K': viewer.stretchOnPaint = !viewer.stretchOnPaint; break;
      case 'P': viewer.usePalette = !viewer.usePalette; break;
      case 'R': viewer.keepProportions = !viewer.keepProportions; break;
      case 'I': flags |= START_ICONIZE; break;
      case 'S': flags |= START_SLIDES; break;
      case 'Z': flags |= START_ZOOM; break;
      case 'O': SetReadOptions(OptionValue(argument)); break;
      case 'H': start->cy = DecimalValue(OptionValue(argument)); flags |= START_POSITION; break;
      case 'W': start->cx = DecimalValue(OptionValue(argument)); flags |= START_POSITION; break;
      case 'X': start->x = DecimalValue(OptionValue(argument)); flags |= START_POSITION; break;
      case 'Y': start->y = DecimalValue(OptionValue(argument)); flags |= START_POSITION; break;
      default: break;  // other letters and the bare "/" are ignored
    }
  }
  if (*startFile && !(flags & START_SLIDES)) flags |= START_IMAGE;
  if (!*startFile) flags &= ~ULONG(START_SLIDES);
  return flags;
}

}  // namespace vimora
