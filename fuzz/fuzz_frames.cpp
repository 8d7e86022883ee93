// The frame players (GIF, WebP, PNG) under libFuzzer: the input as an in-memory file, opened
// for playing and played through twice (or for a few thousand frames), within the memory rule
// of the reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "gbm_frames.h"
#include "read_budget.h"
#include "tests/support/alloc_meter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = memfd_create("fuzz.frames", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != (ssize_t)size) {
    close(fd);
    return 0;
  }
  allocmeter::Start();
  GbmFrames *frames = gbm_frames_open(fd);
  if (frames != nullptr) {
    const uint64_t canvas = uint64_t(gbm_frames_width(frames)) * uint64_t(gbm_frames_height(frames)) * 4;
    int plays = 0;
    for (int n = 0; n < 4096 && plays < 2; ++n) {
      const uint8_t *rgba = nullptr;
      int delay = 0;
      int r = gbm_frames_next(frames, &rgba, &delay);
      if (r != 1) ++plays;
      if (delay < 0) std::abort();
    }
    gbm_frames_close(frames);
    // GIF: a canvas and one copy of it, besides what giflib takes. WebP and PNG: the coded data
    // (at most the file), the canvas, the handed-out copy, a region and one decoded frame
    // (libwebp's disposal canvas and its frame; the PNG reader's "previous" region and rows),
    // and the colour conversion's rows.
    const bool gif = size >= 4 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
    const uint64_t most = gif ? 2 * canvas : 5 * canvas + 2 * uint64_t(size);
    if (allocmeter::Stop() > most + codec::kReadSlack) std::abort();
  } else {
    allocmeter::Stop();
  }
  close(fd);
  return 0;
}
