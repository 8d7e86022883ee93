/* Playing an animated file frame by frame (GIF, WebP, PNG): each frame composited on a canvas
   of the file's size as a browser shows it (frame placement, transparency and blending,
   disposal of the frame before), with its delay and the file's loop count. Holds a canvas or
   two and the handed-out copy: never all frames. */
#ifndef GBM_FRAMES_H
#define GBM_FRAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GbmFrames GbmFrames;

/* Opens the file on fd (read from its start, left open) for playing, its format told by its
   first bytes; NULL when it is no animation (GIF, WebP, or PNG with acTL) of at least two
   frames, or too large (more than 16 million canvas pels). */
GbmFrames *gbm_frames_open(int fd);
void gbm_frames_close(GbmFrames *frames);
int gbm_frames_width(const GbmFrames *frames);
int gbm_frames_height(const GbmFrames *frames);
/* The plays: 0 for ever (also for a file without a loop count), n plays n times. */
int gbm_frames_loops(const GbmFrames *frames);
/* Composes the next frame: *rgba (width * height * 4 bytes, R G B A, rows top-down, alpha 0 or
   255: a partly transparent pel comes composited over white) stays valid until the next call, *delayMs is the file's delay (0 for none). Returns 1
   for a frame, 0 at the end of one play (the next call starts the next play from the first
   frame), -1 on a fault (the frames read until then stay playable). */
int gbm_frames_next(GbmFrames *frames, const uint8_t **rgba, int *delayMs);

#ifdef __cplusplus
}
#endif

#endif
