/* The platform's runtime library beside the standard C library: threads with a stack size,
   ASCII case helpers, number formatting, and file opening through host paths.
   open, close and fopen live in namespace hostrt so that the C library's own functions stay
   untouched for every other library in the process; the program brings them in with
   `using hostrt::open;` and so on. malloc, calloc, realloc and free are there for the same
   reason. */
#ifndef HOST_RUNTIME_H
#define HOST_RUNTIME_H

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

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

/* What the host offers a library that reads pictures into the heap (the program registers them
   with the image codec at start, see gbm_set_services):
   vimora_heap_fill reads up to bytes of the regular file fd from offset into dst, as pread
   would, when [dst, dst + bytes) lies inside one large block not yet shared: the kernel copies
   into the block's memory files (each on a thread of its own), so the block's pages are not
   faulted in one by one on the way. The count read (short only at the end of the file); -2 when
   the range or the file is not one this can fill, and nothing was read.
   vimora_heap_write copies [src, src + bytes) to dst, as memcpy would, on the same terms (src
   must not overlap the block); the count written, or -2 and nothing written.
   vimora_heap_pieces gives the memory files under [dst, dst + bytes) of such a block, in order:
   piece i is lengths[i] bytes of file fds[i] (the heap keeps the descriptor) from offsets[i].
   The count of pieces; 0 when the range is not in one such block or needs more than max.
   vimora_trace appends the line "kind details" to the event trace (VIMORA_TRACE=FILE). */
extern "C" {
ssize_t vimora_heap_fill(int fd, uint64_t offset, void *dst, size_t bytes);
ssize_t vimora_heap_write(void *dst, const void *src, size_t bytes);
size_t vimora_heap_pieces(void *dst, size_t bytes, int *fds, uint64_t *offsets, uint64_t *lengths, size_t max);
void vimora_trace(const char *kind, const char *details);
}

#endif
