// The animation player in this process (sandbox.h's LocalFrames*): the format's player, picked
// by the file's first bytes, and the turn from one play to the next.
#include "frame_players.h"

#include <cstring>
#include <new>

#include "color.h"
#include "io.h"
#include "sandbox/sandbox.h"

namespace codec {

struct LocalFrames {
  std::unique_ptr<FramePlayer> player;
  // Set once a play has finished or failed, so that the following LocalFramesNext rewinds the
  // player before it asks for a frame.
  bool ended = false;
};

namespace {

void FlattenPels(const uint8_t *straight, size_t pels, uint8_t *d) {
  for (size_t i = 0; i < pels; ++i, straight += 4, d += 4) {
    const unsigned a = straight[3];
    // Opaque and wholly transparent pels are copied with all four bytes as they are; only the
    // alphas between go through the blend.
    if (a == 255 || a == 0) {
      std::memcpy(d, straight, 4);
      continue;
    }
    // Adding 127 before the division rounds to the nearest value: a channel of 100 at alpha 128
    // gives (12800 + 32385 + 127) / 255 = 177.
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((straight[c] * a + 255 * (255 - a) + 127) / 255);
    d[3] = 255;
  }
}

}  // namespace

void FlattenCanvas(const uint8_t *straight, size_t pels, std::vector<uint8_t> *out) {
  out->resize(pels * 4);
  FlattenPels(straight, pels, out->data());
}

// Both buffers are addressed with the same offset, so out must hold the whole canvas, and pels
// outside the rectangle keep what they had. Nothing is clipped here: the rectangle must lie inside
// the canvas.
void FlattenRegion(const uint8_t *straight, int w, int x, int y, int rw, int rh, uint8_t *out) {
  for (int row = y; row < y + rh; ++row) {
    const size_t at = (size_t(row) * size_t(w) + size_t(x)) * 4;
    FlattenPels(straight + at, size_t(rw), out + at);
  }
}

void ConvertRegion(const ColourTransform &transform, uint8_t *rgba, int w, int x, int y, int rw, int rh,
                   std::vector<uint8_t> *scratch) {
  if (!transform.Active() || rw <= 0 || rh <= 0) return;
  const size_t stride = size_t(rw) * 3;
  scratch->resize(stride * size_t(rh));
  for (int row = 0; row < rh; ++row) {
    const uint8_t *s = rgba + (size_t(y + row) * size_t(w) + size_t(x)) * 4;
    uint8_t *d = scratch->data() + stride * size_t(row);
    // The transform works on packed blue, green, red rows, so red and blue swap places here and
    // again on the way back; alpha is never written.
    for (int i = 0; i < rw; ++i, s += 4, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
  }
  transform.Rows(scratch->data(), stride, rw, rh);
  for (int row = 0; row < rh; ++row) {
    uint8_t *o = rgba + (size_t(y + row) * size_t(w) + size_t(x)) * 4;
    const uint8_t *d = scratch->data() + stride * size_t(row);
    for (int i = 0; i < rw; ++i, o += 4, d += 3) o[0] = d[2], o[1] = d[1], o[2] = d[0];
  }
}

LocalFrames *LocalFramesOpen(int fd) {
  uint8_t head[16] = {};
  const ssize_t got = ReadUpTo(fd, 0, head, sizeof head);
  std::unique_ptr<FramePlayer> player;
  // Out of memory (a decoder process's data limit) is no animation, not an end of the program.
  try {
    // The length is tested first because a short file leaves the rest of head zero. For WebP,
    // bytes 4 to 7 are the RIFF size and are skipped.
    if (got >= 6 && std::memcmp(head, "GIF8", 4) == 0)
      player = OpenGifFrames(fd);
    else if (got >= 16 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBPVP8X", 8) == 0)
      player = OpenWebpFrames(fd);
    else if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
      player = OpenPngFrames(fd);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  if (!player) return nullptr;
  // The caller owns the result and releases it with LocalFramesClose. Its player is never null
  // here, which the size and loop getters rely on.
  auto *frames = new LocalFrames;
  frames->player = std::move(player);
  return frames;
}

void LocalFramesClose(LocalFrames *frames) { delete frames; }

int LocalFramesWidth(const LocalFrames *frames) { return frames->player->Width(); }
int LocalFramesHeight(const LocalFrames *frames) { return frames->player->Height(); }
int LocalFramesLoops(const LocalFrames *frames) { return frames->player->Loops(); }

int LocalFramesNext(LocalFrames *frames, const uint8_t **rgba, int *delayMs) {
  *rgba = nullptr;
  *delayMs = 0;
  try {
    if (frames->ended) {
      frames->ended = false;
      if (!frames->player->Restart()) return -1;
    }
    const int r = frames->player->Next(rgba, delayMs);
    // Both the end (0) and a fault (-1) count, so the call after a 0 begins the next play.
    if (r != 1) frames->ended = true;
    return r;
  } catch (const std::bad_alloc &) {
    *rgba = nullptr;
    frames->ended = true;
    return -1;
  }
}

}  // namespace codec
