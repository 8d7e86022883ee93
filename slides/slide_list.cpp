// The slide file: lines into a circular list of entries, and what a "/" suffix asks for.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "shell/shell.h"
#include "slides/slides.h"

namespace vimora {

namespace {

// Each read takes at most 259 characters of a line; the rest is read as the next line.
const int kLineBuffer = 260;

// Appends entry at the tail of the list whose head is *head.
VOID AppendEntry(SlideEntry **head, SlideEntry *entry) {
  if (*head == NULL) {
    entry->prev = entry->next = entry;
    *head = entry;
    return;
  }
  SlideEntry *tail = (*head)->prev;
  entry->next = *head;
  entry->prev = tail;
  tail->next = entry;
  (*head)->prev = entry;
}

}  // namespace

SlideEntry *ReadSlideList(FILE *stream) {
  SlideEntry *head = NULL;
  char line[kLineBuffer];
  while (fgets(line, sizeof line, stream) != NULL) {
    if (line[0] == ';') continue;
    // Files are read as they are stored: a CR LF line end loses both characters.
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (TrimBlanks(line) == NULL) continue;
    SlideEntry *entry = (SlideEntry *)calloc(1, sizeof(SlideEntry));
    PSZ text = entry != NULL ? strdup(line) : NULL;
    if (text == NULL) {
      // A show of part of the file would silently skip slides: keep nothing.
      free(entry);
      FreeSlideList(head);
      errno = ENOMEM;
      return NULL;
    }
    entry->text = text;
    AppendEntry(&head, entry);
  }
  return head;
}

VOID FreeSlideList(SlideEntry *head) {
  if (head == NULL) return;
  while (head->next != head) {
    SlideEntry *entry = head->next;
    head->next = entry->next;
    free(entry->text);
    free(entry);
  }
  free(head->text);
  free(head);
}

ULONG SlideDisplayTime(PCSZ afterSlash) {
  if (afterSlash[0] == 'I' || afterSlash[0] == 'i') return SEM_INDEFINITE_WAIT;
  // The atoi reading, but saturating: a number of seconds past 32 bits must not wrap into a
  // short time (or a negative one).
  const char *text = afterSlash;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long seconds = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (seconds <= INT_MAX) seconds = seconds * 10 + (*text - '0');
  // A negative time would be an unsigned wait of weeks: it waits for the user instead.
  if (negative && seconds != 0) return SEM_INDEFINITE_WAIT;
  long long milliseconds = seconds * 1000;
  if (milliseconds > INT_MAX) milliseconds = INT_MAX;
  return (ULONG)milliseconds;
}

}  // namespace vimora
