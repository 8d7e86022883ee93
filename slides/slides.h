/* The slide show. */
#ifndef VIMORA_SLIDES_H
#define VIMORA_SLIDES_H

#include "host.h"

namespace vimora {

// The slide-show worker; reads the slide file named in slideFileName. Its argument is unused.
VOID SlideShowThread(PVOID unused);

}  // namespace vimora

#endif
