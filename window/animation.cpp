// Animated GIF, WebP and PNG files play in the window: their frames, composed by the codec's frame player, go
// into a bitmap of the picture's size that the paint shows in place of the still read (frame
// 0), at the file's own delays (below 20 ms counts as 100 ms, as browsers do) and for its loop
// count. A file text with ",index=N" stays the still it asks for. Holds the player's canvas
// and one bitmap, never all frames.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gbm_frames.h"
#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

using hostrt::close;
using hostrt::open;

namespace {

const ULONG TID_ANIMATION = 1;

struct Animation {
  GbmFrames *frames = NULL;
  int fd = -1;
  HBITMAP forImage = NULLHANDLE;  // the shown image it plays for
  HDC hdc = NULLHANDLE;
  HPS hps = NULLHANDLE;
  HBITMAP hbm = NULLHANDLE;
  int plays = 0;
  ULONG delay = 0;  // of the frame shown, for the timer
  ULONG due = 0;    // when the next frame is due (QSV_MS_COUNT): delays add up without drift
  BOOL running = FALSE;  // its timer runs
  std::vector<BYTE> rows;  // the frame shown, as the bitmap holds it
  std::vector<BYTE> line;  // one row of the next frame, to compare
};
Animation animation;

ULONG ShownDelay(int delayMs) { return delayMs < 20 ? 100 : (ULONG)delayMs; }

VOID StopTimer(VOID) {
  if (animation.running) WinStopTimer(viewer.hab, viewer.hwndClient, TID_ANIMATION);
  animation.running = FALSE;
}

ULONG Now(VOID) {
  ULONG ms = 0;
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
  return ms;
}

// resume: a paused or new animation counts its frame's delay from now.
VOID StartTimer(BOOL resume) {
  StopTimer();
  if (!viewer.animate || animation.frames == NULL) return;
  ULONG now = Now();
  animation.due = resume ? now + animation.delay : animation.due + animation.delay;
  LONG wait = (LONG)(animation.due - now);
  if (wait < 1 || wait > (LONG)animation.delay) {
    // Behind by more than a frame (a slow paint, a busy machine): no catching up in a burst.
    wait = wait < 1 ? 1 : (LONG)animation.delay;
    animation.due = now + (ULONG)wait;
  }
  animation.running = WinStartTimer(viewer.hab, viewer.hwndClient, TID_ANIMATION, (ULONG)wait) != 0;
}

// Puts the player's canvas into the bitmap, over the window's colour where it is transparent.
// Only the part that differs from the frame before goes into the bitmap and is repainted: a
// small change in a large picture costs little, an unchanged frame nothing.
VOID ShowCanvas(const uint8_t *rgba) {
  const int w = gbm_frames_width(animation.frames), h = gbm_frames_height(animation.frames);
  const ULONG stride = ImageStride(w, 24);
  const BOOL first = animation.rows.size() != (size_t)stride * (size_t)h;
  animation.rows.resize((size_t)stride * (size_t)h);
  animation.line.resize(stride);
  LONG x0 = w, x1 = 0, y0 = h, y1 = 0;  // the changed part, in bitmap rows (bottom-up)
  for (int y = 0; y < h; y++) {
    const uint8_t *s = rgba + (size_t)(h - 1 - y) * (size_t)w * 4;  // bitmap rows bottom-up
    BYTE *d = animation.line.data();
    for (int x = 0; x < w; x++, s += 4, d += 3) {
      BOOL shown = s[3] != 0;
      d[0] = shown ? s[2] : 0xFF, d[1] = shown ? s[1] : 0xFF, d[2] = shown ? s[0] : 0xFF;
    }
    BYTE *row = &animation.rows[(size_t)stride * (size_t)y];
    const BYTE *line = animation.line.data();
    if (!first && memcmp(row, line, (size_t)w * 3) == 0) continue;
    LONG left = 0, right = w;
    while (!first && memcmp(row + left * 3, line + left * 3, 3) == 0) left++;
    while (!first && memcmp(row + (right - 1) * 3, line + (right - 1) * 3, 3) == 0) right--;
    memcpy(row + left * 3, line + left * 3, (size_t)(right - left) * 3);
    x0 = std::min(x0, left), x1 = std::max(x1, right), y0 = std::min<LONG>(y0, y), y1 = y + 1;
  }
  if (y1 <= y0) return;  // the same frame again
  BITMAPINFOHEADER2 info;
  TrueColorHeader(&info, w, h);
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  GpiSetBitmapBits(animation.hps, y0, y1 - y0, &animation.rows[(size_t)stride * (size_t)y0],
                   (PBITMAPINFO2)&info);
  viewer.needRescale = TRUE;
  DosReleaseMutexSem(viewer.hmtxImage);
  if (first)
    WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
  else
    InvalidatePicturePart(x0, y0, x1, y1);
}

// The next frame (a new play when one ends and the loop count allows); FALSE when it is over.
BOOL NextFrame(VOID) {
  const uint8_t *rgba = NULL;
  int delay = 0;
  int r = gbm_frames_next(animation.frames, &rgba, &delay);
  if (r != 1) {
    animation.plays++;
    int loops = gbm_frames_loops(animation.frames);
    if (r < 0 && animation.plays == 1 && delay == 0) return FALSE;  // damaged before a whole play
    if (loops != 0 && animation.plays >= loops) return FALSE;        // stays on the last frame
    r = gbm_frames_next(animation.frames, &rgba, &delay);
    if (r != 1) return FALSE;
  }
  animation.delay = ShownDelay(delay);
  ShowCanvas(rgba);
  return TRUE;
}

VOID Release(VOID) {
  StopTimer();
  gbm_frames_close(animation.frames);
  animation.frames = NULL;
  if (animation.fd != -1) close(animation.fd);
  animation.fd = -1;
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  FreeImageResources(&animation.hdc, &animation.hps, &animation.hbm);
  animation.forImage = NULLHANDLE;
  DosReleaseMutexSem(viewer.hmtxImage);
  animation.rows.clear();
  animation.rows.shrink_to_fit();
  animation.line.clear();
  animation.plays = 0;
}

// The shown picture's file, when it is of a type that animates, without a frame of its own asked for.
BOOL AnimatedCandidate(std::string *name, HBITMAP *image, LONG *w, LONG *h) {
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  std::string text = viewer.hbmImage != NULLHANDLE ? shownImageName : "";
  *image = viewer.hbmImage;
  *w = viewer.imageWidth;
  *h = viewer.imageHeight;
  DosReleaseMutexSem(viewer.hmtxImage);
  size_t comma = text.find(',');
  std::string options = comma == std::string::npos ? "" : text.substr(comma + 1);
  *name = text.substr(0, comma);
  size_t dot = name->find_last_of('.');
  if (dot == std::string::npos) return FALSE;
  const char *ext = name->c_str() + dot + 1;
  BOOL animates = strcasecmp(ext, "gif") == 0 || strcasecmp(ext, "webp") == 0 || strcasecmp(ext, "png") == 0;
  return animates && strcasestr(options.c_str(), "index") == NULL;
}

}  // namespace

VOID StartAnimation(VOID) {
  Release();
  std::string name;
  LONG w = 0, h = 0;
  HBITMAP image = NULLHANDLE;
  if (!AnimatedCandidate(&name, &image, &w, &h)) return;
  animation.fd = open(name.c_str(), O_RDONLY | O_BINARY);
  if (animation.fd == -1) return;
  animation.frames = gbm_frames_open(animation.fd);
  // Only the picture that is shown, and only while its bitmap fits the free memory.
  if (animation.frames == NULL || gbm_frames_width(animation.frames) != w ||
      gbm_frames_height(animation.frames) != h || !ImageFitsMemory(ImageStride(w, 24) * (ULONG)h)) {
    Release();
    return;
  }
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  BOOL same = viewer.hbmImage == image &&
              CreateTrueColorBitmap(w, h, NULL, &animation.hdc, &animation.hps, &animation.hbm);
  DosReleaseMutexSem(viewer.hmtxImage);
  if (!same) {
    Release();
    return;
  }
  if (!NextFrame()) {
    Release();
    return;
  }
  animation.forImage = image;  // from now on the paint shows the frames
  StartTimer(TRUE);
}

VOID AnimationTimer(VOID) {
  StopTimer();
  if (animation.frames == NULL) return;
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  BOOL current = animation.forImage == viewer.hbmImage;
  DosReleaseMutexSem(viewer.hmtxImage);
  if (!current) {
    Release();
    return;
  }
  if (NextFrame()) StartTimer(FALSE);
}

VOID ToggleAnimate(VOID) {
  viewer.animate = !viewer.animate;
  SetMenuCheck(IDM_ANIMATE, viewer.animate);
  if (viewer.animate)
    StartTimer(TRUE);
  else
    StopTimer();
}

HPS ShownImageSource(VOID) {
  return animation.hps != NULLHANDLE && animation.forImage == viewer.hbmImage ? animation.hps
                                                                              : viewer.hpsImage;
}

BOOL Animating(VOID) { return animation.forImage != NULLHANDLE && animation.forImage == viewer.hbmImage; }

}  // namespace vimora
