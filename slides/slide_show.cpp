// The slide-show worker. Slide shows are not part of the program yet: a show started from the
// command line ends at once, showing nothing.
#include "shell/shell.h"
#include "slides/slides.h"

namespace vimora {

VOID SlideShowThread(PVOID unused) {
  (void)unused;
  viewer.slideStop = TRUE;
}

}  // namespace vimora
