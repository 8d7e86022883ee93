/* The platform's runtime library beside the standard C library: threads with a stack size,
   ASCII case helpers, number formatting, and file opening through host paths.
   open, close and fopen live in namespace hostrt so that the C library's own functions stay
   untouched for every other library in the process; the program brings them in with
   `using hostrt::open;` and so on. malloc, calloc, realloc and free are there for the same
   reason. */
#ifndef HOST_RUNTIME_H
#define HOST_RUNTIME_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

/* Files are always binary on this host. */
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_TEXT
#define O_TEXT 0
#endif
#ifndef S_IREAD
#define S_IREAD S_IRUSR
#endif
#ifndef S_IWRITE
#define S_IWRITE S_IWUSR
#endif

/* Starts start(arg) on a new detached thread; returns its thread id, or -1. stack is ignored
   (the thread gets a stack of its own). The stack is stack_size bytes but never less than
   HOST_MIN_THREAD_STACK: the C library, FreeType and the codecs need more than 32 KiB. */
#define HOST_MIN_THREAD_STACK (1024u * 1024u)
int _beginthread(void (*start)(void *), void *stack, unsigned stack_size, void *arg);

/* Upper-cases ASCII letters in place; other bytes (UTF-8 names) stay. Returns s. */
char *strupr(char *s);
/* Compares ignoring the case of ASCII letters: <0, 0 or >0. */
int stricmp(const char *a, const char *b);
/* Writes value in radix 2..36 into buffer (negative only in radix 10); returns buffer. */
char *_itoa(int value, char *buffer, int radix);

namespace hostrt {

/* Opens a host path (drive letter, '\' or '/', per-drive current directory, case-insensitive
   fallback) as a POSIX descriptor. -1 with errno set on failure. */
int open(const char *path, int flags, int mode = 0);
int close(int fd);
/* Opens a host path as a stream, modes as fopen. */
FILE *fopen(const char *path, const char *mode);

/* The heap. Large blocks (a decoded picture) are pages that GpiCreateBitmap can take over
   copy-on-write instead of copying; free gives them back. free and realloc also take blocks of
   the C library's malloc (strdup, for one). */
void *malloc(size_t bytes);
void *calloc(size_t count, size_t size);
void *realloc(void *block, size_t bytes);
void free(void *block);

}  // namespace hostrt

#endif
