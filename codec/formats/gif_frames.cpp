// Frame-by-frame playing of animated GIF files (gbm_frames.h), its records walked and its LZW
// data decoded as gif.cpp's still reads do (gif_stream.h, gif_lzw.h): the file is read once
// per play, each frame composed onto the canvas as browsers do.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_players.h"
#include "gif_lzw.h"
#include "gif_stream.h"
#include "sandbox/sandbox.h"

namespace {

using codec::gif::GifStream;
using codec::gif::ImageInfo;
using codec::gif::Step;

constexpr int64_t kMostPels = codec::kMostFramePels;
constexpr int kDisposeNone = 0, kDisposeBackground = codec::gif::kDisposeBackground,
              kDisposePrevious = codec::gif::kDisposePrevious;

class GifPlayer : public codec::FramePlayer {
 public:
  explicit GifPlayer(int file) : fd(file) {}
  bool Begin();
  int Next(const uint8_t **rgba, int *delayMs) override {
    *rgba = canvas.data();
    return file ? NextFrame(delayMs) : -1;
  }
  bool Restart() override {
    Clear();
    return Open();
  }

 private:
  int fd = -1;
  std::unique_ptr<GifStream> file;
  std::unique_ptr<ImageInfo> info = std::make_unique<ImageInfo>();
  // w_, h_; loops_: a file without a loop count plays for ever, as the suite has it
  int &w = w_, &h = h_, &loops = loops_;
  std::vector<uint8_t> canvas, saved, line;
  codec::GifLzw lzw;
  // The frame shown last: what its disposal asks before the next is drawn.
  int disposal = kDisposeNone;
  int rx = 0, ry = 0, rw = 0, rh = 0;
  // Pels drawn, cleared and restored in one play, against what a file of this size may ask: a
  // few whole screens and what its data can draw (a few bytes cannot make it clear and restore
  // a large screen over and over).
  uint64_t work = 0, budget = 0;

  bool Open() {
    file = std::make_unique<GifStream>(fd);
    if (file->ok()) return true;
    file.reset();
    return false;
  }
  void Clear() {
    work = 0;
    std::fill(canvas.begin(), canvas.end(), 0);
    disposal = kDisposeNone;
    rw = rh = 0;
  }

  void Dispose() {
    if (disposal == kDisposeBackground) {
      for (int y = ry; y < ry + rh; ++y) std::memset(&canvas[(size_t(y) * size_t(w) + size_t(rx)) * 4], 0, size_t(rw) * 4);
    } else if (disposal == kDisposePrevious && saved.size() == canvas.size()) {
      canvas = saved;
    }
  }

  // Images group into frames as an animation shows them (as gif.cpp's index=N reads them): an
  // image whose control block gives a delay closes its frame; in a file without any delay whose
  // images (more than two) each cover the whole screen, every image is a frame.
  bool everyImage = false;

  // Composes the next frame; 1, 0 at the trailer (nothing left of a frame), -1.
  int NextFrame(int *delayMs) {
    bool drawn = false;
    for (;;) {
      int delay = 0;
      int r = NextImage(&delay);
      if (r != 1) return drawn && r == 0 ? 1 : r;
      drawn = true;
      if (delay > 0 || everyImage) {
        *delayMs = delay;
        return 1;
      }
    }
  }

  // What the whole file holds: its frame count, and whether every image is a frame.
  int CountFrames() {
    int images = 0, delays = 0, trailing = 0;
    bool fullScreen = true;
    for (;;) {
      int delay = 0;
      int r = NextImage(&delay);
      if (r != 1) break;
      ++images;
      const codec::gif::Rect &d = info->rect;
      fullScreen = fullScreen && d.x <= 0 && d.y <= 0 && d.x + d.w >= w && d.y + d.h >= h;
      if (delay > 0) ++delays, trailing = 0;
      else ++trailing;
    }
    everyImage = delays == 0 && images > 2 && fullScreen;
    return everyImage ? images : delays + (trailing > 0 ? 1 : 0);
  }

  // Reads the extensions up to the next image and composes it; 1, 0 at the trailer, -1.
  int NextImage(int *delayMs) {
    const ImageInfo &d = *info;
    const Step step = codec::gif::NextImage(*file, info.get());
    if (file->loops() >= 0) loops = file->loops() == 0 ? 0 : file->loops() + 1;  // 0: for ever
    if (step == Step::End) return 0;
    if (step == Step::Error) return -1;
    const int left = d.rect.x, top = d.rect.y, width = d.rect.w, height = d.rect.h;
    if (width <= 0 || height <= 0) return -1;
    work += uint64_t(width) * uint64_t(height) + uint64_t(rw) * uint64_t(rh) +
            (d.disposal == kDisposePrevious || disposal == kDisposePrevious ? uint64_t(w) * uint64_t(h) : 0);
    if (work > budget) return -1;
    Dispose();
    if (d.disposal == kDisposePrevious) saved = canvas;
    line.resize(size_t(width) + codec::GifLzw::kSlack);
    // Each index as its canvas pel; a transparent index, or one without a colour, leaves the
    // pel as it was.
    uint8_t colors[256][4];
    bool drawn[256];
    for (int index = 0; index < 256; ++index) {
      drawn[index] = index < d.nColours && index != d.transparent;
      if (!drawn[index]) continue;
      colors[index][0] = d.colours[index].r, colors[index][1] = d.colours[index].g;
      colors[index][2] = d.colours[index].b, colors[index][3] = 255;
    }
    const bool everyIndexDrawn = std::all_of(drawn, drawn + 256, [](bool b) { return b; });
    const int x0 = std::max(0, -left), x1 = std::min(width, w - left);  // on the canvas
    // Code sizes above 8 are refused, as giflib refuses them; past the colour table an index
    // draws nothing.
    codec::gif::ReaderBlocks blocks(file->in());
    if (d.minCodeSize > 8 || !lzw.Start(&blocks, d.minCodeSize, 256)) return -1;
    // Interlaced rows come in four passes.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.interlaced ? 4 : 1;
    for (int p = 0; p < passes; ++p) {
      for (int row = d.interlaced ? kStart[p] : 0; row < height; row += d.interlaced ? kStep[p] : 1) {
        int got = 0;
        if (lzw.Row(line.data(), width, &got) != codec::GifLzw::Result::kOk) return -1;
        int y = top + row;
        if (y < 0 || y >= h || x0 >= x1) continue;
        uint8_t *px = &canvas[(size_t(y) * size_t(w) + size_t(left + x0)) * 4];
        if (everyIndexDrawn) {
          for (int x = x0; x < x1; ++x, px += 4) std::memcpy(px, colors[line[size_t(x)]], 4);
        } else {
          for (int x = x0; x < x1; ++x, px += 4) {
            const uint8_t index = line[size_t(x)];
            if (drawn[index]) std::memcpy(px, colors[index], 4);
          }
        }
      }
    }
    lzw.Finish();
    if (blocks.failed()) return -1;
    disposal = d.disposal;
    rx = std::clamp(left, 0, w), ry = std::clamp(top, 0, h);
    rw = std::clamp(left + width, 0, w) - rx, rh = std::clamp(top + height, 0, h) - ry;
    *delayMs = d.delay * 10;
    return 1;
  }
};

bool GifPlayer::Begin() {
  if (!Open() || file->width() <= 0 || file->height() <= 0 || int64_t(file->width()) * file->height() > kMostPels)
    return false;
  w = file->width(), h = file->height();
  struct stat st;
  uint64_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  budget = 64 * uint64_t(w) * uint64_t(h) + 8192 * size;
  canvas.assign(size_t(w) * size_t(h) * 4, 0);
  // Two frames, or it is a still.
  return CountFrames() >= 2 && work <= budget && Restart();
}

}  // namespace

namespace codec {

std::unique_ptr<FramePlayer> OpenGifFrames(int fd) {
  auto player = std::make_unique<GifPlayer>(fd);
  if (!player->Begin()) return nullptr;
  return player;
}

}  // namespace codec
