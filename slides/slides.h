/* The slide show: the slide file reader and its circular list, and the slide-show worker with
   the menu changes that mark a running show. */
#ifndef VIMORA_SLIDES_H
#define VIMORA_SLIDES_H

#include <stdio.h>

#include "host.h"

namespace vimora {

// ---- slide_list.cpp ----------------------------------------------------------------------

// One entry of a slide file: a node of the circular, doubly linked slide list.
struct SlideEntry {
  SlideEntry *prev;  // the head's prev is the tail
  SlideEntry *next;  // the tail's next is the head
  PSZ text;          // the trimmed line, owned by the entry
};

// Reads a slide file to its end: one entry per kept line, in file order. Returns the head, or
// null when the file holds no entry, and also when memory runs out (errno is then ENOMEM and
// nothing read is kept). Does not close the stream.
SlideEntry *ReadSlideList(FILE *stream);

// Releases every entry and its text. A null head does nothing.
VOID FreeSlideList(SlideEntry *head);

// The display time, in milliseconds, that the text after a slide's or an option line's "/"
// asks for: SEM_INDEFINITE_WAIT (wait for the user) for "I" or "i" and for negative numbers,
// else the number of seconds times 1000, at most the largest signed 32-bit value.
ULONG SlideDisplayTime(PCSZ afterSlash);

// ---- slide_show.cpp ----------------------------------------------------------------------

// Posted by the worker to the client window: set the Pause mark from slidePaused.
#define WM_SLIDEMARKS (WM_USER + 62)

// The worker's thread function; reads the slide file named in slideFileName. Its argument is
// unused.
VOID SlideShowThread(PVOID unused);

// Sets the menu items for a running show (running TRUE: Load and slide file disabled, the five
// slide commands enabled) or for no show (the reverse). Returns the menu bar.
HWND SetSlideMenus(HWND hwndFrame, BOOL running);

// Puts name into slideFileName; a name too long for it is refused with a message (FALSE).
BOOL SetSlideFileName(PCSZ name);

// Starts the worker for the show in slideFileName (called on the main thread, which has set
// slideStop and the semaphores). The menus are set for a running show before the worker
// starts, so a second show cannot start meanwhile. Reports message 30 when the thread cannot
// be started.
VOID StartSlideShowThread(VOID);

}  // namespace vimora

#endif
