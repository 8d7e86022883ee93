// Arbitrary slide files: reading, walking the list both ways and reading every display time
// may never crash, overrun or leak.
#include <stdio.h>
#include <string.h>

#include <cstddef>
#include <cstdint>

#include "slides/slides.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (stream == nullptr) return 0;
  vimora::SlideEntry *head = vimora::ReadSlideList(stream);
  fclose(stream);
  if (head == nullptr) return 0;
  volatile ULONG total = 0;
  const vimora::SlideEntry *entry = head;
  do {
    if (entry->next->prev != entry || entry->prev->next != entry) __builtin_trap();
    const char *slash = strrchr(entry->text, '/');
    if (slash != nullptr) total = total + vimora::SlideDisplayTime(slash + 1);
    entry = entry->next;
  } while (entry != head);
  do entry = entry->prev; while (entry != head);
  vimora::FreeSlideList(head);
  return 0;
}
